// The demo chapter's guards, DemoGuards, in the real program: a team of three NPCs (the Sentry, the Marksman
// and their reserve) that starts two of them, takes turns at the hero one striker at a time and, told to,
// brings its reserve into the world at its spawn spot.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "gamerun/npc/npc_views.h"
#include "support/game_run.h"
#include "support/png.h"
#include "support/test_support.h"

namespace zorva::test {
namespace {
namespace npc_team {

using namespace std::chrono_literals;

// Until `end` s every frame the time, the team's active count and the Reserve's distance to the Sentry.
// Without `spawning`: the hero 6 m before the Sentry from 5.5 s (invincible, so that no restart ends the
// fight) and the Marksman brought 6 m north of him facing him. With it: the team's guard spawns members
// ("Flags" 1) and the hero stays at his start, where no one meets the Sentry.
RunOptions PrepareGuards(GameFolder& folder, float end, bool spawning) {
    SetFixedRateDemo(folder);
    folder.SetIni("Cheat", "HeroInvincible", "1");
    if (spawning) {
        EXPECT_EQ(folder.BuildBank(ReplaceOnce(GameFolder::DemoBankManifest(),
                                               "\"value\": 0},\n                          {\"name\": "
                                               "\"MaximumMemberTargetingVoskar\"",
                                               "\"value\": 1},\n                          {\"name\": "
                                               "\"MaximumMemberTargetingVoskar\""),
                                   "zorva.bnk"),
                  0);
    }
    std::string demo = folder.Read("DEMO.LUA");
    const std::string teleport = "gHeroTeleportTo(5, -15, 0)";
    const size_t at = demo.find(teleport);
    if (at != std::string::npos) demo.erase(at, teleport.size());
    demo += R"(
g_TeamRun = LuaThread()
g_TeamRun:Create(nil, function()
  while not GetInGameAbsoluteTime do
    ThreadIdle()
  end
  local hero = DebugGetEntity("Hero")
  local sentry = DebugGetEntity("Sentry")
  local marksman = DebugGetEntity("Marksman")
  if )" + std::string(spawning ? "false" : "true") +
            R"( then
    while GetInGameAbsoluteTime() < 5.5 do
      ThreadIdle()
    end
    gHeroTeleportTo(85.7, -33.1, 0)
    hero:LookAt(sentry)
    marksman:TeleportTo(83, -39, 0)
    marksman:LookAt(hero)
  end
  local team = DebugGetEntity("DemoGuards")
  local reserve = DebugGetEntity("Reserve")
  while GetInGameAbsoluteTime() < )" +
            std::to_string(end) + R"( do
    DebugPrint("Team run: t ", GetInGameAbsoluteTime(), " active ", team:TeamGetActiveMembersCount(),
               " reserve from sentry ", reserve:DistanceTo(sentry))
    ThreadIdle()
  end
  DebugPrint("Team run: done")
end)
g_TeamRun:Start()
)";
    folder.Write("DEMO.LUA", demo);
    RunOptions options;
    options.signal = SIGTERM;
    options.timeout = 200s;
    options.signalOnLog = "Team run: done";
    return options;
}

struct TeamFrame {
    float t = 0;
    int active = 0;
    float reserveFromSentry = 0;
};

// The run's frames, and for each log line the game time of the last frame line before it.
std::vector<TeamFrame> Frames(const GameRun& run) {
    std::vector<TeamFrame> frames;
    for (const std::string& line : run.LogLines("Team run: t ")) {
        TeamFrame frame;
        if (std::sscanf(line.c_str() + line.find("Team run: t "),
                        "Team run: t %f active %d reserve from sentry %f", &frame.t, &frame.active,
                        &frame.reserveFromSentry) == 3)
            frames.push_back(frame);
    }
    return frames;
}

// Who strikes (attack state 32) when: each NPC's strike spells [start, end) in game time.
struct Strikes {
    std::vector<std::pair<float, float>> sentry, marksman, reserve;
    std::vector<float> sentryGrants, sentryRefusals;
    std::vector<float> marksmanStrikeEnds;
    float lastGrantTickets = -1;
};

