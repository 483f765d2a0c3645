// The demo's fight blocks in the real program, in the demo chapter at its fixed 20 frames a second: the
// hero, placed at NpcStart, walks up to the Sentry, who chooses him for his target and, once his attack has
// been engaged for 0.5 s, switches into his fighting walk (configuration 1, mood 0); at 6 s the Marksman,
// far from the hero, takes four blows of 10 points that leave him 10 of his 50, walks wounded
// (configuration 6) and gets 5 points back every 2 s until, at 25, he walks as before. What a player
// sees: the Sentry coming up to the hero, and the Marksman's life coming back (his life ratio).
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
namespace npc_reactions {

using namespace std::chrono_literals;

GameRun RunReactions(GameFolder& folder) {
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
  local sentry = DebugGetEntity("Sentry")
  local marksman = DebugGetEntity("Marksman")
  local rested = false
  while GetInGameAbsoluteTime() < 17 do
    if not rested and GetInGameAbsoluteTime() >= 8.5 then
      DebugPrint("NPC run: rest over")
      rested = true
    end
    DebugPrint("NPC run: t ", GetInGameAbsoluteTime(), " d ", sentry:DistanceTo(DebugGetEntity("Hero")),
               " life ", marksman:GetLifeRatio())
    ThreadIdle()
  end
  DebugPrint("NPC run: done")
end)
g_NpcRun:Start()
)";
    folder.Write("DEMO.LUA", demo);
    RunOptions options;
    options.signal = SIGTERM;
    options.timeout = 150s;
    options.signalOnLog = "NPC run: done";
    options.keys = "W*100";
    options.keysAfter = "NPC run: rest over";
    return folder.Run(options);
}

const GameRun& Shared() {
    return SharedGameRun(
               "npc_reactions", [](GameFolder&) {}, &RunReactions)
        .run;
}

struct Frame {
    float t = -1, d = 0, life = 0;
};

Frame ReadFrame(const std::string& line) {
    Frame f;
    const size_t at = line.find("NPC run: t ");
    if (at == std::string::npos ||
        std::sscanf(line.c_str() + at + 11, "%f d %f life %f", &f.t, &f.d, &f.life) != 3)
        f.t = -1;
    return f;
}

// The first frame line after the first line holding `text` (t -1 when none).
Frame FrameAfter(const GameRun& run, const std::string& text) {
    bool found = false;
    for (const std::string& line : run.log) {
        if (!found && line.find(text) != std::string::npos) {
            found = true;
            continue;
        }
        if (!found) continue;
        const Frame f = ReadFrame(line);
        if (f.t >= 0) return f;
    }
    return Frame{};
}

TEST(GameRunNpcReactions, TheSentryTargetsTheHeroAndSwitchesHisWalkHalfASecondIntoHisAttack) {
    const GameRun& run = Shared();
    ASSERT_FALSE(run.timedOut) << run.Describe();
    EXPECT_FALSE(run.LogHas("ERROR")) << run.Describe();
    const std::vector<std::string> targets = run.LogLines("NPC Sentry: target ");
    ASSERT_FALSE(targets.empty()) << JoinLines(run.LogLines("NPC Sentry"));
    EXPECT_NE(targets[0].find("NPC Sentry: target Hero (score "), std::string::npos) << targets[0];
    EXPECT_TRUE(run.LogHasInOrder({"NPC Sentry: target Hero (score ", "NPC Sentry: attack NPAM (cost "}))
        << JoinLines(run.LogLines("NPC Sentry"));
    // Engaged when the attack first fights; the switch needs 0.5 s of it (a frame later, when it latches).
    const Frame engaged = FrameAfter(run, "NPC Sentry: attack state 30 -> 31");
    const Frame pushed = FrameAfter(run, "NPC Sentry: config 1 pushed");
    ASSERT_GE(engaged.t, 0.0f) << JoinLines(run.LogLines("NPC Sentry"));
    ASSERT_GE(pushed.t, 0.0f) << JoinLines(run.LogLines("NPC Sentry"));
    EXPECT_NEAR(pushed.t - engaged.t, 0.55f, 0.06f) << JoinLines(run.LogLines("NPC Sentry"));
    const std::vector<std::string> push = run.LogLines("NPC Sentry: config 1 pushed");
    EXPECT_NE(push[0].find(", mood 0"), std::string::npos) << push[0];
    EXPECT_EQ(push.size(), 1u) << "switched once: the block has no way back";
    // Switched, he walks on up to the hero.
    bool close = false;
    for (const std::string& line : run.log) {
        const Frame f = ReadFrame(line);
        if (f.t > pushed.t) close = close || f.d < 1.7f;
    }
    EXPECT_TRUE(close) << "he comes within reach of the hero";
}

TEST(GameRunNpcReactions, TheMarksmanWalksWoundedAndGetsHisLifeBackFivePointsEveryTwoSeconds) {
    const GameRun& run = Shared();
    ASSERT_FALSE(run.timedOut) << run.Describe();
    EXPECT_TRUE(run.LogHasInOrder({"Demo thread: the Marksman takes four blows",
                                   "NPC Marksman: wounded 1 (life 10.0)", "NPC Marksman: config 6 pushed",
                                   "NPC Marksman: wounded life 15.0", "NPC Marksman: wounded life 20.0",
                                   "NPC Marksman: wounded life 25.0", "NPC Marksman: wounded 0 (life 25.0)",
                                   "NPC Marksman: config 6 popped"}))
        << JoinLines(run.LogLines("NPC Marksman"));
    const Frame hurt = FrameAfter(run, "NPC Marksman: wounded 1");
    const Frame fifteen = FrameAfter(run, "NPC Marksman: wounded life 15.0");
    const Frame twenty = FrameAfter(run, "NPC Marksman: wounded life 20.0");
    const Frame healed = FrameAfter(run, "NPC Marksman: wounded 0");
    ASSERT_GE(healed.t, 0.0f) << JoinLines(run.LogLines("NPC Marksman"));
    EXPECT_NEAR(hurt.t, 6.0f, 0.15f);
    EXPECT_NEAR(fifteen.t - hurt.t, 2.05f, 0.06f);
    EXPECT_NEAR(twenty.t - fifteen.t, 2.05f, 0.06f);
    EXPECT_NEAR(healed.t - twenty.t, 2.1f, 0.11f);
    // His life as the game tells it: a fifth, then half of it back.
    EXPECT_NEAR(hurt.life, 0.2f, 0.01f);
    EXPECT_NEAR(healed.life, 0.5f, 0.01f);
    EXPECT_EQ(run.LogLines("NPC Marksman: wounded 1").size(), 1u);
}

}  // namespace npc_reactions
}  // namespace
}  // namespace zorva::test
