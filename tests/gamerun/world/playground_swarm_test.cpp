// The Playground's swarm, as a player takes it: from the start the hero turns a little left and walks
// north-east, towards the swarm's patch (PgSwarmPatch with its swarm PgSwarm and flock PgFlock), typed key by
// key at a fixed frame rate on the OpenGL device. The patch's creatures must still be there when he comes:
// the Playground's copy of the swarm names no light of the demo chapter's, so no light burns them away and
// stops their regrowth before a walk reaches it.
#include <gtest/gtest.h>

#include <string>

#include "gamerun/world/playground_walk.h"
#include "support/game_run.h"
#include "support/test_support.h"
#include "tools/content/json.h"

// A namespace of its own: the unity build puts this file beside the other Playground walks'.
namespace zorva::test::playground_swarm {
namespace {

constexpr const char* kRoute = "W*10 W+A*13 W*100 K*290";
constexpr int kLastFrame = 400;

TEST(GameRunPlaygroundSwarm, ThePatchsCreaturesAreStillThereWhenTheWalkComes) {
    GameFolder folder;
    const GameRun run = playground::Walk(folder, kRoute, kLastFrame, playground::FrameList({kLastFrame}));
    ASSERT_EQ(run.exitCode, 0) << run.Describe();
    EXPECT_FALSE(run.LogHas("ERROR")) << run.Describe();
    EXPECT_TRUE(run.LogHas("ShaderZ PgSwarm: 1 elements, budget 9, 9 seeded"))
        << JoinLines(run.LogLines("ShaderZ"));
    // Thirteen seconds on, all nine seeded creatures live on the patch; none died, so none had to regrow.
    EXPECT_TRUE(run.LogHas("ShaderZ PgSwarm: 9 creatures")) << JoinLines(run.LogLines("ShaderZ"));
    EXPECT_FALSE(run.LogHas("ShaderZ PgSwarm: dead")) << JoinLines(run.LogLines("ShaderZ"));
    playground::KeepShot(folder, kLastFrame, "swarm");
}

}  // namespace
}  // namespace zorva::test::playground_swarm