Strikes ReadStrikes(const GameRun& run) {
    Strikes strikes;
    float t = 0;
    for (const std::string& line : run.LogLines("")) {
        if (size_t at = line.find("Team run: t "); at != std::string::npos) {
            std::sscanf(line.c_str() + at, "Team run: t %f", &t);
            continue;
        }
        for (auto [name, spells] :
             {std::pair{"NPC Sentry: ", &strikes.sentry}, std::pair{"NPC Marksman: ", &strikes.marksman},
              std::pair{"NPC Reserve: ", &strikes.reserve}}) {
            const std::string enter = std::string(name) + "attack state 31 -> 32";
            const std::string leave = std::string(name) + "attack state 32 -> ";
            if (line.find(enter) != std::string::npos) spells->push_back({t, 1e9f});
            if (line.find(leave) != std::string::npos && !spells->empty()) {
                spells->back().second = t;
                if (spells == &strikes.marksman) strikes.marksmanStrikeEnds.push_back(t);
            }
        }
        if (line.find("Team DemoGuards: attack Sentry on Hero granted") != std::string::npos) {
            strikes.sentryGrants.push_back(t);
            std::sscanf(line.c_str() + line.find("tickets ") + 8, "%f", &strikes.lastGrantTickets);
        }
        if (line.find("Team DemoGuards: attack Sentry on Hero refused") != std::string::npos)
            strikes.sentryRefusals.push_back(t);
    }
    return strikes;
}

// The demo's team starts two of its three members, the Reserve out of the fight; the Sentry and the Marksman
// both take the hero for a target, in two half-circle sectors about him. The team lets one member attack at a
// time: the Sentry's requests are refused while the Marksman's first shot is under way and granted after
// it, within the hero's fight lock (two attackers, tickets up to 6.00); then both strike at him, the Sentry
// from beside him. The Reserve never strikes.
TEST(GameRunNpcTeam, TheDemoGuardsStartTwoOfThreeAndTakeTurnsAtTheHero) {
    GameFolder folder;
    const GameRun run = folder.Run(PrepareGuards(folder, 26.0f, false));
    ASSERT_FALSE(run.timedOut) << run.Describe();
    EXPECT_FALSE(run.LogHas("ERROR")) << JoinLines(run.LogLines("ERROR"));
    const std::vector<std::string> starts = run.LogLines("Team DemoGuards: ");
    ASSERT_FALSE(starts.empty());
    EXPECT_NE(starts[0].find("Team DemoGuards: 2 of 3 members active (alignment 1)"), std::string::npos)
        << starts[0];
    EXPECT_TRUE(run.LogHas("Team DemoGuards: sector Marksman 0.000 width 3.142")) << JoinLines(starts);
    EXPECT_TRUE(run.LogHas("Team DemoGuards: sector Sentry 3.142 width 3.142")) << JoinLines(starts);
    EXPECT_TRUE(run.LogHas("Team DemoGuards: attack Marksman on Hero granted (lock 1, tickets 3.00)"))
        << JoinLines(starts);

    const std::vector<TeamFrame> frames = Frames(run);
    ASSERT_GT(frames.size(), 100u);
    for (const TeamFrame& frame : frames)
        ASSERT_EQ(frame.active, 2) << "at " << frame.t;

    const Strikes strikes = ReadStrikes(run);
    ASSERT_FALSE(strikes.marksman.empty()) << JoinLines(run.LogLines("NPC Marksman: attack"));
    ASSERT_FALSE(strikes.sentry.empty()) << JoinLines(run.LogLines("NPC Sentry: attack"));
    EXPECT_LT(strikes.marksman.front().first, 25.5f);
    EXPECT_LT(strikes.sentry.front().first, 25.5f);
    EXPECT_TRUE(strikes.reserve.empty()) << JoinLines(run.LogLines("NPC Reserve: attack"));
    // Refused first, while the Marksman's first shot was under way; granted once it was over.
    ASSERT_FALSE(strikes.sentryRefusals.empty()) << JoinLines(starts);
    ASSERT_FALSE(strikes.sentryGrants.empty()) << JoinLines(starts);
    ASSERT_FALSE(strikes.marksmanStrikeEnds.empty());
    EXPECT_LT(strikes.sentryRefusals.front(), strikes.marksmanStrikeEnds.front());
    EXPECT_GE(strikes.sentryGrants.front(), strikes.marksmanStrikeEnds.front());
    EXPECT_LE(strikes.lastGrantTickets, 6.0f);
    EXPECT_GT(strikes.lastGrantTickets, 3.0f);
    // The Sentry struck from beside the hero: he walked in to him.
    const std::vector<std::string> near = run.LogLines("NPC Sentry: attack state 31 -> 32 at ");
    ASSERT_FALSE(near.empty());
    float metres = 99;
    std::sscanf(near[0].c_str() + near[0].find(" at ") + 4, "%f", &metres);
    EXPECT_LT(metres, 1.0f) << near[0];
}

