// Breakable objects in the running game: the demo bank's DemoCrate, made a breakable body of four quarter
// pieces held by four links, stands on the terrain; a 40 kg box dropped on it from 3 m breaks links and
// the crate comes apart into more bodies, while the same box set down 0.3 m above it breaks nothing.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "support/game_run.h"
#include "support/test_paths.h"
#include "support/test_support.h"

namespace zorva::test {
namespace {

constexpr char kCrateData[] = "0x4352415445000001";
constexpr char kBreakLine[] = "Breakable DemoCrate: link 0x";

// The demo physics with the crate's pieces, links and system, and box G with its bottom `drop` metres
// above the crate's top.
std::string CratePhysics(float drop) {
    char boxG[256];
    std::snprintf(
        boxG, sizeof boxG,
        R"(    {"name": "DemoBoxG", "shape": "Cube", "position": [128, %.2f, 136], "mass": 40, "friction": 0.8,
     "restitution": 0.1},
)",
        0.56f + drop + 0.5f);
    const std::pair<std::string, std::string> inserts[] = {
        {"\"shapes\": [\n",
         R"(    {"name": "Quarter", "type": "box", "halfExtents": [0.25, 0.25, 0.25], "radius": 0, "material": 12},
)"},
        {"\"bodies\": [\n",
         std::string(
             R"(    {"name": "0x43524154450000A1", "shape": "Quarter", "position": [127.75, 0.31, 135.75], "mass": 1},
    {"name": "0x43524154450000A2", "shape": "Quarter", "position": [128.25, 0.31, 135.75], "mass": 1},
    {"name": "0x43524154450000A3", "shape": "Quarter", "position": [128.25, 0.31, 136.25], "mass": 1},
    {"name": "0x43524154450000A4", "shape": "Quarter", "position": [127.75, 0.31, 136.25], "mass": 1},
)") + boxG},
        {"\"constraints\": [\n",
         R"(    {"name": "0x43524154450000B1", "bodyA": "0x43524154450000A1", "bodyB": "0x43524154450000A2", "kind": 4,
     "breakable": 1, "threshold": 1.2, "params": [128, 0.31, 135.75, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0]},
    {"name": "0x43524154450000B2", "bodyA": "0x43524154450000A2", "bodyB": "0x43524154450000A3", "kind": 4,
     "breakable": 1, "threshold": 1.2, "params": [128.25, 0.31, 136, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0]},
    {"name": "0x43524154450000B3", "bodyA": "0x43524154450000A3", "bodyB": "0x43524154450000A4", "kind": 4,
     "breakable": 1, "threshold": 1.2, "params": [128, 0.31, 136.25, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0]},
    {"name": "0x43524154450000B4", "bodyA": "0x43524154450000A4", "bodyB": "0x43524154450000A1", "kind": 4,
     "breakable": 1, "threshold": 1.2, "params": [127.75, 0.31, 136, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0]},
)"},
        {"\"systems\": [\n",
         R"(    {"name": "0x4352415445000001",
     "bodies": ["0x43524154450000A1", "0x43524154450000A2", "0x43524154450000A3", "0x43524154450000A4"],
     "constraints": ["0x43524154450000B1", "0x43524154450000B2", "0x43524154450000B3", "0x43524154450000B4"],
     "links": ["0x43524154450000B1", "0x43524154450000B2", "0x43524154450000B3", "0x43524154450000B4"]},
)"},
    };
    return DemoPhysicsWith(inserts);
}

