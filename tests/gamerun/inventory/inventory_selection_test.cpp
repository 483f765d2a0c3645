// The open inventory's selection in the running game: the hero picks up the demo's knife (pocket 9, kept
// in his right hand), lighter (pocket 0) and ammunition clip (pocket 1) and goes back to HeroStart, where
// the view poses look at him. "I" opens the inventory with the
// pad configuration: the default pocket 9 is highlighted and the view switches to the inventory camera.
// INV_LEFT crosses the centre to the lighter, INV_RIGHT goes back to the knife and on to the clip, a third
// finds nothing further right, INV_LEFT twice goes back to the lighter and the left mouse button
// (INV_SELECT) puts it into the left hand. "I" closes the inventory: the view has blended toward the
// lighter's side, a level camera is current again, the lighter is in the hero's left hand and the
// knife still in his right.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include "support/game_run.h"

namespace zorva::test {
namespace {

constexpr char kSelectionThread[] = R"(
g_SelThread = LuaThread()
g_SelThread:Create(nil, function()
  local function wait_until(test)
    while not test() do ThreadIdle() end
  end
  local function wait_for(seconds)
    local start = GetInGameAbsoluteTime()
    while GetInGameAbsoluteTime() < start + seconds do ThreadIdle() end
  end
  wait_until(function() return GetInGameAbsoluteTime and GetInGameAbsoluteTime() >= 3 end)
  gHeroTeleportTo(44.3, -2.7, 0)
  DebugPrint("Sel test: pick")
  wait_until(function() return gHeroGetObjectInRightHand() ~= nil end)
  gHeroTeleportTo(41.0, -2.6, 0)
  wait_until(function() return gHeroInventoryGetNumObjectsOfType(3) >= 1 end)
  wait_for(1)
  -- Back at HeroStart, where the inventory's view poses look at him.
  gHeroTeleportTo(0.45, -2, 0)
  wait_for(0.5)
  DebugPrint("Sel test: ready")
end)
g_SelThread:Start()
)";

// After the close the hand's take runs; the script then says what the hands hold.
constexpr char kHandsThread[] = R"(
g_SelHands = LuaThread()
g_SelHands:Create(nil, function()
  local lighter = DebugGetEntity("DemoLighter")
  local pike = DebugGetEntity("DemoPike")
  while not (GetInGameAbsoluteTime and GetInGameAbsoluteTime() >= 3) do ThreadIdle() end
  while gHeroGetObjectInLeftHand() ~= lighter do ThreadIdle() end
  DebugPrint("Sel test: left hand lighter " .. tostring(gHeroGetObjectInLeftHand() == lighter) ..
             " right hand pike " .. tostring(gHeroGetObjectInRightHand() == pike))
  local start = GetInGameAbsoluteTime()
  while GetInGameAbsoluteTime() < start + 1 do ThreadIdle() end
  DebugPrint("Sel test: done")
end)
g_SelHands:Start()
)";

TEST(GameRunInventorySelection, ThePadPicksPocketsTheSelectEquipsTheLeftHandAndTheViewBlendsTowardIt) {
    GameFolder folder;
    folder.SetIni("Inventory", "UseDebugInventory", "1");
    folder.SetIni("Inventory", "ConfigUsed", "1");
    folder.SetIni("Debug", "LogInventorySelection", "1");
    SetFixedRateDemo(folder);
    folder.Write("DEMO.LUA",
                 WithoutTheDemosTeleport(folder.Read("DEMO.LUA")) + kSelectionThread + kHandsThread);
    RunOptions options;
    options.signal = SIGTERM;
    options.timeout = std::chrono::milliseconds(90000);
    options.signalOnLog = "Sel test: done";
    // E picks the two objects up; then the inventory's keys, each waiting for the game's answer.
    // The keyboard set's INV_LEFT ("KEYBOARD Q") is the key SDL names A; INV_RIGHT is D.
    options.keys =
        "?Sel_test:_pick E*3 E*3 E*3 E*3 E*3 E*3 E*3 E*3 ?Sel_test:_ready I F12*30 A F12*10 D F12*10 D "
        "F12*10 D "
        "F12*10 A F12*10 A F12*10 MouseLeft F12*90 I";
    const GameRun run = folder.Run(options);
    ASSERT_FALSE(run.timedOut) << JoinLines(run.LogLines("nventory")) << run.Describe();
    EXPECT_FALSE(run.LogHas("ERROR")) << run.Describe();
    const std::string all = JoinLines(run.LogLines("nventory"));
    // The pad configuration (index 1, kind 3) reads the keys; pocket 9 is the first highlight.
    EXPECT_TRUE(run.LogHas("Inventory selection: configuration 1 kind 3")) << all;
    // The highlights in order: the knife (right[0]); left crosses the centre to the lighter (left[0]);
    // right back to the knife, on to the clip (right[1]), then nothing further right; left twice back to
    // the lighter. Six highlights, the third right press none.
    std::vector<std::string> highlights;
    for (const std::string& line : run.LogLines("Inventory selection: slot "))
        highlights.push_back(line.substr(line.find("slot ")));
    const std::vector<std::string> expected = {"slot 9 side 1 index 0", "slot 0 side 0 index 0",
                                               "slot 9 side 1 index 0", "slot 1 side 1 index 1",
                                               "slot 9 side 1 index 0", "slot 0 side 0 index 0"};
    EXPECT_EQ(highlights, expected) << all;
    // The select puts the lighter (pocket 0) into the left hand.
    EXPECT_TRUE(run.LogHas("Inventory selection: hands 0 9")) << all;
    // The view: the inventory camera while open, blended to the lighter's side (third of six left slots:
    // -0.5) and fully off the top pose; the game camera after.
    const long viewOn = LineOf(run, "Camera InvView current");
    EXPECT_GT(viewOn, 0) << JoinLines(run.LogLines("Camera"));
    float blend = 0, top = 0;
    const auto view = run.LogLines("Inventory view: blend ");
    ASSERT_EQ(view.size(), 1u) << all;
    std::sscanf(view[0].c_str() + view[0].find("blend ") + 6, "%f, top weight %f", &blend, &top);
    EXPECT_NEAR(blend, -0.5f, 0.01f) << view[0];
    EXPECT_NEAR(top, 1.0f, 0.001f) << view[0];
    // Once it closes another camera than the inventory's is current again (the level's camera of the
    // hero's place).
    const long closed = LineOf(run, "Inventory view: blend ");
    const long after = LineOf(run, " current in frame ", closed);
    ASSERT_GT(after, closed) << JoinLines(run.LogLines("Camera"));
    EXPECT_EQ(run.log[size_t(after)].find("Camera InvView"), std::string::npos) << run.log[size_t(after)];
    // What the player sees after: the lighter in the left hand, the knife still in the right.
    EXPECT_TRUE(run.LogHas("Sel test: left hand lighter true right hand pike true"))
        << JoinLines(run.LogLines("test:"));
}

}  // namespace
}  // namespace zorva::test