// With spawning on, the team's guard brings its free member, the Reserve, into the world at its spawn spot
// (94, 0, 36.5), 3 m from the Sentry, where he stood 6.7 m from him before; the team then has three active.
TEST(GameRunNpcTeam, WithSpawningOnTheReserveComesToTheGuardSpawn) {
    GameFolder folder;
    const GameRun run = folder.Run(PrepareGuards(folder, 14.0f, true));
    ASSERT_FALSE(run.timedOut) << run.Describe();
    EXPECT_FALSE(run.LogHas("ERROR")) << JoinLines(run.LogLines("ERROR"));
    EXPECT_TRUE(run.LogHasInOrder({"Team DemoGuards: 2 of 3 members active (alignment 1)",
                                   "Team DemoGuards: Reserve spawned at (94.00, 0.00, 36.50)"}))
        << JoinLines(run.LogLines("Team DemoGuards: "));
    const std::vector<TeamFrame> frames = Frames(run);
    ASSERT_GT(frames.size(), 20u);
    EXPECT_EQ(frames.front().active, 2);
    EXPECT_NEAR(frames.front().reserveFromSentry, 6.71f, 0.2f);
    EXPECT_EQ(frames.back().active, 3);
    EXPECT_NEAR(frames.back().reserveFromSentry, 3.04f, 0.2f);
}

// As a player sees it: the demo chapter on the OpenGL device at 30 frames a second (stepped clock), the
// team spawning slowly ("SpawnFrequency" 0.1), the wide camera 0.5 m up 4.3 m east-south-east of the spawn
// spot, turned at 5 s across it toward DemoSeeds. Frame 240 (before the spawn) shows the Sentry beyond and
// to the right and nobody at the spot; frame 540 shows the Reserve standing there, his body against the sky
// in the middle of the picture (below the HUD's icons).
TEST(GameRunNpcTeam, TheSpawnedReserveIsSeenAtTheGuardSpawnOnTheOpenGlDevice) {
    GameFolder folder;
    DrawTheDemoChapterSmallAt30(folder);
    ASSERT_EQ(folder.BuildBank(
                  ReplaceOnce(GameFolder::DemoBankManifest(),
                              "\"value\": 0},\n                          {\"name\": "
                              "\"MaximumMemberTargetingVoskar\"",
                              "\"value\": 1},\n                          {\"name\": \"SpawnFrequency\", "
                              "\"type\": \"FLOAT\", \"value\": 0.1},\n                          "
                              "{\"name\": \"MaximumMemberTargetingVoskar\""),
                  "zorva.bnk"),
              0);
    std::string demo = folder.Read("DEMO.LUA");
    const std::string initial = "gHeroTeleportTo(5, -15, 0)";
    const size_t at = demo.find(initial);
    if (at != std::string::npos) demo.erase(at, initial.size());
    demo += R"(
g_SpawnRun = LuaThread()
g_SpawnRun:Create(nil, function()
  while not (GetInGameAbsoluteTime and GetInGameAbsoluteTime() >= 5) do
    ThreadIdle()
  end
  local camera = DebugGetEntity("CamWide")
  camera:TeleportTo(98, -35, 0.5)
  camera:LookAt(DebugGetEntity("DemoSeeds"))
  camera:CameraActivate()
end)
g_SpawnRun:Start()
)";
    folder.Write("DEMO.LUA", demo);
    RunOptions options;
    options.program = Build().binaryDir / "tools" / "snapshot" / "zorva-snapshot";
    options.args = {"--out=" + (folder / "spawn.png").string(), "--frame=560", "--also=240,540",
                    kDrawNearKeptFrames};
    options.timeout = std::chrono::milliseconds(900000);
    const GameRun run = folder.Run(options);
    ASSERT_FALSE(run.timedOut) << run.Describe();
    std::map<int, Image> frames;
    for (int f : {240, 540}) {
        std::string error;
        ASSERT_TRUE(ReadPng((folder / ("spawn-" + std::to_string(f) + ".png")).string(), &frames[f], &error))
            << error;
    }
    EXPECT_FALSE(run.LogHas("ERROR")) << JoinLines(run.LogLines("ERROR"));
    EXPECT_TRUE(run.LogHas("Team DemoGuards: Reserve spawned at (94.00, 0.00, 36.50)"))
        << JoinLines(run.LogLines("Team DemoGuards"));
    if (const char* keep = std::getenv("ZORVA_PLAYGROUND_SHOTS"); keep && *keep)
        for (int f : {240, 540})
            std::filesystem::copy_file(
                folder / ("spawn-" + std::to_string(f) + ".png"),
                std::filesystem::path(keep) / ("team-spawn-" + std::to_string(f) + ".png"),
                std::filesystem::copy_options::overwrite_existing);
    EXPECT_EQ(BrightIn(frames[240], 295, 340, 70, 160), 0u);
    EXPECT_GE(BrightIn(frames[540], 295, 340, 70, 160), 40u);
}

}  // namespace npc_team
}  // namespace
}  // namespace zorva::test
