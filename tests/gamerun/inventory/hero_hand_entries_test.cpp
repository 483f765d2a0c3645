// The hero's hand entries in the running game: the demo's knife lies beside the Lever; E picks it up,
// and as it is an object kept in hand it goes on from its pocket into the hero's right hand, where it
// follows his hand bone wherever he goes. The Lever's action waits for a knife in the right hand: E beside
// it now starts the hero's "EntityActionA" instead of answering that the action is impossible.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include "support/game_run.h"

namespace zorva::test {
namespace {

// Scripts give points with Z up: the engine's (x, y, z) is the script's (x, -z, y). The hero stands at
// PickPike, 0.6 m before the knife and facing it (+z); E is typed until he holds it. The knife's distances
// to the ground point under the hero's feet and to its own resting place tell where it is; the hero is then
// put 3 m away, out of the Lever's reach, and the knife goes with him; back at PickPike, within the
// Lever's 2 m, E is the Lever's action.
constexpr char kPikeThread[] = R"(
g_PikeThread = LuaThread()
g_PikeThread:Create(nil, function()
  local function wait_until(test)
    while not test() do ThreadIdle() end
  end
  local function wait_for(seconds)
    local start = GetInGameAbsoluteTime()
    while GetInGameAbsoluteTime() < start + seconds do ThreadIdle() end
  end
  wait_until(function() return GetInGameAbsoluteTime and GetInGameAbsoluteTime() >= 3 end)
  local pike = DebugGetEntity("DemoPike")
  local function where(x, z)
    return pike:DistanceTo(x, -z, 0) .. " " .. pike:DistanceTo(44.3, -3.3, 0)
  end
  DebugPrint("Pike test: lying " .. where(44.3, 2.7) .. " shown " .. tostring(pike:IsDisplayed()))
  gHeroTeleportTo(44.3, -2.7, 0)
  DebugPrint("Pike test: start")
  wait_until(function() return gHeroGetObjectInRightHand() ~= nil end)
  DebugPrint("Pike test: right hand " .. tostring(gHeroGetObjectInRightHand() == pike) .. " knives " ..
             gHeroInventoryGetNumObjectsOfType(6))
  wait_for(1)
  DebugPrint("Pike test: in hand " .. where(44.3, 2.7) .. " shown " .. tostring(pike:IsDisplayed()))
  gHeroTeleportTo(47.3, -2.7, 0)
  wait_for(1)
  DebugPrint("Pike test: moved " .. where(47.3, 2.7))
  gHeroTeleportTo(44.3, -2.7, 0)
  DebugPrint("Pike test: lever")
  wait_for(4)
  DebugPrint("Pike test: done")
end)
g_PikeThread:Start()
)";

struct Where {
    float fromHero = -1, fromRest = -1;
};

Where ReadWhere(const GameRun& run, const std::string& label) {
    Where w;
    for (const std::string& line : run.LogLines("Pike test: " + label + " ")) {
        const size_t at = line.find("Pike test: " + label + " ");
        std::sscanf(line.c_str() + at + 12 + label.size(), "%f %f", &w.fromHero, &w.fromRest);
    }
    return w;
}

TEST(GameRunHeroHandEntries, ThePikeGoesIntoTheRightHandFollowsItAndTheLeverStartsItsAction) {
    GameFolder folder;
    folder.SetIni("Debug", "LogHeroStates", "1");
    SetFixedRateDemo(folder);
    folder.Write("DEMO.LUA", WithoutTheDemosTeleport(folder.Read("DEMO.LUA")) + kPikeThread);
    RunOptions options;
    options.signal = SIGTERM;
    options.timeout = std::chrono::milliseconds(120000);
    options.signalOnLog = "Pike test: done";
    options.keys = "E";
    options.keysAfter = "Pike test: start";
    options.keysUntil = "Pike test: done";
    const GameRun run = folder.Run(options);
    ASSERT_FALSE(run.timedOut) << JoinLines(run.LogLines("test:")) << run.Describe();
    EXPECT_FALSE(run.LogHas("ERROR")) << run.Describe();
    // Lying 0.6 m before the hero, on the ground where it came to rest, drawn.
    const Where lying = ReadWhere(run, "lying");
    EXPECT_NEAR(lying.fromHero, 0.6f, 0.1f) << JoinLines(run.LogLines("test:"));
    EXPECT_LT(lying.fromRest, 0.1f);
    EXPECT_TRUE(run.LogHas("Pike test: lying ") &&
                run.LogLines("Pike test: lying ")[0].find("shown true") != std::string::npos);
    // E picks the knife up (its own offer is the best one while the Lever's waits for a knife in the right
    // hand) into the pocket of its slot type and on into the right hand; then the Lever's action is valid
    // and E starts it.
    const long offered = LineOf(run, "Hero: action prompt 2 for DemoPike (valid)");
    const long pocket = LineOf(run, "Inventory: pocket 9 <- DemoPike (slot 4)");
    const long valid = LineOf(run, "Hero: action prompt 15 for Lever (valid)");
    const long action = LineOf(run, "Hero HMOV: state Stand -> EntityActionA");
    EXPECT_GE(offered, 0) << JoinLines(run.LogLines("Hero"));
    ASSERT_GT(pocket, offered) << JoinLines(run.LogLines("nventory"));
    EXPECT_GT(valid, pocket) << JoinLines(run.LogLines("Hero"));
    EXPECT_GT(action, valid) << JoinLines(run.LogLines("Hero"));
    EXPECT_TRUE(run.LogHas("Hero HMOV: state EntityActionA -> EntityActionAEnd"))
        << JoinLines(run.LogLines("Hero"));
    EXPECT_FALSE(run.LogHas("\"wrongact\"")) << JoinLines(run.LogLines("Hero"));
    EXPECT_TRUE(run.LogHas("Pike test: right hand true knives 1")) << JoinLines(run.LogLines("test:"));
    // In the hand: shown, up at his hand (a metre or so from the ground under his feet, not on it) and off
    // its resting place; 3 m further it is as near him as before and some 3 m from where it lay.
    const Where held = ReadWhere(run, "in hand"), moved = ReadWhere(run, "moved");
    EXPECT_NE(run.LogLines("Pike test: in hand ").at(0).find("shown true"), std::string::npos);
    EXPECT_GT(held.fromHero, 0.6f) << JoinLines(run.LogLines("test:"));
    EXPECT_LT(held.fromHero, 1.6f) << JoinLines(run.LogLines("test:"));
    EXPECT_GT(held.fromRest, 0.6f) << JoinLines(run.LogLines("test:"));
    EXPECT_NEAR(moved.fromHero, held.fromHero, 0.4f) << JoinLines(run.LogLines("test:"));
    // The knife hangs about a metre above where it lay, so 3 m on it is some 3 m from there.
    EXPECT_GT(moved.fromRest, 2.5f) << JoinLines(run.LogLines("test:"));
}

// ---- A held object and its group ---------------------------------------------------------------------

// The knife belongs to a group, PikeGroup, active while the hero stands in PikeArea, a 3 x 2 x 3 m box
// around the knife (x 42.8 to 45.8, z 1.5 to 4.5).
std::string BankWithAPikeGroup() {
    std::string manifest = GameFolder::DemoBankManifest();
    const std::string zones = R"({"name": "Boxes", "type": "ZoneBoxItem", "array": true, "values": [)";
    const size_t zonesAt = manifest.find(zones);
    if (zonesAt == std::string::npos) return "";
    manifest.insert(zonesAt + zones.size(), R"(
            {"children": [{"name": "__Hc", "type": "UINT64", "value": "0x5A4F4E45000000A7"},
                          {"name": "__Name", "type": "STRING", "value": "PikeArea"},
                          {"name": "BSphere", "type": "BoundingSphere", "children": [
                            {"name": "Center", "type": "FLOAT", "array": true, "values": [44.3, 1.0, 3.0, 1.0]},
                            {"name": "Radius", "type": "FLOAT", "value": 2.35}]},
                          {"name": "AABBox", "type": "BoundingBox", "children": [
                            {"name": "min", "type": "FLOAT", "array": true, "values": [42.8, 0.0, 1.5, 1.0]},
                            {"name": "max", "type": "FLOAT", "array": true, "values": [45.8, 2.0, 4.5, 1.0]}]},
                          {"name": "Props", "type": "UINT32", "value": 1},
                          {"name": "_InclusiveVolumes", "type": "ZoneVolume", "array": true, "values": [
                            {"children": [{"name": "MatrixInv", "type": "FLOAT", "array": true, "values": [
                                             1.0, 0.0, 0.0, 0.0, 0.0, 1.0, 0.0, 0.0,
                                             0.0, 0.0, 1.0, 0.0, -44.3, -1.0, -3.0, 1.0]},
                                          {"name": "Width", "type": "FLOAT", "value": 3.0},
                                          {"name": "Height", "type": "FLOAT", "value": 2.0},
                                          {"name": "Length", "type": "FLOAT", "value": 3.0}]}]}]},)");
    const std::string groups = R"({"name": "Groups", "type": "EntityItem", "array": true, "values": [)";
    const size_t groupsAt = manifest.find(groups);
    if (groupsAt == std::string::npos) return "";
    manifest.insert(groupsAt, R"({"name": "PikeGroups", "type": "EntityItem", "array": true, "values": [
            {"children": [{"name": "__Hc", "type": "UINT64", "value": "0x454E5400000000A7"},
                          {"name": "__Name", "type": "STRING", "value": "PikeGroup"},
                          {"name": "ClassId", "type": "UINT32", "value": 1598509648},
                          {"name": "ActiveZone", "type": "UINT64", "value": "0x5A4F4E45000000A7"}]}
          ]},
          )");
    const std::string pike = R"({"name": "ActorName", "type": "STRING", "value": "DemoPike"},)";
    const size_t pikeAt = manifest.find(pike);
    if (pikeAt == std::string::npos) return "";
    manifest.insert(pikeAt + pike.size(),
                    R"( {"name": "ParentGroup", "type": "UINT64", "value": "0x454E5400000000A7"},)");
    return manifest;
}

