// The hero's played clip in the running game: the demo chapter at 20 frames a second with his state
// changes logged; two seconds in, a script switches him to "HBPL" (the bank's "DemoPlayAnim"), whose one
// state plays node 2300 on his main layer. Ten seconds of game time later he is back in his locomotion,
// standing.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <string>

#include "support/game_run.h"

namespace zorva::test {
namespace {

// The game time a script line "Play test: NAME at T" gives.
float TimeOf(const GameRun& run, const std::string& name) {
    const std::string prefix = "Play test: " + name + " at ";
    const auto lines = run.LogLines(prefix);
    float t = -1.0f;
    if (!lines.empty())
        std::sscanf(lines.front().c_str() + lines.front().find(prefix) + prefix.size(), "%f", &t);
    return t;
}

TEST(GameRunHeroPlayAnim, TheHeroPlaysNodeTwentyThreeHundredForTenSecondsAndWalksOnInHisLocomotion) {
    GameFolder folder;
    SetFixedRateDemo(folder);
    folder.SetIni("Debug", "LogHeroStates", "1");
    std::string demo = folder.Read("DEMO.LUA");
    demo += R"(
g_PlayTestThread = LuaThread()
g_PlayTestThread:Create(nil, function()
  while not (GetInGameAbsoluteTime and GetInGameAbsoluteTime() >= 2) do
    ThreadIdle()
  end
  local hero = DebugGetEntity("Hero")
  hero:SetBehavior(DemoPlayAnim)
  DebugPrint("Play test: switched at " .. GetInGameAbsoluteTime())
  -- The time in the running behaviour falls back once another one runs.
  local held = 0
  while hero:GetTimeElapsedInBehavior() >= held do
    held = hero:GetTimeElapsedInBehavior()
    ThreadIdle()
  end
  DebugPrint("Play test: back at " .. GetInGameAbsoluteTime())
  DebugPrint("Play test: held at " .. held)
  DebugPrint("Play test: done at " .. GetInGameAbsoluteTime())
end)
g_PlayTestThread:Start()
)";
    folder.Write("DEMO.LUA", demo);
    RunOptions options;
    options.signal = SIGTERM;
    options.timeout = std::chrono::milliseconds(180000);
    options.signalOnLog = "Play test: done at ";
    const GameRun run = folder.Run(options);
    ASSERT_FALSE(run.timedOut) << run.Describe();
    EXPECT_EQ(run.exitCode, kNormal) << run.Describe();
    EXPECT_FALSE(run.LogHas("ERROR")) << run.Describe();
    EXPECT_TRUE(
        run.LogHasInOrder({"Hero HBPL: state -1 -> 0", "Play test: switched at ",
                           "Hero HMOV: state -1 -> Stand", "Play test: back at ", "Play test: done at "}))
        << run.Describe();
    EXPECT_TRUE(run.LogHas("requests animation 2300")) << run.Describe();
    // More than ten seconds of game time end the clip at the first frame past them: at 20 frames a
    // second, 10.05 s into it; the script, whose thread runs before the behaviours, sees the switch a
    // frame later.
    const float switched = TimeOf(run, "switched"), back = TimeOf(run, "back"), held = TimeOf(run, "held");
    ASSERT_GE(switched, 2.0f) << run.Describe();
    EXPECT_GT(held, 10.0f) << run.Describe();
    EXPECT_LE(held, 10.06f) << run.Describe();
    EXPECT_GE(back - switched, 10.05f) << run.Describe();
    EXPECT_LE(back - switched, 10.15f) << run.Describe();
}

}  // namespace
}  // namespace zorva::test
