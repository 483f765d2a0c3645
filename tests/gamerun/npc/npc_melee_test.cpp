// The demo's Sentry fights the hero with his one-blow combo in the real program: the hero, placed at
// NpcStart, walks up to him and stands; the Sentry's melee attack chooses his combo and closes on him.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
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
// frame until 25 s the time, the distance between them, the hero's life in points and the length and time of
// the clip on his main layer.
GameRun RunStruckHero(GameFolder& folder) {
    SetFixedRateDemo(folder);
    folder.SetIni("Debug", "LogHeroStates", "1");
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
               hero:GetLifeRatio() * 100.0, " clip ", hero:ActorGetCurAnimLength(), " at ",
               hero:ActorGetCurAnimTime())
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

// His blow is sampled at start-up from his arm's zone in the clip's window (the arm swings across his front:
// a reach of some 0.26 m, the zone found on his skeleton), and he fights the hero with it once he sees him.
// The hero's hit zones are his ragdoll's bodies, on his pose: the Sentry's blow reaches his body box and he
// strikes.
TEST(GameRunNpcMelee, TheSentrySamplesHisBlowFromHisArmAndFightsTheHeroWithIt) {
    GameFolder folder;
    const GameRun run = RunStruckHero(folder);
    ASSERT_FALSE(run.timedOut) << run.Describe();
    EXPECT_FALSE(run.LogHas("ERROR")) << JoinLines(run.LogLines("ERROR"));
    EXPECT_FALSE(run.LogHas("Ragdoll Hero: no physics system")) << JoinLines(run.LogLines("Ragdoll Hero"));
    EXPECT_TRUE(run.LogHas("Ragdoll Hero: active in mode 6")) << JoinLines(run.LogLines("Ragdoll"));
    const std::vector<std::string> lists =
        run.LogLines("Combo list SentryCombos: 1 combos, 1 blows sampled, reach ");
    ASSERT_EQ(lists.size(), 1u) << JoinLines(run.LogLines("Combo list"));
    float reach = 0;
    ASSERT_EQ(std::sscanf(lists[0].c_str() + lists[0].find("reach ") + 6, "%f", &reach), 1) << lists[0];
    EXPECT_GT(reach, 0.2f) << lists[0];
    EXPECT_LT(reach, 0.8f) << lists[0];
    EXPECT_TRUE(run.LogHasInOrder({"NPC Sentry: attack NPAM (cost ", "NPC Sentry: attack state 30 -> 31",
                                   "NPC Sentry: attack state 31 -> 32"}))
        << JoinLines(run.LogLines("NPC Sentry: attack"));
    // Seen: from his post some 10 m off he closes on the hero within a metre, and stops in front of him to
    // strike: close up the hero, below his eyes, stays in his sight (a body, not a point at the hero's
    // waist), so he never loses him to walk on into him (the fight's track state, 33) before his blow.
    float nearest = 1e9f;
    bool struck = false, lost = false;
    for (const std::string& line : run.log) {
        if (line.find("NPC Sentry: attack state 31 -> 32") != std::string::npos) struck = true;
        if (struck) break;
        if (line.find("NPC Sentry: attack state 31 -> 33") != std::string::npos) lost = true;
        const size_t at = line.find("NPC run: t ");
        float t = 0, d = 0;
        if (at != std::string::npos && std::sscanf(line.c_str() + at + 11, "%f d %f", &t, &d) == 2 &&
            d < nearest)
            nearest = d;
    }
    ASSERT_TRUE(struck) << JoinLines(run.LogLines("NPC Sentry: attack"));
    EXPECT_LT(nearest, 1.0f) << JoinLines(run.LogLines("NPC Sentry: attack"));
    EXPECT_GT(nearest, 0.3f) << JoinLines(run.LogLines("NPC Sentry: attack"));
    EXPECT_FALSE(lost) << JoinLines(run.LogLines("NPC Sentry: attack"));

    // His blow plays through: his clip plays once over its second, so the strike outlasts the blow's window
    // (0.3 to 0.5 s into it), and inside it his forearm meets the hero's body where their poses hold them
    // (both ragdolls are out of the world, where no contact reports a touch): the hit goes to the hero.
    // He takes it as a heavy hit: his locomotion leaves Stand for its hit reaction (PlayToEnd) at once, and
    // his main layer plays the 1 s heavy-hit clip in place of his 3.3 s stand loop.
    float strikeStart = -1, strikeEnd = -1, lastTime = -1, metTime = -1, reactionClipTime = -1;
    bool met = false, striking = false;
    std::string heroAfterHit;
    for (const std::string& line : run.log) {
        const size_t at = line.find("NPC run: t ");
        float t = 0, clip = 0;
        if (at != std::string::npos && std::sscanf(line.c_str() + at + 11, "%f", &t) == 1) lastTime = t;
        if (at != std::string::npos && met && reactionClipTime < 0 &&
            std::sscanf(line.c_str() + line.find(" clip ") + 6, "%f", &clip) == 1 &&
            std::fabs(clip - 1.0f) < 1e-3f)
            reactionClipTime = t;
        if (met && heroAfterHit.empty() && line.find("Hero HMOV: state ") != std::string::npos)
            heroAfterHit = line;
        if (!striking && strikeStart < 0 &&
            line.find("NPC Sentry: attack state 31 -> 32") != std::string::npos) {
            striking = true;
            strikeStart = lastTime;
        } else if (striking && line.find("Character Sentry: a striking zone meets Hero on their poses") !=
                                   std::string::npos) {
            if (!met) metTime = lastTime;
            met = true;
        } else if (striking && line.find("NPC Sentry: attack state 32 -> ") != std::string::npos) {
            striking = false;
            strikeEnd = lastTime;
        }
    }
    EXPECT_FALSE(run.LogHas("its animation plays for 0 s")) << JoinLines(run.LogLines("Blow "));
    ASSERT_GT(strikeStart, 0.0f);
    EXPECT_GT(strikeEnd - strikeStart, 0.5f) << strikeStart << " to " << strikeEnd;
    ASSERT_TRUE(met) << JoinLines(run.LogLines("Character Sentry"));
    EXPECT_NE(heroAfterHit.find("Hero HMOV: state Stand -> PlayToEnd"), std::string::npos) << heroAfterHit;
    EXPECT_GT(reactionClipTime, metTime) << JoinLines(run.LogLines("NPC run: t 1"));
    EXPECT_LT(reactionClipTime, metTime + 0.5f) << metTime;
    // His life: the blow's 10 points of kind 3 are minor damage to his life system, pooled and decaying (as
    // the Door's hits), so his life ratio stays whole.
    for (const std::string& line : run.LogLines("NPC run: t "))
        EXPECT_NE(line.find(" life 100 "), std::string::npos) << line;
}

}  // namespace npc_melee
}  // namespace
}  // namespace zorva::test
