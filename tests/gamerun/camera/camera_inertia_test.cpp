// The rail camera's position inertia in the running game. "CamRail" carries a "GlobalInertia" of the
// combined kind (a gap of 0.5 units filled in 0.5 s, and 3 degrees): its view lags behind the one it
// computes each frame, by less than the gap plus the Cart's step of a frame (0.075 units at 1.5 units a
// second and 20 frames a second). The same run without the inertia gives the view it lags behind. The eye
// is read from the constants of the terrain's G-buffer draw in the recorded frames.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "gamerun/terrain_views.h"
#include "support/game_run.h"
#include "support/test_support.h"

namespace zorva::test {
namespace camera_inertia {
namespace {

using namespace terrain_views;

constexpr double kGap = 0.5;
constexpr double kCartStep = 1.5 * 0.05;
constexpr long kFramesAfter = 10;

// The rail camera's record in the demo manifest, with its inertia block or without it.
std::string WithoutRailInertia(const std::string& manifest) {
    const size_t record = manifest.find(R"("value": "CamRail")");
    const size_t from = manifest.find(R"({"name": "GlobalInertia")", record);
    const size_t to = manifest.find(R"({"name": "AssociatedCamerasNoise")", from);
    if (record == std::string::npos || from == std::string::npos || to == std::string::npos) return {};
    std::string out = manifest;
    out.erase(from, to - from);
    return out;
}

struct RailView {
    Eye eye;          // kFramesAfter frames after the rail camera became current
    long frame = -1;  // the frame it became current in
};

// Runs the demo at a fixed 20 frames a second on the recording device until kFramesAfter frames after the
// rail camera became current. The frames are counted from the first one seen through the start camera,
// which is frame N of the log (each frame draws one G-buffer pass).
RailView RecordRailView(bool inertia) {
    RailView result;
    GameFolder folder;
    folder.SetIni("Video", "PCGraphicsDevice", "\"recording\"");
    folder.SetIni("Banks", "StartChapter", "\"DemoChapter\"");
    folder.SetIni("Video", "MinFPS", "20");
    folder.SetIni("Video", "MaxFPS", "20");
    BuildShaderCacheWithTerrainWorld(folder);
    EXPECT_TRUE(KeepSectorCinematicIdle(folder));
    if (!inertia) {
        const std::string manifest = WithoutRailInertia(GameFolder::DemoBankManifest());
        EXPECT_FALSE(manifest.empty()) << "the demo's rail camera has no \"GlobalInertia\"";
        EXPECT_EQ(folder.BuildBank(manifest, "zorva.bnk"), 0);
    }
    const Eye start = RecordedCamera("CamStart");
    std::vector<Eye> frames;
    Registers file;
    std::vector<std::vector<std::string>> recorded;
    GameRun run;
    long n = -1, m = -1;
    const int found = RunToRecordedSceneWhere(
        folder, SceneNumbers(1, 1500),
        [&](const std::vector<std::string>& scene) {
            const std::optional<Eye> eye = TerrainView(scene, file);
            if (!eye) return false;
            if (frames.empty() &&
                (Distance(eye->position, start.position) > 1e-3 || Distance(eye->look, start.look) > 1e-3))
                return false;
            frames.push_back(*eye);
            if (m < 0) {
                const std::string log = ReadFile((folder / "Zorva.log").string());
                auto frameOf = [&log](const std::string& name) {
                    const std::string head = "Camera " + name + " current in frame ";
                    const size_t at = log.find(head);
                    return at == std::string::npos ? -1L
                                                   : std::strtol(log.c_str() + at + head.size(), nullptr, 10);
                };
                n = frameOf("CamStart");
                m = frameOf("CamRail");
            }
            return m > 0 && n > 0 && static_cast<long>(frames.size()) > m + kFramesAfter - n;
        },
        recorded, run, 0, "constant-values=1", std::chrono::milliseconds(240000));
    recorded.clear();
    EXPECT_FALSE(run.timedOut) << run.Describe();
    EXPECT_GE(found, 0) << frames.size() << " frames seen through the start camera or after"
                        << run.Describe();
    EXPECT_FALSE(run.LogHas("ERROR")) << run.Describe();
    EXPECT_EQ(CameraFrame(run, "CamStart"), n) << run.Describe();
    EXPECT_EQ(CameraFrame(run, "CamRail"), m) << run.Describe();
    if (found < 0 || n <= 0 || m <= n) return result;
    const size_t at = static_cast<size_t>(m + kFramesAfter - n);
    if (at >= frames.size()) return result;
    result.eye = frames[at];
    result.frame = m;
    return result;
}

TEST(GameRunCameraInertia, TheRailCamerasEyeTrailsTheViewItComputesByLessThanItsGap) {
    const RailView smoothed = RecordRailView(true);
    const RailView direct = RecordRailView(false);
    ASSERT_GT(smoothed.frame, 0);
    ASSERT_GT(direct.frame, 0);
    const Row& a = smoothed.eye.position;
    const Row& b = direct.eye.position;
    const double trail = std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) +
                                   (a[2] - b[2]) * (a[2] - b[2]));
    EXPECT_GT(trail, 0.01) << Describe(smoothed.eye) << " against " << Describe(direct.eye);
    EXPECT_LT(trail, kGap + kCartStep) << Describe(smoothed.eye) << " against " << Describe(direct.eye);
}

}  // namespace
}  // namespace camera_inertia
}  // namespace zorva::test
