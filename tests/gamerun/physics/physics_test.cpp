// The physics library in the running game: its event queues sized by CONF.INI, their locks taken from the
// game's pool, and the physics kit's memory all given back by the end of the run.
#include <gtest/gtest.h>

#include <string>

#include "support/game_run.h"

namespace zorva::test {
namespace {

TEST(GameRunPhysics, QueuesFollowTheAdditionalThreadsAndTheKitLeavesNoMemory) {
    struct Case {
        const char* threads;
        const char* queues;
    } cases[] = {
        {"1", "Physics events: collision queue 4000, constraint queue 4000, 4 locks taken"},
        {"0", "Physics events: collision queue 0, constraint queue 0, 0 locks taken"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.threads);
        GameFolder folder;
        folder.SetIni("Physics", "NbAdditionalThreadsPC", c.threads);
        folder.SetIni("Physics", "MaxQueuedEvents", "4000");
        GameRun run = folder.Run();
        ASSERT_EQ(run.exitCode, kNormal) << run.Describe();
        EXPECT_TRUE(run.LogHas(c.queues)) << run.Describe();
        EXPECT_TRUE(run.LogHasInOrder({c.queues, "Physics kit memory at exit: 0 bytes in 0 blocks"}))
            << run.Describe();
        EXPECT_TRUE(run.RenderLogHas("-> Calling Term")) << run.Describe();
        EXPECT_FALSE(run.LogHas("ERROR")) << run.Describe();
    }
}

}  // namespace
}  // namespace zorva::test
