// The demo team in the real program: AiDemoTeam looks for free spots 3 to 8 m around the hero, one outside
// the camera's view cone and one inside it, and sends its two walkers there; they end where their searches
// found room, apart from each other.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "support/game_run.h"
#include "support/test_support.h"

namespace zorva::test {
namespace {
namespace ai_teams {

// One "search … found" line of the team.
struct Found {
    int search = -1;
    float x = 0, y = 0, z = 0;
    float ax = 0, ay = 0, az = 0;
    float cx = 0, cy = 0, cz = 0;
    std::string member;
};

struct Team {
    bool posted = false;
    std::vector<Found> found;
    std::map<std::string, std::pair<float, float>> last;  // each walker's last logged place (x, z)
};

Team Read(const GameRun& run) {
    Team t;
    const std::string team = "AI team AiDemoTeam: ";
    for (const std::string& line : run.log) {
        size_t at = line.find(team);
        if (at != std::string::npos) {
            const char* text = line.c_str() + at + team.size();
            Found f;
            char member[64] = {};
            if (std::sscanf(
                    text,
                    "search %d found (%f, %f, %f), axis (%f, %f, %f), centre (%f, %f, %f), goal of %63s",
                    &f.search, &f.x, &f.y, &f.z, &f.ax, &f.ay, &f.az, &f.cx, &f.cy, &f.cz, member) == 11) {
                f.member = member;
                t.found.push_back(f);
            } else if (std::string(text).rfind("posted, 2 members", 0) == 0) {
                t.posted = true;
            }
            continue;
        }
        for (const char* name : {"AiTeamWalkerA", "AiTeamWalkerB"}) {
            const std::string walker = std::string("AI walker ") + name + ": ";
            if ((at = line.find(walker)) == std::string::npos) continue;
            const char* text = line.c_str() + at + walker.size();
            float x = 0, y = 0, z = 0;
            if (std::sscanf(text, "at (%f, %f, %f)", &x, &y, &z) == 3 ||
                std::sscanf(text, "arrived at (%f, %f, %f)", &x, &y, &z) == 3)
                t.last[name] = {x, z};
        }
    }
    return t;
}

// The angle in degrees between the ground direction from the centre to the spot and the axis.
float DegreesOffAxis(const Found& f) {
    const float dx = f.x - f.cx, dz = f.z - f.cz;
    const float d = std::hypot(dx, dz), a = std::hypot(f.ax, f.az);
    return std::acos((dx * f.ax + dz * f.az) / (d * a)) * 57.29578f;
}

float FromCentre(const Found& f) {
    return std::hypot(f.x - f.cx, f.z - f.cz);
}

// The demo chapter at its fixed rate, the hero teleported a second in to (80.45, 0, 10), in the middle of the
// AI yard: the camera looks south-south-west there, so the view cone holds yard ground 3 to 8 m off (from
// AiHeroSpot at the yard's south edge it would look off the map). The run ends at 20 s.
void IntoTheYard(GameFolder& folder) {
    SetFixedRateDemo(folder);
    folder.SetIni("Debug", "LogAiPaths", "1");
    std::string demo = folder.Read("DEMO.LUA");
    const std::string teleport = "gHeroTeleportTo(5, -15, 0)";
    const size_t at = demo.find(teleport);
    if (at != std::string::npos) demo.erase(at, teleport.size());
    demo +=
        "\ng_AiTeam = LuaThread()\ng_AiTeam:Create(nil, function()\n"
        "  while not (GetInGameAbsoluteTime and GetInGameAbsoluteTime() >= 1) do\n    ThreadIdle()\n  end\n"
        "  gHeroTeleportTo(80.45, -10, 0)\n"
        "  while GetInGameAbsoluteTime() < 20 do\n    ThreadIdle()\n  end\n"
        "  DebugPrint(\"team walkers apart: \", "
        "DebugGetEntity(\"AiTeamWalkerA\"):DistanceTo(DebugGetEntity(\"AiTeamWalkerB\")))\n"
        "  DebugPrint(\"AI team: done\")\nend)\ng_AiTeam:Start()\n";
    folder.Write("DEMO.LUA", demo);
}

TEST(GameRunAiTeams, TheDemoTeamsWalkersGoToFreeSpotsAroundTheHeroOutsideAndInsideHisView) {
    GameFolder folder;
    IntoTheYard(folder);
    RunOptions options;
    options.signal = SIGTERM;
    options.timeout = std::chrono::seconds(240);
    options.signalOnLog = "AI team: done";
    const GameRun run = folder.Run(options);
    ASSERT_FALSE(run.timedOut) << run.Describe();
    EXPECT_EQ(run.exitCode, kNormal) << run.Describe();
    EXPECT_TRUE(run.LogLines("ERROR").empty()) << run.Describe();
    const Team t = Read(run);
    EXPECT_TRUE(t.posted) << run.Describe();
    // Each walker joins the AI team once.
    EXPECT_EQ(run.LogLines("AI team AiDemoTeam: AiTeamWalkerA joined").size(), 1u) << run.Describe();
    EXPECT_EQ(run.LogLines("AI team AiDemoTeam: AiTeamWalkerB joined").size(), 1u) << run.Describe();

    // The last spot each search gave its walker.
    const Found* spot[2] = {nullptr, nullptr};
    for (const Found& f : t.found)
        if (f.search == 0 || f.search == 1) spot[f.search] = &f;
    ASSERT_TRUE(spot[0] && spot[1]) << run.Describe();
    EXPECT_EQ(spot[0]->member, "AiTeamWalkerA");
    EXPECT_EQ(spot[1]->member, "AiTeamWalkerB");
    for (const Found* f : spot) {
        // About the hero, 3 to 8 m off.
        EXPECT_NEAR(f->cx, 80.45f, 0.5f);
        EXPECT_NEAR(f->cz, 10.0f, 0.5f);
        EXPECT_GE(FromCentre(*f), 3.0f - 0.05f) << f->search;
        EXPECT_LE(FromCentre(*f), 8.0f + 0.05f) << f->search;
    }
    // Search 0's sphere lies wholly outside the 45-degree half cone about the view's axis; search 1's
    // centre inside it.
    const float outside = DegreesOffAxis(*spot[0]);
    EXPECT_GE(outside - std::asin(1.0f / FromCentre(*spot[0])) * 57.29578f, 45.0f - 0.5f) << outside;
    EXPECT_LE(DegreesOffAxis(*spot[1]), 45.0f + 0.5f);

    // Each walker ends on its spot, and the two stand apart.
    for (int i = 0; i < 2; ++i) {
        const auto place = t.last.find(spot[i]->member);
        ASSERT_NE(place, t.last.end()) << spot[i]->member << " never moved\n" << run.Describe();
        EXPECT_LE(std::hypot(place->second.first - spot[i]->x, place->second.second - spot[i]->z), 0.3f)
            << spot[i]->member << " at (" << place->second.first << ", " << place->second.second << ")";
    }
    const auto apart = run.LogLines("team walkers apart: ");
    ASSERT_FALSE(apart.empty()) << run.Describe();
    EXPECT_GE(std::atof(apart.back().substr(apart.back().find("apart: ") + 7).c_str()), 0.6);
}

}  // namespace ai_teams
}  // namespace
}  // namespace zorva::test
