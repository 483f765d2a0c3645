// The deferred material cache in the running program: the render library makes it at its start in the
// "MLIB" slot, takes its node pool from the pool registry, and lets the pool go at the end (its report
// states the nodes' 48 bytes), leaving nothing to report as a leak.
#include <gtest/gtest.h>

#include "support/game_run.h"

namespace zorva::test {
namespace {

TEST(GameRunDeferredMaterialCache, TheLibraryMakesTheCacheAndItsPoolReportsAtTheEnd) {
    GameFolder folder;
    GameRun run = folder.Run();
    ASSERT_EQ(run.exitCode, kNormal) << run.Describe();
    EXPECT_TRUE(
        run.LogHas("Terminating safe pool( oxTree< oxMapTraits< unsignedlong, oxGfxDeferredMaterialEntry, "
                   "std::less< unsignedlong> , 0> >::Node ): 0/1024 (used/max) with 0 overflow for 48 kb"))
        << run.Describe();
    EXPECT_FALSE(run.LogHas("----->LEAK")) << run.Describe();
}

}  // namespace
}  // namespace zorva::test
