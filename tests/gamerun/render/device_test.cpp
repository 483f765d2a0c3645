// The device's start-up and recovery in the running program, on the recording backend: a card that lacks a
// required capability is refused with the localized reason in the message box; a started device shows the
// screen quad's missing shader; a device lost at a present is recovered and the game goes on to its end.
#include <gtest/gtest.h>

#include <csignal>
#include <memory>
#include <string>

#include "support/game_run.h"

namespace zorva::test {
namespace {

TEST(GameRunDevice, ACardWithoutARequiredCapabilityIsRefusedWithItsReason) {
    struct Case {
        const char* script;
        const char* reason;
        const char* text;
    };
    const Case cases[] = {
        {"missing-format=DXT4", "(reason 2)",
         "Game initialization failed.\nYour graphics card does not support DXT Compression."},
        {"pixel-shader=2.0", "(reason 0)",
         "Game initialization failed.\nYour graphics card does not support Shader Model 3."},
    };
    for (const Case& c : cases) {
        GameFolder folder;
        folder.SetIni("Video", "PCGraphicsDevice", "\"recording\"");
        RunOptions options;
        options.env = {{"ZORVA_RECORDING_SCRIPT", c.script}};
        GameRun run = folder.Run(options);
        ASSERT_FALSE(run.timedOut) << run.Describe();
        EXPECT_EQ(run.exitCode, kRefused) << c.script << run.Describe();
        EXPECT_TRUE(run.RenderLogHas(std::string("The graphics card was refused ") + c.reason))
            << c.script << run.Describe();
        EXPECT_NE(run.err.find(c.text), std::string::npos) << c.script << run.Describe();
    }
}

TEST(GameRunDevice, AStartedDeviceLooksForTheScreenQuadShader) {
    GameFolder folder;
    folder.SetIni("Video", "PCGraphicsDevice", "\"recording\"");
    GameRun run = folder.Run();
    ASSERT_EQ(run.exitCode, kNormal) << run.Describe();
    EXPECT_TRUE(run.RenderLogHas("CreateDevice() - recording device, 1280x720")) << run.Describe();
    // The device makes its own targets as it starts.
    EXPECT_TRUE(
        run.RenderLogHas("INFO : Render targets created: main 1280x720, back buffer held, depth buffer held"))
        << run.Describe();
    EXPECT_FALSE(run.RenderLogHas("The main render target could not be made")) << run.Describe();
    // The screen quad's shader comes with the shader cache, which is loaded after the device starts: the
    // quad waits for it rather than reporting it missing.
    EXPECT_FALSE(run.RenderLogHas("Screen quad shader not loaded")) << run.Describe();
    EXPECT_FALSE(run.RenderLogHas("refused")) << run.Describe();
}

// A normal start of the demo, to its menu and into its chapter, logs no error: neither in Zorva.log nor on
// standard output, where the render library writes its own lines.
TEST(GameRunDevice, ANormalDemoStartLogsNoError) {
    for (const char* chapter : {"", "\"DemoChapter\""}) {
        GameFolder folder;
        RunOptions options;
        if (*chapter) {
            folder.SetIni("Banks", "StartChapter", chapter);
            options.signal = SIGTERM;
            options.signalOnLog = "Entity Door: first update";
        }
        GameRun run = folder.Run(options);
        ASSERT_FALSE(run.timedOut) << run.Describe();
        EXPECT_EQ(run.exitCode, kNormal) << chapter << run.Describe();
        EXPECT_TRUE(run.wroteLog) << run.Describe();
        for (const std::string& line : run.log)
            EXPECT_EQ(line.find("ERROR"), std::string::npos) << chapter << " Zorva.log: " << line;
        EXPECT_TRUE(run.RenderLogHas("INFO : Render targets created"))
            << "the render log is read" << run.Describe();
        EXPECT_EQ(run.out.find("ERROR"), std::string::npos) << chapter << " standard output:\n" << run.out;
    }
}

TEST(GameRunDevice, ADeviceLostAtAPresentIsResetAndTheGameGoesOn) {
    GameFolder folder;
    folder.SetIni("Video", "PCGraphicsDevice", "\"recording\"");
    folder.SetIni("Banks", "StartChapter", "\"DemoChapter\"");
    RunOptions options;
    options.env = {{"ZORVA_RECORDING_SCRIPT", "lose-device-at-present=5"}};
    options.signal = SIGTERM;
    // Four seconds of the chapter's frames (240 at its 60 a second), counted from its first entity update:
    // a busy machine can take longer than that to start, and to draw them.
    FramesAfterLog::FollowFrames(folder);
    auto update = std::make_shared<FramesAfterLog>(folder / "Zorva.log",
                                                   std::vector<std::string>{"Entity Door: first update"});
    options.signalWhen = [update] { return update->Passed(240); };
    GameRun run = folder.Run(options);
    ASSERT_FALSE(run.timedOut) << run.Describe();
    EXPECT_EQ(run.exitCode, kNormal) << run.Describe();
    auto lineOf = [&](std::string_view text) {
        for (size_t i = 0; i < run.renderLog.size(); ++i)
            if (run.renderLog[i].find(text) != std::string::npos) return static_cast<int>(i);
        return -1;
    };
    const int lost = lineOf("INFO : device is lost, waiting for focus");
    const int regained = lineOf("INFO : focus regained, reset resources");
    EXPECT_GE(lost, 0) << run.Describe();
    EXPECT_GT(regained, lost) << run.Describe();
    // Each recovery tries one reset; at least one of them brought the device back.
    auto count = [&](std::string_view text) {
        int n = 0;
        for (const std::string& line : run.renderLog)
            n += line.find(text) != std::string::npos ? 1 : 0;
        return n;
    };
    EXPECT_GT(count("focus regained, reset resources"), count("The device could not be reset"))
        << run.Describe();
    EXPECT_TRUE(run.RenderLogHas("-> Calling Term")) << run.Describe();
}

}  // namespace
}  // namespace zorva::test
