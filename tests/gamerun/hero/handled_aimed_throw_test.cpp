// An aimed hand throw of an inventory object in the running game: the demo chapter at 20 frames a second
// with the hero's states logged. The shipped demo has no inventory object that the handled-object hands
// take, nor a throw record with aiming help: this folder crafts both (the DemoBottle, held in both hands,
// offers the crate's take, kind 5 into "HLHC", from its lying state, and the crate handler's toss allows
// aiming help), so that what it shows is the throw's own part: the bottle, taken, is carried to the
// Sentry, who comes for the hero and joins his fight lock; the use input throws it and its hurled
// behaviour ("OALH", DemoBottle's BottleHurled) flies it along the locked arc into the Sentry. Thrown
// before the Sentry is locked on, the same throw is a plain one and lands a few metres ahead of the hero.
#include <gtest/gtest.h>

#include <cmath>
#include <csignal>
#include <cstdio>
#include <string>

#include "support/game_run.h"

namespace zorva::test {
namespace {
namespace handled_aimed_throw {

using namespace std::chrono_literals;

std::string CraftedBank() {
    std::string bank = GameFolder::DemoBankManifest();
    // The bottle is held in both hands: the take, not the pocket.
    bank = ReplaceOnce(bank, R"({"name": "HandUsed", "type": "SINT32", "value": 1},)",
                       R"({"name": "HandUsed", "type": "SINT32", "value": 2},)");
    bank = ReplaceOnce(bank, R"({"name": "__Name", "type": "STRING", "value": "BottleLying"},
                          {"name": "ClassId", "type": "UINT32", "value": 1330861121},
                          {"name": "Master", "type": "UINT64", "value": "0x454E540000000290"},
                          {"name": "LayerId", "type": "SINT32", "value": 0},
                          {"name": "Actionable", "type": "HeroActionDesc", "array": true, "values": [
                            {"children": [{"name": "IdHeroAction", "type": "SINT32", "value": 0},
                                          {"name": "TestDistance2D", "type": "FLOAT", "value": 1.0},
                                          {"name": "TestAngle", "type": "FLOAT", "value": 90.0}]}]}]},)",
                       R"({"name": "__Name", "type": "STRING", "value": "BottleLying"},
                          {"name": "ClassId", "type": "UINT32", "value": 1330861121},
                          {"name": "Master", "type": "UINT64", "value": "0x454E540000000290"},
                          {"name": "LayerId", "type": "SINT32", "value": 0},
                          {"name": "Actionable", "type": "HeroActionDesc", "array": true, "values": [
                            {"children": [{"name": "IdHeroAction", "type": "SINT32", "value": 1},
                                          {"name": "TestDistance2D", "type": "FLOAT", "value": 2.0},
                                          {"name": "TestAngle", "type": "FLOAT", "value": 180.0},
                                          {"name": "MethodsToHandle", "type": "HandlingMethod", "array": true, "values": [
                                            {"children": [{"name": "OverloadedType", "type": "SINT32", "value": 5},
                                                          {"name": "HeldBody", "type": "UINT64", "value": 0}]}]}]}]}]},)");
    // The elements of a table share one layout: the stick's lying state gains the same (unused) method.
    bank = ReplaceOnce(bank, R"({"name": "__Name", "type": "STRING", "value": "StickLying"},
                          {"name": "ClassId", "type": "UINT32", "value": 1330861121},
                          {"name": "Master", "type": "UINT64", "value": "0x454E540000000530"},
                          {"name": "LayerId", "type": "SINT32", "value": 0},
                          {"name": "Actionable", "type": "HeroActionDesc", "array": true, "values": [
                            {"children": [{"name": "IdHeroAction", "type": "SINT32", "value": 0},
                                          {"name": "TestDistance2D", "type": "FLOAT", "value": 1.0},
                                          {"name": "TestAngle", "type": "FLOAT", "value": 90.0}]}]}]})",
                       R"({"name": "__Name", "type": "STRING", "value": "StickLying"},
                          {"name": "ClassId", "type": "UINT32", "value": 1330861121},
                          {"name": "Master", "type": "UINT64", "value": "0x454E540000000530"},
                          {"name": "LayerId", "type": "SINT32", "value": 0},
                          {"name": "Actionable", "type": "HeroActionDesc", "array": true, "values": [
                            {"children": [{"name": "IdHeroAction", "type": "SINT32", "value": 0},
                                          {"name": "TestDistance2D", "type": "FLOAT", "value": 1.0},
                                          {"name": "TestAngle", "type": "FLOAT", "value": 90.0},
                                          {"name": "MethodsToHandle", "type": "HandlingMethod", "array": true, "values": [
                                            {"children": [{"name": "OverloadedType", "type": "SINT32", "value": 5},
                                                          {"name": "HeldBody", "type": "UINT64", "value": 0}]}]}]}]}]})");
    // The hand that holds it arms the hero, so that his fight lock chooses a target while he carries.
    bank = ReplaceOnce(bank, R"({"name": "__Name", "type": "STRING", "value": "HeroCarryHand"},)",
                       R"({"name": "__Name", "type": "STRING", "value": "HeroCarryHand"},
                          {"name": "LayerFlags", "type": "LayerFlags", "children": [{"name": "Value", "type": "UINT32", "value": 2}]},)");
    bank = ReplaceOnce(bank, R"({"name": "__Name", "type": "STRING", "value": "DemoCrateToss"},)",
                       R"({"name": "__Name", "type": "STRING", "value": "DemoCrateToss"},
                          {"name": "EnableAimingHelp", "type": "BOOL", "value": true},)");
    bank = ReplaceOnce(bank, R"({"name": "__Name", "type": "STRING", "value": "DemoHeavyLift"},)",
                       R"({"name": "__Name", "type": "STRING", "value": "DemoHeavyLift"},
                          {"name": "EnableAimingHelp", "type": "BOOL", "value": false},)");
    return bank;
}

