// The firearm in the hero's hand in the running game: E picks the demo pistol up and the script puts it
// into his right hand; the mouse button fires. The first shot waits for the subjective view he is taken
// into, leaves from his eye along the view and knocks the board ahead of him over; six shots empty the
// pistol's six bullets and the next press only clicks, as he carries no ammunition; E then picks up the two
// ammunition boxes and R reloads from them, the smaller first, both emptied and gone from his pockets.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/game_run.h"

namespace zorva::test {
namespace {

// Scripts give points with Z up: the engine's (x, y, z) is the script's (x, -z, y). The hero starts at
// HandsStart, 0.8 m before the pistol and facing it (+z), where E reaches the pistol and not the lamp beside
// it; he shoots from 0.6 m before the pistol, 0.3 m before the gun table it lies on, with the board 5.4 m
// further on.
constexpr char kShootThread[] = R"(
g_ShootThread = LuaThread()
g_ShootThread:Create(nil, function()
  local function wait_until(test)
    while not test() do ThreadIdle() end
  end
  local function wait_for(seconds)
    local start = GetInGameAbsoluteTime()
    while GetInGameAbsoluteTime() < start + seconds do ThreadIdle() end
  end
  local board = DebugGetEntity("ShootTarget")
  local function moved() return board:DistanceTo(40, -8, 0.9) end
  wait_until(function() return GetInGameAbsoluteTime and GetInGameAbsoluteTime() >= 3 end)
  gHeroTeleportTo(39.8, -2.4, 0)
  DebugPrint("Shoot test: start, board moved " .. moved())
  wait_until(function() return gHeroInventoryGetNumObjectsOfType(1) >= 1 end)
  gHeroForceTakeObject(1, 0)
  wait_until(function() return gHeroGetObjectInRightHand() ~= nil end)
  DebugPrint("Shoot test: in hand " .. gHeroGetCurrentWeaponAmmoCount())
  -- He is put at each spot once and stands there by himself, the pistol's body in his hand included.
  local hero = DebugGetEntity("Hero")
  local function at(x, test)
    gHeroTeleportTo(x, -2.6, 0)
    wait_until(test)
  end
  at(39.8, function() return gHeroGetCurrentWeaponAmmoCount() < 6 end)
  DebugPrint("Shoot test: first shot " .. gHeroGetCurrentWeaponAmmoCount())
  wait_until(function() return gHeroGetCurrentWeaponAmmoCount() == 0 end)
  DebugPrint("Shoot test: emptied")
  wait_for(1)
  DebugPrint("Shoot test: board moved " .. moved())
  DebugPrint("Shoot test: the hero stood " .. hero:DistanceTo(39.8, -2.6, 0) .. " m from his spot")
  at(38.6, function() return gHeroInventoryGetNumObjectsOfType(22) >= 1 end)
  at(38.2, function() return gHeroInventoryGetNumObjectsOfType(22) >= 2 end)
  DebugPrint("Shoot test: boxes " .. gHeroInventoryGetNumObjectsOfType(22) .. " ammo " ..
             gHeroGetCurrentWeaponAmmoCount())
  wait_until(function() return gHeroGetCurrentWeaponAmmoCount() > 0 end)
  wait_for(1)
  DebugPrint("Shoot test: reloaded " .. gHeroGetCurrentWeaponAmmoCount() .. " boxes " ..
             gHeroInventoryGetNumObjectsOfType(22))
  DebugPrint("Shoot test: done")
end)
g_ShootThread:Start()
)";

std::string Trace(const GameRun& run) {
    std::string text;
    for (const std::string& line : run.log)
        for (const char* part :
             {"Hero H", "test:", "nventory:", "ERROR", "cript", "rror", "Weapon ", "impulse"})
            if (line.find(part) != std::string::npos) {
                text += line + "\n";
                break;
            }
    return text;
}

// The states the weapon hand went through, in order, from its "Hero HLDE: state A -> B" lines.
std::vector<int> WeaponStates(const GameRun& run) {
    std::vector<int> states;
    for (const std::string& line : run.LogLines("Hero HLDE: state ")) {
        int from = 0, to = 0;
        if (std::sscanf(line.c_str() + line.find("Hero HLDE: state "), "Hero HLDE: state %d -> %d", &from,
                        &to) == 2)
            states.push_back(to);
    }
    return states;
}

float Moved(const std::string& line) {
    float value = -1.0f;
    std::sscanf(line.c_str() + line.find("moved ") + 6, "%f", &value);
    return value;
}

TEST(GameRunHeroWeapon,
     ThePistolInHandFiresAfterItsDelayKnocksTheBoardOverClicksEmptyAndReloadsFromTheSmallerBoxFirst) {
    GameFolder folder;
    folder.SetIni("Debug", "LogHeroStates", "1");
    SetFixedRateDemo(folder);
    folder.Write("DEMO.LUA", WithoutTheDemosTeleport(folder.Read("DEMO.LUA")) + kShootThread);
    RunOptions options;
    options.signal = SIGTERM;
    options.timeout = std::chrono::milliseconds(120000);
    options.signalOnLog = "Shoot test: done";
    // E takes the pistol; a press of the mouse button fires, then five more at the pistol's rate, and a
    // seventh on the empty pistol; E at each box, and R.
    std::string keys = "E Left_Shift*60 MouseLeft*8 Left_Shift*40";
    for (int shot = 0; shot < 5; ++shot)
        keys += " MouseLeft*3 Left_Shift*12";
    keys += " MouseLeft*3 Left_Shift*20 MouseLeft*3 Left_Shift*20";
    for (int press = 0; press < 8; ++press)
        keys += " E Left_Shift*12";
    keys += " Left_Shift*20 R Left_Shift*60";
    options.keys = keys;
    options.keysAfter = "Hero: action prompt 2 for DemoPistol (valid)";
    const GameRun run = folder.Run(options);
    ASSERT_FALSE(run.timedOut) << Trace(run) << run.Describe();
    EXPECT_FALSE(run.LogHas("ERROR")) << run.Describe();

    // Into the hand through the take states; the first shot waits in state 12 for its delay, then fires.
    const std::vector<int> states = WeaponStates(run);
    ASSERT_GE(states.size(), 5u) << Trace(run);
    EXPECT_EQ(std::vector<int>(states.begin(), states.begin() + 5), (std::vector<int>{0, 1, 2, 12, 10}))
        << Trace(run);
    EXPECT_TRUE(run.LogHas("Shoot test: in hand 6")) << Trace(run);
    EXPECT_TRUE(run.LogHas("Shoot test: first shot 5")) << Trace(run);
    // The board stood where it was put, and the shot pushed it over.
    const std::vector<std::string> boards = run.LogLines("board moved ");
    ASSERT_EQ(boards.size(), 2u) << Trace(run);
    EXPECT_LT(Moved(boards[0]), 0.05f) << Trace(run);
    EXPECT_GT(Moved(boards[1]), 0.3f) << Trace(run);
    // He stood where he was put through all six shots: the pistol's body in his hand does not push him.
    const std::vector<std::string> stood = run.LogLines("the hero stood ");
    ASSERT_EQ(stood.size(), 1u) << Trace(run);
    EXPECT_LT(std::atof(stood[0].c_str() + stood[0].find("stood ") + 6), 0.2) << Trace(run);
    // Six shots in all, one bullet each; the seventh press clicks empty (state 15) without a reload, as no
    // box is carried yet.
    int shots = 0;
    for (int s : states)
        shots += s == 10;
    EXPECT_EQ(shots, 6) << Trace(run);
    const auto click = std::find(states.begin(), states.end(), 15);
    ASSERT_NE(click, states.end()) << Trace(run);
    EXPECT_EQ(std::count(states.begin(), click, 16), 0) << Trace(run);
    // Each click is heard around him: the code it gives the hero is his audio action, as far as its
    // entry carries (6 m). The two presses on the empty pistol click; the shots make no such sound.
    EXPECT_TRUE(run.LogHasInOrder({"Hero HLDE: state 12 -> 15", "Hero: audio action 27 sounds to 6.0 m"}))
        << Trace(run);
    EXPECT_EQ(run.LogLines("Hero: audio action 27").size(), 2u) << Trace(run);
    // The two boxes (5 and 2 cartridges) are picked; R reloads: both are emptied into the pistol, the box
    // of two first, and leave the pockets.
    EXPECT_TRUE(run.LogHas("Shoot test: boxes 2 ammo 0")) << Trace(run);
    EXPECT_NE(std::find(click, states.end(), 16), states.end()) << Trace(run);
    EXPECT_TRUE(run.LogHas("Shoot test: reloaded 7 boxes 0")) << Trace(run);
}

// With a pad in use the pistol raised in his view locks onto the board's hot point ahead of him (it offers
// a firearm's lock) and lets it go when his look leaves it (the look stick turns him away at the end). The
// pad's bindings: the look stick; E still takes the pistol and Tab takes him into his view.
constexpr char kLockThread[] = R"(
g_LockThread = LuaThread()
g_LockThread:Create(nil, function()
  local function wait_until(test)
    while not test() do ThreadIdle() end
  end
  wait_until(function() return GetInGameAbsoluteTime and GetInGameAbsoluteTime() >= 3 end)
  gHeroTeleportTo(39.8, -2.6, 0)
  wait_until(function() return gHeroInventoryGetNumObjectsOfType(1) >= 1 end)
  gHeroForceTakeObject(1, 0)
  wait_until(function() return gHeroGetObjectInRightHand() ~= nil end)
  -- 8 m before the board, whose point (its middle, 0.9 m up) lies inside the lock's cone from his eye.
  gHeroTeleportTo(39.8, 0, 0)
  DebugPrint("Lock test: armed")
  local start = GetInGameAbsoluteTime()
  while GetInGameAbsoluteTime() < start + 2 do ThreadIdle() end
  DebugPrint("Lock test: in view")
  while GetInGameAbsoluteTime() < start + 5 do ThreadIdle() end
  DebugPrint("Lock test: done")
end)
g_LockThread:Start()
)";

