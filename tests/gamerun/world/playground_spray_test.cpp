// The Playground's spray can, as a player would use it: with PgSpray (30 units of gas) in a pocket, I opens
// the inventory, the left mouse button equips the can into his left hand and I closes it; the left mouse
// button held sprays: the spray hand "HLSP" takes him into his first-person view and the can's gas jet
// streams out ahead of him while the gas runs down; let go, the spraying stops. Held on until the can is
// empty, the hand throws it aside (event 35) and, with no other can in his pockets, empties.
#include <gtest/gtest.h>

#include <cstdio>
#include <future>
#include <string>
#include <vector>

#include "gamerun/world/playground_walk.h"
#include "support/game_run.h"
#include "support/png.h"
#include "support/test_support.h"

namespace zorva::test::playground_spray {
namespace {

using playground::Frame;
using playground::FrameOfLines;
using playground::KeepShot;

std::string Trace(const GameRun& run) {
    const std::vector<int> frames = FrameOfLines(run);
    const std::vector<std::string> lines = run.LogLines("");
    std::string text;
    for (size_t i = 0; i < lines.size(); ++i)
        for (const char* part :
             {"Hero H", "Hero hand HLSP", "ubjective", "PgSpray", "Inventory", "ERROR", "HLSP", "hand"})
            if (lines[i].find(part) != std::string::npos) {
                text += std::to_string(frames[i]) + ": " + lines[i] + "\n";
                break;
            }
    return text;
}

// A spray can of the Playground's: type 14, 30 units of gas flowing 10 a second, a gas jet of its own and its
// own stored and linked records. The shipped Playground has none yet: another inventory object there moves
// the inventory highlight and favourites of the other stations' walks.
const char* const kCan =
    R"CAN(          {"name": "SprayCans", "type": "EntityItem", "array": true, "values": [
            {"children": [{"name": "__Hc", "type": "UINT64", "value": "0x454E5400000005F0"},
                          {"name": "__Name", "type": "STRING", "value": "PgSpray"},
                          {"name": "Validity", "type": "EntityValidity", "children": [
                            {"name": "ValidInChapters", "type": "UINT64", "array": true, "values": ["0x4348500000000005"]}]},
                          {"name": "SystemBehaviors", "type": "UINT64", "array": true, "values": [
                            "0x4248560000000541", "0x4248560000000544"]},
                          {"name": "ClassId", "type": "UINT32", "value": 1095717712},
                          {"name": "ActorName", "type": "STRING", "value": "PgSpray"},
                          {"name": "LinkData", "type": "ObjectLinkPoint", "array": true, "values": [
                            {"children": [{"name": "Type", "type": "SINT32", "value": 0}]}]},
                          {"name": "Options", "type": "Options", "children": [{"name": "Value", "type": "UINT32", "value": 2}]},
                          {"name": "Pos", "type": "FLOAT", "array": true, "values": [200.0, -5.0, 191.0, 1.0]},
                          {"name": "CollisionNew", "type": "CollisionVariant", "children": [
                            {"name": "if", "type": "CollisionKind", "children": [{"name": "Type", "type": "SINT32", "value": 9}]},
                            {"name": "then", "type": "PhysBodyDesc", "children": [
                              {"name": "primitive", "type": "UINT64", "value": "0x434C495030303031"},
                              {"name": "controlled", "type": "UINT64", "value": 0}]}]},
                          {"name": "ObjectType", "type": "ObjectTypeVariant", "children": [
                            {"name": "if", "type": "ObjectTypeIf", "children": [{"name": "Type", "type": "SINT32", "value": 14}]},
                            {"name": "then", "type": "ObjectSubType", "children": [{"name": "SubTypeIs", "type": "SINT32", "value": 0}]}]},
                          {"name": "EInventorySlotType", "type": "SINT32", "value": 5},
                          {"name": "HandUsed", "type": "SINT32", "value": 0},
                          {"name": "Objectlags", "type": "UINT32", "array": true, "values": [0]},
                          {"name": "CompGenericContainer", "type": "ObjectContents", "children": [
                            {"name": "Contents", "type": "ContentSlot", "array": true, "values": [
                              {"children": [{"name": "Content", "type": "Content", "children": [
                                {"name": "if", "type": "ContentTypeIf", "children": [{"name": "Type", "type": "SINT32", "value": 5}]},
                                {"name": "then", "type": "ContentThen", "children": [
                                  {"name": "UnitSlotVolumes", "type": "UnitSlotVolume", "array": true, "values": [
                                    {"children": [{"name": "SubType", "type": "SINT32", "value": 0},
                                                  {"name": "NumSlotsNeeded", "type": "SINT32", "value": 1}]}]},
                                  {"name": "FlowSpeed", "type": "FLOAT", "value": 10.0},
                                  {"name": "FlowSpeed_Burning", "type": "FLOAT", "value": 40.0},
                                  {"name": "StartingSubType", "type": "SINT32", "value": 0},
                                  {"name": "StartingNumUnits", "type": "SINT32", "value": 30}]}]}]}]},
                            {"name": "SlotCapacity", "type": "SINT32", "value": 30}]},
                          {"name": "GasGenerator", "type": "GasGenerator", "array": true, "values": [
                            {"children": [{"name": "EnabledAtStart", "type": "SINT32", "value": 0},
                                          {"name": "MaxNbGeneratedPerSecond", "type": "SINT32", "value": 30},
                                          {"name": "GasFxLink", "type": "FxLink", "children": [{"name": "Fx", "type": "UINT64", "value": "0x4658495800000001"}]},
                                          {"name": "GasCollisionFx", "type": "UINT64", "value": "0x4658495800000001"}]}]}]}
          ]},
)CAN";
const char* const kCanStored =
    R"CAN(            {"children": [{"name": "__Hc", "type": "UINT64", "value": "0x4248560000000541"},
                          {"name": "__Name", "type": "STRING", "value": "SprayStored"},
                          {"name": "ClassId", "type": "UINT32", "value": 1330204246},
                          {"name": "Master", "type": "UINT64", "value": "0x454E5400000005F0"},
                          {"name": "LayerId", "type": "SINT32", "value": 0},
                          {"name": "HightlightBlendTime", "type": "FLOAT", "value": 0.5}]})CAN";