// Out of the zone at first, then at PickPike, E until the knife is in the right hand; then 3 m east, out
// of the zone: the group goes inactive, and what is drawn of it is asked each time.
constexpr char kGroupThread[] = R"(
g_GroupThread = LuaThread()
g_GroupThread:Create(nil, function()
  local function wait_for(seconds)
    local start = GetInGameAbsoluteTime()
    while GetInGameAbsoluteTime() < start + seconds do ThreadIdle() end
  end
  while not (GetInGameAbsoluteTime and GetInGameAbsoluteTime() >= 3) do ThreadIdle() end
  local pike = DebugGetEntity("DemoPike")
  gHeroTeleportTo(50.3, -2.7, 0)
  wait_for(1)
  DebugPrint("Group test: away " .. tostring(pike:IsDisplayed()))
  gHeroTeleportTo(44.3, -2.7, 0)
  wait_for(1)
  DebugPrint("Group test: near " .. tostring(pike:IsDisplayed()))
  DebugPrint("Group test: start")
  while gHeroGetObjectInRightHand() == nil do ThreadIdle() end
  wait_for(1)
  DebugPrint("Group test: in hand " .. tostring(pike:IsDisplayed()))
  gHeroTeleportTo(47.3, -2.7, 0)
  wait_for(1)
  DebugPrint("Group test: carried out " .. tostring(pike:IsDisplayed()) .. " " ..
             tostring(gHeroGetObjectInRightHand() == pike) .. " " .. pike:DistanceTo(47.3, -2.7, 0))
  DebugPrint("Group test: done")
end)
g_GroupThread:Start()
)";

