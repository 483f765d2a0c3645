// The scenes the hero plays, in the running game: the demo chapter at 20 frames a second with his state
// changes logged, and a script that switches him into a scene's behaviour.
//
// Knocked down: two seconds in, the script gives him his projection ("HPRJ", the bank's
// "DemoHeroProjection"); the characters' projection lands and lays his body, he gets up through his get-up
// ("HSUP"), and is back in his locomotion, standing, where he fell.
#include <gtest/gtest.h>

#include <cmath>
#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include "support/game_run.h"

namespace zorva::test {
namespace {

// The first number after "Scene test: NAME at " in the log; -1 when absent.
float SceneValue(const GameRun& run, const std::string& name) {
    const std::string prefix = "Scene test: " + name + " at ";
    const auto lines = run.LogLines(prefix);
    float t = -1.0f;
    if (!lines.empty())
        std::sscanf(lines.front().c_str() + lines.front().find(prefix) + prefix.size(), "%f", &t);
    return t;
}

// A script thread that, from two seconds of game time on, runs the body and then prints "Scene test: done
// at T". The body sees `hero`; `WaitBehaviorChange()` waits until his running behaviour changes (the time
// in it falls back) and answers the game time then.
std::string SceneScript(const std::string& body) {
    return R"(
g_SceneTestThread = LuaThread()
g_SceneTestThread:Create(nil, function()
  while not (GetInGameAbsoluteTime and GetInGameAbsoluteTime() >= 2) do
    ThreadIdle()
  end
  local hero = DebugGetEntity("Hero")
  local function WaitBehaviorChange()
    local held = -1
    while hero:GetTimeElapsedInBehavior() >= held do
      held = hero:GetTimeElapsedInBehavior()
      ThreadIdle()
    end
    return GetInGameAbsoluteTime()
  end
)" + body + R"(
  DebugPrint("Scene test: done at " .. GetInGameAbsoluteTime())
end)
g_SceneTestThread:Start()
)";
}

GameRun RunScene(const std::string& body, const std::string& keys = {}, const std::string& keysAfter = {}) {
    GameFolder folder;
    SetFixedRateDemo(folder);
    folder.SetIni("Debug", "LogHeroStates", "1");
    folder.Write("DEMO.LUA", folder.Read("DEMO.LUA") + SceneScript(body));
    RunOptions options;
    options.signal = SIGTERM;
    options.timeout = std::chrono::milliseconds(180000);
    options.signalOnLog = "Scene test: done at ";
    options.keys = keys;
    options.keysAfter = keysAfter;
    return folder.Run(options);
}

TEST(GameRunHeroScenes, KnockedDownTheHeroLiesGetsUpAndStandsInHisLocomotionWithinFifteenSeconds) {
    const GameRun run = RunScene(R"(
  hero:SetBehavior(DemoHeroProjection)
  DebugPrint("Scene test: projected at " .. GetInGameAbsoluteTime())
  DebugPrint("Scene test: getting up at " .. WaitBehaviorChange())
  WaitTimeEx(1)
)");
    ASSERT_FALSE(run.timedOut) << JoinLines(run.LogLines("Hero")) << JoinLines(run.LogLines("Scene"))
                               << run.Describe();
    EXPECT_EQ(run.exitCode, kNormal) << run.Describe();
    EXPECT_FALSE(run.LogHas("ERROR")) << JoinLines(run.LogLines("ERROR"));
    EXPECT_TRUE(run.LogHasInOrder({"Projection Hero: state 0", "Projection Hero: state", "Get-up Hero: state",
                                   "Get-up Hero: finished", "Hero HMOV: state -1 -> Stand"}))
        << JoinLines(run.LogLines("Hero")) << run.Describe();
    const float projected = SceneValue(run, "projected"), gettingUp = SceneValue(run, "getting up");
    ASSERT_GE(projected, 2.0f) << run.Describe();
    // He lies still for the quarter of a second the projection waits and gets up on the next frame; with his
    // ragdoll active (the bodies of his hit zones) the projection takes him down with it first: about 0.9 s
    // in all at 20 frames a second (0.4 s when he had none).
    EXPECT_GE(gettingUp - projected, 0.3f) << JoinLines(run.LogLines("Hero"));
    EXPECT_LE(gettingUp - projected, 1.2f) << JoinLines(run.LogLines("Hero"));
}

// Woken up: the script gives him his wake-up ("HWAK", the bank's "DemoWakeUp"); the demo actor "Partner"
// says "HITL" and he plays the left reaction; the S key held (the move stick pulled back) makes him report
// the pull to the Partner, who was recorded as his partner with the "HITL"; the Partner's "ENDC" gives him
// back to his locomotion.
TEST(GameRunHeroScenes, ThePartnersCodesPlayTheReactionHearThePullBackAndEndTheWakeUp) {
    const GameRun run = RunScene(R"(
  hero:SetBehavior(DemoWakeUp)
  WaitTimeEx(0.5)
  PartnerSay("HITL")
  WaitTimeEx(1.5)
  DebugPrint("Scene test: pull back at " .. GetInGameAbsoluteTime())
  WaitTimeEx(3)
  PartnerSay("ENDC")
  WaitTimeEx(1)
)",
                                 "S*10", "Scene test: pull back at ");
    ASSERT_FALSE(run.timedOut) << JoinLines(run.LogLines("Hero")) << JoinLines(run.LogLines("Partner"))
                               << run.Describe();
    EXPECT_EQ(run.exitCode, kNormal) << run.Describe();
    EXPECT_FALSE(run.LogHas("ERROR")) << JoinLines(run.LogLines("ERROR"));
    EXPECT_TRUE(
        run.LogHasInOrder({"Hero HWAK: state -1 -> 0", "Hero HWAK: state 0 -> 2", "Hero HWAK: state 2 -> 4",
                           "Hero HWAK: state 4 -> 2", "Hero HWAK: state 2 -> 1", "Partner: GOBA",
                           "Hero HMOV: state -1 -> Stand"}))
        << JoinLines(run.LogLines("Hero")) << JoinLines(run.LogLines("Partner"));
    // The pull is reported on every frame the stick stays back past 0.7 in the stick-driven state, and only
    // to the Partner: nothing else tells him a code.
    const size_t pulls = run.LogLines("Partner: GOBA").size();
    // Ten frames of S: the first takes him into the stick-driven state, most of the others report.
    EXPECT_GE(pulls, 5u) << JoinLines(run.LogLines("Partner"));
    EXPECT_LE(pulls, 10u) << JoinLines(run.LogLines("Partner"));
    EXPECT_EQ(run.LogLines("[SCRIPT]: Partner: ").size(), pulls) << JoinLines(run.LogLines("Partner"));
}

