// The hero's aim layer as a player meets it: the demo chapter at 20 frames a second with the level's cameras
// off and without the level script's move of the hero; one second in, the test's script places him in the
// open. Once the door's hits are over the player presses the first-person key (Tab): the aim layer enters the
// view, and every frame's view as the 3-D scene receives it ([Debug] LogGameCamera) is read beside his
// capsule and the aim layer's own line ([Debug] LogAimLayer).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include "support/game_run.h"

namespace zorva::test {
namespace {

struct Frame {
    long frame = 0;
    double eye[3] = {}, front[3] = {};
    std::string camera;
    double at[3] = {};
};

std::vector<Frame> Frames(const GameRun& run) {
    std::vector<Frame> frames;
    for (const std::string& line : run.LogLines("View frame ")) {
        const char* text = line.c_str() + line.find("View frame ");
        Frame f;
        double side[3], up[3];
        if (std::sscanf(
                text,
                "View frame %ld: eye (%lf, %lf, %lf), side (%lf, %lf, %lf), up (%lf, %lf, %lf), front "
                "(%lf, %lf, %lf)",
                &f.frame, &f.eye[0], &f.eye[1], &f.eye[2], &side[0], &side[1], &side[2], &up[0], &up[1],
                &up[2], &f.front[0], &f.front[1], &f.front[2]) == 13) {
            frames.push_back(f);
            continue;
        }
        char camera[64] = {};
        long frame = 0;
        double at[3];
        if (!frames.empty() &&
            std::sscanf(text, "View frame %ld: %63s follows %*s at (%lf, %lf, %lf)", &frame, camera, &at[0],
                        &at[1], &at[2]) == 5 &&
            frame == frames.back().frame) {
            frames.back().camera = camera;
            for (int i = 0; i < 3; ++i)
                frames.back().at[i] = at[i];
        }
    }
    return frames;
}

GameRun EnterTheView(GameFolder& folder, const std::string& keys, const std::string& place = "60, -60, 0") {
    folder.SetIni("Video", "PCGraphicsDevice", "\"recording\"");
    folder.SetIni("Camera", "DisableScenaricCameras", "1");
    folder.SetIni("Debug", "LogGameCamera", "1");
    folder.SetIni("Debug", "LogAimLayer", "1");
    SetFixedRateDemo(folder);
    std::string demo = folder.Read("DEMO.LUA");
    const std::string teleport = "gHeroTeleportTo(5, -15, 0)";
    const size_t at = demo.find(teleport);
    if (at != std::string::npos) demo.erase(at, teleport.size());
    demo +=
        "\ng_AimThread = LuaThread()\ng_AimThread:Create(nil, function()\n"
        "  while not (GetInGameAbsoluteTime and GetInGameAbsoluteTime() >= 1) do\n    ThreadIdle()\n  end\n"
        "  gHeroTeleportTo(" +
        place +
        ")\n"
        "  while GetInGameAbsoluteTime() < 10 do\n    ThreadIdle()\n  end\n"
        "  DebugPrint(\"Aim run: go\")\n"
        "  while GetInGameAbsoluteTime() < 14 do\n    ThreadIdle()\n  end\n  DebugPrint(\"Aim run: "
        "done\")\nend)\n"
        "g_AimThread:Start()\n";
    folder.Write("DEMO.LUA", demo);
    RunOptions options;
    options.signal = SIGTERM;
    options.timeout = std::chrono::milliseconds(150000);
    options.signalOnLog = "Aim run: done";
    options.keys = keys;
    options.keysAfter = "Aim run: go";
    return folder.Run(options);
}

// Tab turns the first-person view on: the aim layer logs the view on, the view's camera becomes the
// first-person camera, and the eye stands in his head (inside his capsule's top, at a standing man's eye
// height) looking level along his facing.
TEST(GameRunAimLayer, TheFirstPersonKeyPutsTheEyeInTheHerosHeadLookingAhead) {
    GameFolder folder;
    const GameRun run = EnterTheView(folder, "Tab");
    ASSERT_FALSE(run.timedOut) << run.Describe();
    EXPECT_FALSE(run.LogHas("ERROR")) << run.Describe();
    EXPECT_TRUE(run.LogHas("Hand classes: 42 of 48 registered, 0 differ")) << run.Describe();
    EXPECT_TRUE(run.LogHasInOrder({"Aim run: go", "Aim layer: view 1"})) << run.Describe();
    const std::vector<Frame> frames = Frames(run);
    ASSERT_FALSE(frames.empty()) << run.Describe();
    const Frame& last = frames.back();
    char where[300];
    std::snprintf(where, sizeof where, "frame %ld %s: eye (%.3f, %.3f, %.3f) front (%.3f, %.3f, %.3f)",
                  last.frame, last.camera.c_str(), last.eye[0], last.eye[1], last.eye[2], last.front[0],
                  last.front[1], last.front[2]);
    EXPECT_EQ(last.camera, "CamFirstPerson") << where;
    // He stands at (60, 0, 60): the eye is within a head's reach of his axis, 1.4 to 1.9 m above the ground.
    EXPECT_LT(std::hypot(last.eye[0] - 60.0, last.eye[2] - 60.0), 0.35) << where;
    EXPECT_GT(last.eye[1], 1.4) << where;
    EXPECT_LT(last.eye[1], 1.9) << where;
    EXPECT_LT(std::fabs(last.front[1]), 0.05) << "level: " << where;
}

double Degrees(double x, double z) {
    return std::atan2(x, z) * 57.2957795;
}

// In the view the look stick turns him, and the first-person camera turns with him: pushed right for a
// second, the view's front turns right with him and stays level.
TEST(GameRunAimLayer, InTheViewTheLookStickTurnsHimAndTheCameraWithHim) {
    GameFolder folder;
    folder.SetIni("Devices", "ConfigUsed", "\"Pad\"");
    folder.WriteIni(folder.Ini() +
                    "\n[DeviceConfig_Pad]\n"
                    "SetAction = \"CAM_INTERNAL\" \"TOGGLE\" \"KEYBOARD\" \"TAB\"\n"
                    "SetAction = \"CAM_UP\" \"X360PAD\" \"STICK_1_UP\"\n"
                    "SetAction = \"CAM_DOWN\" \"X360PAD\" \"STICK_1_DOWN\"\n"
                    "SetAction = \"CAM_LEFT\" \"X360PAD\" \"STICK_1_LEFT\"\n"
                    "SetAction = \"CAM_RIGHT\" \"X360PAD\" \"STICK_1_RIGHT\"\n");
    const GameRun run = EnterTheView(folder, "Tab ?Aim_layer:_view_1 PadRX=32767*20");
    ASSERT_FALSE(run.timedOut) << run.Describe();
    EXPECT_FALSE(run.LogHas("ERROR")) << run.Describe();
    const std::vector<Frame> frames = Frames(run);
    ASSERT_FALSE(frames.empty()) << run.Describe();
    const Frame& last = frames.back();
    ASSERT_EQ(last.camera, "CamFirstPerson") << run.Describe();
    const double view = Degrees(last.front[0], last.front[2]);
    // His right, facing +z, is -x.
    EXPECT_LT(view, -20.0) << "turned right from +z (0 degrees): " << view;
    EXPECT_LT(std::fabs(last.front[1]), 0.05) << "level";
}

// The same key again leaves the view: the aim layer logs the view off and the game camera has the view back,
// behind him.
TEST(GameRunAimLayer, TheFirstPersonKeyAgainGivesTheViewBackToTheGameCamera) {
    GameFolder folder;
    const GameRun run = EnterTheView(folder, "Tab ?Aim_layer:_view_1 Tab");
    ASSERT_FALSE(run.timedOut) << run.Describe();
    EXPECT_FALSE(run.LogHas("ERROR")) << run.Describe();
    EXPECT_TRUE(run.LogHasInOrder({"Aim run: go", "Aim layer: view 1", "Aim layer: view 0"}))
        << run.Describe();
    const std::vector<Frame> frames = Frames(run);
    ASSERT_FALSE(frames.empty()) << run.Describe();
    const Frame& last = frames.back();
    EXPECT_EQ(last.camera, "CamGame");
    EXPECT_LT(last.eye[2], 60.0 - 1.0) << "behind him again: " << last.eye[2];
}

}  // namespace
}  // namespace zorva::test
