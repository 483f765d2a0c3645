// The hero's life system in the running game: the demo hero's six body zones (head, trunk, arms, legs). The
// Door's script hits (10 damage, type 3) are minor damage that pools and decays, so his life stays whole; a
// level script then wounds the trunk seriously and the right arm openly and reads the health, the counts and
// a refused wound.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <string>

#include "support/game_run.h"

namespace zorva::test {
namespace {

// Appended to the demo's start-up script: once the hero's own hits (2, 2.5 and 4 s) are over.
constexpr char kWoundThread[] = R"(
g_WoundThread = LuaThread()
g_WoundThread:Create(nil, function()
  while not (GetInGameAbsoluteTime and GetInGameAbsoluteTime() >= 5) do
    ThreadIdle()
  end
  local hero = DebugGetEntity("Hero")
  local before = hero:GetLifeRatio()
  local trunk = gHeroApplyWound(3, 3)
  local afterTrunk = hero:GetLifeRatio()
  local lighter = gHeroApplyWound(3, 2)
  local head = gHeroApplyWound(0, 4)
  local arm = gHeroApplyWound(1, 4)
  DebugPrint("Life test: " .. before .. " " .. tostring(trunk) .. " " .. afterTrunk .. " " .. tostring(lighter) ..
        " " .. tostring(head) .. " " .. tostring(arm) .. " " .. hero:GetLifeRatio() .. " " ..
        gHeroLifeSystemGetNumInjuries() .. " " .. gHeroLifeSystemGetNumInjuries(4) .. " " ..
        gHeroLifeSystemGetNumInjuries(3, true) .. " " .. gHeroLifeSystemGetNumInjuries(2))
end)
g_WoundThread:Start()
)";

TEST(GameRunHeroLife, ScriptWoundsCostTheirRatiosAndTheDoorsLightHitsPoolAsMinorDamage) {
    GameFolder folder;
    folder.SetIni("Video", "PCGraphicsDevice", "\"recording\"");
    SetFixedRateDemo(folder);
    folder.Write("DEMO.LUA", folder.Read("DEMO.LUA") + kWoundThread);
    RunOptions options;
    options.signal = SIGTERM;
    options.timeout = std::chrono::milliseconds(120000);
    options.signalOnLog = "Life test: ";
    const GameRun run = folder.Run(options);
    ASSERT_FALSE(run.timedOut) << run.Describe();
    EXPECT_EQ(run.exitCode, kNormal) << run.Describe();
    EXPECT_FALSE(run.LogHas("ERROR")) << run.Describe();
    const auto lines = run.LogLines("Life test: ");
    ASSERT_EQ(lines.size(), 1u) << run.Describe();
    float before = 0, afterTrunk = 0, after = 0;
    char trunk[8] = {}, lighter[8] = {}, head[8] = {}, arm[8] = {};
    int untreated = 0, open = 0, seriousOrWorse = 0, flesh = 0;
    ASSERT_EQ(std::sscanf(lines[0].c_str() + lines[0].find("Life test: "),
                          "Life test: %f %7s %f %7s %7s %7s %f %d %d %d %d", &before, trunk, &afterTrunk,
                          lighter, head, arm, &after, &untreated, &open, &seriousOrWorse, &flesh),
              11)
        << lines[0];
    EXPECT_FLOAT_EQ(before, 1.0f) << "the door's hits are pooled minor damage: " << lines[0];
    EXPECT_STREQ(trunk, "true");
    EXPECT_NEAR(afterTrunk, 0.7f, 1e-5f) << "a serious wound costs 0.3";
    EXPECT_STREQ(lighter, "false") << "a flesh wound is not worse than the serious one";
    EXPECT_STREQ(head, "false") << "the head carries at most a serious wound";
    EXPECT_STREQ(arm, "true");
    EXPECT_NEAR(after, 0.2f, 1e-5f) << "an open wound costs 0.5";
    EXPECT_EQ(untreated, 2);
    EXPECT_EQ(open, 1);
    EXPECT_EQ(seriousOrWorse, 2);
    EXPECT_EQ(flesh, 0);
    EXPECT_TRUE(run.LogHasInOrder(
        {"Hero life: wound 3 on zone 3, health 0.70", "Hero life: wound 4 on zone 1, health 0.20"}))
        << run.Describe();
    EXPECT_FALSE(run.LogHas("Hero life: wound 2 ")) << "the door's hits made no flesh wound";
    EXPECT_FALSE(run.LogHas("Hero life: bled to death")) << "the countdown runs a minute";
}

// Appended to the demo's start-up script: once the Door's hits are over, the right arm takes an open wound.
constexpr char kPulseThread[] = R"(
g_PulseThread = LuaThread()
g_PulseThread:Create(nil, function()
  while not (GetInGameAbsoluteTime and GetInGameAbsoluteTime() >= 5) do
    ThreadIdle()
  end
  DebugPrint("Wound test: open wound " .. tostring(gHeroApplyWound(1, 4)))
end)
g_PulseThread:Start()
)";

