// The demo's Sentry runs the NPC behaviour 'NPCB' in the real program: his entity starts it in state 9, whose
// module, the locomotion behaviour 'NPSD', stands him in his calm walking style (configuration 0, mood 3
// "Indifference" on his face). At 4 s the Door's script has him look at the hero while his face plays
// "Greet": his head and his body turn towards where the hero stands. The hero is placed 8 m to his side
// (about 90 degrees off his front) before that; the Sentry's angle to him, printed by the run's script,
// starts far off and ends within 10 degrees. Without the look call he keeps his start yaw.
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
namespace npc_behaviour {

using namespace std::chrono_literals;

struct Sample {
    float t = 0, angle = 0, toStart = 0, moved = 0;
};

std::string SourceFile(const std::string& relative) {
    return ReadFile((Build().sourceDir / relative).string());
}

// The DemoChapter at a fixed rate; the hero beside the Sentry at 3 s (x, z on the ground); the Sentry's
// angle to the hero and to his start's facing point NpcStart printed each frame from 3.2 s to 9 s. With
// `withoutLook` the Door's script does not make him look.
GameRun RunBesideTheSentry(GameFolder& folder, float heroX, float heroZ, bool withoutLook) {
    SetFixedRateDemo(folder);
    if (withoutLook) {
        const std::string door = ReplaceOnce(SourceFile("content/banks/zorva/DEMODOOR.LUA"),
                                             "      sentry:ActorStartFacialFx(\"Greet\", hero)\n", "");
        const std::string path = folder.Write("QUIET_DEMODOOR.LUA", door);
        const std::string manifest = ReplaceOnce(GameFolder::DemoBankManifest(), "\"file\": \"DEMODOOR.LUA\"",
                                                 "\"file\": \"" + path + "\"");
        EXPECT_EQ(folder.BuildBank(manifest, "zorva.bnk"), 0);
    }
    std::string demo = folder.Read("DEMO.LUA");
    const std::string teleport = "gHeroTeleportTo(5, -15, 0)";
    const size_t at = demo.find(teleport);
    if (at != std::string::npos) demo.erase(at, teleport.size());
    char place[96];
    std::snprintf(place, sizeof place, "gHeroTeleportTo(%.2f, %.2f, 0)", heroX, -heroZ);
    demo += R"(
g_NpcBehaviourRun = LuaThread()
g_NpcBehaviourRun:Create(nil, function()
  while not (GetInGameAbsoluteTime and GetInGameAbsoluteTime() >= 3) do
    ThreadIdle()
  end
  )" + std::string(place) +
            R"(
  while GetInGameAbsoluteTime() < 3.2 do
    ThreadIdle()
  end
  local sentry, hero = DebugGetEntity("Sentry"), DebugGetEntity("Hero")
  while GetInGameAbsoluteTime() < 9 do
    DebugPrint("NPC behaviour run: t ", GetInGameAbsoluteTime(), " angle ", sentry:GetAngleTo(hero), " start ",
               sentry:GetAngleTo(80, -30, 0), " moved ", sentry:DistanceTo(91, -36, 0))
    ThreadIdle()
  end
  DebugPrint("NPC behaviour run: done")
end)
g_NpcBehaviourRun:Start()
)";
    folder.Write("DEMO.LUA", demo);
    RunOptions options;
    options.signal = SIGTERM;
    options.timeout = 150s;
    options.signalOnLog = "NPC behaviour run: done";
    return folder.Run(options);
}

std::vector<Sample> Samples(const GameRun& run) {
    std::vector<Sample> out;
    const std::string prefix = "NPC behaviour run: t ";
    for (const std::string& line : run.LogLines(prefix)) {
        Sample s;
        if (std::sscanf(line.c_str() + line.find(prefix) + prefix.size(), "%f angle %f start %f moved %f", &s.t,
                        &s.angle, &s.toStart, &s.moved) == 4)
            out.push_back(s);
    }
    return out;
}

// The Sentry at (91, 0, 36) faces NpcStart (80, 0, 30); 8 m to his side, square to that line.
constexpr float kSideX = 87.17f, kSideZ = 43.02f;

TEST(GameRunNpcBehaviour, TheSentryRunsStateNineAndTurnsHeadAndBodyToTheHeroHeIsToldToLookAt) {
    GameFolder folder;
    const GameRun run = RunBesideTheSentry(folder, kSideX, kSideZ, false);
    ASSERT_FALSE(run.timedOut) << run.Describe();
    EXPECT_FALSE(run.LogHas("ERROR")) << JoinLines(run.LogLines("ERROR"));
    // His entity starts the NPC behaviour in state 9, which runs the locomotion module.
    EXPECT_TRUE(run.LogHas("NPC Sentry: state -1 -> 9 (module NPSD)")) << JoinLines(run.LogLines("NPC Sentry"));
    EXPECT_TRUE(run.LogHas("NPC Sentry: config 0 pushed (handle 0), mood 3"))
        << JoinLines(run.LogLines("NPC Sentry"));
    // His face takes the walking style's mood.
    EXPECT_TRUE(run.LogHas("Facial Sentry: level 5, mood Indifference")) << JoinLines(run.LogLines("Facial Sentry"));
    const std::vector<Sample> samples = Samples(run);
    ASSERT_GE(samples.size(), 40u) << run.Describe();
    // Before the look the hero stands far to his side.
    const Sample& first = samples.front();
    EXPECT_LT(first.t, 4.0f);
    EXPECT_GT(std::fabs(first.angle), 30.0f) << first.angle;
    // Nothing turns him before 4 s.
    for (const Sample& s : samples) {
        if (s.t < 3.95f) {
            EXPECT_LT(std::fabs(s.toStart), 1.0f) << s.t << " " << s.toStart;
        }
    }
    // After the look his front lies within 10 degrees of the way to the hero, and stays there.
    const Sample& last = samples.back();
    EXPECT_GT(last.t, 8.5f);
    EXPECT_LT(std::fabs(last.angle), 10.0f) << JoinLines(run.LogLines("NPC behaviour run: t 8"));
    // He turned on the spot.
    for (const Sample& s : samples)
        EXPECT_LT(s.moved, 0.3f) << s.t;
}

TEST(GameRunNpcBehaviour, WithoutTheLookCallTheSentryKeepsHisStartYaw) {
    GameFolder folder;
    const GameRun run = RunBesideTheSentry(folder, kSideX, kSideZ, true);
    ASSERT_FALSE(run.timedOut) << run.Describe();
    EXPECT_FALSE(run.LogHas("ERROR")) << JoinLines(run.LogLines("ERROR"));
    const std::vector<Sample> samples = Samples(run);
    ASSERT_GE(samples.size(), 40u) << run.Describe();
    for (const Sample& s : samples) {
        EXPECT_LT(std::fabs(s.toStart), 1.0f) << s.t;
        EXPECT_GT(std::fabs(s.angle), 30.0f) << s.t;
    }
}

}  // namespace npc_behaviour
}  // namespace
}  // namespace zorva::test
