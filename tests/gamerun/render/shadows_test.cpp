// Shadows in the running program: the demo's sun, a light entity, takes a shadow slot every frame, the
// demo's instances cast, and each frame the sun's shadow map is cleared and drawn
// with the caster in a scene of its own before the 3-D scene, whose deferred lighting pass lights the sun
// through its shadowed variant with the map bound to the variant's shadow-map sampler.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "support/game_run.h"

namespace zorva::test {
namespace {

// A shadow-map scene: a square map bound over the shared depth target, cleared, then a caster drawn.
bool IsShadowMapScene(const std::vector<std::string>& lines) {
    const int begin = FindCall(lines, "BeginScene()");
    const int clear = FindCall(lines, "Clear(0, null, 7, 4294967295, 1f, 0)", begin);
    return begin >= 0 && clear > begin && FindCall(lines, "DrawIndexedPrimitive(", clear) > clear &&
           FindCall(lines, "SetRenderTarget(1, @") < 0;
}

TEST(GameRunShadows, TheSunsShadowMapIsDrawnThenReadByTheLightingPass) {
    GameFolder folder;
    folder.SetIni("Video", "PCGraphicsDevice", "\"recording\"");
    folder.SetIni("Banks", "StartChapter", "\"DemoChapter\"");
    // Frames go by while the bank loads: every scene from 40 on is read, in one run that ends at the first
    // shadow-map scene with its caster (a frame's scenes come in a fixed order, so scene numbers a fixed
    // step apart could all miss it).
    std::vector<std::vector<std::string>> recorded;
    GameRun run;
    const int found = RunToRecordedSceneWhere(folder, SceneNumbers(40, 400), IsShadowMapScene, recorded, run);
    ASSERT_FALSE(run.timedOut) << run.Describe();
    std::vector<std::string> shadow = found >= 0 ? recorded[found] : std::vector<std::string>{};
    ASSERT_GE(found, 0) << run.Describe() << JoinLines(shadow);
    EXPECT_TRUE(run.LogHas("Light DemoSun: directional, shadows")) << run.Describe();
    EXPECT_TRUE(run.RenderLogHas("oxGfxPCShaderManager::Load() - 206 shaders loaded from ./ShaderCache/"))
        << run.Describe();

    // The map: its surface bound as target 0 with the shared depth target, the full viewport for the
    // clear, then the one-pixel border kept, and the caster drawn with the first variant's matrix.
    const int begin = FindCall(shadow, "BeginScene()");
    const int target = FindCall(shadow, "SetRenderTarget(0, @", begin);
    const int depth = FindCall(shadow, "SetDepthStencilSurface(@", target);
    const int clear = FindCall(shadow, "Clear(0, null, 7, 4294967295, 1f, 0)", depth);
    const int border = FindCall(shadow, "SetViewport(", clear);
    const int matrix = FindCall(shadow, "SetVertexShaderConstantF(0, [64 bytes], 4)", border);
    const int draw = FindCall(shadow, "DrawIndexedPrimitive(", matrix);
    const int end = FindCall(shadow, "EndScene()", draw);
    EXPECT_GT(target, begin) << JoinLines(shadow);
    EXPECT_GT(depth, target) << JoinLines(shadow);
    EXPECT_GT(clear, depth) << JoinLines(shadow);
    EXPECT_GT(border, clear) << JoinLines(shadow);
    EXPECT_GT(draw, matrix) << JoinLines(shadow);
    EXPECT_GT(matrix, border) << JoinLines(shadow);
    EXPECT_GT(end, draw) << JoinLines(shadow);

    // A frame's 3-D scene, found the same way in a run of its own: after the finalize quad the sun's pair
    // quad binds the frame's shadow map at its variant's sampler 1 and draws on stencil 0.
    auto lit = [](const std::vector<std::string>& scene) {
        const int pairRef =
            FindCall(scene, "SetRenderState(57, 0)", FindCall(scene, "SetRenderTarget(1, null)"));
        return FindCall(scene, "SetRenderTarget(3, @") >= 0 && pairRef >= 0 &&
               FindCall(scene, "SetTexture(1, @", pairRef) > pairRef;
    };
    const int litAt = RunToRecordedSceneWhere(folder, SceneNumbers(40, 400), lit, recorded, run);
    ASSERT_FALSE(run.timedOut) << run.Describe();
    // The last scene tried when none is lit, as a run per scene would have left it.
    std::vector<std::string> scene = litAt >= 0 ? recorded[litAt] : recorded.back();
    const int gbuffer = FindCall(scene, "SetRenderTarget(3, @");
    const int lighting = FindCall(scene, "SetRenderTarget(1, null)", gbuffer);
    const int finalize = FindCall(scene, "DrawIndexedPrimitive(4, 0, 0, 4, 0, 2)", lighting);
    const int pairRef = FindCall(scene, "SetRenderState(57, 0)", finalize);
    const int bound = FindCall(scene, "SetTexture(1, @", pairRef);
    const int pair = FindCall(scene, "DrawIndexedPrimitive(4, 0, 0, 4, 0, 2)", pairRef);
    ASSERT_GE(gbuffer, 0) << JoinLines(scene);
    EXPECT_GT(lighting, gbuffer) << JoinLines(scene);
    EXPECT_GT(finalize, lighting) << JoinLines(scene);
    EXPECT_GT(pairRef, finalize) << JoinLines(scene);
    EXPECT_GT(bound, pairRef) << JoinLines(scene);
    EXPECT_LT(bound, pair) << JoinLines(scene);
    // No shader of the lit frame is missing from the cache.
    EXPECT_FALSE(run.LogHas("cannot be built")) << run.Describe();
}

// With hardware shadow maps the sun's map is a depth texture bound as the depth-stencil surface, and colour
// goes, with colour writes off, to a float target of the map's size borrowed from the shared render
// targets: made once, then taken again each frame, so a later frame's shadow scene makes no target.
TEST(GameRunShadows, AHardwareShadowMapBorrowsItsFloatTargetFromTheSharedTargets) {
    GameFolder folder;
    folder.SetIni("Video", "PCGraphicsDevice", "\"recording\"");
    folder.SetIni("Video", "ShadowUseHardware", "1");
    folder.SetIni("Banks", "StartChapter", "\"DemoChapter\"");
    // The shadow scene: the map bound as the depth-stencil surface, then a colour target, colour writes off
    // and the caster drawn (the 3-D scene's stencil marks also turn colour writes off, after other binds).
    // The second such scene is read: the first may be the one that makes the float target.
    int seen = 0;
    auto depthShadowScene = [&seen](const std::vector<std::string>& lines) {
        const int begin = FindCall(lines, "BeginScene()");
        const int depth = FindCall(lines, "SetDepthStencilSurface(@", begin);
        const int target = FindCall(lines, "SetRenderTarget(0, @", depth);
        const int writesOff = FindCall(lines, "SetRenderState(168, 0)", target);
        const bool shadowScene = begin >= 0 && depth > begin && target > depth && writesOff > target &&
                                 FindCall(lines, "SetRenderTarget(", target + 1) < 0 &&
                                 FindCall(lines, "DrawIndexedPrimitive(", writesOff) > writesOff;
        return shadowScene && ++seen == 2;
    };
    std::vector<std::vector<std::string>> recorded;
    GameRun run;
    const int found = RunToRecordedSceneWhere(folder, SceneNumbers(40, 400), depthShadowScene, recorded, run);
    ASSERT_FALSE(run.timedOut) << run.Describe();
    const std::vector<std::string> scene = found >= 0 ? recorded[found] : std::vector<std::string>{};
    ASSERT_GE(found, 0) << run.Describe();
    const int begin = FindCall(scene, "BeginScene()");
    const int depth = FindCall(scene, "SetDepthStencilSurface(@", begin);
    const int target = FindCall(scene, "SetRenderTarget(0, @", depth);
    const int writesOff = FindCall(scene, "SetRenderState(168, 0)", target);
    const int draw = FindCall(scene, "DrawIndexedPrimitive(", writesOff);
    const int writesOn = FindCall(scene, "SetRenderState(168, 15)", draw);
    EXPECT_GT(depth, begin) << JoinLines(scene);
    EXPECT_GT(target, depth) << JoinLines(scene);
    EXPECT_GT(writesOff, target) << JoinLines(scene);
    EXPECT_GT(writesOn, draw) << JoinLines(scene);
    EXPECT_LT(FindCall(scene, "CreateRenderTarget("), 0) << JoinLines(scene);
    // No texture made as a render target (usage, the fourth argument, not 0); the bank's streamed textures
    // may come in the same frame.
    for (const std::string& line : scene) {
        unsigned width = 0, height = 0, levels = 0, usage = 0;
        if (std::sscanf(line.c_str(), "CreateTexture(%u, %u, %u, %u,", &width, &height, &levels, &usage) ==
            4) {
            EXPECT_EQ(usage, 0u) << line << "\n" << JoinLines(scene);
        }
    }
}

}  // namespace
}  // namespace zorva::test
