// Cluster streaming in the running game: the demo bank's sector "DemoSector" names the bank
// zorva_sector.bnk and lies a few steps from the wide camera, out of reach of the start camera
// ([Streaming] DistLoadSector 12). The hero is the streaming reference: he starts out of reach, so nothing is
// requested while the start camera looks; once the wide camera looks, the demo script moves him beside the
// sector, which requests the bank, and because he stands within 10 of the sector's box, game time freezes
// until the bank is ready.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "support/game_run.h"
#include "support/test_paths.h"

namespace zorva::test {
namespace {

constexpr const char* kRequest = "Cluster DemoSector: load of zorva_sector.bnk requested";
constexpr const char* kFrozen = "Game time frozen: DemoSector not ready";
constexpr const char* kLoaded = "Bank zorva_sector.bnk loaded";
constexpr const char* kRunsAgain = "Game time runs again: DemoSector ready";
constexpr const char* kMidShown = "Cluster DemoSector: mid-resolution objects shown";
constexpr const char* kMidHidden = "Cluster DemoSector: mid-resolution objects hidden";

GameRun RunUntilStreamed(GameFolder& folder) {
    SetFixedRateDemo(folder);
    RunOptions options;
    options.signal = SIGTERM;
    options.signalOnLog = kRunsAgain;
    options.timeout = std::chrono::milliseconds(240000);
    return folder.Run(options);
}

TEST(GameRunStreaming, TheWideCameraStreamsTheSectorInWhileGameTimeWaits) {
    GameFolder folder;
    const GameRun run = RunUntilStreamed(folder);
    ASSERT_FALSE(run.timedOut) << run.Describe();
    EXPECT_EQ(run.exitCode, kNormal) << run.Describe();
    const long wide = LineOf(run, "Camera CamWide current in frame");
    const long request = LineOf(run, kRequest), frozen = LineOf(run, kFrozen);
    const long loaded = LineOf(run, kLoaded), again = LineOf(run, kRunsAgain);
    const long moved = LineOf(run, "Demo thread: the hero moved beside DemoSector");
    ASSERT_GE(wide, 0) << run.Describe();
    EXPECT_GT(moved, wide) << "the hero moves once the wide camera looks" << run.Describe();
    EXPECT_GT(request, moved) << "nothing is requested while the hero stands away" << run.Describe();
    EXPECT_GT(frozen, wide) << run.Describe();
    EXPECT_GT(loaded, request) << run.Describe();
    EXPECT_GT(loaded, frozen) << run.Describe();
    EXPECT_GT(again, loaded) << run.Describe();
    EXPECT_EQ(run.LogLines(kRequest).size(), 1u) << run.Describe();
    // His controller stands him where the script put him: the streaming reference moved there.
    const auto end = run.LogLines("Character Hero: at (");
    ASSERT_EQ(end.size(), 1u) << run.Describe();
    float at[3] = {};
    ASSERT_EQ(std::sscanf(end[0].c_str() + end[0].find(" at (") + 4, "(%f, %f, %f)", &at[0], &at[1], &at[2]),
              3)
        << end[0];
    EXPECT_NEAR(at[0], 5.0f, 0.01f) << end[0];
    EXPECT_NEAR(at[2], 15.0f, 0.01f) << end[0];
    EXPECT_NEAR(at[1], 0.05f, 0.03f) << end[0];
    EXPECT_EQ(run.LogLines(kFrozen).size(), 1u) << run.Describe();
    // Production mode (the default): the mid-resolution object stands in until the sector is loaded.
    const long shown = LineOf(run, kMidShown), hidden = LineOf(run, kMidHidden);
    EXPECT_GT(shown, wide) << run.Describe();
    EXPECT_LT(shown, loaded) << run.Describe();
    EXPECT_GT(hidden, shown) << run.Describe();
    EXPECT_FALSE(run.LogHas("ERROR")) << run.Describe();
    EXPECT_FALSE(run.LogHas("cluster streaming reset")) << run.Describe();
}

// Without production mode the mid-resolution object stays while the sector is wanted, loaded or not.
TEST(GameRunStreaming, WithoutProductionModeTheMidResolutionObjectStaysWhileTheSectorIsWanted) {
    GameFolder folder;
    folder.SetIni("Streaming", "UseStaticObjectsProductionMode", "0");
    const GameRun run = RunUntilStreamed(folder);
    ASSERT_FALSE(run.timedOut) << run.Describe();
    EXPECT_EQ(run.exitCode, kNormal) << run.Describe();
    EXPECT_GE(LineOf(run, kLoaded), 0) << run.Describe();
    EXPECT_GT(LineOf(run, kMidShown), LineOf(run, "Camera CamWide current in frame")) << run.Describe();
    // The run is signalled once the sector is ready; what the quit does to the cameras afterwards (the
    // playing cinematic stops and gives the view back) may leave the sector unwanted, so only the lines
    // up to the signal count. In production mode the object goes as soon as the bank is loaded.
    const long hidden = LineOf(run, kMidHidden);
    if (hidden >= 0) {
        EXPECT_GT(hidden, LineOf(run, kRunsAgain)) << run.Describe();
    }
}

}  // namespace
}  // namespace zorva::test
