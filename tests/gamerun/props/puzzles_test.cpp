// The vault's keypad in the running game. PropKeypad hangs 1.3 m up, facing south, at
// (232, 19.85), its code 2 5 8 0; PropVaultDoor, a locked physical door, is hinged 3 m east of it at
// (235.05, 20) and lies along +x closed. The hero is put 1 m south of the keypad facing it; the action key
// puts his hand on key 1, the movement keys move it (right: to 2; back: down a row, 0 from 8)
// and the action key presses the key under it. The right code has the keypad's script unlock the door and
// swing it open (VAULT.LUA), which a player sees as the leaf turned a right angle about its hinge; a wrong
// code lights the keypad's error light and leaves the door latched shut.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include "support/game_run.h"

namespace zorva::test {
namespace {

// Scripts give points with Z up: the engine's (x, y, z) is the script's (x, -z, y). The angle is the
// leaf's turn about its hinge, read toward a point 5 m north of the hinge, in degrees.
constexpr char kKeypadThread[] = R"(
g_KeypadThread = LuaThread()
g_KeypadThread:Create(nil, function()
  local function wait_for(seconds)
    local start = GetInGameAbsoluteTime()
    while GetInGameAbsoluteTime() < start + seconds do ThreadIdle() end
  end
  while not (GetInGameAbsoluteTime and GetInGameAbsoluteTime() >= 3) do ThreadIdle() end
  local door = DebugGetEntity("PropVaultDoor")
  gHeroTeleportTo(232.0, -18.85, 0)
  DebugGetEntity("Hero"):LookAt(DebugGetEntity("PropKeypad"))
  wait_for(0.5)
  DebugPrint("Keypad test: closed angle " .. door:GetAngleTo(235.05, -25, 0.05))
  DebugPrint("Keypad test: start")
  local start = GetInGameAbsoluteTime()
  while not KEYPAD_RESULT and GetInGameAbsoluteTime() < start + 20 do ThreadIdle() end
  DebugPrint("Keypad test: result")
  wait_for(2.5)
  DebugPrint("Keypad test: angle after " .. door:GetAngleTo(235.05, -25, 0.05))
  DebugPrint("Keypad test: done")
end)
g_KeypadThread:Start()
)";

// The action key at the keypad, then each digit: the stick moves the hand, the action key presses.
std::string CodeKeys(const std::vector<const char*>& moves) {
    std::string keys = "E K*10";
    for (const char* move : moves)
        keys += std::string(" ") + move + " K*4 E K*40";
    return keys + " K*200";
}

// A puzzle's run: its log, and the vault door's angle before the hero's input and after it.
struct DoorRun {
    GameRun run;
    float closed = 999.0f;
    float after = 999.0f;
};

float AngleAfter(const GameRun& run, const std::string& head) {
    const std::vector<std::string> lines = run.LogLines(head);
    float angle = 999.0f;
    if (!lines.empty()) std::sscanf(lines[0].c_str() + lines[0].find(head) + head.size(), "%f", &angle);
    return angle;
}

// Plays keys once the test's thread (whose lines begin with `test`, "Keypad test" or "Wires test") logs its
// start, until it logs that it is done.
DoorRun RunUntilDone(GameFolder& folder, const std::string& keys, const std::string& test) {
    RunOptions options;
    options.signal = SIGTERM;
    options.timeout = std::chrono::milliseconds(120000);
    options.signalOnLog = test + ": done";
    options.keys = keys;
    options.keysAfter = test + ": start";
    DoorRun out{folder.Run(options)};
    out.closed = AngleAfter(out.run, test + ": closed angle ");
    out.after = AngleAfter(out.run, test + ": angle after ");
    return out;
}

DoorRun RunKeypad(const std::string& keys, const char* result) {
    GameFolder folder;
    SetFixedRateDemo(folder);
    std::string thread = kKeypadThread;
    const std::string marker = "KEYPAD_RESULT";
    thread.replace(thread.find(marker), marker.size(), std::string("g_KeypadTest") + result);
    // The keypad's result reaches the test's thread through a global its handlers set.
    folder.Write("DEMO.LUA", WithoutTheDemosTeleport(folder.Read("DEMO.LUA")) + thread);
    const std::string vault = folder.Read("VAULT.LUA");
    folder.Write("VAULT.LUA", vault + R"(
local keypad_success = PropKeypadScript.OnMsgDigicodeSuccess
function PropKeypadScript:OnMsgDigicodeSuccess(sender, msg)
  g_KeypadTestSuccess = true
  return keypad_success(self, sender, msg)
end
function PropKeypadScript:OnMsgDigicodeFailure(sender, msg)
  g_KeypadTestFailure = true
  return false
end
)");
    return RunUntilDone(folder, keys, "Keypad test");
}

TEST(GameRunPuzzles, TheRightCodeAtTheKeypadSwingsTheVaultDoorOpenAndAWrongOneKeepsItShut) {
    // 1 -> 2 (right), 5, 8, 0 (each a row down): key 0's press ends like any other.
    const DoorRun right = RunKeypad(CodeKeys({"D*3", "S*3", "S*3", "S*3"}), "Success");
    ASSERT_TRUE(right.run.LogHas("Keypad test: done")) << right.run.Describe();
    EXPECT_FALSE(right.run.LogHas("ERROR")) << right.run.Describe();
    EXPECT_TRUE(
        right.run.LogHasInOrder({"Keypad test: start", "Keypad PropKeypad: success", "Keypad test: result"}))
        << JoinLines(right.run.LogLines("Keypad")) << right.run.Describe();
    EXPECT_FALSE(right.run.LogHas("Keypad PropKeypad: failure"));
    EXPECT_NEAR(right.closed, 0.0f, 1.0f);
    // Swung a right angle about its hinge within 2.5 s of the code.
    EXPECT_NEAR(std::fabs(right.after) * 3.14159265f / 180.0f, 1.571f, 0.08f) << right.after;

    // 2, 5, 8 and then 5 (a row up): the last key wrong.
    const DoorRun wrong = RunKeypad(CodeKeys({"D*3", "S*3", "S*3", "W*3"}), "Failure");
    ASSERT_TRUE(wrong.run.LogHas("Keypad test: done")) << wrong.run.Describe();
    EXPECT_FALSE(wrong.run.LogHas("ERROR")) << wrong.run.Describe();
    EXPECT_TRUE(wrong.run.LogHasInOrder({"Keypad PropKeypad: error light on", "Keypad PropKeypad: failure"}))
        << JoinLines(wrong.run.LogLines("Keypad")) << wrong.run.Describe();
    EXPECT_FALSE(wrong.run.LogHas("Keypad PropKeypad: success"));
    EXPECT_NEAR(wrong.after, 0.0f, 1.0f) << "the locked door stays latched shut";
}

// The props area's wiring panel. PropWires hangs 1.2 m up, facing south, at (240, 10.1), three cables a
// hand; the hero is put 1 m south of it facing it and works it with a game controller: the action key
// puts the cable ends in his hands, the left stick pushed right pushes the left end and the right stick
// pushed left the right end; the left stick up picks the left hand's next cable. The first cable of each
// hand is the right pair: its script (WIRES.LUA) swings the vault door open, and while the ends touch
// PropSwitch's lamps are lit. Any other pair sparks at the left cable and opens nothing.
constexpr char kWiresThread[] = R"(
g_WiresThread = LuaThread()
g_WiresThread:Create(nil, function()
  local function wait_for(seconds)
    local start = GetInGameAbsoluteTime()
    while GetInGameAbsoluteTime() < start + seconds do ThreadIdle() end
  end
  while not (GetInGameAbsoluteTime and GetInGameAbsoluteTime() >= 3) do ThreadIdle() end
  local door = DebugGetEntity("PropVaultDoor")
  gHeroTeleportTo(240.0, -9.1, 0)
  DebugGetEntity("Hero"):LookAt(DebugGetEntity("PropWires"))
  wait_for(0.5)
  DebugPrint("Wires test: closed angle " .. door:GetAngleTo(235.05, -25, 0.05))
  DebugPrint("Wires test: start")
  wait_for(6.0)
  DebugPrint("Wires test: angle after " .. door:GetAngleTo(235.05, -25, 0.05))
  DebugPrint("Wires test: done")
end)
g_WiresThread:Start()
)";

