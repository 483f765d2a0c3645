// The Playground's blast station, as a player meets it: PgBarrel (a copy of the blast lane's barrel, not
// drawn) stands 36 m south-east of the start between two crates (one 3.5 m beyond it, one 3.5 m to its
// north), and its zone PgBlastZone starts 8 m west of it. The hero is put at the station's marker facing
// the far crate, over the barrel, and walks on (W): as he steps into the zone the barrel goes off, its light
// flashes on the ground, both crates are thrown away from it and he is hit. The walk is compared with the
// same walk on banks placed without the barrel (the crates stand in both): the frames are one until the
// blast, and just after it differ by the flash.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "gamerun/world/playground_walk.h"
#include "support/game_run.h"
#include "support/png.h"
#include "support/test_support.h"

// A namespace of its own: the unity build puts this file beside the other Playground walks'.
namespace zorva::test::playground_blast {
namespace {

using playground::Frame;
using playground::FrameOfLines;

// Scripts give points with Z up: the engine's (x, y, z) is the script's (x, -z, y). The crates' distances
// from where they stood, and the hero's life, before the walk and once the blast is over.
constexpr char kBlastWalk[] = R"(
g_BlastWalkThread = LuaThread()
g_BlastWalkThread:Create(nil, function()
  while not (GetInGameAbsoluteTime and GetInGameAbsoluteTime() >= 1) do ThreadIdle() end
  gHeroTeleportTo(227, -162, 0)
  local a, b = DebugGetEntity("PgBlastCrateA"), DebugGetEntity("PgBlastCrateB")
  DebugGetEntity("Hero"):LookAt(a)
  local function report(when)
    DebugPrint("Blast station " .. when .. ": crate A moved " .. (a and a:DistanceTo(237.5, -165, 0.25) or -1)
      .. ", crate B moved " .. (b and b:DistanceTo(234, -168.5, 0.25) or -1)
      .. ", life " .. DebugGetEntity("Hero"):GetLifeRatio())
  end
  report("before")
  while GetInGameAbsoluteTime() < 5 do ThreadIdle() end
  report("after")
end)
g_BlastWalkThread:Start()
)";

// Standing while the camera settles behind him, then on towards the barrel into its zone, 1 m ahead.
constexpr const char* kRoute = "K*60 W*45 K*120";
constexpr int kLastFrame = 220;

std::vector<int> KeptFrames() {
    std::vector<int> frames;
    for (int f = 30; f <= kLastFrame; f += 5)
        frames.push_back(f);
    return frames;
}

struct Report {
    double crateA = -9, crateB = -9, life = -9;
};

Report ReadReport(const GameRun& run, const std::string& when) {
    Report r;
    const std::string head = "Blast station " + when + ": ";
    for (const std::string& line : run.LogLines(head))
        std::sscanf(line.c_str() + line.find(head) + head.size(),
                    "crate A moved %lf, crate B moved %lf, life %lf", &r.crateA, &r.crateB, &r.life);
    return r;
}

TEST(GameRunPlaygroundBlast, SteppingTowardsTheBarrelSetsItOffThrowsTheCratesAndHurtsTheHero) {
    const JsonValue layout = playground::Layout();
    const std::vector<playground::Station> stations = playground::WalkStations(layout, "blast");
    ASSERT_EQ(stations.size(), 1u);

    GameFolder full, bare;
    ASSERT_EQ(bare.BuildBank(GameFolder::DemoBankManifest(), "zorva.bnk", {},
                             playground::LayoutWithout(layout, "PgBarrel")),
              0);
    for (GameFolder* folder : {&full, &bare})
        folder->Write("DEMO.LUA", folder->Read("DEMO.LUA") + kBlastWalk);
    // The walk with the barrel keeps every fifth frame: which ones come before and after the blast is known
    // from its log only. The walk without it is made after it and keeps only the two frames compared, so
    // that it draws no others.
    const GameRun run = playground::Walk(full, kRoute, kLastFrame, playground::FrameList(KeptFrames()));
    ASSERT_EQ(run.exitCode, 0) << run.Describe();
    EXPECT_FALSE(run.LogHas("ERROR")) << JoinLines(run.LogLines("ERROR"));

    // The barrel went off as he stepped into its zone, and its wave met both crates and him.
    const std::string hits = JoinLines(run.LogLines("Explosion PgBarrel: "));
    ASSERT_TRUE(run.LogHasInOrder({"Blast station before", "Blast lane: the barrel goes off",
                                   "Explosion PgBarrel: hit", "Blast station after"}))
        << hits << run.Describe();
    for (const char* target : {"PgBlastCrateA", "PgBlastCrateB", "Hero"})
        EXPECT_TRUE(run.LogHas(std::string("Explosion PgBarrel: hit ") + target + " (")) << target << "\n"
                                                                                         << hits;

    // The crates stood where the layout puts them and were thrown metres aside; his life fell by a serious
    // wound's share.
    const Report before = ReadReport(run, "before"), after = ReadReport(run, "after");
    EXPECT_LT(before.crateA, 0.05);
    EXPECT_LT(before.crateB, 0.05);
    EXPECT_GT(after.crateA, 0.5) << hits;
    EXPECT_GT(after.crateB, 0.5) << hits;
    EXPECT_NEAR(before.life, 1.0, 0.01);
    EXPECT_LT(after.life, before.life - 0.2) << JoinLines(run.LogLines("Hero life"));

    // The frames: just before the blast the two walks show one scene; two thirds of a second after it the
    // game camera has started back from the blow he took, the crates lie where they were thrown and the
    // sparks burn at the barrel, where the walk without it goes on unchanged.
    const std::vector<int> lineFrames = FrameOfLines(run);
    const long off = LineOf(run, "Blast lane: the barrel goes off");
    ASSERT_GE(off, 0);
    const int blast = lineFrames[size_t(off)];
    int early = blast - 5, late = blast + 20;
    early -= early % 5;
    late -= late % 5;
    ASSERT_GE(early, 30);
    ASSERT_LE(late, kLastFrame);
    const GameRun without = playground::BaselineWalk(bare, kRoute, {early, late});
    ASSERT_EQ(without.exitCode, 0) << without.Describe();
    EXPECT_FALSE(without.LogHas("Blast lane: the barrel goes off")) << without.Describe();
    for (int f : {early, late}) {
        playground::KeepShot(full, f, "blast-" + std::to_string(f));
        playground::KeepShot(bare, f, "blast-without-" + std::to_string(f));
    }
    const size_t earlyDiff = playground::Differing(Frame(full, early), Frame(bare, early));
    const size_t lateDiff = playground::Differing(Frame(full, late), Frame(bare, late));
    std::printf("blast at frame %d: %zu pixels differ at %d, %zu at %d\n", blast, earlyDiff, early, lateDiff,
                late);
    EXPECT_LE(earlyDiff, playground::kFeaturePixels);
    EXPECT_GT(lateDiff, playground::kFeaturePixels * 10);
}

}  // namespace
}  // namespace zorva::test::playground_blast
