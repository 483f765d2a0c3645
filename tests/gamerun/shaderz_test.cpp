// The ShaderZ pipeline in the running program: the demo bank's ShaderZ material reaches the surface that
// stands in for the ShaderZ swarm, whose batch's display list joins the 3-D scene; the scene's ShaderZ
// pipeline takes it each frame and draws it with the ShaderZ shader pair of the demo shader cache bound and
// its world-view-projection uploaded.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/game_run.h"

namespace zorva::test {
namespace {

// The ShaderZ surface's draw: its 36-byte vertices bound from the frame's display-list buffers, then a
// strip of 4 vertices, 2 triangles. -1 when none.
int ShaderZStream(const std::vector<std::string>& calls, int from = 0) {
    return FindCall(calls, "SetStreamSource(0, @", from, ", 36)");
}
int ShaderZSurfaceDraw(const std::vector<std::string>& calls, int from = 0) {
    // The first draw after a 36-byte stream is bound is that stream's; the sprites share the stride.
    for (int stream = ShaderZStream(calls, from); stream >= 0; stream = ShaderZStream(calls, stream + 1)) {
        const int draw = FindCall(calls, "DrawIndexedPrimitive(", stream);
        if (draw >= 0 && calls[draw] == "DrawIndexedPrimitive(5, 0, 0, 4, 0, 2)") return draw;
    }
    return -1;
}

TEST(GameRunShaderZ, TheDemoSurfaceIsDrawnWithTheShaderZShaderBound) {
    GameFolder folder;
    folder.SetIni("Banks", "StartChapter", "\"DemoChapter\"");
    std::vector<std::string> calls;
    GameRun run;
    // How many scenes pass before the bank's material is in depends on loading: the scenes of one run are
    // read until one draws the surface.
    std::vector<std::vector<std::string>> recorded;
    const int found = RunToRecordedSceneWhere(
        folder, SceneNumbers(20, 400),
        [](const std::vector<std::string>& scene) { return ShaderZSurfaceDraw(scene) >= 0; }, recorded, run);
    ASSERT_FALSE(run.timedOut) << run.Describe();
    EXPECT_EQ(run.exitCode, 1) << run.Describe();
    calls = found >= 0 ? recorded[found] : recorded.back();
    const std::string dump = JoinLines(calls);
    EXPECT_TRUE(run.LogHas("Stand-in: ShaderZ swarm: one fixed square")) << run.Describe();
    const int draw = ShaderZSurfaceDraw(calls);
    ASSERT_GE(draw, 0) << dump;
    // Between the previous draw and this one: the pair, the layout's declaration and the matrix at c0.
    int previous = -1;
    for (int i = FindCall(calls, "DrawIndexedPrimitive("); i >= 0 && i < draw;
         i = FindCall(calls, "DrawIndexedPrimitive(", i + 1))
        previous = i;
    for (const char* bound : {"SetVertexShader(@", "SetPixelShader(@", "SetVertexDeclaration(@",
                              "SetVertexShaderConstantF(0, "}) {
        const int at = FindCall(calls, bound, previous + 1);
        EXPECT_TRUE(at > previous && at < draw) << bound << "\n" << dump;
    }
    // Drawn once: the frame's pass of leftover display-list entries leaves it to the scene.
    EXPECT_LT(ShaderZSurfaceDraw(calls, draw + 1), 0) << dump;
    EXPECT_FALSE(run.RenderLogHas("ShaderZ pipeline not initialised")) << run.Describe();
}

}  // namespace
}  // namespace zorva::test