// Placed 0.8 m east of the bottle at 5.5 s, facing it (the ammo clip 1.2 m behind it), before the Sentry at 9
// s (facing him, some 8.5 m away).
RunOptions PrepareAimedThrow(GameFolder& folder, const std::string& keys) {
    EXPECT_EQ(folder.BuildBank(CraftedBank(), "zorva.bnk"), 0);
    folder.SetIni("Debug", "LogHeroStates", "1");
    folder.SetIni("Cheat", "UseCommandCheats", "0");
    SetFixedRateDemo(folder);
    std::string demo = folder.Read("DEMO.LUA");
    const std::string teleport = "gHeroTeleportTo(5, -15, 0)";
    const size_t at = demo.find(teleport);
    if (at != std::string::npos) demo.erase(at, teleport.size());
    demo += R"(
g_AimThread = LuaThread()
g_AimThread:Create(nil, function()
  while not (GetInGameAbsoluteTime and GetInGameAbsoluteTime() >= 5.5) do
    ThreadIdle()
  end
  gHeroTeleportTo(42.6, -3.2, 0)
  DebugGetEntity("Hero"):LookAt(DebugGetEntity("DemoBottle"))
  DebugPrint("Aim test: placed")
  while GetInGameAbsoluteTime() < 9.0 do
    ThreadIdle()
  end
  gHeroTeleportTo(88, -28, 0)
  DebugGetEntity("Hero"):LookAt(DebugGetEntity("Sentry"))
  DebugPrint("Aim test: at the Sentry")
  while GetInGameAbsoluteTime() < 14 do
    ThreadIdle()
  end
  DebugPrint("Aim test: done")
end)
g_AimThread:Start()
)";
    folder.Write("DEMO.LUA", demo);
    RunOptions options;
    options.signal = SIGTERM;
    options.timeout = 120s;
    options.signalOnLog = "Aim test: done";
    options.keys = "K*6 E K*30 " + keys;
    options.keysAfter = "Aim test: placed";
    return options;
}

GameRun RunAimedThrow(GameFolder& folder, const std::string& keys) {
    return folder.Run(PrepareAimedThrow(folder, keys));
}

// The floats after the text in the first line holding it (up to seven, by the format).
int ReadLine(const GameRun& run, const std::string& text, const char* format, float* out) {
    const auto lines = run.LogLines(text);
    if (lines.empty()) return 0;
    const std::string& line = lines[0];
    return std::sscanf(line.c_str() + line.find(text) + text.size(), format, &out[0], &out[1], &out[2],
                       &out[3], &out[4], &out[5], &out[6]);
}

