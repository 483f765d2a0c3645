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

struct KeypadRun {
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

KeypadRun RunKeypad(const std::string& keys, const char* result) {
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
    RunOptions options;
    options.signal = SIGTERM;
    options.timeout = std::chrono::milliseconds(120000);
    options.signalOnLog = "Keypad test: done";
    options.keys = keys;
    options.keysAfter = "Keypad test: start";
    KeypadRun out{folder.Run(options)};
    out.closed = AngleAfter(out.run, "Keypad test: closed angle ");
    out.after = AngleAfter(out.run, "Keypad test: angle after ");
    return out;
}

TEST(GameRunPuzzles, TheRightCodeAtTheKeypadSwingsTheVaultDoorOpenAndAWrongOneKeepsItShut) {
    // 1 -> 2 (right), 5, 8, 0 (each a row down): key 0's press ends like any other.
    const KeypadRun right = RunKeypad(CodeKeys({"D*3", "S*3", "S*3", "S*3"}), "Success");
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
    const KeypadRun wrong = RunKeypad(CodeKeys({"D*3", "S*3", "S*3", "W*3"}), "Failure");
    ASSERT_TRUE(wrong.run.LogHas("Keypad test: done")) << wrong.run.Describe();
    EXPECT_FALSE(wrong.run.LogHas("ERROR")) << wrong.run.Describe();
    EXPECT_TRUE(wrong.run.LogHasInOrder({"Keypad PropKeypad: error light on", "Keypad PropKeypad: failure"}))
        << JoinLines(wrong.run.LogLines("Keypad")) << wrong.run.Describe();
    EXPECT_FALSE(wrong.run.LogHas("Keypad PropKeypad: success"));
    EXPECT_NEAR(wrong.after, 0.0f, 1.0f) << "the locked door stays latched shut";
}

}  // namespace
}  // namespace zorva::test
