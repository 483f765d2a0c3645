// Lasers in the running game: the demo bank's "ShapeIntersection" table holds "DemoBeam", a 3 m single beam
// 1 m above the ground across CamStart's view, and "DemoCurtain", a 2 x 2 comb over a 0.3 m box zone
// inside where the crate's box DemoBoxA comes to rest (126, 0.5, 128), casting one cell a frame, with the
// two lights CurtainLightA and CurtainLightB spread along its beams. The trigger "LaserTrigger" (condition
// type 11) watches the curtain.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>

#include "support/game_run.h"
#include "support/test_paths.h"
#include "support/test_support.h"

namespace zorva::test {
namespace {

std::string ReadLaserLog(const GameFolder& folder) {
    std::ifstream in(folder / "Zorva.log");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(GameRunLasers, TheCurtainIsBlockedOnceTheCrateRestsInItAndItsTriggerSwitchesOnce) {
    GameFolder folder;
    SetFixedRateDemo(folder);
    RunOptions options;
    options.signal = SIGTERM;
    options.timeout = std::chrono::milliseconds(180000);
    options.signalWhen = [&folder] {
        const std::string log = ReadLaserLog(folder);
        return log.find("Physics: body DemoBoxA of ") != std::string::npos &&
               log.find("Laser DemoCurtain: blocked") != std::string::npos;
    };
    GameRun run = folder.Run(options);
    ASSERT_FALSE(run.timedOut) << run.Describe();
    EXPECT_FALSE(run.LogHas("ERROR")) << run.Describe();
    EXPECT_EQ(run.LogLines("Laser DemoCurtain: blocked").size(), 1u) << run.Describe();
    // "Never before the crate lands": the crate's box DemoBoxA (node 41584F424F4D4544) first comes to rest
    // inside the curtain's 0.3 m zone, then the curtain is blocked. The physics world's "at rest" line for
    // the box comes later still: it waits until the body has slept, frames after the box stopped in the zone.
    constexpr std::string_view kBoxRests = "Actor DemoCrate: node 41584F424F4D4544 rests with its body at (";
    EXPECT_TRUE(run.LogHasInOrder({kBoxRests, "Laser DemoCurtain: blocked", "Physics: body DemoBoxA of "}))
        << run.Describe();
    const std::vector<std::string> rests = run.LogLines(kBoxRests);
    ASSERT_FALSE(rests.empty()) << run.Describe();
    float x = 0, y = 0, z = 0;
    ASSERT_EQ(
        std::sscanf(rests[0].c_str() + rests[0].find(kBoxRests) + kBoxRests.size(), "%f, %f, %f", &x, &y, &z),
        3)
        << rests[0];
    EXPECT_LT(std::abs(x - 126.0f), 0.15f) << rests[0];
    EXPECT_LT(std::abs(y - 0.5f), 0.15f) << rests[0];
    EXPECT_LT(std::abs(z - 128.0f), 0.15f) << rests[0];
    EXPECT_TRUE(run.LogLines("Laser DemoCurtain: free").empty()) << run.Describe();
    EXPECT_EQ(run.LogLines("Trigger LaserTrigger on").size(), 1u) << run.Describe();
    EXPECT_TRUE(run.LogHasInOrder({"Laser DemoCurtain: blocked", "Trigger LaserTrigger on (count 1"}))
        << run.Describe();
    // Nothing stands across the single beam.
    EXPECT_TRUE(run.LogLines("Laser DemoBeam: ").empty()) << run.Describe();
}

// A laser naming a material its bank lacks says so once, naming the laser and the id; the other laser's,
// which the bank holds, binds. The beam's material comes first in the manifest, the curtain's after the
// curtain's "DynamicCombData".
TEST(GameRunLasers, ALaserWhoseMaterialTheBankLacksSaysWhichOne) {
    struct Case {
        const char* laser;
        const char* after;  // the material replaced is the first after this text
        const char* other;
    };
    constexpr std::string_view kHeld = R"("rsc", "type": "UINT64", "value": "0x4D415400000000E7")";
    constexpr std::string_view kMissing = R"("rsc", "type": "UINT64", "value": "0x4D415400000000EE")";
    for (const Case& c : {Case{"DemoBeam", "\"Beams\"", "DemoCurtain"},
                          Case{"DemoCurtain", "\"DynamicCombData\"", "DemoBeam"}}) {
        SCOPED_TRACE(c.laser);
        std::string manifest = GameFolder::DemoBankManifest();
        const size_t at = manifest.find(kHeld, manifest.find(c.after));
        ASSERT_NE(at, std::string::npos);
        manifest.replace(at, kHeld.size(), kMissing);
        GameFolder folder;
        folder.SetIni("Banks", "StartChapter", "\"DemoChapter\"");
        ASSERT_EQ(folder.BuildBank(manifest, "zorva.bnk"), 0);
        RunOptions options;
        options.signal = SIGTERM;
        options.signalOnLog = std::string("Laser ") + c.laser + ": material";
        options.timeout = std::chrono::milliseconds(60000);
        const GameRun run = folder.Run(options);
        ASSERT_FALSE(run.timedOut) << run.Describe();
        EXPECT_EQ(
            run.LogLines(std::string("Laser ") + c.laser + ": material 4D415400000000EE not found").size(),
            1u)
            << run.Describe();
        EXPECT_TRUE(run.LogLines(std::string("Laser ") + c.other + ": material").empty()) << run.Describe();
    }
}

// The index of the first triangle-list draw of 54 vertices (18 triangles) in the calls; -1 when none.
int FindBeamDraw(const std::vector<std::string>& calls) {
    for (size_t i = 0; i < calls.size(); ++i) {
        unsigned type = 0, base = 0, minIndex = 0, vertices = 0, start = 0, triangles = 0;
        if (std::sscanf(calls[i].c_str(), "DrawIndexedPrimitive(%u, %u, %u, %u, %u, %u)", &type, &base,
                        &minIndex, &vertices, &start, &triangles) == 6 &&
            type == 4 && vertices == 54 && triangles == 18)
            return int(i);
    }
    return -1;
}

// The value of render state `state` in effect at call `draw` of scene `scene`: the last one set before it,
// looked for in the earlier recorded scenes when that scene left it as it was; -1 when none set it.
int StateAtDraw(const std::vector<std::vector<std::string>>& scenes, int scene, int draw, unsigned state) {
    for (int s = scene; s >= 0; --s) {
        const std::vector<std::string>& calls = scenes[size_t(s)];
        for (int i = (s == scene ? draw : int(calls.size())) - 1; i >= 0; --i) {
            unsigned which = 0, value = 0;
            if (std::sscanf(calls[size_t(i)].c_str(), "SetRenderState(%u, %u)", &which, &value) == 2 &&
                which == state)
                return int(value);
        }
    }
    return -1;
}

TEST(GameRunLasers, TheDemoBeamIsDrawnAsFiftyFourVerticesAfterTheCurtainsRowsInTheEffectsBatch) {
    GameFolder folder;
    folder.SetIni("Banks", "StartChapter", "\"DemoChapter\"");
    std::vector<std::vector<std::string>> recorded;
    GameRun run;
    const int found = RunToRecordedSceneWhere(
        folder, SceneNumbers(20, 1200),
        [](const std::vector<std::string>& calls) { return FindBeamDraw(calls) >= 0; }, recorded, run);
    ASSERT_GE(found, 0) << run.Describe();
    const std::vector<std::string>& calls = recorded[size_t(found)];
    const std::string dump = run.Describe() + JoinLines(calls);
    const int draw = FindBeamDraw(calls);
    // The effects batch's 36-byte vertices: the beam's nine cells of six vertices each.
    const int stream = FindCall(calls, "SetStreamSource(0, @", draw - 1);
    EXPECT_TRUE(stream == draw - 1 && calls[size_t(stream)].ends_with(", 36)")) << dump;
    // Before it the curtain's two rows, drawn into the same batch: four quads each while nothing cuts its
    // beams (each column's body, the row's two outer borders, none between columns of equal reach).
    int rows = 0;
    for (int i = std::max(0, draw - 12); i < draw; ++i) {
        unsigned type = 0, base = 0, minIndex = 0, vertices = 0, start = 0, triangles = 0;
        if (std::sscanf(calls[size_t(i)].c_str(), "DrawIndexedPrimitive(%u, %u, %u, %u, %u, %u)", &type,
                        &base, &minIndex, &vertices, &start, &triangles) == 6 &&
            type == 4 && vertices == 24 && triangles == 8)
            ++rows;
    }
    EXPECT_EQ(rows, 2) << dump;
    // The beam draws with its own material, the bank's laser material (additive, no depth writes), not the
    // display lists' opaque default one: blending on, source alpha added onto the frame, depth kept.
    EXPECT_EQ(StateAtDraw(recorded, found, draw, 27), 1) << "AlphaBlendEnable\n" << dump;
    EXPECT_EQ(StateAtDraw(recorded, found, draw, 19), 5) << "SrcBlend: source alpha\n" << dump;
    EXPECT_EQ(StateAtDraw(recorded, found, draw, 20), 2) << "DestBlend: one\n" << dump;
    EXPECT_EQ(StateAtDraw(recorded, found, draw, 14), 0) << "ZWriteEnable\n" << dump;
    // Its shader takes the colour from the vertices: no pixel-shader constant (the default material's
    // colour) is set between the shader's binding and the beam's draw.
    const int shader = [&] {
        for (int i = draw; i >= 0; --i)
            if (calls[size_t(i)].rfind("SetPixelShader(", 0) == 0) return i;
        return -1;
    }();
    ASSERT_GE(shader, 0) << dump;
    for (int i = shader; i < draw; ++i)
        EXPECT_NE(calls[size_t(i)].rfind("SetPixelShaderConstantF(", 0), 0u) << calls[size_t(i)] << "\n"
                                                                             << dump;
}

}  // namespace
}  // namespace zorva::test