const char* const kCanLinked =
    R"CAN(            {"children": [{"name": "__Hc", "type": "UINT64", "value": "0x4248560000000544"},
                          {"name": "__Name", "type": "STRING", "value": "SprayLinked"},
                          {"name": "ClassId", "type": "UINT32", "value": 1330400843},
                          {"name": "Master", "type": "UINT64", "value": "0x454E5400000005F0"},
                          {"name": "LayerId", "type": "SINT32", "value": 0}]},)CAN";

// Inserts `text` before (or, with `after`, after) the first `anchor` of the manifest.
void Insert(std::string& manifest, const std::string& anchor, const std::string& text, bool after) {
    const size_t at = manifest.find(anchor);
    ASSERT_NE(at, std::string::npos) << anchor;
    manifest.insert(after ? at + anchor.size() : at, text);
}

// The Playground with the can, among the start's pockets.
std::string WithCanManifest() {
    std::string manifest = GameFolder::DemoBankManifest();
    Insert(manifest, R"(          {"name": "StickLights", "type": "LightItem")", kCan, false);
    Insert(manifest,
           R"({"name": "__Name", "type": "STRING", "value": "StickStored"},
                          {"name": "ClassId", "type": "UINT32", "value": 1330204246},
                          {"name": "Master", "type": "UINT64", "value": "0x454E540000000530"},
                          {"name": "LayerId", "type": "SINT32", "value": 0},
                          {"name": "HightlightBlendTime", "type": "FLOAT", "value": 0.5}]})",
           std::string(",\n") + kCanStored, true);
    Insert(manifest,
           R"(            {"children": [{"name": "__Hc", "type": "UINT64", "value": "0x4248560000000534"},)",
           std::string(kCanLinked) + "\n", false);
    Insert(manifest, R"("values": ["0x454E540000000520", "0x454E540000000530")", R"(, "0x454E5400000005F0")",
           true);
    return manifest;
}

// I, A (INV_LEFT: the highlight from the empty default pocket 9 to the can's, pocket 10), the left mouse
// button (INV_SELECT) and I; then the left mouse button held 30 frames, let go 15, and held again until the
// can has run dry (or, for the baseline, no press).
std::string Keys(bool spray) {
    return std::string("K*90 I K*20 A K*24 MouseLeft K*45 I K*45 ") +
           (spray ? "MouseLeft*30 K*15 MouseLeft*90 K*60" : "K*200");
}
constexpr int kLast = 420;
// While the first spray streams.
constexpr int kSprayFrame = 285;

