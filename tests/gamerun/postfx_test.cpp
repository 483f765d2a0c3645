// The post-effect chain in the running program: the game registers the post-effect classes and its frame
// chain at start-up, the render thread starts the manager once the device exists, and every frame the
// frame target goes through bright pass, large blur, tone mapping with the adapted luminance and back,
// drawn from the demo shader cache's post-effect shaders.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "support/game_run.h"
#include "support/test_support.h"

namespace zorva::test {
namespace {

TEST(PostFxInGame, TheDemoFrameRunsThroughBloomAndToneMapping) {
    GameFolder folder;
    folder.SetIni("Banks", "StartChapter", "\"DemoChapter\"");
    RunOptions options;
    options.signal = SIGTERM;
    options.signalWhen = [&] {
        return ReadFile(folder / "Zorva.log").find("first update by") != std::string::npos;
    };
    GameRun run = folder.Run(options);
    EXPECT_EQ(run.exitCode, kNormal) << run.Describe();
    // Every effect on loan went back: only the adapted-luminance pair stays.
    EXPECT_TRUE(
        run.RenderLogHas("Post-effect chain: bloom and tone mapping drawn over the frame (6 effects, 2 "
                         "targets on loan after it)"))
        << run.Describe();
    EXPECT_FALSE(run.RenderLogHas("could not be drawn")) << run.Describe();
    EXPECT_FALSE(run.RenderLogHas("could not be set up")) << run.Describe();
    EXPECT_FALSE(run.RenderLogHas("The effect graph has a cycle")) << run.Describe();
    // The post-effect shaders come from the cache, none replaced by the fallback.
    EXPECT_FALSE(run.RenderLogHas("VEXO_PostFX")) << run.Describe();
    EXPECT_FALSE(run.RenderLogHas("is not terminated")) << run.Describe();
    // Not only the first frame: every frame the chain was given went through it.
    const std::vector<std::string> frames = run.LogLines("Post-effect chain: drawn over ");
    ASSERT_EQ(frames.size(), 1u) << run.Describe();
    unsigned drawn = 0, given = 0;
    ASSERT_EQ(std::sscanf(frames[0].c_str() + frames[0].find("drawn over "), "drawn over %u of the %u frames",
                          &drawn, &given),
              2)
        << frames[0];
    EXPECT_GE(given, 2u) << frames[0];
    EXPECT_EQ(drawn, given) << frames[0];
}

TEST(PostFxInGame, TheChainsShadersComeFromTheCachesPostEffectFile) {
    GameFolder folder;
    GameRun run = folder.Run();
    EXPECT_EQ(run.exitCode, kNormal) << run.Describe();
    EXPECT_TRUE(run.RenderLogHas("oxGfxPCShaderManager::Load() - 54 shaders loaded from ./ShaderCache/"))
        << run.Describe();
    EXPECT_TRUE(run.RenderLogHas("Post-effect chain: bloom and tone mapping drawn over the frame"))
        << run.Describe();
}

}  // namespace
}  // namespace zorva::test