// The vault keypad's wires (PropKeypadWires): the script lays them bare as a hit would, the hero is put
// 1 m south of the keypad facing it and takes the two cables with the action key. Their ends need not
// touch: the two pushes together must stay inside a band (their sum between 0.5 and 0.75), and the first
// cable of each hand held there is the right pair, which opens the vault door at once and, held 5 s, marks
// the wires used.
constexpr char kKeypadWiresThread[] = R"(
g_WiresThread = LuaThread()
g_WiresThread:Create(nil, function()
  local function wait_for(seconds)
    local start = GetInGameAbsoluteTime()
    while GetInGameAbsoluteTime() < start + seconds do ThreadIdle() end
  end
  while not (GetInGameAbsoluteTime and GetInGameAbsoluteTime() >= 3) do ThreadIdle() end
  local door = DebugGetEntity("PropVaultDoor")
  gHeroTeleportTo(232.0, -18.85, 0)
  DebugGetEntity("Hero"):LookAt(DebugGetEntity("PropKeypad"))
  local keypad = DebugGetEntity("PropKeypad")
  keypad:AccessWires(keypad)
  wait_for(0.5)
  DebugPrint("Wires test: closed angle " .. door:GetAngleTo(235.05, -25, 0.05))
  DebugPrint("Wires test: start")
  wait_for(9.0)
  DebugPrint("Wires test: angle after " .. door:GetAngleTo(235.05, -25, 0.05))
  DebugPrint("Wires test: done")
end)
g_WiresThread:Start()
)";

