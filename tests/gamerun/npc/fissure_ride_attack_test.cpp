// The fissure-ride attack in the real program: the Playground Sentry's attack made a fissure-ride attack
// 'NPAF' loads and starts with the game, but a hero who stands before him rides no fissure, so the attack
// never takes him: the Sentry stays where he stood and the hero keeps his life. The same run with the
// shipped blood-spray attack shows what the run would see of an attack that does take him: the Sentry
// walking up to him and striking.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include "support/game_run.h"
#include "support/test_paths.h"
#include "support/test_support.h"

namespace zorva::test {
namespace {
namespace fissure_ride_attack {

using namespace std::chrono_literals;

struct Sample {
    float t = 0, d = 0, life = 0;
};

struct SentryRun {
    GameRun run;
    std::vector<Sample> samples;
};

// From 3 s on the hero stands 3 m west of the Sentry, who faces him; every frame until 14 s the time, the
// distance between them and the hero's life.
SentryRun RunBeforeTheSentry(const std::string& attackClassId) {
    GameFolder folder;
    folder.SetIni("Banks", "StartChapter", "\"Playground\"");
    folder.SetIni("Video", "MinFPS", "30");
    folder.SetIni("Video", "MaxFPS", "30");
    UseGameClock(folder, GameClock::kStepped);
    const std::string shipped =
        R"("name": "PgSentryAttack", "table": "behavior", "array": "NpcBloodSprayAttacks", "fields": {"Master": "0x454E5400000000C6", "ClassId": 1313882707,)";
    std::string layout = ReadFile(SourceDir() + "/content/layout/demo_layout.json");
    EXPECT_NE(layout.find(shipped), std::string::npos);
    layout = ReplaceOnce(layout, shipped, ReplaceOnce(shipped, "1313882707", attackClassId));
    EXPECT_EQ(folder.BuildBank(GameFolder::DemoBankManifest(), "zorva.bnk", {}, layout), 0);
    folder.Write("DEMO.LUA", folder.Read("DEMO.LUA") + R"(
g_RideRun = LuaThread()
g_RideRun:Create(nil, function()
  while not (GetInGameAbsoluteTime and DebugGetEntity("PgSentry") and GetInGameAbsoluteTime() >= 3.0) do
    ThreadIdle()
  end
  gHeroTeleportTo(218.5, -215.5, 0)
  local sentry = DebugGetEntity("PgSentry")
  local hero = DebugGetEntity("Hero")
  hero:LookAt(sentry)
  while GetInGameAbsoluteTime() < 14.0 do
    DebugPrint("Ride run: t ", GetInGameAbsoluteTime(), " d ", sentry:DistanceTo(hero), " life ",
               hero:GetLifeRatio())
    ThreadIdle()
  end
  DebugPrint("Ride run: done")
end)
g_RideRun:Start()
)");
    RunOptions options;
    options.signal = SIGTERM;
    options.timeout = 200s;
    options.signalOnLog = "Ride run: done";
    SentryRun out{folder.Run(options), {}};
    const std::string prefix = "Ride run: t ";
    for (const std::string& line : out.run.LogLines(prefix)) {
        Sample s;
        if (std::sscanf(line.c_str() + line.find(prefix) + prefix.size(), "%f d %f life %f", &s.t, &s.d,
                        &s.life) == 3)
            out.samples.push_back(s);
    }
    return out;
}

TEST(GameRunFissureRideAttack, ASentryWhoseAttackRidesFissuresLeavesTheHeroOnFootAlone) {
    struct Case {
        const char* name;
        const char* classId;
        bool attacks;
    };
    // 'NPAF' and the shipped 'NPBS'.
    for (const Case& c :
         {Case{"fissure-ride attack", "1313882438", false}, Case{"shipped", "1313882707", true}}) {
        SCOPED_TRACE(c.name);
        const SentryRun r = RunBeforeTheSentry(c.classId);
        ASSERT_FALSE(r.run.timedOut) << r.run.Describe();
        EXPECT_FALSE(r.run.LogHas("ERROR")) << JoinLines(r.run.LogLines("ERROR"));
        ASSERT_GT(r.samples.size(), 200u) << r.run.Describe();
        const Sample& first = r.samples.front();
        EXPECT_NEAR(first.d, 3.0f, 0.5f) << "the hero put 3 m before him";
        float nearest = first.d, lowest = first.life;
        for (const Sample& s : r.samples) {
            nearest = std::min(nearest, s.d);
            lowest = std::min(lowest, s.life);
        }
        if (c.attacks) {
            EXPECT_LT(nearest, 2.0f) << "he walks up to the hero";
            EXPECT_TRUE(r.run.LogHas("NPC PgSentry: attack state 31 -> 32")) << "and strikes him";
        } else {
            EXPECT_GT(nearest, first.d - 0.2f) << "he stays where he stood";
            EXPECT_FLOAT_EQ(lowest, 1.0f) << "the hero keeps his life";
            EXPECT_FALSE(r.run.LogHas("NPC PgSentry: attack NPAF (cost "))
                << JoinLines(r.run.LogLines("NPC PgSentry"));
            EXPECT_TRUE(r.run.LogHas("Stand-in: fissure-ride attack: no Fissure runs 'FRID'"));
        }
    }
}

}  // namespace fissure_ride_attack
}  // namespace
}  // namespace zorva::test
