// The decal manager in the running program: its pools are sized from CONF.INI [System] at engine start,
// every decal fire block gets a fire brush then, and at stop every brush goes back to the fire system.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include "support/game_run.h"

namespace zorva::test {
namespace {

constexpr char kStart[] = "Decal manager: entity decals ";
constexpr char kStop[] = "Decal manager: ";

TEST(GameRunDecals, ThePoolsFollowTheConfigurationAndEveryFireBrushMadeIsReleased) {
    GameFolder folder;
    folder.SetIni("Video", "PCGraphicsDevice", "\"recording\"");
    folder.SetIni("Banks", "StartChapter", "\"DemoChapter\"");
    folder.SetIni("System", "MaxDecalSplash", "3");
    folder.SetIni("System", "MaxDecalFireBrush", "5");
    folder.SetIni("System", "MaxDecalSkidFire", "6");
    folder.SetIni("System", "MaxDecalPath", "2");
    RunOptions options;
    options.signal = SIGTERM;
    options.signalOnLog = kStart;
    const GameRun run = folder.Run(options);
    ASSERT_FALSE(run.timedOut) << run.Describe();
    EXPECT_EQ(run.exitCode, kNormal) << run.Describe();

    const std::vector<std::string> starts = run.LogLines(kStart);
    ASSERT_EQ(starts.size(), 1u) << run.Describe();
    int entity = -1, fire = -1, stimulus = -1, s0 = -1, s1 = -1, s2 = -1, blocks = -1, delayed = -1,
        jobs = -1, budget = -1, t0 = -1, t1 = -1, t2 = -1, p0 = -1, p1 = -1, p2 = -1;
    const std::string& line = starts[0];
    ASSERT_EQ(
        std::sscanf(line.c_str() + line.find(kStart) + sizeof(kStart) - 1,
                    "%d/%d/%d, segments %d/%d/%d, trails %d/%d/%d, paths %d/%d/%d, fire blocks %d, delayed "
                    "%d, jobs %d, ray budget %d",
                    &entity, &fire, &stimulus, &s0, &s1, &s2, &t0, &t1, &t2, &p0, &p1, &p2, &blocks, &delayed,
                    &jobs, &budget),
        16)
        << line;
    EXPECT_EQ(t0, 128) << "the default of MaxDecalSkid";
    EXPECT_EQ(t1, 6) << line;
    EXPECT_EQ(p0, 2) << line;
    EXPECT_EQ(p2, 8) << "the default of MaxDecalPathStimulis";
    EXPECT_EQ(entity, 3) << line;
    EXPECT_EQ(fire, 128) << "the default of MaxDecalSplashFire";
    EXPECT_EQ(blocks, 5) << line;
    EXPECT_EQ(s0, 4096) << "the default of MaxDecals";
    EXPECT_EQ(delayed, 32);
    EXPECT_EQ(jobs, 4);
    EXPECT_EQ(budget, 8);

    const std::vector<std::string> stops = run.LogLines(" fire brushes made, ");
    ASSERT_EQ(stops.size(), 1u) << run.Describe();
    unsigned made = 0, released = 0;
    const std::string& stop = stops[0];
    ASSERT_EQ(std::sscanf(stop.c_str() + stop.find(kStop) + sizeof(kStop) - 1,
                          "%u fire brushes made, %u released", &made, &released),
              2)
        << stop;
    EXPECT_EQ(made, 5u) << stop;
    EXPECT_EQ(released, 5u) << stop;
}

// The Cart carries DemoTrail, a flow generator pointing down, which the Door's script runs from 1.5 s to
// 5 s: its hits become one skid trail that grows as the Cart moves, kept to the game's end.
TEST(GameRunDecals, TheCartsTrailGrowsWhileTheGeneratorRuns) {
    GameFolder folder;
    // The real clock: the run ends nine seconds of the wall clock after its start.
    SetFixedRateDemo(folder, GameClock::kReal);
    RunOptions options;
    options.signal = SIGTERM;
    options.signalAfter = std::chrono::milliseconds(9000);
    const GameRun run = folder.Run(options);
    ASSERT_FALSE(run.timedOut) << run.Describe();
    const std::vector<std::string> ends = run.LogLines("Decal manager: ");
    int decals = -1, paths = -1, trails = -1, segments = -1;
    for (const std::string& line : ends) {
        const size_t at = line.find("Decal manager: ");
        if (std::sscanf(line.c_str() + at, "Decal manager: %d decals, %d paths, %d trails, %d segments",
                        &decals, &paths, &trails, &segments) == 4)
            break;
    }
    ASSERT_GE(segments, 0) << run.Describe();
    EXPECT_EQ(paths, 1) << run.Describe();
    EXPECT_GE(trails, 1) << run.Describe();
    // 3.5 s of the Cart at 1 m/s: hits closer than a third of a metre to a piece only spread it; the others
    // join the trail (bends through curve pieces), so a trail holds many pieces.
    EXPECT_GE(segments, 3) << run.Describe();
    EXPECT_GT(segments, 2 * trails) << segments << " segments in " << trails << " trails";
    EXPECT_FALSE(run.LogHas("Stand-in: entity methods of decal generators")) << run.Describe();
}

}  // namespace
}  // namespace zorva::test
