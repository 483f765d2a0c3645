// The ShaderZ pipeline in the running program: the demo bank's ShaderZ material reaches the surface that
// stands in for the ShaderZ swarm, whose batch's display list joins the 3-D scene; the scene's ShaderZ
// pipeline takes it each frame and draws it with the ShaderZ shader pair of the demo shader cache bound and
// its world-view-projection uploaded.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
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
    EXPECT_TRUE(run.LogHas("Stand-in: ShaderZ swarm: its power field is not drawn")) << run.Describe();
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

// The demo swarm (one 6 x 6 patch of points 0.25 apart, density 4) computes its creature budget from the
// patch's box: flat in y, so s = (1 / 4)^(1/2) = 0.5 and the reach 2s = 1; the patch's 1.25 x 1.25 gives
// 1.5625 x 4 x 1.5 = 9.375, budget 9, all seeded on the patch. While it runs the creatures raise the
// patch's power field, which the game-end report shows as the strongest cell power.
TEST(GameRunShaderZ, TheDemoSwarmSeedsItsBudgetAndRaisesItsPowerField) {
    GameFolder folder;
    folder.SetIni("Banks", "StartChapter", "\"DemoChapter\"");
    RunOptions options;
    options.signal = SIGTERM;
    options.signalAfter = std::chrono::milliseconds(6000);
    const GameRun run = folder.Run(options);
    ASSERT_FALSE(run.timedOut) << run.Describe();
    EXPECT_TRUE(run.LogHas("ShaderZ DemoSwarm: 1 elements, budget 9, 9 seeded")) << run.Describe();
    const std::vector<std::string> end = run.LogLines("ShaderZ DemoSwarm: ");
    int creatures = -1;
    float strongest = -1.0f;
    for (const std::string& line : end) {
        const size_t at = line.find("ShaderZ DemoSwarm: ");
        if (std::sscanf(line.c_str() + at, "ShaderZ DemoSwarm: %d creatures, strongest %f at game end",
                        &creatures, &strongest) == 2)
            break;
    }
    ASSERT_GE(creatures, 0) << run.Describe();
    EXPECT_GT(creatures, 0) << run.Describe();
    // A creature at full power right on a cell raises it to 1; several near one add up.
    EXPECT_GT(strongest, 0.5f) << run.Describe();
    EXPECT_FALSE(run.LogHas("Stand-in: ShaderZ swarm: one fixed square")) << run.Describe();
}

}  // namespace
}  // namespace zorva::test
