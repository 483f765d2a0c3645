// Stopping the game while its banks load: SIGTERM during the demo chapter's bank loading ends the run
// through the same shutdown as a finished one, and everything the stand-ins took from the banks (the
// swarm material, the particle image) is given back before the render library reports its pools.
#include <gtest/gtest.h>

#include <csignal>
#include <string>

#include "support/game_run.h"

namespace zorva::test {
namespace {

TEST(ShutdownDuringLoading, SigtermWhileTheBanksLoadLeaksNothing) {
    // Signalled as the bank's objects come in: each line is written while the bank still loads.
    for (const char* loading : {"Light ", "Height map ", "Effect DEMO_SPARKS.PRT: particles drawn"}) {
        GameFolder folder;
        folder.SetIni("Banks", "StartChapter", "\"DemoChapter\"");
        RunOptions options;
        options.signal = SIGTERM;
        options.signalOnLog = loading;
        const GameRun run = folder.Run(options);
        ASSERT_FALSE(run.timedOut) << loading << run.Describe();
        EXPECT_EQ(run.exitCode, kNormal) << loading << run.Describe();
        EXPECT_FALSE(run.RenderLogHas("----->LEAK")) << loading << run.Describe();
        EXPECT_FALSE(run.RenderLogHas("is not registered")) << loading << run.Describe();
        EXPECT_FALSE(run.LogHas("is not terminated")) << loading << run.Describe();
    }
}

}  // namespace
}  // namespace zorva::test
