// The demo's Sentry strikes the hero with his one-blow combo in the real program: the hero, placed at
// NpcStart, walks up to him and stands; the Sentry's melee attack chooses his combo and strikes. What a
// player sees: his life drops by the blow's damage once the Sentry's strike begins.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include "support/game_run.h"
#include "support/test_support.h"

namespace zorva::test {
namespace {
namespace npc_melee {

using namespace std::chrono_literals;

// The hero at NpcStart facing the Sentry at 5.5 s, walking from 8.5 s for 30 frames, then standing; every
// frame until 25 s the time, the distance between them and the hero's life in points.
GameRun RunStruckHero(GameFolder& folder) {
    SetFixedRateDemo(folder);
    std::string demo = folder.Read("DEMO.LUA");
    const std::string teleport = "gHeroTeleportTo(5, -15, 0)";
    const size_t at = demo.find(teleport);
    if (at != std::string::npos) demo.erase(at, teleport.size());
    demo += R"(
g_NpcRun = LuaThread()
g_NpcRun:Create(nil, function()
  while not (GetInGameAbsoluteTime and GetInGameAbsoluteTime() >= 5.5) do
    ThreadIdle()
  end
  gHeroTeleportTo(80, -30, 0)
  DebugGetEntity("Hero"):LookAt(DebugGetEntity("Sentry"))
  while GetInGameAbsoluteTime() < 8.5 do
    ThreadIdle()
  end
  DebugPrint("NPC run: rest over")
  local sentry = DebugGetEntity("Sentry")
  local hero = DebugGetEntity("Hero")
  while GetInGameAbsoluteTime() < 25.0 do
    DebugPrint("NPC run: t ", GetInGameAbsoluteTime(), " d ", sentry:DistanceTo(hero), " life ",
               hero:GetLifeRatio() * 100.0)
    ThreadIdle()
  end
  DebugPrint("NPC run: done")
end)
g_NpcRun:Start()
)";
    folder.Write("DEMO.LUA", demo);
    RunOptions options;
    options.signal = SIGTERM;
    options.timeout = 200s;
    options.signalOnLog = "NPC run: done";
    options.keys = "W*30";
    options.keysAfter = "NPC run: rest over";
    return folder.Run(options);
}

// The hero's life on every frame line after the first log line holding `text`.
std::vector<float> LivesAfter(const GameRun& run, const std::string& text) {
    std::vector<float> lives;
    bool found = false;
    for (const std::string& line : run.log) {
        if (!found && line.find(text) != std::string::npos) found = true;
        const size_t at = line.find("NPC run: t ");
        float t = 0, d = 0, life = 0;
        if (found && at != std::string::npos &&
            std::sscanf(line.c_str() + at + 11, "%f d %f life %f", &t, &d, &life) == 3)
            lives.push_back(life);
    }
    return lives;
}

// His blow is sampled at start-up from his arm's zone in the clip's window (a reach of some 0.48 m: the
// zone found on his skeleton), and he fights the hero with it once he sees him.
TEST(GameRunNpcMelee, TheSentrySamplesHisBlowFromHisArmAndFightsTheHeroWithIt) {
    GameFolder folder;
    const GameRun run = RunStruckHero(folder);
    ASSERT_FALSE(run.timedOut) << run.Describe();
    EXPECT_FALSE(run.LogHas("ERROR")) << JoinLines(run.LogLines("ERROR"));
    const std::vector<std::string> lists = run.LogLines("Combo list SentryCombos: 1 combos, 1 blows sampled, reach ");
    ASSERT_EQ(lists.size(), 1u) << JoinLines(run.LogLines("Combo list"));
    float reach = 0;
    ASSERT_EQ(std::sscanf(lists[0].c_str() + lists[0].find("reach ") + 6, "%f", &reach), 1) << lists[0];
    EXPECT_GT(reach, 0.3f) << lists[0];
    EXPECT_LT(reach, 0.8f) << lists[0];
    EXPECT_TRUE(run.LogHasInOrder({"NPC Sentry: attack NPAM (cost ", "NPC Sentry: attack state 30 -> 31"}))
        << JoinLines(run.LogLines("NPC Sentry: attack"));
}

// Not reached yet: in the fight state the blow's volume and root samples never overlap the hero's box.
TEST(GameRunNpcMelee, DISABLED_TheSentrysStrikeTakesTheBlowsDamageFromTheHerosLife) {
    GameFolder folder;
    const GameRun run = RunStruckHero(folder);
    ASSERT_FALSE(run.timedOut) << run.Describe();
    EXPECT_FALSE(run.LogHas("ERROR")) << JoinLines(run.LogLines("ERROR"));
    EXPECT_TRUE(run.LogHas("Combo list SentryCombos: 1 combos, 1 blows sampled, reach "))
        << JoinLines(run.LogLines("Combo list"));
    ASSERT_TRUE(run.LogHas("NPC Sentry: attack state 31 -> 32")) << JoinLines(run.LogLines("NPC Sentry: attack"));
    const std::vector<float> lives = LivesAfter(run, "NPC Sentry: attack state 31 -> 32");
    ASSERT_FALSE(lives.empty());
    float change = 0;
    for (size_t i = 1; i < lives.size() && change == 0; ++i)
        change = lives[i] - lives[i - 1];
    EXPECT_NEAR(change, -10.0f, 1e-3f);
}

}  // namespace npc_melee
}  // namespace
}  // namespace zorva::test
