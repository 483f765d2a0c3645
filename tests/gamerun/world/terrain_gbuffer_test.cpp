// The demo's terrain in the running program on the recording device: the height map is one of the 3-D
// scene's primitives, drawn by the deferred pipeline into the G-buffer between the opaque records and the
// lighting pass, with the height-map shader and its 12-byte vertices; nothing draws it outside the pipeline.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/game_run.h"

namespace zorva::test {
namespace {

TEST(GameRunTerrain, TheHeightMapIsDrawnIntoTheGBufferBeforeTheLightingPass) {
    GameFolder folder;
    folder.SetIni("Video", "PCGraphicsDevice", "\"recording\"");
    folder.SetIni("Banks", "StartChapter", "\"DemoChapter\"");
    // How many frames pass before the height map's link step ends depends on loading (and on the machine's
    // load): the scenes of one run are read until one draws it.
    GameRun run;
    // (A shadow-map scene draws the object's stream too, but binds no G-buffer.) The object's instance may
    // come in after the height map on a slow machine: the scene wanted draws something before it binds
    // 12-byte vertices again.
    auto drawsGBuffer = [](const std::vector<std::string>& scene) {
        const int clear = FindCall(scene, "Clear(0, null, 7, 0,");
        const int object = FindCall(scene, "DrawIndexedPrimitive(", clear);
        return FindCall(scene, "SetRenderTarget(3, @") >= 0 && clear >= 0 && object > clear &&
               FindCall(scene, "SetStreamSource(0, @", object, ", 0, 12)") >= 0;
    };
    std::vector<std::vector<std::string>> recorded;
    const int found = RunToRecordedSceneWhere(folder, SceneNumbers(20, 400), drawsGBuffer, recorded, run);
    ASSERT_FALSE(run.timedOut) << run.Describe();
    const std::vector<std::string> lines = found >= 0 ? recorded[found] : recorded.back();
    const std::string dump = JoinLines(lines);
    EXPECT_TRUE(run.LogHas("Instance 494E5354000000A1 loaded: with its geometry, posted to __3DScene__"))
        << run.Describe();
    EXPECT_FALSE(run.RenderLogHas("cannot be built")) << run.Describe();

    const int clear = FindCall(lines, "Clear(0, null, 7, 0,");
    const int lighting = FindCall(lines, "SetRenderTarget(1, null)", clear);
    ASSERT_GT(clear, 0) << dump;
    ASSERT_GT(lighting, clear) << dump;
    // The object first (its own 12-byte positions), then the height map's vertices, the height-map shader
    // with the ground material's colour, and its indexed draw, all before the lighting pass.
    const int object = FindCall(lines, "DrawIndexedPrimitive(", clear);
    const int stream = FindCall(lines, "SetStreamSource(0, @", object, ", 0, 12)");
    const int shader = FindCall(lines, "SetVertexShader(@", stream);
    const int colour = FindCall(lines, "SetPixelShaderConstantF(0, [16 bytes], 1)", shader);
    const int draw = FindCall(lines, "DrawIndexedPrimitive(4, ", colour);
    ASSERT_GT(object, clear) << dump;
    EXPECT_GT(stream, object) << dump;
    EXPECT_GT(shader, stream) << dump;
    EXPECT_GT(colour, shader) << dump;
    EXPECT_GT(draw, colour) << dump;
    EXPECT_LT(draw, lighting) << dump;
    // The height map's vertices are bound nowhere else in the frame.
    ASSERT_GT(stream, 0) << dump;
    EXPECT_EQ(FindCall(lines, lines[stream], stream + 1), -1) << dump;
}

// The ground's material names two maps: its colour map under "Color" and its detail layer's normal map
// under "Normal2", both written with clamped addressing. The terrain's G-buffer draw binds each to the
// stage its shader's sampler names; the height map's load wrapped the normal map (it is tiled over the
// ground) and left the colour map's addressing as its material gave it.
TEST(GameRunTerrain, TheGroundsMapsReachTheirSamplersAndTheNormalMapIsWrapped) {
    GameFolder folder;
    folder.SetIni("Video", "PCGraphicsDevice", "\"recording\"");
    folder.SetIni("Banks", "StartChapter", "\"DemoChapter\"");
    GameRun run;
    // The height map binds its 12-byte vertices on stream 0 and clears stream 1 (the demo object's own
    // 12-byte positions come without the second call).
    auto groundStream = [](const std::vector<std::string>& scene) {
        for (int at = FindCall(scene, "SetStreamSource(0, @", 0, ", 0, 12)"); at >= 0;
             at = FindCall(scene, "SetStreamSource(0, @", at + 1, ", 0, 12)"))
            if (at + 1 < static_cast<int>(scene.size()) &&
                scene[at + 1].rfind("SetStreamSource(1, null", 0) == 0)
                return at;
        return -1;
    };
    auto drawsTheGround = [&](const std::vector<std::string>& scene) {
        const int stream = groundStream(scene);
        return stream >= 0 && FindCall(scene, "DrawIndexedPrimitive(4, ", stream) >= 0;
    };
    std::vector<std::vector<std::string>> recorded;
    const int found = RunToRecordedSceneWhere(folder, SceneNumbers(1, 400), drawsTheGround, recorded, run);
    ASSERT_FALSE(run.timedOut) << run.Describe();
    ASSERT_GE(found, 0) << run.Describe();
    const std::vector<std::string>& lines = recorded[found];
    const std::string dump = JoinLines(lines);
    EXPECT_FALSE(run.LogHas("ERROR")) << run.Describe();
    const int stream = groundStream(lines);
    const int draw = FindCall(lines, "DrawIndexedPrimitive(4, ", stream);
    ASSERT_GT(draw, stream) << dump;
    const int colour = FindCall(lines, "SetTexture(0, @", stream);
    const int normal = FindCall(lines, "SetTexture(1, @", stream);
    EXPECT_GT(colour, stream) << dump;
    EXPECT_LT(colour, draw) << dump;
    EXPECT_GT(normal, stream) << dump;
    EXPECT_LT(normal, draw) << dump;
    // Wrap (1) in U and V on the normal map's stage, linear filtering with linear mip blending: the state
    // in force at the draw. The device's state cache sends a state only when it changes, so the last
    // setting may come from an earlier scene (the post-effect chain at the end of the frame before
    // samples its stage 1 with linear mip blending too); every scene from the first is recorded for that.
    for (const char* state :
         {"SetSamplerState(1, 1, 1)", "SetSamplerState(1, 2, 1)", "SetSamplerState(1, 7, 2)"}) {
        const std::string head = std::string(state).substr(0, std::string(state).rfind(' ') + 1);
        std::string last;
        for (int scene = found, from = draw; scene >= 0 && last.empty(); --scene) {
            const std::vector<std::string>& calls = recorded[scene];
            for (int at = scene == found ? from : static_cast<int>(calls.size()) - 1; at >= 0; --at)
                if (calls[at].rfind(head, 0) == 0) {
                    last = calls[at];
                    break;
                }
        }
        EXPECT_EQ(last.rfind(state, 0), 0u) << state << " is not in force: " << last << "\n" << dump;
    }
}

}  // namespace
}  // namespace zorva::test
