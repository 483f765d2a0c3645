// The Playground's patrol station, as a player meets it: PgPatroller (a copy of the NPC lane's Patroller)
// stands 6 m north of the station's marker and 2 m east of it; once the hero comes within 6 m of the marker
// he walks his path, PgPatrolPath, back and forth: 6 m north, 4 m east, 4 m north, standing half a second at
// each corner. The hero is put at the marker facing north and stands still; the walk is compared with the
// same walk on banks placed without the station: the man shows where he stands first and where his walk has
// taken him.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "gamerun/npc/npc_views.h"
#include "gamerun/world/playground_walk.h"
#include "support/game_run.h"
#include "support/png.h"
#include "support/test_support.h"

// A namespace of its own: the unity build puts this file beside the other Playground walks'.
namespace zorva::test::playground_patrol {
namespace {

using playground::Frame;

// Scripts give points with Z up: the engine's (x, y, z) is the script's (x, -z, y). His distances from the
// path's first point and from it plus each unit axis, each frame.
constexpr char kPatrolWalk[] = R"(
g_PatrolWalkThread = LuaThread()
g_PatrolWalkThread:Create(nil, function()
  while not (GetInGameAbsoluteTime and GetInGameAbsoluteTime() >= 1) do ThreadIdle() end
  gHeroTeleportTo(250, -222.5, 0)
  local patroller = DebugGetEntity("PgPatroller")
  while GetInGameAbsoluteTime() < 14 do
    if patroller then
      DebugPrint("Patrol station: d " .. patroller:DistanceTo(252, -228, 0) .. " "
        .. patroller:DistanceTo(253, -228, 0) .. " " .. patroller:DistanceTo(252, -229, 0))
    end
    ThreadIdle()
  end
end)
g_PatrolWalkThread:Start()
)";

constexpr const char* kRoute = "K*360";
constexpr int kLastFrame = 360;
constexpr int kStanding = 45, kWalked = 360;

struct Place {
    double x = 0, z = 0;
};

// From the distances to (252, 228), (253, 228) and (252, 229) on the ground.
std::vector<Place> Places(const GameRun& run) {
    std::vector<Place> places;
    const std::string head = "Patrol station: d ";
    for (const std::string& line : run.LogLines(head)) {
        double d0 = 0, dx = 0, dz = 0;
        if (std::sscanf(line.c_str() + line.find(head) + head.size(), "%lf %lf %lf", &d0, &dx, &dz) != 3)
            continue;
        places.push_back({252.0 + (d0 * d0 - dx * dx + 1.0) / 2.0, 228.0 + (d0 * d0 - dz * dz + 1.0) / 2.0});
    }
    return places;
}

TEST(GameRunPlaygroundPatrol, ThePatrollerWalksHisPathAndIsSeenOnIt) {
    const JsonValue layout = playground::Layout();
    const std::vector<playground::Station> stations = playground::WalkStations(layout, "patrol");
    ASSERT_EQ(stations.size(), 1u);
    ASSERT_EQ(stations[0].entities.front(), "PgPatroller");

    GameFolder full, bare;
    ASSERT_EQ(bare.BuildBank(GameFolder::DemoBankManifest(), "zorva.bnk", {},
                             playground::LayoutWithout(layout, stations[0].entities)),
              0);
    for (GameFolder* folder : {&full, &bare}) {
        folder->Write("DEMO.LUA", folder->Read("DEMO.LUA") + kPatrolWalk);
        folder->SetIni("Debug", "LogNpcMoves", "1");
    }
    const GameRun run =
        playground::Walk(full, kRoute, kLastFrame, playground::FrameList({kStanding, kWalked}));
    ASSERT_EQ(run.exitCode, 0) << run.Describe();
    EXPECT_FALSE(run.LogHas("ERROR")) << JoinLines(run.LogLines("ERROR"));

    // His patrol chose the corners in order, from the one he stood on.
    const std::vector<std::string> chosen = run.LogLines("NPC PgPatroller: patrol waypoint ");
    ASSERT_GE(chosen.size(), 3u) << JoinLines(run.LogLines("NPC PgPatroller"));
    for (int i = 0; i < 3; ++i)
        EXPECT_NE(chosen[size_t(i)].find("waypoint " + std::to_string(i)), std::string::npos)
            << chosen[size_t(i)];

    // Where he was seen: on the first corner, then on the second, 6 m north, and on towards the third.
    const std::vector<Place> places = Places(run);
    ASSERT_GT(places.size(), 200u) << run.Describe();
    EXPECT_LT(std::hypot(places.front().x - 252.0, places.front().z - 228.0), 0.3);
    size_t atSecond = 0;
    for (size_t i = 0; i < places.size() && !atSecond; ++i)
        if (std::hypot(places[i].x - 252.0, places[i].z - 234.0) < 0.6) atSecond = i;
    ASSERT_GT(atSecond, 0u) << "never at (252, 234); last at " << places.back().x << " " << places.back().z
                            << JoinLines(chosen);
    // After the second corner he walks east along z 234 towards the third (the game's end puts him back).
    double east = 0.0;
    for (size_t i = atSecond; i < places.size(); ++i)
        if (std::fabs(places[i].z - 234.0) < 0.6) east = std::fmax(east, places[i].x);
    EXPECT_GT(east, 253.0) << "second corner at sample " << atSecond << " of " << places.size();
    EXPECT_LE(east, 256.3);

    // The frames: the man standing before the hero, to the left of him from the camera behind; later, on
    // his way east along the path's middle leg, his head against the black sky above the far edge of the
    // ground (the effects' sprites differ between the two walks by then: the patrol's draws move their
    // random numbers, so the whole frames are not compared).
    const GameRun without = playground::BaselineWalk(bare, kRoute, {kStanding, kWalked});
    ASSERT_EQ(without.exitCode, 0) << without.Describe();
    EXPECT_FALSE(without.LogHas("NPC PgPatroller")) << without.Describe();
    for (int f : {kStanding, kWalked}) {
        playground::KeepShot(full, f, "patrol-" + std::to_string(f));
        playground::KeepShot(bare, f, "patrol-without-" + std::to_string(f));
    }
    const size_t standing = playground::Differing(Frame(full, kStanding), Frame(bare, kStanding));
    EXPECT_GT(standing, playground::kFeaturePixels);
    const size_t head = BrightIn(Frame(full, kWalked), 260, 292, 140, 157);
    const size_t none = BrightIn(Frame(bare, kWalked), 260, 292, 140, 157);
    std::printf("patrol: %zu pixels differ at frame %d; at %d %zu bright above the ground, %zu without him\n",
                standing, kStanding, kWalked, head, none);
    EXPECT_GE(head, 8u);
    EXPECT_LE(none, 2u);
}

}  // namespace
}  // namespace zorva::test::playground_patrol
