// Screenshots in the running program: Print Screen asks the render thread for a shot of the next frame,
// which is written as a TGA file into the game folder from the back buffer the player sees.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <set>
#include <string>

#include "support/game_run.h"
#include "support/test_support.h"

namespace zorva::test {
namespace {

struct ShotTga {
    uint32_t width = 0, height = 0, bits = 0;
    size_t distinctColours = 0;
    bool complete = false;
};

ShotTga ReadShot(const std::filesystem::path& path) {
    const std::string bytes = ReadFile(path);
    ShotTga tga;
    if (bytes.size() < 18) return tga;
    auto byte = [&](size_t i) { return uint32_t(uint8_t(bytes[i])); };
    tga.width = byte(12) | byte(13) << 8;
    tga.height = byte(14) | byte(15) << 8;
    tga.bits = byte(16);
    tga.complete = bytes.size() == 18 + size_t(tga.width) * tga.height * 3 && byte(2) == 2;
    std::set<uint32_t> colours;
    for (size_t i = 18; i + 2 < bytes.size() && colours.size() < 64; i += 3)
        colours.insert(byte(i) | byte(i + 1) << 8 | byte(i + 2) << 16);
    tga.distinctColours = colours.size();
    return tga;
}

GameRun RunWithPrintScreen(GameFolder& folder) {
    folder.SetIni("Banks", "StartChapter", "\"DemoChapter\"");
    RunOptions options;
    options.keys = "PrintScreen";
    // Once the chapter plays: its lights are lit in play only, and before them the frame may be all dark.
    options.keysAfter = "Light DemoShaft: lit";
    options.keysUntil = "Screenshot Screenshot0000.tga requested";
    options.signal = SIGTERM;
    // Once the shot is complete on disk, the test ends the run.
    options.signalWhen = [&] {
        std::error_code error;
        return std::filesystem::file_size(folder / "Screenshot0000.tga", error) > 18 && !error;
    };
    return folder.Run(options);
}

TEST(ScreenshotInGame, PrintScreenWritesTheFrameIntoTheGameFolder) {
    GameFolder folder;
    GameRun run = RunWithPrintScreen(folder);
    EXPECT_EQ(run.exitCode, kNormal) << run.Describe();
    EXPECT_TRUE(run.LogHas("Screenshot Screenshot0000.tga requested")) << run.Describe();
    const ShotTga shot = ReadShot(folder / "Screenshot0000.tga");
    EXPECT_TRUE(shot.complete) << run.Describe();
    EXPECT_EQ(shot.bits, 24u);
    EXPECT_EQ(shot.width, 1280u);  // the demo's [Video] resolution
    EXPECT_EQ(shot.height, 720u);
    EXPECT_FALSE(folder.Exists("Screenshot0000.tga.part"));
    EXPECT_FALSE(run.RenderLogHas("oxGfxScreenShotMessage")) << run.Describe();
}

// Shift+Print Screen: a high-resolution shot from the [Screenshot] settings, N times wider and higher, its
// temporary tiles gone once it is composited.
TEST(ScreenshotInGame, ShiftPrintScreenTakesAHighResolutionShot) {
    GameFolder folder;
    folder.SetIni("Banks", "StartChapter", "\"DemoChapter\"");
    folder.SetIni("Video", "ResolutionWidth", "800");  // a smaller frame: the shot draws it many times
    folder.SetIni("Video", "ResolutionHeight", "600");
    folder.SetIni("Screenshot", "HiresIncreaseSize", "2");
    folder.SetIni("Screenshot", "HiresSampleMinSpace", "0.5");
    RunOptions options;
    options.keys = "Left_Shift+PrintScreen";
    options.keysAfter = "Bank zorva.bnk loaded";
    options.keysUntil = "Screenshot Screenshot0000.tga requested";
    options.signal = SIGTERM;
    options.signalWhen = [&] {
        std::error_code error;
        return std::filesystem::file_size(folder / "Screenshot0000.tga", error) > 18 && !error;
    };
    GameRun run = folder.Run(options);
    EXPECT_EQ(run.exitCode, kNormal) << run.Describe();
    const ShotTga shot = ReadShot(folder / "Screenshot0000.tga");
    EXPECT_TRUE(shot.complete) << run.Describe();
    EXPECT_EQ(shot.width, 1600u);
    EXPECT_EQ(shot.height, 1200u);
    for (int t = 0; t < 4; ++t)
        EXPECT_FALSE(folder.Exists("HRFB" + std::to_string(t) + ".hrs")) << t;
    EXPECT_FALSE(run.RenderLogHas("oxGfxScreenShotMessage")) << run.Describe();
}

// A folder the game cannot write into: the failure is in the render log and no file is left.
TEST(ScreenshotInGame, AShotThatCannotBeWrittenIsReported) {
    GameFolder folder;
    folder.SetIni("Banks", "StartChapter", "\"DemoChapter\"");
    std::filesystem::create_directory(folder / "Screenshot0000.tga.part");  // the file cannot be created
    RunOptions options;
    options.keys = "PrintScreen";
    options.keysAfter = "Bank zorva.bnk loaded";
    options.keysUntil = "Screenshot Screenshot0000.tga requested";
    options.signal = SIGTERM;
    // A few frames after the request the render thread has tried the shot: the run ends once the render
    // log reports the failure, or two seconds after the request.
    options.output = folder.TempFolder() / "shot.out";
    std::chrono::steady_clock::time_point asked{};
    options.signalWhen = [&] {
        if (asked == std::chrono::steady_clock::time_point{}) {
            if (ReadFile(folder / "Zorva.log").find("Screenshot Screenshot0000.tga requested") !=
                std::string::npos)
                asked = std::chrono::steady_clock::now();
            return false;
        }
        for (const std::filesystem::path& log : {options.output, folder / "zuDidozuvo.log"})
            if (ReadFile(log).find("oxGfxScreenShotMessage::WriteTga : can't create") != std::string::npos)
                return true;
        return std::chrono::steady_clock::now() - asked > std::chrono::seconds(2);
    };
    GameRun run = folder.Run(options);
    EXPECT_EQ(run.exitCode, kNormal) << run.Describe();
    EXPECT_TRUE(run.RenderLogHas("oxGfxScreenShotMessage::WriteTga : can't create")) << run.Describe();
    EXPECT_FALSE(folder.Exists("Screenshot0000.tga"));
}

// On the OpenGL backend the shot holds the drawn picture (what zorva-snapshot shows before the gamma ramp),
// not a cleared buffer.
TEST(ScreenshotInGame, OnOpenGlTheShotHoldsTheRenderedPicture) {
    GameFolder folder;
    folder.SetIni("Video", "PCGraphicsDevice", "\"gl\"");
    GameRun run = RunWithPrintScreen(folder);
    EXPECT_EQ(run.exitCode, kNormal) << run.Describe();
    const ShotTga shot = ReadShot(folder / "Screenshot0000.tga");
    ASSERT_TRUE(shot.complete) << run.Describe();
    EXPECT_GE(shot.distinctColours, 2u) << run.Describe();
}

}  // namespace
}  // namespace zorva::test
