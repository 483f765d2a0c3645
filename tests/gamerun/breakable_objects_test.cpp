// Breakable objects in the running game: the demo bank's DemoCrate, made a breakable body of four quarter
// pieces held by four links, stands on the terrain; a 40 kg box dropped on it from 3 m breaks links and
// the crate comes apart into more bodies, while the same box set down 0.3 m above it breaks nothing.
#include <gtest/gtest.h>

#include <algorithm>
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

// The descriptor's progressive breakage: on or off, with the tolerance (maxDeformation) and stiffness
// (resistance) given.
std::string ProgressiveBreakage(int on, float maxDeformation, float resistance) {
    char text[512];
    std::snprintf(text, sizeof text,
                  R"({"name": "progressiveBreakage", "type": "PB", "children": [
                                {"name": "if", "type": "PBIf", "children": [{"name": "v", "type": "UINT32", "value": %d}]},
                                {"name": "then", "type": "PBThen", "children": [
                                  {"name": "maxDeformation", "type": "FLOAT", "value": %g},
                                  {"name": "resistance", "type": "FLOAT", "value": %g}]}]},
                              )",
                  on, static_cast<double>(maxDeformation), static_cast<double>(resistance));
    return text;
}

// The demo bank with DemoCrate a breakable body over the crate's data, built into the folder.
void BuildCrateBank(GameFolder& folder, float drop, const std::string& progressive = "") {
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
                               kCrateData + "\"}," + progressive);
    // The entities of one list share one layout: the floating box carries the block too, switched off.
    if (!progressive.empty())
        manifest = ReplaceOnce(manifest,
                               R"({"name": "primitive", "type": "UINT64", "value": "0x464C4F4154424F58"},)",
                               R"({"name": "primitive", "type": "UINT64", "value": "0x464C4F4154424F58"},)" +
                                   ProgressiveBreakage(0, 0.05f, 0.5f));
    ASSERT_EQ(folder.BuildBank(manifest, "zorva.bnk"), 0);
}

// Runs the demo chapter until a while after the crate's first line with `until` (its first break), or a
// few seconds without one.
GameRun RunCrate(GameFolder& folder, const char* threads, const char* until = kBreakLine) {
    SetFixedRateDemo(folder);
    folder.SetIni("Banks", "StartChapter", "\"DemoChapter\"");
    folder.SetIni("Physics", "NbAdditionalThreadsPC", threads);
    RunOptions options;
    options.signal = SIGTERM;
    options.timeout = std::chrono::milliseconds(60000);
    int polls = 0;
    options.signalWhen = [&folder, &polls, until] {
        std::ifstream in(folder / "Zorva.log");
        std::stringstream text;
        text << in.rdbuf();
        if (text.str().find("Character Walker: on the ground at") == std::string::npos) return false;
        // A while after the break, or a few seconds when none comes.
        static_cast<void>(++polls);
        return polls > 2500 || (text.str().find(until) != std::string::npos && polls > 200);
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

// With progressive breakage the links the box breaks first bend: with a tolerance no drift reaches they
// hold again and none breaks for good; with a tolerance of a millimetre and no stiffness the bent links
// break for good a tenth of a second later, each after its bending line.
TEST(GameRunBreakableObjectsProgressive, BentLinksHoldAgainWithinTheToleranceAndBreakBeyondIt) {
    constexpr char kBendLine[] = "Breakable DemoCrate: link 0x";
    struct Case {
        float maxDeformation, resistance;
        bool holds;
    };
    const Case cases[] = {{10.0f, 0.5f, true}, {0.001f, 0.0f, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.holds ? "holds" : "breaks");
        GameFolder folder;
        BuildCrateBank(folder, 3.0f, ProgressiveBreakage(1, c.maxDeformation, c.resistance));
        if (HasFatalFailure()) return;
        // Waits for the final break itself: the bending lines come a tenth of a second before it.
        GameRun run = RunCrate(folder, "1", c.holds ? " holds again" : " broken, ");
        ASSERT_FALSE(run.timedOut) << run.Describe();
        EXPECT_FALSE(run.LogHas("ERROR")) << run.Describe();
        std::vector<std::string> bends, holds, breaks;
        for (const std::string& line : run.LogLines(kBendLine)) {
            if (line.find(" bends") != std::string::npos) bends.push_back(line);
            if (line.find(" holds again") != std::string::npos) holds.push_back(line);
            if (line.find(" broken, ") != std::string::npos) breaks.push_back(line);
        }
        ASSERT_FALSE(bends.empty()) << run.Describe();
        if (c.holds) {
            EXPECT_FALSE(holds.empty()) << run.Describe();
            EXPECT_TRUE(breaks.empty()) << run.Describe();
            continue;
        }
        ASSERT_FALSE(breaks.empty()) << run.Describe();
        EXPECT_GE(BodiesAfterLastBreak(run), 2) << run.Describe();
        // Each link that broke for good bent before.
        const std::vector<std::string> lines = run.LogLines(kBendLine);
        for (const std::string& broken : breaks) {
            const std::string link = broken.substr(broken.find("0x"), 18);
            const auto bent = std::find_if(lines.begin(), lines.end(), [&](const std::string& l) {
                return l.find(link + " bends") != std::string::npos;
            });
            const auto final = std::find(lines.begin(), lines.end(), broken);
            EXPECT_LT(bent, final) << link << "\n" << run.Describe();
        }
    }
}

}  // namespace
}  // namespace zorva::test
