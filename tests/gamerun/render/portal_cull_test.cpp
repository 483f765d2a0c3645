// The static world in the running game: the demo bank's hut is a portal system of two rooms behind a door,
// with a scenery record in each room and a static object in the front room. The start camera does not see
// it (the hut is no candidate of its cull); once the wider camera has taken over, the cull walks in through
// the door and the opening behind it, and the two rooms' scenery is drawn where that camera looks.
#include <gtest/gtest.h>

#include <string>

#include "support/game_run.h"
#include "support/png.h"
#include "support/test_paths.h"

namespace zorva::test {
namespace {

constexpr const char* kStartCull = "Portal cull: 0 systems, 0 cells, 0 sceneries visible";
constexpr const char* kWideCull = "Portal cull: 1 systems, 2 cells, 2 sceneries visible";

TEST(GameRunPortalCull, TheWideCameraSeesIntoBothRoomsOfTheHutAndTheStartCameraNone) {
    GameFolder folder;
    SetFixedRateDemo(folder);
    RunOptions options;
    options.signal = SIGTERM;
    options.signalOnLog = "Portal cull: 1 systems";
    options.timeout = std::chrono::milliseconds(240000);
    const GameRun run = folder.Run(options);
    ASSERT_FALSE(run.timedOut) << run.Describe();
    EXPECT_EQ(run.exitCode, kNormal) << run.Describe();
    const long start = LineOf(run, kStartCull), wide = LineOf(run, kWideCull);
    const long change = LineOf(run, "Camera CamWide current in frame");
    EXPECT_GE(start, 0) << run.Describe();
    ASSERT_GE(wide, 0) << run.Describe();
    EXPECT_LT(start, change) << run.Describe();
    EXPECT_GT(wide, change) << "logged once the transition is over" << run.Describe();
    EXPECT_EQ(run.LogLines(kWideCull).size(), 1u) << run.Describe();
    EXPECT_FALSE(run.LogHas("ERROR")) << run.Describe();
    EXPECT_FALSE(run.LogHas("options: scenery detail")) << run.Describe();
}

// When the hut's door leads nowhere (its inner cell names no cell of the bank: both of its sides are the
// outside), the walk enters the system but crosses into neither room, and neither room's scenery is drawn.
TEST(GameRunPortalCull, AHutWhoseDoorLeadsNowhereShowsNoRoom) {
    GameFolder folder;
    SetFixedRateDemo(folder);
    const std::string door = R"("Cell2", "type": "UINT64", "value": "0x5043454C00000001")";
    const std::string manifest = GameFolder::DemoBankManifest();
    ASSERT_NE(manifest.find(door), std::string::npos);
    const std::string nowhere = R"("Cell2", "type": "UINT64", "value": "0x5043454C000000FF")";
    ASSERT_EQ(folder.BuildBank(ReplaceOnce(manifest, door, nowhere), "zorva.bnk"), 0);
    RunOptions options;
    options.signal = SIGTERM;
    options.signalOnLog = "Portal cull: 1 systems";
    options.timeout = std::chrono::milliseconds(240000);
    const GameRun run = folder.Run(options);
    ASSERT_FALSE(run.timedOut) << run.Describe();
    EXPECT_TRUE(run.LogHas("Portal cull: 1 systems, 0 cells, 0 sceneries visible")) << run.Describe();
    EXPECT_FALSE(run.LogHas(kWideCull)) << run.Describe();
}

// The wide camera's picture's size: a sixteenth of the default screen. The software rasteriser's frames
// are most of the run's processor time (several times over on a starved processor), and the hut's wall, the
// one pixel read, shows at this size as at the full one.
constexpr uint32_t kWideWidth = 320, kWideHeight = 180;

// The wide camera's picture, 80 frames of 1/10 s in: the start camera's six seconds and the one-second
// transition to the wide camera are over (the sector's cinematic, which would take the view, kept idle), and
// the Cart has not yet reached the zone that brings the rail camera (some 8.6 s in).
GameRun WideSnapshot(GameFolder& folder, Image* frame) {
    EXPECT_TRUE(KeepSectorCinematicIdle(folder));
    folder.SetIni("Video", "PCGraphicsDevice", "\"gl\"");
    folder.SetIni("Banks", "StartChapter", "\"DemoChapter\"");
    folder.SetIni("Video", "MaxFPS", "10");
    folder.SetIni("Video", "MinFPS", "10");
    // Game time only: the frames need not wait for the wall clock (the starved runs keep it).
    UseGameClock(folder, GameClock::kStepped);
    folder.SetIni("Video", "ResolutionWidth", std::to_string(kWideWidth));
    folder.SetIni("Video", "ResolutionHeight", std::to_string(kWideHeight));
    RunOptions snapshot;
    snapshot.program = Build().binaryDir / "tools" / "snapshot" / "zorva-snapshot";
    snapshot.args = {"--out=" + (folder / "wide.png").string(), "--frame=80"};
    snapshot.timeout = std::chrono::milliseconds(300000);
    GameRun run = folder.Run(snapshot);
    std::string error;
    if (run.exitCode == 0) {
        EXPECT_TRUE(ReadPng((folder / "wide.png").string(), frame, &error)) << error;
    }
    return run;
}

// The hut's front wall, left of the door, where the wide camera projects it (a little left of the middle
// of the frame's lower half): the hut's tan-brown when the cull lets its front room through, the empty
// background when it does not.
bool HutWallShown(const Image& frame) {
    const uint32_t v = frame.At(frame.width * 5 / 64, frame.height * 5 / 8);
    const int r = int(v >> 24), g = int((v >> 16) & 0xFF), b = int((v >> 8) & 0xFF);
    return r > 40 && r > g + 10 && g > b;
}

TEST(GameRunPortalCull, TheHutIsDrawnWhereTheWideCameraSeesIt) {
    GameFolder folder;
    Image frame;
    const GameRun run = WideSnapshot(folder, &frame);
    ASSERT_EQ(run.exitCode, 0) << run.Describe();
    ASSERT_EQ(frame.width, kWideWidth);
    ASSERT_EQ(frame.height, kWideHeight);
    EXPECT_TRUE(HutWallShown(frame)) << run.Describe();
}

// The same picture with the hut's door leading nowhere: its rooms are never marked, so nothing of it is
// drawn although it stands in the camera's view.
TEST(GameRunPortalCull, TheHutIsNotDrawnWhileNoRoomOfItIsVisible) {
    GameFolder folder;
    const std::string manifest = GameFolder::DemoBankManifest();
    ASSERT_EQ(
        folder.BuildBank(ReplaceOnce(manifest, R"("Cell2", "type": "UINT64", "value": "0x5043454C00000001")",
                                     R"("Cell2", "type": "UINT64", "value": "0x5043454C000000FF")"),
                         "zorva.bnk"),
        0);
    Image frame;
    const GameRun run = WideSnapshot(folder, &frame);
    ASSERT_EQ(run.exitCode, 0) << run.Describe();
    ASSERT_EQ(frame.width, kWideWidth);
    EXPECT_FALSE(HutWallShown(frame)) << run.Describe();
}

}  // namespace
}  // namespace zorva::test
