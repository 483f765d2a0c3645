// The ShaderZ swarm in the running program: the demo swarm's patch draws its power field as strips of
// 44-byte vertices in the 3-D scene's ShaderZ batch; the scene's ShaderZ pipeline takes them and draws them
// with the ShaderZ shader pair of the demo shader cache bound and its world-view-projection uploaded. The
// creatures move, so the surface's vertex count changes from frame to frame.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <future>
#include <string>
#include <vector>

#include "support/game_run.h"

namespace zorva::test {
namespace {

// The surface's draw: its 44-byte vertices bound from the frame's display-list buffers, then a strip;
// -1 when none. numVertices of the draw goes to `vertices`.
int ShaderZSurfaceDraw(const std::vector<std::string>& calls, int from = 0, int* vertices = nullptr) {
    for (int stream = FindCall(calls, "SetStreamSource(0, @", from, ", 44)"); stream >= 0;
         stream = FindCall(calls, "SetStreamSource(0, @", stream + 1, ", 44)")) {
        const int draw = FindCall(calls, "DrawIndexedPrimitive(5, ", stream);
        if (draw < 0) continue;
        int type = 0, base = 0, low = 0, count = 0, start = 0, primitives = 0;
        if (std::sscanf(calls[draw].c_str(), "DrawIndexedPrimitive(%d, %d, %d, %d, %d, %d)", &type, &base,
                        &low, &count, &start, &primitives) != 6)
            continue;
        if (vertices) *vertices = count;
        return draw;
    }
    return -1;
}

TEST(GameRunShaderZ, TheSwarmSurfaceIsDrawnAsStripsWithTheShaderZShaderBound) {
    GameFolder folder;
    folder.SetIni("Banks", "StartChapter", "\"DemoChapter\"");
    GameRun run;
    std::vector<std::vector<std::string>> recorded;
    // A frame records several scenes; the 3-D scene of each frame draws the surface once. Recorded on
    // until 20 more frames of the surface are in.
    const int found = RunToRecordedSceneWhere(
        folder, SceneNumbers(20, 600),
        [](const std::vector<std::string>& scene) { return ShaderZSurfaceDraw(scene) >= 0; }, recorded, run,
        200);
    ASSERT_FALSE(run.timedOut) << run.Describe();
    EXPECT_EQ(run.exitCode, 1) << run.Describe();
    ASSERT_GE(found, 0) << run.Describe();
    const std::vector<std::string>& calls = recorded[size_t(found)];
    const std::string dump = JoinLines(calls);
    int first = 0;
    const int draw = ShaderZSurfaceDraw(calls, 0, &first);
    ASSERT_GE(draw, 0) << dump;
    EXPECT_GT(first, 0);
    // The vertex counts of the surface's frames after the first: as the creatures move they change, and
    // the tenth differs from the first.
    std::vector<int> counts;
    for (size_t i = size_t(found) + 1; i < recorded.size(); ++i) {
        int n = 0;
        if (ShaderZSurfaceDraw(recorded[i], 0, &n) >= 0) counts.push_back(n);
    }
    ASSERT_GE(counts.size(), 10u) << run.Describe();
    EXPECT_NE(counts[9], first) << "the surface did not change over 10 frames";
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
    EXPECT_FALSE(run.RenderLogHas("ShaderZ pipeline not initialised")) << run.Describe();
    EXPECT_FALSE(run.LogHas("Stand-in: ShaderZ swarm: one fixed square")) << run.Describe();
}

// The demo swarm (one 6 x 6 patch of points 0.25 apart, density 4) computes its creature budget from the
// patch's box: flat in y, so s = (1 / 4)^(1/2) = 0.5 and the reach 2s = 1; the patch's 1.25 x 1.25 gives
// 1.5625 x 4 x 1.5 = 9.375, budget 9, all seeded on the patch. While it runs the creatures raise the
// patch's power field, which the game-end report shows as the strongest cell power.
TEST(GameRunShaderZ, TheDemoSwarmSeedsItsBudgetAndRaisesItsPowerField) {
    GameFolder folder;
    folder.SetIni("Banks", "StartChapter", "\"DemoChapter\"");
    // The real clock: the run ends six seconds of the wall clock after its start.
    UseGameClock(folder, GameClock::kReal);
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

// The lamp near the patch (its ShaderZ reach 1 to 2.5 m covers the patch) burns the swarm back: its light
// markers push the creatures and drain their power, and while it shines on the patch (always after the
// demo script's 4 s) no creature regrows. Without "LightZ" the swarm keeps its creatures.
TEST(GameRunShaderZ, TheLampLeavesFewerCreaturesThanNoLight) {
    auto creaturesAtEnd = [](bool withLamp) {
        GameFolder folder;
        folder.SetIni("Banks", "StartChapter", "\"DemoChapter\"");
        if (!withLamp) {
            const std::string manifest = ReplaceOnce(
                GameFolder::DemoBankManifest(),
                R"({"name": "LightZ", "type": "ShaderZLight", "array": true, "values": [{"children": [{"name": "Light", "type": "UINT64", "value": "0x454E540000000050"}]}]},)",
                "");
            EXPECT_EQ(folder.BuildBank(manifest, "zorva.bnk"), 0);
        }
        // The real clock: the run ends fourteen seconds of the wall clock after its start.
        UseGameClock(folder, GameClock::kReal);
        RunOptions options;
        options.signal = SIGTERM;
        options.signalAfter = std::chrono::milliseconds(14000);
        const GameRun run = folder.Run(options);
        EXPECT_FALSE(run.timedOut) << run.Describe();
        int creatures = -1;
        float strongest = 0.0f;
        for (const std::string& line : run.LogLines(" at game end")) {
            const size_t at = line.find("ShaderZ DemoSwarm: ");
            if (at != std::string::npos &&
                std::sscanf(line.c_str() + at, "ShaderZ DemoSwarm: %d creatures, strongest %f", &creatures,
                            &strongest) == 2)
                break;
        }
        return creatures;
    };
    // Side by side: each run waits on the wall clock for most of its fourteen seconds.
    auto withoutLamp = std::async(std::launch::async, creaturesAtEnd, false);
    const int lit = creaturesAtEnd(true);
    const int dark = withoutLamp.get();
    ASSERT_GE(lit, 0);
    ASSERT_GT(dark, 0);
    EXPECT_LT(lit, dark);
}

// The swarm drawn only where its portal cell is seen: DemoSwarm placed in the hut's front room, which the
// start camera never sees (the hut is no candidate of its cull), draws no surface in the scenes where the
// swarm placed by its box draws one.
TEST(GameRunShaderZ, ASwarmInTheHutsCellIsDrawnOnlyOnceThatCellIsSeen) {
    auto surfaceScenes = [](bool inHut, int first, int last, GameRun& run) {
        GameFolder folder;
        SetFixedRateDemo(folder);
        if (inHut) {
            const std::string manifest = ReplaceOnce(
                GameFolder::DemoBankManifest(), R"({"name": "BoidsDensity", "type": "FLOAT", "value": 4.0},)",
                R"({"name": "BoidsDensity", "type": "FLOAT", "value": 4.0}, {"name": "ConstraintPortalCell", "type": "UINT64", "value": "0x5043454C00000001"},)");
            EXPECT_EQ(folder.BuildBank(manifest, "zorva.bnk"), 0);
        }
        std::vector<std::vector<std::string>> scenes;
        run = RunToRecordedScenes(folder, first, last, scenes);
        int drawn = 0;
        for (const std::vector<std::string>& scene : scenes)
            if (ShaderZSurfaceDraw(scene) >= 0) ++drawn;
        return drawn;
    };
    GameRun open, hut;
    const int byBox = surfaceScenes(false, 20, 300, open);
    const int inHut = surfaceScenes(true, 20, 300, hut);
    EXPECT_GT(byBox, 10) << open.Describe();
    EXPECT_EQ(inHut, 0) << hut.Describe();
    EXPECT_FALSE(hut.LogHas("portal cell 5043454C00000001 not found")) << hut.Describe();
}

}  // namespace
}  // namespace zorva::test
