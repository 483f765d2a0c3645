// The OpenGL backend in the running program: chosen by CONF.INI or the command line, drawing off screen
// when there is no display, and quitting cleanly.
#include <gtest/gtest.h>

#include <csignal>
#include <string>

#include "support/game_run.h"

namespace zorva::test {
namespace {

// Headless (SDL's dummy video has no OpenGL), the gl backend draws on an EGL context off screen: the
// device is made, frames are presented, nothing is reported unsupported, and the game quits as a normal
// run once its menu stand-in quits.
TEST(GameRunGlBackend, HeadlessRunDrawsOffScreenAndQuitsCleanly) {
    GameFolder folder;
    folder.SetIni("Video", "PCGraphicsDevice", "\"gl\"");
    GameRun run = folder.Run({});
    ASSERT_FALSE(run.timedOut) << run.Describe();
    EXPECT_EQ(run.exitCode, kNormal) << run.Describe();
    EXPECT_TRUE(run.RenderLogHas("the frames are drawn off screen")) << run.Describe();
    EXPECT_TRUE(run.RenderLogHas("gl device, 1280x720")) << run.Describe();
    EXPECT_TRUE(run.RenderLogHas("gl: first frame presented off screen, 1280x720")) << run.Describe();
    EXPECT_FALSE(AnyLineHas(run.renderLog, "WARNING : gl:")) << run.Describe();
    EXPECT_TRUE(run.LogHas("Bank zorva.bnk loaded")) << run.Describe();
    EXPECT_TRUE(run.RenderLogHasInOrder({"-> Calling Exit", "-> Calling Term"})) << run.Describe();
}

// In play the game keeps drawing until it is told to stop; SIGTERM ends it cleanly with the context.
TEST(GameRunGlBackend, PlayDrawsUntilTerminated) {
    GameFolder folder;
    folder.SetIni("Video", "PCGraphicsDevice", "\"gl\"");
    folder.SetIni("Banks", "StartChapter", "\"DemoChapter\"");
    RunOptions options;
    options.signal = SIGTERM;
    options.signalOnLog = "first update by";
    GameRun run = folder.Run(options);
    ASSERT_FALSE(run.timedOut) << run.Describe();
    EXPECT_EQ(run.exitCode, kNormal) << run.Describe();
    EXPECT_TRUE(run.RenderLogHas("gl: first frame presented off screen")) << run.Describe();
    EXPECT_TRUE(run.RenderLogHas("-> Calling Term")) << run.Describe();
}

// "-gfx=NAME" wins over CONF.INI in either direction.
TEST(GameRunGlBackend, CommandLineSwitchChoosesTheBackend) {
    struct Case {
        const char* ini;
        const char* arg;
        const char* device;
    };
    for (const Case& c : {Case{"\"recording\"", "-gfx=gl", "gl device"},
                          Case{"\"gl\"", "-gfx=recording", "recording device"}}) {
        GameFolder folder;
        folder.SetIni("Video", "PCGraphicsDevice", c.ini);
        GameRun run = folder.Run({c.arg});
        EXPECT_EQ(run.exitCode, kNormal) << c.arg << run.Describe();
        EXPECT_TRUE(run.RenderLogHas(std::string("CreateDevice() - ") + c.device)) << c.arg << run.Describe();
    }
}

// A backend name nobody knows is refused with the name in the render log.
TEST(GameRunGlBackend, UnknownBackendIsRefusedByName) {
    GameFolder folder;
    folder.SetIni("Video", "PCGraphicsDevice", "\"vulkan\"");
    GameRun run = folder.Run({});
    EXPECT_EQ(run.exitCode, kRefused) << run.Describe();
    EXPECT_TRUE(run.RenderLogHas("No graphics system \"vulkan\"")) << run.Describe();
}

}  // namespace
}  // namespace zorva::test
