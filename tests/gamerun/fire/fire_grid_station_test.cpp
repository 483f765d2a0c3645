// The Playground's burning-grid station as a player meets it: the hero taken to PgFireGrid, 3 m west of
// the grid's middle row, finds the station's script setting the grid's west edge alight before him; the
// fire spreads over the grid. On the OpenGL frame four seconds into the game the burning grid's flames and
// lights stand before him where the grid lies; with the station's script taken out of the same walk that
// part of the frame stays as the scene is.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <string>

#include "gamerun/fire/fire_views.h"
#include "support/game_run.h"
#include "support/png.h"
#include "support/test_paths.h"

namespace zorva::test::fire_grid_station {
namespace {

// To the marker at 0.25 s, where the station's script sets the grid alight.
std::string StationWalk(const std::string& demo) {
    return WithoutTheDemosTeleport(demo) + R"(
g_GridStationWalk = LuaThread()
g_GridStationWalk:Create(nil, function()
  while not (GetInGameAbsoluteTime and GetInGameAbsoluteTime() >= 0.25) do ThreadIdle() end
  gHeroTeleportTo(DebugGetEntity("PgFireGrid"))
  DebugPrint("Grid station: at the marker")
  while GetInGameAbsoluteTime() < 6 do ThreadIdle() end
  DebugPrint("Grid station: done")
end)
g_GridStationWalk:Start()
)";
}

TEST(GameRunFireGridStation, ReachingTheStationSetsTheGridAlightAndTheFireSpreads) {
    GameFolder folder;
    FirePlayground(folder);
    folder.SetIni("Debug", "LogFireGrids", "1");
    folder.Write("DEMO.LUA", StationWalk(folder.Read("DEMO.LUA")));
    RunOptions options;
    options.signal = SIGTERM;
    options.timeout = std::chrono::seconds(300);
    options.signalOnLog = "Grid station: done";
    const GameRun run = folder.Run(options);
    ASSERT_FALSE(run.timedOut) << run.Describe();
    EXPECT_FALSE(run.LogHas("ERROR")) << run.Describe();
    EXPECT_TRUE(run.LogHasInOrder({"Grid station: at the marker", "Playground: the fire grid is set alight"}))
        << run.Describe();
    // The edge's middle vertex (row 3 of the lattice) lights the cells on either side of it first.
    const auto lit = run.LogLines("Fire grid DemoFireGrid: cell (");
    ASSERT_GE(lit.size(), 2u) << run.Describe();
    EXPECT_TRUE(lit[0].find("cell (2, 0) lit") != std::string::npos ||
                lit[0].find("cell (3, 0) lit") != std::string::npos)
        << lit[0];
    EXPECT_GE(lit.size(), 6u) << "the fire spreads over the grid";
}

GameRun Snapshot(GameFolder& folder, bool station) {
    FirePlayground(folder);
    folder.SetIni("Video", "MinFPS", "24");
    folder.SetIni("Video", "MaxFPS", "24");
    folder.SetIni("Video", "PCGraphicsDevice", "\"gl\"");
    folder.SetIni("Video", "ResolutionWidth", std::to_string(kFireViewWidth));
    folder.SetIni("Video", "ResolutionHeight", std::to_string(kFireViewHeight));
    folder.SetIni("Flash", "CheckpointFadeDuration", "0");
    folder.SetIni("Flash", "EnableTips", "0");
    folder.SetIni("Flash", "EnableHelpers", "0");
    folder.SetIni("Flash", "EnableMiniMap", "0");
    std::string demo = folder.Read("DEMO.LUA");
    if (!station) demo = WithoutTheGridStation(demo);
    folder.Write("DEMO.LUA", StationWalk(demo));
    RunOptions snapshot;
    snapshot.program = Build().binaryDir / "tools" / "snapshot" / "zorva-snapshot";
    snapshot.args = {"--out=" + (folder / "frame.png").string(), "--frame=96", kDrawNearKeptFrames};
    snapshot.timeout = std::chrono::milliseconds(300000);
    return folder.Run(snapshot);
}

TEST(GameRunFireGridStationRender, TheBurningGridsFireStandsOnTheGroundBeforeTheHero) {
    GameFolder with, without;
    Image x, y;
    SnapshotPair(Snapshot, with, without, "grid-with.png", "grid-without.png", x, y);
    if (HasFatalFailure()) return;
    ASSERT_EQ(x.width, kFireViewWidth);
    ASSERT_EQ(y.width, kFireViewWidth);
    // The fire: pixels much redder with it than without, and redder than blue (flames and their light).
    size_t fire = 0;
    uint32_t y0 = kFireViewHeight, y1 = 0;
    for (uint32_t j = 0; j < x.height; ++j)
        for (uint32_t i = 0; i < x.width; ++i) {
            const uint32_t p = x.At(i, j), q = y.At(i, j);
            if (PixelRed(p) - PixelRed(q) > 30 && PixelRed(p) - PixelBlue(p) > 30 &&
                PixelRed(p) >= PixelGreen(p)) {
                ++fire;
                y0 = std::min(y0, j), y1 = std::max(y1, j);
            }
        }
    std::printf("fire pixels %zu in rows %u-%u\n", fire, y0, y1);
    ASSERT_GT(fire, size_t(kFireViewWidth * kFireViewHeight) / 200) << "the grid's fire is seen";
    EXPECT_GT(y1, kFireViewHeight / 2) << "it lies on the ground before him";
}

}  // namespace
}  // namespace zorva::test::fire_grid_station
