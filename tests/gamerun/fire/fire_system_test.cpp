// The demo's fire system in the running program: registered at start-up, read from the demo bank and
// managed in play. Its one grid, DemoFireGrid, is found in the bank and has not caught fire: the script
// queries answer 0 % burnt and burning, and not burnt out.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <string>
#include <vector>

#include "support/game_run.h"

namespace zorva::test {
namespace {

TEST(GameRunFireSystem, TheDemoFireSystemAnswersItsBurntShareToScripts) {
    GameFolder folder;
    folder.SetIni("Banks", "StartChapter", "\"Demo\"");
    RunOptions options;
    options.signal = SIGTERM;
    options.timeout = std::chrono::milliseconds(120000);
    options.signalOnLog = "Demo thread: DemoFireSystem burnt";
    const GameRun run = folder.Run(options);
    ASSERT_FALSE(run.timedOut) << run.Describe();
    EXPECT_EQ(run.exitCode, kNormal) << run.Describe();
    EXPECT_FALSE(run.LogHas("ERROR")) << run.Describe();
    const std::vector<std::string> lines = run.LogLines("Demo thread: DemoFireSystem burnt");
    ASSERT_EQ(lines.size(), 1u) << run.Describe();
    EXPECT_NE(lines[0].find("Demo thread: DemoFireSystem burnt 0%, burning 0%, burnt out false"),
              std::string::npos)
        << lines[0];
}

}  // namespace
}  // namespace zorva::test
