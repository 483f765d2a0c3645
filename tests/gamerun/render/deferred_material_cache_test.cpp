// The deferred material cache in the running program: the render library makes it at its start in the
// "MLIB" slot and takes its node pool from the pool registry; the deferred pipeline sets itself as its
// builder and draws the demo object's two instances and the ground with the material copies it derives
// through the cache: one node for the object's material, which both instances share, one for the
// ground's and one for the hut's (its scenery models are held by the scene, hidden until a cull sees
// them); at the end the pool reports them (at the nodes' 48 bytes) and nothing is left to report
// as a leak.
#include <gtest/gtest.h>

#include "support/game_run.h"

namespace zorva::test {
namespace {

TEST(GameRunDeferredMaterialCache, TheDeferredPipelineDerivesItsMaterialsThroughTheCache) {
    GameFolder folder;
    GameRun run = folder.Run();
    ASSERT_EQ(run.exitCode, kNormal) << run.Describe();
    EXPECT_TRUE(run.RenderLogHas(
        "Terminating safe pool( oxTree< oxMapTraits< unsignedlong, oxGfxDeferredMaterialEntry, "
        "std::less< unsignedlong> , 0> >::Node ): 8/1024 (used/max) with 0 overflow for 48 kb"))
        << run.Describe();
    EXPECT_FALSE(run.RenderLogHas("----->LEAK")) << run.Describe();
    // The object's, the hut's, the imported crate's, hero's and sky's and the demo car's paint and tyre
    // materials are built for the G-buffer (the ground's height map takes a plain copy): copied, their shader
    // options derived from the material, the alpha test and the vertex layout, a shader found for them.
    EXPECT_TRUE(run.RenderLogHas("oxGfxGenericPipelineDeferred::Terminate() - 7 G-buffer materials built"))
        << run.Describe();
}

}  // namespace
}  // namespace zorva::test