// The knife lies in its group: drawn only while the hero is near. Once in his hand it is his, not the
// group's: carried out of the zone it is still drawn at his hand (without that, the inactive group would
// take it out of the display list with the rest).
TEST(GameRunHeroHandEntries, AKnifeInHandLeavesItsGroupAndIsStillDrawnOutOfTheGroupsZone) {
    GameFolder folder;
    const std::string manifest = BankWithAPikeGroup();
    ASSERT_FALSE(manifest.empty());
    ASSERT_EQ(folder.BuildBank(manifest, "zorva.bnk"), 0);
    SetFixedRateDemo(folder);
    folder.Write("DEMO.LUA", WithoutTheDemosTeleport(folder.Read("DEMO.LUA")) + kGroupThread);
    RunOptions options;
    options.signal = SIGTERM;
    options.timeout = std::chrono::milliseconds(120000);
    options.signalOnLog = "Group test: done";
    options.keys = "E";
    options.keysAfter = "Group test: start";
    options.keysUntil = "Group test: done";
    const GameRun run = folder.Run(options);
    ASSERT_FALSE(run.timedOut) << JoinLines(run.LogLines("test:")) << run.Describe();
    EXPECT_FALSE(run.LogHas("ERROR")) << run.Describe();
    EXPECT_TRUE(run.LogHasInOrder({"Group test: away false", "Group test: near true",
                                   "Group test: in hand true", "Group test: carried out true true "}))
        << JoinLines(run.LogLines("test:"));
    // At his hand, a metre or so from the ground under his feet.
    const std::vector<std::string> out = run.LogLines("Group test: carried out ");
    ASSERT_EQ(out.size(), 1u);
    float distance = -1;
    std::sscanf(out[0].c_str() + out[0].find("true true ") + 10, "%f", &distance);
    EXPECT_GT(distance, 0.6f) << out[0];
    EXPECT_LT(distance, 1.6f) << out[0];
}

}  // namespace
}  // namespace zorva::test
