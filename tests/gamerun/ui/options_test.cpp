// The player's options in the running program: applied at the start, they reach the systems that own
// them.
#include <gtest/gtest.h>

#include <string>

#include "support/game_run.h"

namespace zorva::test {
namespace {

// Texture detail 2, the default, gives the render library's shadow maps quality level 2 with their sizes
// divided by 2; the render thread rebuilds its shadow-map pages for it before the first frame of play.
TEST(GameRunOptions, TextureDetailSetsTheShadowMapQuality) {
    GameFolder folder;
    GameRun run = folder.Run();
    ASSERT_EQ(run.exitCode, kNormal) << run.Describe();
    EXPECT_TRUE(run.RenderLogHas(
        "INFO : Shadow quality 2: 0, 5, 0 and 0 maps of 1024, 512, 256 and 128 texels, sizes divided by 2"))
        << run.Describe();
}

}  // namespace
}  // namespace zorva::test
