// The Playground's die station, as a player meets it: PgVictim (a copy of the NPC lane's dying walker)
// stands 5 m north and 3.5 m east of the station's marker; once the hero comes within 6 m of the marker he
// walks 5 m on north into PgNbDeathZone, whose fire kills him, and his body stays where he fell. The hero is
// put at the marker facing north and stands still; the walk is compared with the same walk on banks placed
// without the station: before he dies the walks differ by the man standing, after it by his body in the zone,
// and where it was later on.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <future>
#include <string>
#include <vector>

#include "gamerun/world/playground_walk.h"
#include "support/game_run.h"
#include "support/png.h"
#include "support/test_support.h"

// A namespace of its own: the unity build puts this file beside the other Playground walks'.
namespace zorva::test::playground_die {
namespace {

// The frames but for their middle band, where the hero stands: his own idle sways stay out of it; the man
// stands beside him.
playground::DifferingArea Beside(const Image& a, const Image& b) {
    playground::DifferingArea area;
    for (uint32_t y = 0; y < a.height; ++y)
        for (uint32_t x = 0; x < a.width; ++x) {
            if (x + 40 > a.width / 2 && x < a.width / 2 + 50) continue;
            if (!playground::PixelsDiffer(a.At(x, y), b.At(x, y))) continue;
            ++area.count;
            area.left = std::min(area.left, x), area.right = std::max(area.right, x);
            area.top = std::min(area.top, y), area.bottom = std::max(area.bottom, y);
        }
    return area;
}

using playground::Frame;
using playground::FrameOfLines;

// Scripts give points with Z up: the engine's (x, y, z) is the script's (x, -z, y). His distances from
// where he stood and from the zone's middle on the ground, each frame.
constexpr char kDieWalk[] = R"(
g_DieWalkThread = LuaThread()
g_DieWalkThread:Create(nil, function()
  while not (GetInGameAbsoluteTime and GetInGameAbsoluteTime() >= 1) do ThreadIdle() end
  gHeroTeleportTo(241.5, -199, 0)
  local victim = DebugGetEntity("PgVictim")
  while GetInGameAbsoluteTime() < 15 do
    if victim then
      DebugPrint("Die station: start " .. victim:DistanceTo(245, -204, 0) .. ", zone "
        .. victim:DistanceTo(245, -209, 0))
    end
    ThreadIdle()
  end
end)
g_DieWalkThread:Start()
)";

constexpr const char* kRoute = "K*420";
constexpr int kLastFrame = 440;

struct Place {
    double start = -9, zone = -9;
};

std::vector<Place> Places(const GameRun& run) {
    std::vector<Place> places;
    const std::string head = "Die station: ";
    for (const std::string& line : run.LogLines(head)) {
        Place p;
        if (std::sscanf(line.c_str() + line.find(head) + head.size(), "start %lf, zone %lf", &p.start,
                        &p.zone) == 2)
            places.push_back(p);
    }
    return places;
}

TEST(GameRunPlaygroundDie, HeWalksIntoTheZoneDiesAndHisBodyStays) {
    const JsonValue layout = playground::Layout();
    const std::vector<playground::Station> stations = playground::WalkStations(layout, "die");
    ASSERT_EQ(stations.size(), 1u);
    ASSERT_EQ(stations[0].entities.front(), "PgVictim");

    GameFolder full, bare;
    ASSERT_EQ(bare.BuildBank(GameFolder::DemoBankManifest(), "zorva.bnk", {},
                             playground::LayoutWithout(layout, stations[0].entities)),
              0);
    for (GameFolder* folder : {&full, &bare}) {
        folder->Write("DEMO.LUA", folder->Read("DEMO.LUA") + kDieWalk);
        folder->SetIni("Debug", "LogNpcMoves", "1");
    }
    // Which frame shows him dead is known from the walk's log only: a first walk with the station keeps its
    // last frame alone and tells it (the stepped clock makes every walk the same frame by frame). Then the
    // walk with the station and the walk without it are made side by side, each keeping only the three
    // frames compared, so that both draw the same frames and no others.
    const GameRun probe = playground::Walk(full, kRoute, kLastFrame, std::to_string(kLastFrame));
    ASSERT_EQ(probe.exitCode, 0) << probe.Describe();
    const long probeFrozen = LineOf(probe, "NPC PgVictim: frozen after ");
    ASSERT_GE(probeFrozen, 0) << JoinLines(probe.LogLines("NPC PgVictim")) << probe.Describe();
    const int frozenFrame = FrameOfLines(probe)[size_t(probeFrozen)];
    int standing = 60, dead = frozenFrame + 20, later = kLastFrame - kLastFrame % 10;
    dead += 10 - dead % 10;
    ASSERT_LT(dead, later);
    const std::string kept = playground::FrameList({standing, dead, later});
    auto fullRun =
        std::async(std::launch::async, [&] { return playground::Walk(full, kRoute, kLastFrame, kept); });
    auto bareRun = std::async(std::launch::async, [&] {
        return playground::BaselineWalk(bare, kRoute, {standing, dead, later});
    });
    const GameRun run = fullRun.get(), without = bareRun.get();
    ASSERT_EQ(run.exitCode, 0) << run.Describe();
    EXPECT_FALSE(run.LogHas("ERROR")) << JoinLines(run.LogLines("ERROR"));

    // He died once, by the zone's fire, and his body was frozen where it fell.
    ASSERT_TRUE(run.LogHasInOrder({"NPC PgVictim: dies (kind 7)", "NPC PgVictim: frozen after "}))
        << JoinLines(run.LogLines("NPC PgVictim")) << run.Describe();
    EXPECT_EQ(run.LogLines("NPC PgVictim: dies (").size(), 1u) << JoinLines(run.LogLines("NPC PgVictim"));

    // His logged place: where the layout stands him first, in the zone at the end, and no further on over
    // the last second.
    const std::vector<Place> places = Places(run);
    ASSERT_GT(places.size(), 60u) << run.Describe();
    std::string path;
    for (size_t i = 0; i < places.size(); i += 15)
        path += std::to_string(places[i].start) + "/" + std::to_string(places[i].zone) + " ";
    std::printf("his distances from his place and the zone: %s\n", path.c_str());
    EXPECT_LT(places.front().start, 0.3);
    const Place& late = places[places.size() - 31];
    const Place& earlier = places[places.size() - 91];
    EXPECT_LT(late.zone, 1.0) << path;
    EXPECT_NEAR(earlier.zone, late.zone, 0.02) << path;

    // The frames: standing where the layout puts him, then, once dead and frozen, his body in the zone
    // beyond, and a late frame shows it where it was. The walk whose frames are read froze him in the frame
    // the first walk did.
    const std::vector<int> lineFrames = FrameOfLines(run);
    const long dies = LineOf(run, "NPC PgVictim: dies (");
    const long frozen = LineOf(run, "NPC PgVictim: frozen after ");
    ASSERT_GE(dies, 0);
    ASSERT_GE(frozen, 0);
    ASSERT_EQ(lineFrames[size_t(frozen)], frozenFrame) << "the two walks with the station went apart";
    ASSERT_LT(standing, lineFrames[size_t(dies)]);
    ASSERT_EQ(without.exitCode, 0) << without.Describe();
    EXPECT_FALSE(without.LogHas("NPC PgVictim")) << without.Describe();
    for (int f : {standing, dead, later}) {
        playground::KeepShot(full, f, "die-" + std::to_string(f));
        playground::KeepShot(bare, f, "die-without-" + std::to_string(f));
    }
    const playground::DifferingArea up = Beside(Frame(full, standing), Frame(bare, standing));
    const playground::DifferingArea down = Beside(Frame(full, dead), Frame(bare, dead));
    const playground::DifferingArea after = Beside(Frame(full, later), Frame(bare, later));
    std::printf(
        "dies at frame %d: standing %zu px rows %u-%u; dead at %d %zu px rows %u-%u; at %d %zu px rows "
        "%u-%u\n",
        lineFrames[size_t(dies)], up.count, up.top, up.bottom, dead, down.count, down.top, down.bottom, later,
        after.count, after.top, after.bottom);
    EXPECT_GT(up.count, playground::kFeaturePixels * 3);
    EXPECT_GT(down.count, playground::kFeaturePixels);
    // 5 m further on his feet stand higher in the frame and he shows smaller.
    EXPECT_LT(down.bottom + 8, up.bottom) << "his body should lie in the zone, beyond where he stood";
    EXPECT_LT(down.count, up.count);
    EXPECT_GT(after.count, playground::kFeaturePixels);
    EXPECT_NEAR(double(after.top), double(down.top), 3.0) << "his body should stay where it fell";
    EXPECT_NEAR(double(after.left), double(down.left), 3.0) << "his body should stay where it fell";
}

}  // namespace
}  // namespace zorva::test::playground_die