TEST(GameRunHeroWeapon, WithAPadThePistolInHisViewLocksOntoTheBoardAheadAndLetsItGoWhenHisLookLeavesIt) {
    GameFolder folder;
    folder.SetIni("Debug", "LogHeroStates", "1");
    folder.SetIni("Video", "PCGraphicsDevice", "\"recording\"");
    folder.SetIni("Devices", "ConfigUsed", "\"Pad\"");
    folder.WriteIni(folder.Ini() +
                    "\n[DeviceConfig_Pad]\n"
                    "SetAction = \"ACTION_ENTER\" \"KEYBOARD\" \"E\"\n"
                    "SetAction = \"CAM_INTERNAL\" \"TOGGLE\" \"KEYBOARD\" \"TAB\"\n"
                    "SetAction = \"CAM_UP\" \"X360PAD\" \"STICK_1_UP\"\n"
                    "SetAction = \"CAM_DOWN\" \"X360PAD\" \"STICK_1_DOWN\"\n"
                    "SetAction = \"CAM_LEFT\" \"X360PAD\" \"STICK_1_LEFT\"\n"
                    "SetAction = \"CAM_RIGHT\" \"X360PAD\" \"STICK_1_RIGHT\"\n");
    SetFixedRateDemo(folder);
    folder.Write("DEMO.LUA", WithoutTheDemosTeleport(folder.Read("DEMO.LUA")) + kLockThread);
    RunOptions options;
    options.signal = SIGTERM;
    options.timeout = std::chrono::milliseconds(120000);
    options.signalOnLog = "Lock test: done";
    options.keys = "E ?Lock_test:_armed Tab ?Lock_test:_in_view PadRX=32767*30";
    options.keysAfter = "Hero: action prompt 2 for DemoPistol (valid)";
    const GameRun run = folder.Run(options);
    ASSERT_FALSE(run.timedOut) << Trace(run) << run.Describe();
    EXPECT_FALSE(run.LogHas("ERROR")) << run.Describe();
    // The lock follows his head: the board is locked once he looks at it in his view, and let go when his
    // look leaves it.
    EXPECT_TRUE(run.LogHasInOrder({"Lock test: armed", "Hero HLDE: state 2 -> 13",
                                   "Hero HLDE: lock target ShootTarget, point 0",
                                   "Hero HLDE: lock target lost", "Lock test: done"}))
        << Trace(run);
    EXPECT_EQ(run.LogLines("Hero HLDE: lock target ShootTarget").size(),
              run.LogLines("lock target lost").size())
        << "every lock is let go by the end: " << Trace(run);
}

}  // namespace
}  // namespace zorva::test