// An open wound takes the demo hero's life to 50 %, below the 60 % of his low-health pulse: the pulse
// starts for its 10 s and the transition's 1 s, tells his script "TM trigger=6661" (which prints it) and
// turns the colorize of its setup (grey 0.30, layer 20) to full black and white. The bleeding, shortened to
// 2 s after a 0.5 s delay, kills him; the pulse holds its setup to the end of the run, where the hero's
// reset stops it quietly (one "TM trigger=6662").
TEST(GameRunHeroLife, AnOpenWoundStartsTheLowHealthPulseWhichTellsTheHerosScriptAndColoursTheScreen) {
    GameFolder folder;
    folder.SetIni("Video", "PCGraphicsDevice", "\"recording\"");
    SetFixedRateDemo(folder);
    std::string manifest = GameFolder::DemoBankManifest();
    manifest = ReplaceOnce(manifest, R"({"name": "OpenWoundDeathTime", "type": "FLOAT", "value": 60.0})",
                           R"({"name": "OpenWoundDeathTime", "type": "FLOAT", "value": 2.0})");
    manifest = ReplaceOnce(manifest, R"({"name": "CountdownDelay", "type": "FLOAT", "value": 2.0})",
                           R"({"name": "CountdownDelay", "type": "FLOAT", "value": 0.5})");
    ASSERT_EQ(folder.BuildBank(manifest, "zorva.bnk"), 0);
    folder.Write("DEMO.LUA", folder.Read("DEMO.LUA") + kPulseThread);
    RunOptions options;
    options.signal = SIGTERM;
    options.timeout = std::chrono::milliseconds(120000);
    options.signalOnLog = "Hero life: bled to death";
    const GameRun run = folder.Run(options);
    ASSERT_FALSE(run.timedOut) << run.Describe();
    EXPECT_EQ(run.exitCode, kNormal) << run.Describe();
    EXPECT_FALSE(run.LogHas("ERROR")) << run.Describe();
    // The health listeners hear the wound before its line is logged.
    EXPECT_TRUE(run.LogHasInOrder({"Hero handicap: kind 3 starts, intensity 0.00, duration 11.00",
                                   "DemoHero: message TM trigger=6661",
                                   "Hero life: wound 4 on zone 1, health 0.50", "Wound test: open wound true",
                                   "Hero life: bled to death", "DemoHero: message TM trigger=6662"}))
        << "the pulse lasts past the death, to the hero's reset at the end of the run: " << run.Describe();
    EXPECT_EQ(run.LogLines("trigger=6661").size(), 1u);
    EXPECT_EQ(run.LogLines("trigger=6662").size(), 1u);
    EXPECT_TRUE(run.LogHas("Video setups: Colorize (0.30, 0.30, 0.30, 1.00)")) << run.Describe();
}

// Appended to the demo's start-up script: one serious wound on the trunk once the door's hits are over; at 10
// s, once the demo gives the player his controls back (they are off from 6 s to 9 s), the keys start; then,
// after the healing they start and leave, his life and wounds.
constexpr char kHealThread[] = R"(
g_HealThread = LuaThread()
g_HealThread:Create(nil, function()
  while not (GetInGameAbsoluteTime and GetInGameAbsoluteTime() >= 5) do
    ThreadIdle()
  end
  local trunk = gHeroApplyWound(3, 3)
  while not (GetInGameAbsoluteTime() >= 10) do
    ThreadIdle()
  end
  DebugPrint("Heal test: wounded " .. tostring(trunk))
  while not (GetInGameAbsoluteTime() >= 15) do
    ThreadIdle()
  end
  DebugPrint("Heal test: done " .. DebugGetEntity("Hero"):GetLifeRatio() .. " " .. gHeroLifeSystemGetNumInjuries(3))
end)
g_HealThread:Start()
)";

// "H" on his feet starts the healing, which picks the trunk's wound (the only one) and waits in the
// selection; the leave key (the binding's "A", the keyboard's physical Q here, as in the walk tests) leaves
// it, and the locomotion takes the main layer back. No spray is in his hands, so the wound stays as it was.
TEST(GameRunHeroLife, TheHealingKeyStartsTheHealingOnTheOnlyWoundAndTheLeaveKeyEndsIt) {
    GameFolder folder;
    folder.SetIni("Video", "PCGraphicsDevice", "\"recording\"");
    folder.SetIni("Debug", "LogHeroStates", "1");
    SetFixedRateDemo(folder);
    folder.Write("DEMO.LUA", folder.Read("DEMO.LUA") + kHealThread);
    RunOptions options;
    options.signal = SIGTERM;
    options.timeout = std::chrono::milliseconds(120000);
    options.signalOnLog = "Heal test: done";
    options.keysAfter = "Heal test: wounded true";
    options.keys = "H J*10 Q";
    const GameRun run = folder.Run(options);
    ASSERT_FALSE(run.timedOut) << run.Describe();
    EXPECT_EQ(run.exitCode, kNormal) << run.Describe();
    EXPECT_FALSE(run.LogHas("ERROR")) << run.Describe();
    EXPECT_TRUE(
        run.LogHasInOrder({"Hero life: wound 3 on zone 3, health 0.70", "Hero HHEL: state -1 -> Entering",
                           "Hero HHEL: zone 3 selected, 1 wounds to care for",
                           "Hero HHEL: state Entering -> Selecting", "Hero HHEL: state Selecting -> Leaving",
                           "Hero HHEL: state Leaving -> Left", "Hero HMOV: state -1 -> ", "Heal test: done"}))
        << run.Describe();
    const auto lines = run.LogLines("Heal test: done ");
    ASSERT_EQ(lines.size(), 1u) << run.Describe();
    float life = 0;
    int serious = 0;
    ASSERT_EQ(std::sscanf(lines[0].c_str() + lines[0].find("Heal test: done "), "Heal test: done %f %d",
                          &life, &serious),
              2)
        << lines[0];
    EXPECT_NEAR(life, 0.7f, 1e-5f) << "left untreated";
    EXPECT_EQ(serious, 1);
}

}  // namespace
}  // namespace zorva::test