// The player's hands on the game controller; the action key stays the keyboard's.
void BindTheWiresPad(GameFolder& folder) {
    folder.SetIni("Devices", "ConfigUsed", "\"Pad\"");
    folder.WriteIni(folder.Ini() +
                    "\n[DeviceConfig_Pad]\n"
                    "SetAction = \"FORWARD\" \"X360PAD\" \"STICK_0_UP\"\n"
                    "SetAction = \"BACKWARD\" \"X360PAD\" \"STICK_0_DOWN\"\n"
                    "SetAction = \"LEFT\" \"X360PAD\" \"STICK_0_LEFT\"\n"
                    "SetAction = \"RIGHT\" \"X360PAD\" \"STICK_0_RIGHT\"\n"
                    "SetAction = \"CAM_LEFT\" \"X360PAD\" \"STICK_1_LEFT\"\n"
                    "SetAction = \"ACTION_ENTER\" \"KEYBOARD\" \"E\"\n");
}

DoorRun RunWires(const std::string& keys, const char* thread = kWiresThread) {
    GameFolder folder;
    SetFixedRateDemo(folder);
    BindTheWiresPad(folder);
    folder.Write("DEMO.LUA", WithoutTheDemosTeleport(folder.Read("DEMO.LUA")) + thread);
    return RunUntilDone(folder, keys, "Wires test");
}

