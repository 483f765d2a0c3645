// Lasers in the running game: the demo bank's "ShapeIntersection" table holds "DemoBeam", a 3 m single beam
// 1 m above the ground across CamStart's view, and "DemoCurtain", a 2 x 2 comb over a 0.3 m box zone
// inside where the crate's box DemoBoxA comes to rest (126, 0.5, 128), casting one cell a frame, with the
// two lights CurtainLightA and CurtainLightB spread along its beams. The trigger "LaserTrigger" (condition
// type 11) watches the curtain.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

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
    EXPECT_TRUE(run.LogLines("Laser DemoCurtain: free").empty()) << run.Describe();
    EXPECT_EQ(run.LogLines("Trigger LaserTrigger on").size(), 1u) << run.Describe();
    EXPECT_TRUE(run.LogHasInOrder({"Laser DemoCurtain: blocked", "Trigger LaserTrigger on (count 1"}))
        << run.Describe();
    // Nothing stands across the single beam.
    EXPECT_TRUE(run.LogLines("Laser DemoBeam: ").empty()) << run.Describe();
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
}

}  // namespace
}  // namespace zorva::test
