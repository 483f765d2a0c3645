// The camera manager's view in the constants the frame's draws upload: the wide camera, current after the
// start camera's life and one-second blend, is what the terrain's G-buffer draw is seen through. The test's
// terrain shader also reads the world matrix, so the view follows from the two matrices the draw uploads
// whatever the terrain's placement; the recording device writes each scene's uploaded values.
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "gamerun/terrain_views.h"
#include "support/game_run.h"
#include "support/test_support.h"

namespace zorva::test {
namespace camera_constants {
namespace {

using namespace terrain_views;

// The frame's view 40 frames after the wide camera became current (its one-second blend long over) is the
// wide camera's record. Each frame draws one G-buffer pass, so the G-buffer scenes count frames: the first
// seen through the start camera is frame N of the log, and frame M + 40 is M + 40 - N passes later.
TEST(GameRunCameras, TheWideCamerasEyeAndLookReachTheFramesConstants) {
    GameFolder folder;
    folder.SetIni("Video", "PCGraphicsDevice", "\"recording\"");
    folder.SetIni("Banks", "StartChapter", "\"DemoChapter\"");
    folder.SetIni("Video", "MinFPS", "20");
    folder.SetIni("Video", "MaxFPS", "20");
    BuildShaderCacheWithTerrainWorld(folder);
    // The sector's cinematic would take the view once the sector is in: it is not started here.
    ASSERT_TRUE(KeepSectorCinematicIdle(folder));
    const Eye start = RecordedCamera("CamStart"), wide = RecordedCamera("CamWide");
    // The views of the G-buffer scenes, one per frame, from the first seen through the start camera on.
    std::vector<Eye> frames;
    Registers file;
    constexpr size_t kFramesAfterStart = 120 + 40 + 12;
    std::vector<std::vector<std::string>> recorded;
    GameRun run;
    const int found = RunToRecordedSceneWhere(
        folder, SceneNumbers(1, 1500),
        [&](const std::vector<std::string>& scene) {
            const std::optional<Eye> eye = TerrainView(scene, file);
            if (!eye) return false;
            if (frames.empty() &&
                (Distance(eye->position, start.position) > 1e-3 || Distance(eye->look, start.look) > 1e-3))
                return false;
            frames.push_back(*eye);
            return frames.size() > kFramesAfterStart;
        },
        recorded, run, 0, "constant-values=1", std::chrono::milliseconds(120000));
    recorded.clear();
    ASSERT_FALSE(run.timedOut) << run.Describe();
    ASSERT_GE(found, 0) << frames.size() << " frames seen through the start camera or after"
                        << run.Describe();
    const long n = CameraFrame(run, "CamStart"), m = CameraFrame(run, "CamWide");
    ASSERT_GT(n, 0) << run.Describe();
    ASSERT_GT(m, n) << run.Describe();
    ASSERT_TRUE(run.LogHas("Camera CamWide current in frame " + std::to_string(m) + " (blend 1.00 s)"))
        << run.Describe();
    ASSERT_LT(static_cast<size_t>(m + 40 - n), frames.size()) << run.Describe();
    // The frames are counted right: the last frame before the change still looks through the start camera,
    // and frame M has begun to move towards the wide camera (a twentieth of the way: 0.1 in x).
    const Eye& before = frames[static_cast<size_t>(m - 1 - n)];
    EXPECT_LT(Distance(before.position, start.position), 1e-4) << Describe(before);
    EXPECT_LT(Distance(before.look, start.look), 1e-4) << Describe(before);
    const Eye& first = frames[static_cast<size_t>(m - n)];
    EXPECT_GT(Distance(first.position, start.position), 0.05) << Describe(first);
    EXPECT_GT(Distance(first.position, wide.position), 1.0) << Describe(first);
    const Eye& after = frames[static_cast<size_t>(m + 40 - n)];
    EXPECT_LT(Distance(after.position, wide.position), 1e-4)
        << Describe(after) << " against " << Describe(wide);
    EXPECT_LT(Distance(after.look, wide.look), 1e-4) << Describe(after) << " against " << Describe(wide);
    EXPECT_FALSE(run.LogHas("ERROR")) << run.Describe();
}

constexpr char kCart[] = "0x454E540000000020";

// The demo main bank with the game camera's target record naming another entity than the hero.
std::string GameCameraTargeting(const std::string& entity) {
    std::string manifest = GameFolder::DemoBankManifest();
    const size_t camGame = manifest.find("\"value\": \"CamGame\"");
    const std::string hero = "\"value\": \"0x454E540000000100\"";
    const size_t target = camGame == std::string::npos ? camGame : manifest.find(hero, camGame);
    if (target == std::string::npos) {
        ADD_FAILURE() << "no game camera naming the hero";
        return manifest;
    }
    return manifest.replace(target, hero.size(), "\"value\": \"" + entity + "\"");
}

// With the scenaric cameras off, the game camera "CamGame" (priority 40, below every level camera of the
// demo) is the only one that becomes current; its target record given the Cart instead of the hero, it
// follows the Cart round its loop: it looks at the Cart's target point (1.5 units above the Cart, the height
// of the hero's chest that the record gives, the Cart riding the ground plane) from the at-rest distance
// of the configuration [Camera] ConfigCamGameUsed selects, 3 units for "FollowConfig", 5 for
// "FollowConfigAlternative" (the Cart has no physics controller, so it stays at rest for the camera).
TEST(GameRunCameras, TheGameCameraFollowsTheCartAtTheSelectedConfigurationsDistance) {
    for (const int used : {0, 1}) {
        SCOPED_TRACE(used);
        const double expected = used == 0 ? 3.0 : 5.0;
        GameFolder folder;
        folder.SetIni("Video", "PCGraphicsDevice", "\"recording\"");
        folder.SetIni("Banks", "StartChapter", "\"DemoChapter\"");
        folder.SetIni("Video", "MinFPS", "20");
        folder.SetIni("Video", "MaxFPS", "20");
        folder.SetIni("Camera", "DisableScenaricCameras", "1");
        folder.SetIni("Camera", "ConfigCamGameUsed", std::to_string(used));
        BuildShaderCacheWithTerrainWorld(folder);
        ASSERT_EQ(folder.BuildBank(GameCameraTargeting(kCart), "zorva.bnk"), 0);
        std::vector<Eye> frames;
        GameRun run;
        const int found = RecordTerrainViews(folder, 60, frames, run);
        ASSERT_FALSE(run.timedOut) << run.Describe();
        ASSERT_GE(found, 0) << frames.size() << " frames" << run.Describe();
        EXPECT_FALSE(run.LogHas("ERROR")) << run.Describe();
        const std::vector<std::string> current = run.LogLines(" current in frame ");
        ASSERT_FALSE(current.empty()) << run.Describe();
        for (const std::string& line : current)
            EXPECT_NE(line.find("Camera CamGame current"), std::string::npos) << line;
        // Each view's look ray reaches the target point's height 1.5 at the follow distance, on the loop
        // round (4..8, 4..8), and the point moves with the Cart.
        double travelled = 0.0;
        Row previous{};
        for (size_t i = 5; i < frames.size(); ++i) {
            const Eye& eye = frames[i];
            ASSERT_LT(eye.look[1], -0.01) << "frame " << i << " " << Describe(eye);
            const double s = (1.5 - eye.position[1]) / eye.look[1];
            EXPECT_NEAR(s, expected, 0.05) << Describe(eye);
            const Row point = {eye.position[0] + s * eye.look[0], 1.5, eye.position[2] + s * eye.look[2],
                               1.0};
            EXPECT_GT(point[0], 3.5) << Describe(eye);
            EXPECT_LT(point[0], 8.5) << Describe(eye);
            EXPECT_GT(point[2], 3.5) << Describe(eye);
            EXPECT_LT(point[2], 8.5) << Describe(eye);
            if (i > 5) travelled += Distance(point, previous);
            previous = point;
        }
        EXPECT_GT(travelled, 0.5) << "the target point follows the Cart";
    }
}

// The game camera following the walking character Walker, who lands on a ramp of 25 degrees that climbs
// along his facing (+Z): his controller reports the ramp as his ground, and the camera's automatic look
// turns the view up the slope, 5 degrees above the look at his target point ((25 - 10) x 0.5 once the
// slope's 10-degree step, 2, has held); on the flat terrain the view looks straight at the point.
TEST(GameRunCameras, TheGameCameraLooksUpTheRampWalkerClimbs) {
    for (const bool ramp : {true, false}) {
        SCOPED_TRACE(ramp);
        GameFolder folder;
        folder.SetIni("Video", "PCGraphicsDevice", "\"recording\"");
        folder.SetIni("Banks", "StartChapter", "\"DemoChapter\"");
        folder.SetIni("Video", "MinFPS", "20");
        folder.SetIni("Video", "MaxFPS", "20");
        folder.SetIni("Camera", "DisableScenaricCameras", "1");
        BuildShaderCacheWithTerrainWorld(folder);
        // CamGame follows Walker instead of the hero.
        std::string manifest = GameCameraTargeting("0x454E540000000035");
        if (ramp) {
            const std::pair<std::string, std::string> inserts[] = {
                {"\"shapes\": [\n",
                 R"(    {"name": "RampSlab", "type": "box", "halfExtents": [1.5, 0.25, 2], "radius": 0.02},
)"},
                {"\"bodies\": [\n",
                 R"(    {"name": "Ramp", "shape": "RampSlab", "position": [128, 0.7, 132],
     "rotation": {"axis": [1, 0, 0], "degrees": -25}, "motion": 7},
)"},
            };
            const std::string physics = DemoPhysicsWith(inserts);
            ASSERT_FALSE(physics.empty());
            {
                std::ofstream out(folder / "RAMP.PHY.json", std::ios::binary);
                out << physics;
            }
            manifest = ReplaceOnce(manifest, "\"physics\": \"DEMO.PHY.json\"",
                                   "\"physics\": \"" + (folder / "RAMP.PHY.json").string() + "\"");
        }
        ASSERT_EQ(folder.BuildBank(manifest, "zorva.bnk"), 0);
        std::vector<Eye> frames;
        GameRun run;
        const int found = RecordTerrainViews(folder, 100, frames, run);
        ASSERT_FALSE(run.timedOut) << run.Describe();
        ASSERT_GE(found, 0) << frames.size() << " frames" << run.Describe();
        EXPECT_FALSE(run.LogHas("ERROR")) << run.Describe();
        for (const std::string& line : run.LogLines(" current in frame "))
            EXPECT_NE(line.find("Camera CamGame current"), std::string::npos) << line;
        const auto landing = run.LogLines("Character Walker: on the ground at ");
        ASSERT_EQ(landing.size(), 1u) << run.Describe();
        Row walker{0, 0, 0, 1};
        ASSERT_EQ(std::sscanf(landing[0].c_str() + landing[0].find(" at (") + 4, "(%lf, %lf, %lf)",
                              &walker[0], &walker[1], &walker[2]),
                  3)
            << landing[0];
        EXPECT_EQ(walker[1] > 0.5, ramp) << landing[0];
        // The target point: 1.5 units above Walker, who stays where he landed.
        const Row point = {walker[0], walker[1] + 1.5, walker[2], 1.0};
        const double expected = ramp ? 5.0 : 0.0;
        for (size_t i = frames.size() - 20; i < frames.size(); ++i) {
            const Eye& eye = frames[i];
            Row to{point[0] - eye.position[0], point[1] - eye.position[1], point[2] - eye.position[2], 0};
            const double length = std::sqrt(to[0] * to[0] + to[1] * to[1] + to[2] * to[2]);
            EXPECT_NEAR(length, 3.0, 0.05) << Describe(eye);
            const double pointPitch = std::asin(to[1] / length) * 57.29578;
            const double lookPitch = std::asin(eye.look[1]) * 57.29578;
            // The landing line is written before Walker settles at his keep distance (0.05 off the
            // ground, up to 0.025 higher than the line says): up to 0.5 degrees at 3 units.
            EXPECT_NEAR(lookPitch - pointPitch, expected, 0.5) << "frame " << i << " " << Describe(eye);
            EXPECT_NEAR(std::atan2(eye.look[0], eye.look[2]), std::atan2(to[0], to[2]), 1e-3)
                << Describe(eye);
        }
    }
}

}  // namespace
}  // namespace camera_constants
}  // namespace zorva::test