TEST(GameRunPuzzles, TheRightPairAtTheWiringPanelSwingsTheVaultDoorOpenAndAWrongOneSparks) {
    // Both ends pushed home together on the first cables.
    const DoorRun right = RunWires("E K*10 PadLX=32767+PadRX=-32767*30 K*60");
    ASSERT_TRUE(right.run.LogHas("Wires test: done")) << right.run.Describe();
    EXPECT_FALSE(right.run.LogHas("ERROR")) << right.run.Describe();
    EXPECT_TRUE(right.run.LogHasInOrder(
        {"Wires test: start", "Wires PropWires: state 5, sides 3 3, combination (0, 0)",
         "Wires: the right pair opens the vault door", "Wires PropWires: state 8"}))
        << JoinLines(right.run.LogLines("Wires")) << JoinLines(right.run.LogLines("Light switch"))
        << right.run.Describe();
    // The first pair is also PropSwitch's: its lamps light while the ends touch.
    EXPECT_TRUE(right.run.LogHas("Light switch PropSwitch: state 2, lights on 2"))
        << JoinLines(right.run.LogLines("Light switch"));
    EXPECT_FALSE(right.run.LogHas("Wires PropWires: failed contact"));
    // The panel's arc is off until the pair touches and on while it does: the right pair ends the use at
    // once (state 8), and the contact's end puts it off again.
    EXPECT_TRUE(right.run.LogHasInOrder({"Arc PropWiresArc: switched off", "Wires test: start",
                                         "Wires PropWires: state 5, sides 3 3, combination (0, 0)",
                                         "Arc PropWiresArc: switched on", "Arc PropWiresArc: switched off",
                                         "Wires PropWires: state 8"}))
        << JoinLines(right.run.LogLines("Arc PropWiresArc")) << JoinLines(right.run.LogLines("Wires"));
    EXPECT_NEAR(right.closed, 0.0f, 1.0f);
    EXPECT_NEAR(std::fabs(right.after) * 3.14159265f / 180.0f, 1.571f, 0.08f) << right.after;

    // The left hand's next cable first: (1, 0) matches no combo.
    const DoorRun wrong = RunWires("E K*10 PadLY=-32767*3 K*10 PadLX=32767+PadRX=-32767*30 K*60");
    ASSERT_TRUE(wrong.run.LogHas("Wires test: done")) << wrong.run.Describe();
    EXPECT_FALSE(wrong.run.LogHas("ERROR")) << wrong.run.Describe();
    EXPECT_EQ(wrong.run.LogLines("Wires PropWires: failed contact (1, 0)").size(), 1u)
        << JoinLines(wrong.run.LogLines("Wires")) << wrong.run.Describe();
    EXPECT_FALSE(wrong.run.LogHas("Light switch PropSwitch: state 2"));
    EXPECT_FALSE(wrong.run.LogHas("Wires PropWires: state 8"));
    EXPECT_FALSE(wrong.run.LogHas("Arc PropWiresArc: switched on")) << JoinLines(wrong.run.LogLines("Arc"));
    EXPECT_NEAR(wrong.after, 0.0f, 1.0f) << "the locked door stays latched shut";
}

TEST(GameRunPuzzles, TheRightPairHeldInTheBandAtTheKeypadsWiresOpensTheVaultDoorAndIsUsedAfterFiveSeconds) {
    // Each stick a little over half way: a push of about 0.3 a hand past the dead zone, 0.6 together.
    const DoorRun run = RunWires("E K*20 PadLX=18300+PadRX=-18300*130 K*40", kKeypadWiresThread);
    ASSERT_TRUE(run.run.LogHas("Wires test: done")) << run.run.Describe();
    EXPECT_FALSE(run.run.LogHas("ERROR")) << run.run.Describe();
    // The first hand in the band makes the contact; both in it, the hold begins and ends used.
    EXPECT_TRUE(run.run.LogHasInOrder({"Keypad PropKeypad: wires exposed", "Wires test: start",
                                       "Wires PropKeypadWires: state 5, sides 6 2, combination (0, 0)",
                                       "Wires: the right pair opens the vault door",
                                       "Wires PropKeypadWires: state 7, sides 6 6",
                                       "Wires PropKeypadWires: state 8", "Wires PropKeypadWires: state 2"}))
        << JoinLines(run.run.LogLines("Wires")) << JoinLines(run.run.LogLines("Keypad"))
        << run.run.Describe();
    EXPECT_FALSE(run.run.LogHas("Wires PropKeypadWires: failed contact"));
    EXPECT_NEAR(run.closed, 0.0f, 1.0f);
    EXPECT_NEAR(std::fabs(run.after) * 3.14159265f / 180.0f, 1.571f, 0.08f) << run.after;
}

}  // namespace
}  // namespace zorva::test