int UnitsLeft(const std::string& line) {
    int units = -1;
    const size_t at = line.find("stopped, ");
    if (at != std::string::npos) std::sscanf(line.c_str() + at, "stopped, %d units", &units);
    return units;
}

TEST(GameRunPlaygroundSpray, TheCanInHisLeftHandSpraysItsGasAheadOfHimUntilItIsEmptyAndThrownAside) {
    GameFolder folder, still;
    const std::string manifest = WithCanManifest();
    for (GameFolder* f : {&folder, &still}) {
        ASSERT_EQ(f->BuildBank(manifest, "zorva.bnk"), 0);
        f->SetIni("Debug", "LogInventorySelection", "1");
    }
    const std::vector<int> kept = {kSprayFrame};
    auto a = std::async(std::launch::async, [&] {
        return playground::Walk(folder, Keys(true), kLast, playground::FrameList(kept));
    });
    auto b =
        std::async(std::launch::async, [&] { return playground::BaselineWalk(still, Keys(false), kept); });
    const GameRun run = a.get(), bare = b.get();
    ASSERT_EQ(run.exitCode, 0) << run.Describe();
    ASSERT_EQ(bare.exitCode, 0) << bare.Describe();
    EXPECT_FALSE(run.LogHas("ERROR")) << run.Describe();

    // The select puts the can into his left hand; the button sprays (14) and letting go holds (2), the
    // first-person view raising it (13); held again it sprays until the can is empty: event 35 holds, the
    // throw from the hold (19, 20), and with no other can in his pockets the hand empties.
    EXPECT_TRUE(run.LogHasInOrder(
        {"Inventory: pocket 10 <- PgSpray (slot 5)", "Inventory selection: hands 10 ",
         "Hero HLSP: state 1 -> 2", "Hero hand HLSP: state 2 -> 14", "Hero hand HLSP: spraying stopped",
         "Hero hand HLSP: state 14 -> 2", "Hero hand HLSP: state 13 -> 14",
         "Hero hand HLSP: spraying stopped, 0 units", "Hero hand HLSP: the can is empty: thrown aside",
         "Hero hand HLSP: state 2 -> 19", "Hero hand HLSP: state 19 -> 20"}))
        << Trace(run);
    // The gas runs down while he sprays: 30 frames at 10 units a second take about 10 of the 30 units.
    const std::vector<std::string> stops = run.LogLines("Hero hand HLSP: spraying stopped");
    ASSERT_GE(stops.size(), 2u) << Trace(run);
    const int first = UnitsLeft(stops[0]);
    EXPECT_GE(first, 18) << stops[0];
    EXPECT_LE(first, 22) << stops[0];
    EXPECT_EQ(UnitsLeft(stops[1]), 0) << stops[1];
    // The empty can has left his pockets and his hand.
    EXPECT_FALSE(run.LogHasInOrder({"thrown aside", "Hero HLSP: state 20 -> 2"})) << Trace(run);

    // The jet let its gas out as spheres from the can.
    const std::vector<std::string> jet = run.LogLines("Gas PgSpray: reach");
    ASSERT_EQ(jet.size(), 1u) << Trace(run);
    int spheres = 0;
    ASSERT_EQ(std::sscanf(jet[0].c_str() + jet[0].find("of"), "of %*f, %d spheres", &spheres), 1) << jet[0];
    EXPECT_GE(spheres, 20) << jet[0];
    EXPECT_FALSE(bare.LogHas("Hero hand HLSP: state 2 -> 14")) << Trace(bare);

    // What he sees: the press takes the view to his eyes, the can raised at the bottom of the frame, while
    // the run without it still shows him from behind.
    KeepShot(folder, kSprayFrame, "spray streaming");
    KeepShot(still, kSprayFrame, "spray still");
    const playground::DifferingArea view =
        playground::DifferingBox(Frame(folder, kSprayFrame), Frame(still, kSprayFrame));
    std::printf("the spraying view changes %zu pixels in x %u..%u, y %u..%u\n", view.count, view.left,
                view.right, view.top, view.bottom);
    EXPECT_GE(view.count, playground::kWalkPixels / 8) << "the press left the view where it was";
}

}  // namespace
}  // namespace zorva::test::playground_spray