// The demo bank with DemoCrate a breakable body over the crate's data, built into the folder.
void BuildCrateBank(GameFolder& folder, float drop) {
    const std::string physics = CratePhysics(drop);
    ASSERT_FALSE(physics.empty());
    {
        std::ofstream out(folder / "CRATE.PHY.json", std::ios::binary);
        out << physics;
    }
    std::string manifest = GameFolder::DemoBankManifest();
    manifest = ReplaceOnce(manifest, "\"physics\": \"DEMO.PHY.json\"",
                           "\"physics\": \"" + (folder / "CRATE.PHY.json").string() + "\"");
    // The entity stands where the crate's first piece, its root, lies.
    manifest = ReplaceOnce(manifest, R"("value": "DemoCrate"},
                          {"name": "ClassId", "type": "UINT32", "value": 1598377556},
                          {"name": "Pos", "type": "FLOAT", "array": true, "values": [126.0, 4.0, 128.0, 1.0]},)",
                           R"("value": "DemoCrate"},
                          {"name": "ClassId", "type": "UINT32", "value": 1598377556},
                          {"name": "Pos", "type": "FLOAT", "array": true, "values": [127.75, 0.31, 135.75, 1.0]},)");
    manifest = ReplaceOnce(manifest,
                           R"({"name": "Type", "type": "SINT32", "value": 0}]},
                            {"name": "then", "type": "PhysBodyDesc", "children": [
                              {"name": "primitive", "type": "UINT64", "value": "0x45584F424F4D4597"},)",
                           std::string(R"({"name": "Type", "type": "SINT32", "value": 1}]},
                            {"name": "then", "type": "PhysBodyDesc", "children": [
                              {"name": "primitive", "type": "UINT64", "value": ")") +
                               kCrateData + "\"},");
    ASSERT_EQ(folder.BuildBank(manifest, "zorva.bnk"), 0);
}

// Runs the demo chapter until a while after the crate's first break, or a few seconds without one.
GameRun RunCrate(GameFolder& folder, const char* threads) {
    SetFixedRateDemo(folder);
    folder.SetIni("Banks", "StartChapter", "\"DemoChapter\"");
    folder.SetIni("Physics", "NbAdditionalThreadsPC", threads);
    RunOptions options;
    options.signal = SIGTERM;
    options.timeout = std::chrono::milliseconds(60000);
    int polls = 0;
    options.signalWhen = [&folder, &polls] {
        std::ifstream in(folder / "Zorva.log");
        std::stringstream text;
        text << in.rdbuf();
        if (text.str().find("Character Walker: on the ground at") == std::string::npos) return false;
        // A while after the break, or a few seconds when none comes.
        static_cast<void>(++polls);
        return polls > 2500 || (text.str().find(kBreakLine) != std::string::npos && polls > 200);
    };
    return folder.Run(options);
}

int BodiesAfterLastBreak(const GameRun& run) {
    const auto lines = run.LogLines(kBreakLine);
    int bodies = 0;
    if (!lines.empty()) std::sscanf(lines.back().c_str() + lines.back().find("broken, ") + 8, "%d", &bodies);
    return bodies;
}

// With and without the additional physics threads (events queued and delivered after the step), the same
// links break and leave the same number of bodies.
TEST(GameRunBreakableObjects, TheDroppedBoxBreaksTheCrateIntoMoreBodiesWithOrWithoutThreads) {
    std::vector<std::string> breaks[2];
    const char* threads[2] = {"0", "1"};
    for (int i = 0; i < 2; ++i) {
        GameFolder folder;
        BuildCrateBank(folder, 3.0f);
        if (HasFatalFailure()) return;
        GameRun run = RunCrate(folder, threads[i]);
        ASSERT_FALSE(run.timedOut) << run.Describe();
        EXPECT_FALSE(run.LogHas("ERROR")) << run.Describe();
        breaks[i] = run.LogLines(kBreakLine);
        EXPECT_FALSE(breaks[i].empty()) << run.Describe();
        EXPECT_GE(BodiesAfterLastBreak(run), 2) << run.Describe();
    }
    EXPECT_EQ(breaks[0], breaks[1]);
}

TEST(GameRunBreakableObjectsGently, ABoxSetDownCloseAboveTheCrateBreaksNothing) {
    GameFolder folder;
    BuildCrateBank(folder, 0.3f);
    if (HasFatalFailure()) return;
    GameRun run = RunCrate(folder, "1");
    ASSERT_FALSE(run.timedOut) << run.Describe();
    EXPECT_FALSE(run.LogHas("ERROR")) << run.Describe();
    EXPECT_TRUE(run.LogLines(kBreakLine).empty()) << run.Describe();
}

}  // namespace
}  // namespace zorva::test
