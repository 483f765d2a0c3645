// Shader option sets, constant generators and materials in the running program: the render library's start
// makes the option-set manager, the option registry, the constant manager with the named shader parameters
// and the material pool; the shader manager's build report writes an option set's text; at shutdown the
// manager's binding pools and the material pool are reported with nothing left in use.
#include <gtest/gtest.h>

#include "support/game_run.h"

namespace zorva::test {
namespace {

TEST(GameRunShaderParameters, TheStartMakesThePoolsAndTheShutdownReportsThemEmpty) {
    GameFolder folder;
    GameRun run = folder.Run();
    ASSERT_EQ(run.exitCode, kNormal) << run.Describe();
    // Four copies were handed out (the counts are the slots ever handed out): the deferred pipeline's own
    // material, the multipass pipeline's copy for the demo's multipass object, the demo decal's own copy and
    // the plants' copy; the leak check below shows they came back.
    EXPECT_TRUE(run.LogHas("Terminating safe pool( oxGfxMaterial ): 4/256 (used/max) with 0 overflow"))
        << run.Describe();
    EXPECT_TRUE(run.LogHasInOrder({
        "Terminating safe pool( oxGfxConstantManager::BindingArray< 2u> ): 0/512 (used/max) with 0 overflow",
        "Terminating safe pool( oxGfxConstantManager::BindingArray< 4u> ): 0/1024 (used/max) with 0 overflow",
        "Terminating safe pool( oxGfxConstantManager::BindingArray< 8u> ): 0/1024 (used/max) with 0 overflow",
    })) << run.Describe();
    EXPECT_FALSE(run.LogHas("----->LEAK")) << run.Describe();
}

}  // namespace
}  // namespace zorva::test