float Distance(const float* a, const float* b) {
    const float dx = a[0] - b[0], dy = a[1] - b[1], dz = a[2] - b[2];
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

// Carried before the Sentry, who comes for him and is locked on: the use input throws the bottle at his
// aim point. It leaves the hand towards him, flies its hurled behaviour's locked arc and passes through
// the point at the end of the arc's time, then falls where he stood.
TEST(GameRunHandledAimedThrow, LockedOnTheSentryTheBottleFliesTheArcIntoHisAimPoint) {
    GameFolder folder;
    const GameRun run =
        RunAimedThrow(folder, "?Aim_test:_at_the_Sentry ?NPC_Sentry:_attack_state_30_->_31 K*20 MouseRight");
    ASSERT_FALSE(run.timedOut) << run.Describe();
    const std::string handled = JoinLines(run.LogLines("Handled")) + JoinLines(run.LogLines("DemoBottle"));
    const long holds = LineOf(run, "Hero HLHC: state take -> hold");
    ASSERT_GE(holds, 0) << JoinLines(run.LogLines("Hero")) << handled;
    ASSERT_GT(LineOf(run, "NPC Sentry: joins the hero's fight lock"), holds)
        << JoinLines(run.LogLines("NPC"));
    const long throws = LineOf(run, "Hero HLHC: state hold -> throw", holds);
    ASSERT_GT(throws, holds) << handled;
    float aim[7] = {};
    ASSERT_EQ(ReadLine(run, "Handled throw: aimed at (", "%f, %f, %f) from (%f, %f, %f), arc %f s", aim), 7)
        << handled;
    EXPECT_GT(LineOf(run, "Handled throw: aimed at ("), throws);
    const float* target = aim;
    const float* from = aim + 3;
    const float arc = aim[6];
    // His aim point about his middle, ahead of the hero within the lock's 10 m.
    EXPECT_GT(target[1], 0.4f) << handled;
    EXPECT_LT(target[1], 1.4f) << handled;
    EXPECT_LT(Distance(target, from), 10.0f) << handled;
    EXPECT_GT(Distance(target, from), 2.0f) << handled;
    EXPECT_GT(arc, 0.3f) << handled;
    EXPECT_LT(arc, 2.0f) << handled;
    // Let go towards him: the launch's level part points at the target.
    float release[6] = {};
    ASSERT_EQ(ReadLine(run, "Handled throw: released at (", "%f, %f, %f), velocity (%f, %f, %f)", release),
              6);
    const float tx = target[0] - from[0], tz = target[2] - from[2];
    const float vl = std::hypot(release[3], release[5]), tl = std::hypot(tx, tz);
    ASSERT_GT(vl, 0.5f) << handled;
    EXPECT_GT((release[3] * tx + release[5] * tz) / (vl * tl), 0.995f) << handled;
    // The hurled flight passes through the aim point near the arc's end, and not before its middle.
    const std::string hurled = "Inventory object DemoBottle: hurled ";
    float nearest = 1e9f, when = -1.0f;
    for (const std::string& line : run.LogLines(hurled)) {
        float t = 0, at[3] = {};
        if (std::sscanf(line.c_str() + line.find(hurled) + hurled.size(), "%f s at (%f, %f, %f)", &t, &at[0],
                        &at[1], &at[2]) != 4)
            continue;
        const float d = Distance(at, target);
        if (d < nearest) nearest = d, when = t;
    }
    EXPECT_LT(nearest, 0.3f) << handled;
    EXPECT_NEAR(when, arc, 0.15f) << handled;
    EXPECT_TRUE(run.LogHas("Inventory object DemoBottle: hurled, struck at (")) << handled;
    EXPECT_TRUE(run.LogLines("ERROR").empty()) << JoinLines(run.LogLines("ERROR"));
}

// Thrown where no creature is locked on, the same toss is a plain one: no aimed launch, the record's
// velocity in his frame, and the bottle comes to rest a few metres ahead of where it was let go.
TEST(GameRunHandledAimedThrow, WithoutALockTheSameTossLandsAFewMetresAheadOfTheHand) {
    GameFolder folder;
    const GameRun run = RunAimedThrow(folder, "MouseRight");
    ASSERT_FALSE(run.timedOut) << run.Describe();
    const std::string handled = JoinLines(run.LogLines("Handled")) + JoinLines(run.LogLines("DemoBottle"));
    ASSERT_GE(LineOf(run, "Hero HLHC: state hold -> throw"), 0) << JoinLines(run.LogLines("Hero")) << handled;
    EXPECT_FALSE(run.LogHas("Handled throw: aimed at")) << handled;
    float release[6] = {};
    ASSERT_EQ(ReadLine(run, "Handled throw: released at (", "%f, %f, %f), velocity (%f, %f, %f)", release), 6)
        << handled;
    // Facing +z where he was placed: (0, 0.6, 0.8) at 4 m/s.
    EXPECT_NEAR(release[4], 2.4f, 0.05f) << handled;
    EXPECT_NEAR(std::hypot(release[3], release[5]), 3.2f, 0.05f) << handled;
    float rest[3] = {};
    ASSERT_EQ(ReadLine(run, "Inventory object DemoBottle: at rest at (", "%f, %f, %f)", rest), 3) << handled;
    const float ahead = std::hypot(rest[0] - release[0], rest[2] - release[2]);
    EXPECT_GT(ahead, 1.5f) << handled;
    EXPECT_LT(ahead, 4.5f) << handled;
    EXPECT_LT(rest[1], 0.3f) << "on the ground: " << handled;
    EXPECT_TRUE(run.LogLines("ERROR").empty()) << JoinLines(run.LogLines("ERROR"));
}

}  // namespace handled_aimed_throw
}  // namespace
}  // namespace zorva::test
