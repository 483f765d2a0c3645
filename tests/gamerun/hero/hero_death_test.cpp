// The hero's death in the running game: a level script sends him a death of kind 0 five seconds in. His own
// handler asks his locomotion for the request the kind stands for (37), which starts its first death state
// (Death1) from where he stood. With [Cheat] HeroInvincible the death is taken in and nothing happens.
#include <gtest/gtest.h>

#include <csignal>
#include <string>

#include "support/game_run.h"

namespace zorva::test {
namespace {

// Appended to the demo's start-up script: a thread that kills the hero once his reactions to his own script's
// hits (2, 2.5 and 4 s) are over.
constexpr char kDeathThread[] = R"(
g_DeathThread = LuaThread()
g_DeathThread:Create(nil, function()
  while not (GetInGameAbsoluteTime and GetInGameAbsoluteTime() >= 5.5) do
    ThreadIdle()
  end
  local hero = DebugGetEntity("Hero")
  CMsgEntDie():NotifyEntity(hero, hero)
  print("Death test: the hero was sent his death")
end)
g_DeathThread:Start()
)";

TEST(GameRunHeroDeath, ADeathOfKindZeroStartsTheLocomotionsFirstDeathUnlessTheHeroIsInvincible) {
    for (const bool invincible : {false, true}) {
        GameFolder folder;
        folder.SetIni("Video", "PCGraphicsDevice", "\"recording\"");
        SetFixedRateDemo(folder);
        folder.SetIni("Debug", "LogHeroStates", "1");
        if (invincible) folder.SetIni("Cheat", "HeroInvincible", "1");
        folder.Write("DEMO.LUA", folder.Read("DEMO.LUA") + kDeathThread);
        RunOptions options;
        options.signal = SIGTERM;
        options.timeout = std::chrono::milliseconds(120000);
        options.signalOnLog = "Death test: the hero was sent his death";
        const GameRun run = folder.Run(options);
        ASSERT_FALSE(run.timedOut) << run.Describe();
        EXPECT_EQ(run.exitCode, kNormal) << run.Describe();
        EXPECT_FALSE(run.LogHas("ERROR")) << run.Describe();
        const auto deaths = run.LogLines("Hero: death kind ");
        if (invincible) {
            EXPECT_TRUE(deaths.empty()) << run.Describe();
            EXPECT_FALSE(run.LogHas("-> Death1")) << run.Describe();
            continue;
        }
        ASSERT_EQ(deaths.size(), 1u) << run.Describe();
        EXPECT_NE(deaths[0].find("Hero: death kind 0, HMOV request 37 started"), std::string::npos)
            << deaths[0];
        EXPECT_EQ(run.LogLines("Hero HMOV: state Stand -> Death1").size(), 1u) << run.Describe();
    }
}

}  // namespace
}  // namespace zorva::test
