// The demo's cameras in the running game: both are triggered by the crate standing in the start zone; the
// start camera (priority 60) is current first and gives up after its six seconds of life, and the wider
// camera (50) takes over through the start camera's one-second transition. The frame timer runs at a fixed
// 0.05 s a frame, so the change comes 120 frames after the start camera became current.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "support/game_run.h"

namespace zorva::test {
namespace {

// The frame number in "Camera NAME current in frame N ..."; -1 when the line is not there.
long CameraFrame(const GameRun& run, const std::string& name) {
    const std::string head = "Camera " + name + " current in frame ";
    for (const std::string& line : run.LogLines(head)) {
        const size_t at = line.find(head);
        return std::strtol(line.c_str() + at + head.size(), nullptr, 10);
    }
    return -1;
}

TEST(GameRunCameras, TheStartCameraGivesWayToTheWideCameraAfterItsLifeTime) {
    GameFolder folder;
    SetFixedRateDemo(folder);
    RunOptions options;
    options.signal = SIGTERM;
    options.signalOnLog = "Camera CamWide current in frame";
    options.timeout = std::chrono::milliseconds(120000);
    const GameRun run = folder.Run(options);
    ASSERT_FALSE(run.timedOut) << run.Describe();
    EXPECT_EQ(run.exitCode, kNormal) << run.Describe();
    const long start = CameraFrame(run, "CamStart");
    const long wide = CameraFrame(run, "CamWide");
    ASSERT_GT(start, 0) << run.Describe();
    ASSERT_GT(wide, 0) << run.Describe();
    EXPECT_NEAR(wide - start, 120, 2) << run.Describe();
    EXPECT_TRUE(run.LogHas("Camera CamWide current in frame " + std::to_string(wide) + " (blend 1.00 s)"))
        << run.Describe();
    EXPECT_EQ(run.LogLines("Camera CamStart current").size(), 1u) << "logged once" << run.Describe();
    EXPECT_FALSE(run.LogHas("Stand-in: game cameras")) << run.Describe();
    EXPECT_FALSE(run.LogHas("ERROR")) << run.Describe();
}

// Game time waits while the chapter's banks load: however many frames the loading took on this machine,
// the start camera becomes current one frame of game time (0.05 s) into play, and the demo script's first
// second of game time lasts 20 whole frames of play.
TEST(GameRunCameras, GameTimeWaitsWhileTheChapterLoads) {
    GameFolder folder;
    SetFixedRateDemo(folder);
    RunOptions options;
    options.signal = SIGTERM;
    options.signalOnLog = "Demo thread: 1 s after ";
    const GameRun run = folder.Run(options);
    ASSERT_FALSE(run.timedOut) << run.Describe();
    EXPECT_EQ(run.exitCode, kNormal) << run.Describe();
    const long start = CameraFrame(run, "CamStart");
    ASSERT_GT(start, 1) << run.Describe();
    EXPECT_TRUE(
        run.LogHas("Camera CamStart current in frame " + std::to_string(start) + " (cut), game time 0.050"))
        << run.Describe();
    const std::string head = "Demo thread: 1 s after ";
    const size_t line = run.out.find(head);
    ASSERT_NE(line, std::string::npos) << run.Describe();
    const long frames = std::strtol(run.out.c_str() + line + head.size(), nullptr, 10);
    EXPECT_GE(frames, 20) << run.Describe();
    EXPECT_LE(frames, 22) << run.Describe();
}

// The cameras' trigger is the crate standing in the start zone: with the zone off at start (its Props bit 0
// clear) nothing holds, and no camera becomes current while both cameras are managed.
TEST(GameRunCameras, NoCameraIsTriggeredWhileTheStartZoneIsOff) {
    for (const bool zoneOn : {true, false}) {
        GameFolder folder;
        SetFixedRateDemo(folder);
        if (!zoneOn) {
            // The start zone's own Props: other zones come before it in the table.
            const std::string manifest = GameFolder::DemoBankManifest();
            const size_t zone =
                manifest.find(R"({"name": "__Hc", "type": "UINT64", "value": "0x5A4F4E4500000001"})");
            ASSERT_NE(zone, std::string::npos);
            const std::string props = R"({"name": "Props", "type": "UINT32", "value": 1})";
            const size_t at = manifest.find(props, zone);
            ASSERT_NE(at, std::string::npos);
            ASSERT_LT(at, manifest.find(R"({"name": "__Hc")", zone + 1))
                << "the start zone has no Props of its own";
            std::string off = manifest;
            off.replace(at, props.size(), R"({"name": "Props", "type": "UINT32", "value": 0})");
            ASSERT_EQ(folder.BuildBank(off, "zorva.bnk"), 0);
        }
        RunOptions options;
        options.signal = SIGTERM;
        options.signalOnLog = "Entity CamWide: first update by g_CameraManager";
        const GameRun run = folder.Run(options);
        ASSERT_FALSE(run.timedOut) << run.Describe();
        EXPECT_EQ(run.exitCode, kNormal) << run.Describe();
        EXPECT_EQ(run.LogHas("Camera CamStart current in frame"), zoneOn)
            << "zone on: " << zoneOn << run.Describe();
    }
}

// A cinematic camera ("_CCN") wins the main stack whatever its data's priority: made of the wide camera (50),
// it is current from the start, over the start camera (60), and the start camera never shows.
TEST(GameRunCameras, ACinematicCameraIsCurrentOverEveryOtherCamera) {
    GameFolder folder;
    SetFixedRateDemo(folder);
    const std::string wide = R"({"name": "__Name", "type": "STRING", "value": "CamWide"},
                          {"name": "ClassId", "type": "UINT32", "value": 1598243149})";
    const std::string cinematic = R"({"name": "__Name", "type": "STRING", "value": "CamWide"},
                          {"name": "ClassId", "type": "UINT32", "value": 1598243662})";
    ASSERT_EQ(folder.BuildBank(ReplaceOnce(GameFolder::DemoBankManifest(), wide, cinematic), "zorva.bnk"), 0);
    RunOptions options;
    options.signal = SIGTERM;
    options.signalOnLog = "Camera CamWide current in frame";
    options.timeout = std::chrono::milliseconds(120000);
    const GameRun run = folder.Run(options);
    ASSERT_FALSE(run.timedOut) << run.Describe();
    EXPECT_EQ(run.exitCode, kNormal) << run.Describe();
    EXPECT_GT(CameraFrame(run, "CamWide"), 0) << run.Describe();
    EXPECT_EQ(CameraFrame(run, "CamStart"), -1) << "the cinematic camera is above it" << run.Describe();
    EXPECT_FALSE(run.LogHas("ERROR")) << run.Describe();
}

}  // namespace
}  // namespace zorva::test
