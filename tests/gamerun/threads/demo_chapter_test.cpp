// The demo chapter played by the program built with ThreadSanitizer: the game thread, the render thread
// with the OpenGL backend, the job workers, the mixer and the bank loader all run together, from the
// banks' loading through some forty seconds of play to a quit. A race in the program's own code ends the
// run with the sanitizer's exit code and its report on standard error; the races inside the software
// rasteriser that draws the frames are suppressed by its library's name (tests/support/tsan.supp).
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <string>

#include "support/game_run.h"

namespace zorva::test {
namespace {

using namespace std::chrono_literals;

TEST(GameRunThreads, TheDemoChapterPlaysWithoutADataRace) {
    GameFolder folder;
    folder.SetIni("Video", "PCGraphicsDevice", "\"gl\"");
    folder.SetIni("Banks", "StartChapter", "\"DemoChapter\"");
    RunOptions options;
    options.signal = SIGTERM;
    // Forty seconds of play once the chapter's bank is loaded: the clock starts at the line.
    options.signalWhen = [&folder, loadedAt = std::chrono::steady_clock::time_point{}]() mutable {
        if (loadedAt == std::chrono::steady_clock::time_point{}) {
            if (!folder.Exists("Zorva.log") ||
                folder.Read("Zorva.log").find("Bank zorva.bnk loaded") == std::string::npos)
                return false;
            loadedAt = std::chrono::steady_clock::now();
        }
        return std::chrono::steady_clock::now() - loadedAt >= 40s;
    };
    options.timeout = 300s;
    GameRun run = folder.Run(options);
    ASSERT_FALSE(run.timedOut) << run.Describe();
    ASSERT_GE(run.signalledAt.count(), 0) << "the chapter's bank never loaded" << run.Describe();
    EXPECT_EQ(run.err.find("ThreadSanitizer"), std::string::npos) << run.err;
    EXPECT_EQ(run.exitCode, kNormal) << run.Describe();
    // The chapter was played, not only loaded: its entities ran and frames went through the whole chain.
    EXPECT_TRUE(run.LogHasInOrder({"Bank zorva.bnk loaded", "Entity Door: first update"})) << run.Describe();
    EXPECT_TRUE(run.RenderLogHas("-> Calling Exit")) << run.Describe();
    EXPECT_TRUE(run.LogHas("Post effects: first chain posted (kind 10, 6 nodes) at stage PFIR"))
        << run.Describe();
}

}  // namespace
}  // namespace zorva::test
