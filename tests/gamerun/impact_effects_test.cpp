// Impact effects in the running game: the main bank's "SFX_PHYSIC" table names DEMO_SPARKS for impacts and
// breakages of materials 1 and 3. DemoCrate is made a breakable body of four quarter pieces (material
// 3) held by four links; a 40 kg box (material 1) dropped on it from 3 m lands with an impact (kind 0) and
// breaks links (kind 3). With [Audio] "EnablePhysicsMecaGenericsFX" 0 nothing plays.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>

#include "support/game_run.h"
#include "support/test_paths.h"
#include "support/test_support.h"

namespace zorva::test {
namespace {

// Names the breakable system in the bank. BuildImpactCrateBank writes this constant into the
// crate's body description, while ImpactCratePhysics spells the same value out as the name of its
// "systems" entry, so a change here has to be made there too.
constexpr char kImpactCrateData[] = "0x4352415445000001";
// Stops at "0x" so that the break of whichever link goes first matches; the polling in
// RunImpactCrate and both tests search for it.
constexpr char kImpactCrateBreakLine[] = "Breakable DemoCrate: link 0x";
constexpr char kImpactLine[] = "Physics FX: kind 0 id ";
// Unlike kImpactLine, which leaves the id open, this fixes the id, the effect and the entity, so a
// breakage reported on anything but DemoCrate does not count.
constexpr char kBreakageLine[] = "Physics FX: kind 3 id 2147483647 plays 4658495800000001 on DemoCrate";

// Each pair holds the opening of a JSON array and the entries to add to it. The entries end in a
// comma, so they are valid only in front of an element that is already there. The quarters'
// centres lie 0.5 m apart with half extents of 0.25, so they touch and form a block 1 m square
// whose top is at 0.31 + 0.25 = 0.56. The box's underside starts at 4.06 - 0.5 = 3.56, which gives
// the 3 m drop. The links form a ring, and the first three params of each are the midpoint between
// its two bodies, as 128, 0.31, 135.75 between A1 and A2.
std::string ImpactCratePhysics() {
    const std::pair<std::string, std::string> inserts[] = {
        {"\"shapes\": [\n",
         R"(    {"name": "Quarter", "type": "box", "halfExtents": [0.25, 0.25, 0.25], "radius": 0, "material": 3},
    {"name": "Heavy", "type": "box", "halfExtents": [0.5, 0.5, 0.5], "radius": 0, "material": 1},
)"},
        {"\"bodies\": [\n",
         R"(    {"name": "0x43524154450000A1", "shape": "Quarter", "position": [127.75, 0.31, 135.75], "mass": 1},
    {"name": "0x43524154450000A2", "shape": "Quarter", "position": [128.25, 0.31, 135.75], "mass": 1},
    {"name": "0x43524154450000A3", "shape": "Quarter", "position": [128.25, 0.31, 136.25], "mass": 1},
    {"name": "0x43524154450000A4", "shape": "Quarter", "position": [127.75, 0.31, 136.25], "mass": 1},
    {"name": "DemoBoxG", "shape": "Heavy", "position": [128, 4.06, 136], "mass": 40, "friction": 0.8,
     "restitution": 0.1},
)"},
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

// Returns void because the ASSERT macros need it. A failed one leaves only this function, so the
// callers must check HasFatalFailure before they run the game.
void BuildImpactCrateBank(GameFolder& folder) {
    const std::string physics = ImpactCratePhysics();
    ASSERT_FALSE(physics.empty());
    {
        // The inner scope closes the stream, so the whole file is on disk before BuildBank runs.
        std::ofstream out(folder / "CRATE.PHY.json", std::ios::binary);
        out << physics;
    }
    std::string manifest = GameFolder::DemoBankManifest();
    manifest = ReplaceOnce(manifest, "\"physics\": \"DEMO.PHY.json\"",
                           "\"physics\": \"" + (folder / "CRATE.PHY.json").string() + "\"");
    // Moves the entity from its place in the demo to the centre of the first quarter, body A1. The
    // search text has to match the demo manifest to the letter, line breaks and indentation
    // included.
    manifest = ReplaceOnce(manifest, R"("value": "DemoCrate"},
                          {"name": "ClassId", "type": "UINT32", "value": 1598377556},
                          {"name": "Pos", "type": "FLOAT", "array": true, "values": [126.0, 4.0, 128.0, 1.0]},)",
                           R"("value": "DemoCrate"},
                          {"name": "ClassId", "type": "UINT32", "value": 1598377556},
                          {"name": "Pos", "type": "FLOAT", "array": true, "values": [127.75, 0.31, 135.75, 1.0]},)");
    // Type and primitive change together: the description goes from type 0 with a single primitive
    // to type 1 with the system that ImpactCratePhysics adds.
    manifest = ReplaceOnce(manifest,
                           R"({"name": "Type", "type": "SINT32", "value": 0}]},
                            {"name": "then", "type": "PhysBodyDesc", "children": [
                              {"name": "primitive", "type": "UINT64", "value": "0x45584F424F4D4597"},)",
                           std::string(R"({"name": "Type", "type": "SINT32", "value": 1}]},
                            {"name": "then", "type": "PhysBodyDesc", "children": [
                              {"name": "primitive", "type": "UINT64", "value": ")") +
                               kImpactCrateData + "\"},");
    ASSERT_EQ(folder.BuildBank(manifest, "zorva.bnk"), 0);
}

// Runs the demo chapter until a while after the crate's first break, or a few seconds without one.
GameRun RunImpactCrate(GameFolder& folder) {
    SetFixedRateDemo(folder);
    folder.SetIni("Banks", "StartChapter", "\"DemoChapter\"");
    RunOptions options;
    options.signal = SIGTERM;
    options.timeout = std::chrono::milliseconds(60000);
    int polls = 0;
    // The lambda holds references to locals, which is sound because folder.Run is called before
    // this function returns. It reads the whole log afresh at each poll.
    options.signalWhen = [&folder, &polls] {
        std::ifstream in(folder / "Zorva.log");
        std::stringstream text;
        text << in.rdbuf();
        if (text.str().find("Character Walker: on the ground at") == std::string::npos) return false;
        static_cast<void>(++polls);
        // Both limits count polls from the first one that finds the Walker line, not from the
        // break. A break seen at poll 120 ends the run at poll 301, one first seen at poll 900
        // ends it at once, and without any break it ends at poll 2501.
        return polls > 2500 || (text.str().find(kImpactCrateBreakLine) != std::string::npos && polls > 300);
    };
    return folder.Run(options);
}

TEST(GameRunImpactEffects, TheBoxLandingOnTheCratePlaysAnImpactAndItsBreakABreakage) {
    GameFolder folder;
    BuildImpactCrateBank(folder);
    if (HasFatalFailure()) return;
    GameRun run = RunImpactCrate(folder);
    ASSERT_FALSE(run.timedOut) << run.Describe();
    EXPECT_FALSE(run.LogHas("ERROR")) << run.Describe();
    // Checked first and fatally, since without a broken link the missing breakage effect below
    // would say nothing about the effects.
    ASSERT_FALSE(run.LogLines(kImpactCrateBreakLine).empty()) << run.Describe();
    EXPECT_TRUE(run.LogHas("Physics FX: \"SFX_PHYSIC\" read, 2 materials")) << run.Describe();
    EXPECT_FALSE(run.LogLines(kImpactLine).empty()) << run.Describe();
    EXPECT_FALSE(run.LogLines(kBreakageLine).empty()) << run.Describe();
}

TEST(GameRunImpactEffectsSwitchedOff, WithTheSwitchAtZeroNothingPlays) {
    GameFolder folder;
    BuildImpactCrateBank(folder);
    if (HasFatalFailure()) return;
    // Has to be set before RunImpactCrate, which starts the game.
    folder.SetIni("Audio", "EnablePhysicsMecaGenericsFX", "0");
    GameRun run = RunImpactCrate(folder);
    ASSERT_FALSE(run.timedOut) << run.Describe();
    EXPECT_FALSE(run.LogHas("ERROR")) << run.Describe();
    // The crate still breaks; no table is read and no effect plays.
    EXPECT_FALSE(run.LogLines(kImpactCrateBreakLine).empty()) << run.Describe();
    // The prefix stops before the kind's number, so it covers impacts, breakages and any other
    // kind.
    EXPECT_TRUE(run.LogLines("Physics FX: kind ").empty()) << run.Describe();
    EXPECT_FALSE(run.LogHas("\"SFX_PHYSIC\" read")) << run.Describe();
}

}  // namespace
}  // namespace zorva::test