// Ridden without a fissure: the script switches him into the fissure ride ("HMFI", the bank's
// "DemoFissureRide"); no fissure holds him, so on its first frame the ride takes its security exit, whose
// clip (1517, 1.5 s in the demo) plays out before he is back in his locomotion.
TEST(GameRunHeroScenes, WithoutAFissureTheRideTakesItsSecurityExitAndGivesTheHeroBackAfterTheExitClip) {
    const GameRun run = RunScene(R"(
  hero:SetBehavior(DemoFissureRide)
  DebugPrint("Scene test: ride at " .. GetInGameAbsoluteTime())
  DebugPrint("Scene test: back at " .. WaitBehaviorChange())
  WaitTimeEx(0.5)
)");
    ASSERT_FALSE(run.timedOut) << JoinLines(run.LogLines("Hero")) << JoinLines(run.LogLines("Scene"))
                               << run.Describe();
    EXPECT_EQ(run.exitCode, kNormal) << run.Describe();
    EXPECT_FALSE(run.LogHas("ERROR")) << JoinLines(run.LogLines("ERROR"));
    EXPECT_TRUE(
        run.LogHasInOrder({"Hero HMFI: state -1 -> Mounting", "Hero HMFI: state Mounting -> SecurityExit",
                           "Hero HMOV: state -1 -> Stand"}))
        << JoinLines(run.LogLines("Hero")) << run.Describe();
    const float ride = SceneValue(run, "ride"), back = SceneValue(run, "back");
    ASSERT_GE(ride, 2.0f) << run.Describe();
    EXPECT_NEAR(back - ride, 1.5f, 0.15f) << JoinLines(run.LogLines("Hero"));
}

// Reviving the companion: the script gives him his resuscitation ("HSRE", the bank's "DemoResuscitation",
// whose time limit is 4 s); he waits for his companion until the demo actor "Partner" announces itself
// with "MIRL", starts the massage and tells the Partner "STD1". No quick-time screen reports a pulse, so
// the massage never advances and the time limit ends the game: the Partner is told "DEAD" four seconds
// after the start and the hero is back in his locomotion.
TEST(GameRunHeroScenes, ThePartnerAnnouncedTheMassageStartsAndTheTimeLimitEndsItWithDeadAfterFourSeconds) {
    const GameRun run = RunScene(R"(
  hero:SetBehavior(DemoResuscitation)
  DebugPrint("Scene test: resuscitation at " .. GetInGameAbsoluteTime())
  WaitTimeEx(0.5)
  PartnerSay("MIRL")
  DebugPrint("Scene test: outcome at " .. WaitBehaviorChange())
  WaitTimeEx(1)
)");
    ASSERT_FALSE(run.timedOut) << JoinLines(run.LogLines("Hero")) << JoinLines(run.LogLines("Partner"))
                               << run.Describe();
    EXPECT_EQ(run.exitCode, kNormal) << run.Describe();
    EXPECT_FALSE(run.LogHas("ERROR")) << JoinLines(run.LogLines("ERROR"));
    EXPECT_TRUE(run.LogHasInOrder({"Hero HSRE: state -1 -> WaitCompanion",
                                   "Hero HSRE: state WaitCompanion -> Massage", "Partner: STD1",
                                   "Partner: DEAD", "Hero HMOV: state -1 -> Stand"}))
        << JoinLines(run.LogLines("Hero")) << JoinLines(run.LogLines("Partner"));
    // Nothing else reached the Partner: no pulse, no press, no breath.
    EXPECT_EQ(run.LogLines("[SCRIPT]: Partner: ").size(), 2u) << JoinLines(run.LogLines("Partner"));
    const float start = SceneValue(run, "resuscitation"), outcome = SceneValue(run, "outcome");
    ASSERT_GE(start, 2.0f) << run.Describe();
    // The game's time runs from its start (the frame after the script's switch) and the outcome comes on
    // the first frame past 4 s: 4.0 to 4.15 s at 20 frames a second.
    EXPECT_GE(outcome - start, 3.95f) << JoinLines(run.LogLines("Hero"));
    EXPECT_LE(outcome - start, 4.2f) << JoinLines(run.LogLines("Hero"));
}

}  // namespace
}  // namespace zorva::test
