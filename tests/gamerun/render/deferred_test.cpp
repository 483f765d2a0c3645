// The lit demo scene in the running program: its bank's instance and two lights reach the 3-D scene, whose
// deferred pipeline draws every frame on the recording device: the G-buffer, the object, the finalize pass,
// the directional light, the point light marked in the stencil buffer and lit inside its scissor rectangle,
// and the two position-map down-samples; the lights placed on their nodes mark the volumes their ranges
// scale.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/game_run.h"
#include "support/test_paths.h"
#include "support/test_support.h"

namespace zorva::test {
namespace {

TEST(GameRunDeferred, TheDemoSceneIsDrawnThroughTheDeferredPipeline) {
    GameFolder folder;
    folder.SetIni("Video", "PCGraphicsDevice", "\"recording\"");
    folder.SetIni("Banks", "StartChapter", "\"DemoChapter\"");
    // A frame holds the 3-D scene's scene, the device's own frame scene and the closing step's, and the
    // bank loads while frames go by: how many frames pass before the object and both lights are in depends
    // on loading (and on the machine's load), so the scenes of one run are read until one binds the
    // G-buffer, draws an object into it and lights a local light.
    auto complete = [](const std::vector<std::string>& scene) {
        const int clear = FindCall(scene, "Clear(0, null, 7, 0,");
        const int lighting = FindCall(scene, "SetRenderTarget(1, null)", clear);
        const int object = FindCall(scene, "DrawIndexedPrimitive(", clear);
        // The point light draws inside a scissor rectangle only while it covers part of the screen:
        // a slow build's camera may stand where it covers all of it, so the scene waited for has one.
        const int scissor = FindCall(scene, "SetScissorRect(", lighting);
        return FindCall(scene, "SetRenderTarget(3, @") >= 0 && clear >= 0 && object > clear &&
               object < lighting && FindCall(scene, "SetRenderState(57, 1)", lighting) > lighting &&
               scissor > lighting && FindCall(scene, "SetRenderState(185, 1)", scissor) > scissor;
    };
    std::vector<std::vector<std::string>> recorded;
    GameRun run;
    const int found = RunToRecordedSceneWhere(folder, SceneNumbers(20, 400), complete, recorded, run);
    ASSERT_FALSE(run.timedOut) << run.Describe();
    EXPECT_EQ(run.exitCode, 1) << run.Describe();
    const std::vector<std::string> lines = found >= 0 ? recorded[found] : recorded.back();
    EXPECT_TRUE(run.LogHas("Light DemoSun: directional, shadows")) << run.Describe();
    const std::string dump = JoinLines(lines);
    // The G-buffer: colour targets 1 to 3 bound; colour, depth and stencil cleared.
    const int begin = FindCall(lines, "BeginScene()");
    ASSERT_GE(begin, 0) << dump;
    const int clear = FindCall(lines, "Clear(0, null, 7, 0,", begin);
    ASSERT_GT(clear, begin) << dump;
    for (const char* target : {"SetRenderTarget(1, @", "SetRenderTarget(2, @", "SetRenderTarget(3, @"}) {
        const int bound = FindCall(lines, target, begin);
        EXPECT_TRUE(bound > begin && bound < clear) << target << "\n" << dump;
    }
    // The object, drawn into the G-buffer before the lighting pass takes the frame's target alone.
    const int lighting = FindCall(lines, "SetRenderTarget(1, null)", clear);
    ASSERT_GT(lighting, clear) << dump;
    const int object = FindCall(lines, "DrawIndexedPrimitive(", clear);
    EXPECT_TRUE(object > clear && object < lighting) << dump;
    // Lighting: the finalize quad, the directional light on stencil 0, then the point light's volume
    // marked with two-sided stencil and its quad on stencil 1 inside its scissor rectangle.
    const int finalize = FindCall(lines, "DrawIndexedPrimitive(4, 0, 0, 4, 0, 2)", lighting);
    const int pairRef = FindCall(lines, "SetRenderState(57, 0)", finalize);
    const int pair = FindCall(lines, "DrawIndexedPrimitive(4, 0, 0, 4, 0, 2)", pairRef);
    const int scissor = FindCall(lines, "SetScissorRect(", pair);
    const int mark = FindCall(lines, "SetRenderState(185, 1)", pair);
    const int markDraw = FindCall(lines, "DrawIndexedPrimitive(", mark);
    const int localRef = FindCall(lines, "SetRenderState(57, 1)", markDraw);
    const int local = FindCall(lines, "DrawIndexedPrimitive(4, 0, 0, 4, 0, 2)", localRef);
    EXPECT_GT(finalize, lighting) << dump;
    EXPECT_GT(pairRef, finalize) << dump;
    EXPECT_GT(pair, pairRef) << dump;
    EXPECT_GT(scissor, pair) << dump;
    EXPECT_GT(mark, scissor) << dump;
    EXPECT_GT(markDraw, mark) << dump;
    EXPECT_GT(localRef, markDraw) << dump;
    EXPECT_GT(local, localRef) << dump;
    EXPECT_GT(FindCall(lines, "SetRenderState(55, 8)", markDraw), markDraw) << dump;  // stencil pass DECR
    // Two down-samples of the position map, each with its two sampling offsets.
    const int down1 = FindCall(lines, "SetPixelShaderConstantF(0, [32 bytes], 2)", local);
    const int down2 = FindCall(lines, "SetPixelShaderConstantF(0, [32 bytes], 2)", down1 + 1);
    EXPECT_GT(down1, local) << dump;
    EXPECT_GT(down2, down1) << dump;
    EXPECT_GT(FindCall(lines, "EndScene()", down2), down2) << dump;
}

// The demo's lamp hangs on the node of its light entity's own hierarchy, the light shaft on a node of the
// bank's: the lighting pass marks the lamp's reach with the sphere scaled to its cut-off distance and the
// shaft's with its cone, where a light without a node marks the bare unit cone at the origin.
TEST(GameRunDeferred, TheLightsOnTheirNodesMarkASphereAndACone) {
    GameFolder folder;
    folder.SetIni("Video", "PCGraphicsDevice", "\"recording\"");
    folder.SetIni("Banks", "StartChapter", "\"DemoChapter\"");
    const auto marks = LightVolumeMarks;
    auto both = [&](const std::vector<std::string>& scene) { return marks(scene).size() >= 2; };
    std::vector<std::vector<std::string>> recorded;
    GameRun run;
    const int found = RunToRecordedSceneWhere(folder, SceneNumbers(20, 400), both, recorded, run);
    ASSERT_FALSE(run.timedOut) << run.Describe();
    ASSERT_GE(found, 0) << run.Describe();
    EXPECT_FALSE(run.LogHas("ERROR")) << run.Describe();
    const std::vector<std::string> draws = marks(recorded[found]);
    // The light-volume meshes: the cone from vertex 130 (32 triangles), the sphere from vertex 148 (320).
    const std::string cone(kLightConeDraw), sphere(kLightSphereDraw);
    EXPECT_EQ(std::count(draws.begin(), draws.end(), cone), 1) << JoinLines(draws);
    EXPECT_EQ(std::count(draws.begin(), draws.end(), sphere), 1) << JoinLines(draws);
}

// The lamp and the light shaft are marked and lit in the order their names give (the lamp entity's point
// light first), however the bank orders the two light entities, and so their render lights' loads: two runs
// of the same scene make the same calls whichever entity comes first.
TEST(GameRunDeferred, TheLightsAreMarkedInTheOrderOfTheirNamesWhicheverLoadsFirst) {
    const std::string cone(kLightConeDraw), sphere(kLightSphereDraw);
    const auto marks = LightVolumeMarks;
    // The main bank as the demo has it, and with the lamp's and the shaft light's entity arrays swapped.
    const std::string manifest = GameFolder::DemoBankManifest();
    const size_t lamps = manifest.find(R"({"name": "Lights", "type": "LightItem")");
    const size_t spots = manifest.find(R"({"name": "Spots", "type": "LightItem")");
    const size_t groups = manifest.find(R"({"name": "Groups", "type": "EntityItem")");
    ASSERT_TRUE(lamps < spots && spots < groups && groups != std::string::npos);
    const std::string swapped = manifest.substr(0, lamps) + manifest.substr(spots, groups - spots) +
                                manifest.substr(lamps, spots - lamps) + manifest.substr(groups);
    ASSERT_NE(swapped, manifest);

    for (const std::string* graphics : {&manifest, static_cast<const std::string*>(&swapped)}) {
        SCOPED_TRACE(graphics == &manifest ? "the demo's main bank" : "the light entities swapped");
        GameFolder folder;
        folder.SetIni("Video", "PCGraphicsDevice", "\"recording\"");
        folder.SetIni("Banks", "StartChapter", "\"DemoChapter\"");
        ASSERT_EQ(folder.BuildBank(*graphics, "zorva.bnk"), 0);
        auto both = [&](const std::vector<std::string>& scene) { return marks(scene).size() >= 2; };
        std::vector<std::vector<std::string>> recorded;
        GameRun run;
        const int found = RunToRecordedSceneWhere(folder, SceneNumbers(20, 400), both, recorded, run);
        ASSERT_FALSE(run.timedOut) << run.Describe();
        ASSERT_GE(found, 0) << run.Describe();
        EXPECT_FALSE(run.LogHas("ERROR")) << run.Describe();
        EXPECT_EQ(marks(recorded[found]), (std::vector<std::string>{sphere, cone})) << run.Describe();
    }
}

}  // namespace
}  // namespace zorva::test
