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

#include "support/game_run.h"
#include "support/test_support.h"

namespace zorva::test {
namespace camera_constants {
namespace {

namespace fs = std::filesystem;
using Row = std::array<double, 4>;
using Matrix = std::array<Row, 4>;
using Registers = std::map<uint32_t, std::array<float, 4>>;

// The vertex registers a constant call uploads ("SetVertexShaderConstantF(4, [64 bytes], 4) {a b c d ...}").
void UploadVertex(const std::string& line, Registers& file) {
    if (line.rfind("SetVertexShaderConstantF(", 0) != 0) return;
    const size_t open = line.find('('), values = line.find(" {");
    if (open == std::string::npos || values == std::string::npos) return;
    auto reg = static_cast<uint32_t>(std::strtoul(line.c_str() + open + 1, nullptr, 10));
    const char* at = line.c_str() + values + 2;
    for (;;) {
        std::array<float, 4> r{};
        for (float& f : r) {
            char* end = nullptr;
            f = std::strtof(at, &end);
            if (end == at) return;
            at = end;
        }
        file[reg++] = r;
    }
}

// The matrix the shader reads from four registers: the device uploads each matrix transposed.
std::optional<Matrix> MatrixAt(const Registers& file, uint32_t first) {
    Matrix m{};
    for (uint32_t column = 0; column < 4; ++column) {
        const auto found = file.find(first + column);
        if (found == file.end()) return std::nullopt;
        for (uint32_t row = 0; row < 4; ++row)
            m[row][column] = found->second[row];
    }
    return m;
}

Row Times(const Row& v, const Matrix& m) {
    Row out{};
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r)
            out[c] += v[r] * m[r][c];
    return out;
}

// Gauss-Jordan with partial pivoting; nullopt for a singular matrix.
std::optional<Matrix> Inverse(Matrix m) {
    Matrix inv{};
    for (int i = 0; i < 4; ++i)
        inv[i][i] = 1.0;
    for (int c = 0; c < 4; ++c) {
        int pivot = c;
        for (int r = c + 1; r < 4; ++r)
            if (std::fabs(m[r][c]) > std::fabs(m[pivot][c])) pivot = r;
        if (std::fabs(m[pivot][c]) < 1e-12) return std::nullopt;
        std::swap(m[c], m[pivot]);
        std::swap(inv[c], inv[pivot]);
        const double scale = 1.0 / m[c][c];
        for (int k = 0; k < 4; ++k)
            m[c][k] *= scale, inv[c][k] *= scale;
        for (int r = 0; r < 4; ++r) {
            if (r == c || m[r][c] == 0.0) continue;
            const double f = m[r][c];
            for (int k = 0; k < 4; ++k)
                m[r][k] -= f * m[c][k], inv[r][k] -= f * inv[c][k];
        }
    }
    return inv;
}

// A view in world terms: where the eye is and the unit direction it looks along.
struct Eye {
    Row position{}, look{};
};

// From a draw's world-view and world matrices (row vectors): the view-space origin and forward axis (-z)
// taken back through the inverse world-view into object space, then through the world.
std::optional<Eye> EyeOf(const Matrix& worldView, const Matrix& world) {
    const std::optional<Matrix> back = Inverse(worldView);
    if (!back) return std::nullopt;
    Eye eye;
    eye.position = Times(Times({0, 0, 0, 1}, *back), world);
    Row look = Times(Times({0, 0, -1, 0}, *back), world);
    const double length = std::sqrt(look[0] * look[0] + look[1] * look[1] + look[2] * look[2]);
    if (length == 0.0) return std::nullopt;
    for (double& v : look)
        v /= length;
    eye.look = look;
    return eye;
}

// The view of a scene's terrain draw, the G-buffer pass's draw of the most vertices (the terrain's
// thousands against a few for every other record), with the registers followed through the scenes in
// order: an upload that changes nothing is not repeated, so a value may stand from an earlier scene.
// nullopt for a scene without a G-buffer pass.
std::optional<Eye> TerrainView(const std::vector<std::string>& scene, Registers& file) {
    const int gbuffer = FindCall(scene, "SetRenderTarget(3, @");
    const int lighting = gbuffer < 0 ? -1 : FindCall(scene, "SetRenderTarget(1, null)", gbuffer);
    std::optional<Registers> last;
    unsigned long most = 0;
    for (int i = 0; i < static_cast<int>(scene.size()); ++i) {
        UploadVertex(scene[i], file);
        // DrawIndexedPrimitive(type, base vertex, min index, vertex count, start index, primitives)
        if (i <= gbuffer || i >= lighting || scene[i].rfind("DrawIndexedPrimitive(", 0) != 0) continue;
        const char* at = scene[i].c_str() + scene[i].find('(') + 1;
        for (int comma = 0; comma < 3 && at; ++comma) {
            at = std::strchr(at, ',');
            if (at) ++at;
        }
        const unsigned long vertices = at ? std::strtoul(at, nullptr, 10) : 0;
        if (vertices > most) most = vertices, last = file;
    }
    if (!last) return std::nullopt;
    const std::optional<Matrix> worldView = MatrixAt(*last, 4), world = MatrixAt(*last, 16);
    if (!worldView || !world) return std::nullopt;
    return EyeOf(*worldView, *world);
}

// A camera's record in the demo bank: its position and the front row of its rotation (x, y, z, w).
Eye RecordedCamera(const std::string& name) {
    const std::string manifest =
        ReadFile((Build().sourceDir / "content" / "banks" / "zorva" / "zorva.json").string());
    const size_t record = manifest.find(R"("value": ")" + name + "\"");
    auto floats = [&](const char* field) {
        std::array<double, 4> v{};
        const size_t at =
            manifest.find(std::string(R"({"name": ")") + field + R"(", "type": "FLOAT")", record);
        const size_t open = manifest.find('[', at);
        const char* p = manifest.c_str() + open + 1;
        for (double& d : v) {
            char* end = nullptr;
            d = std::strtod(p, &end);
            p = end + 1;
        }
        return v;
    };
    EXPECT_NE(record, std::string::npos) << name;
    const auto q = floats("Rot"), pos = floats("Pos");
    const double x = q[0], y = q[1], z = q[2], w = q[3];
    return {{pos[0], pos[1], pos[2], 1.0},
            {2 * (x * z - y * w), 2 * (y * z + x * w), 1 - 2 * (x * x + y * y), 0.0}};
}

double Distance(const Row& a, const Row& b) {
    double most = 0;
    for (int i = 0; i < 3; ++i)
        most = std::max(most, std::fabs(a[i] - b[i]));
    return most;
}

// Runs the game on the folder, keeping the terrain's view of each recorded scene, until `count` views
// are kept. The first scenes may draw before the terrain's constants are in: their eye is the origin, and
// they are skipped. The index of the scene that ended the run, or -1.
int RecordTerrainViews(GameFolder& folder, size_t count, std::vector<Eye>& frames, GameRun& run) {
    Registers file;
    std::vector<std::vector<std::string>> recorded;
    // Room for slow builds (the sanitizers') that draw fewer terrain views per scene recorded.
    return RunToRecordedSceneWhere(
        folder, SceneNumbers(1, 900),
        [&](const std::vector<std::string>& scene) {
            const std::optional<Eye> eye = TerrainView(scene, file);
            if (eye && (!frames.empty() || Distance(eye->position, {0, 0, 0, 1}) > 1e-3))
                frames.push_back(*eye);
            return frames.size() >= count;
        },
        recorded, run, 0, "constant-values=1", std::chrono::milliseconds(120000));
}

std::string Describe(const Eye& eye) {
    char text[160];
    std::snprintf(text, sizeof text, "eye (%.6f, %.6f, %.6f) look (%.6f, %.6f, %.6f)", eye.position[0],
                  eye.position[1], eye.position[2], eye.look[0], eye.look[1], eye.look[2]);
    return text;
}

long CameraFrame(const GameRun& run, const std::string& name) {
    const std::string head = "Camera " + name + " current in frame ";
    for (const std::string& line : run.LogLines(head))
        return std::strtol(line.c_str() + line.find(head) + head.size(), nullptr, 10);
    return -1;
}

// The demo shader cache with the terrain's G-buffer shaders also reading the world matrix (registers 16-19).
void BuildShaderCacheWithTerrainWorld(const GameFolder& folder) {
    const fs::path sources = folder.TempFolder() / "shader-sources";
    fs::remove_all(sources);
    fs::create_directories(sources);
    for (const auto& entry : fs::directory_iterator(Build().sourceDir / "content" / "shaders"))
        fs::copy_file(entry.path(), sources / entry.path().filename());
    std::string manifest = ReadFile((sources / "shaders.json").string());
    for (const char* pixel : {"heightmap_gbuffer_colour.psh", "heightmap_gbuffer_normal.psh"})
        manifest = ReplaceOnce(manifest, std::string(R"("ps_file": ")") + pixel + R"(",
          "vs_symbols": [)",
                               std::string(R"("ps_file": ")") + pixel + R"(",
          "vs_symbols": [
            {"name": "g_mWorld", "register": 16, "count": 4},)");
    {
        std::FILE* out = std::fopen((sources / "shaders.json").c_str(), "wb");
        ASSERT_NE(out, nullptr);
        std::fwrite(manifest.data(), 1, manifest.size(), out);
        std::fclose(out);
    }
    fs::remove_all(folder / "ShaderCache");
    std::string output;
    ASSERT_EQ(folder.Tool({"shader-cache", "build", (sources / "shaders.json").string(),
                           (folder / "ShaderCache").string()},
                          &output),
              0)
        << output;
}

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

// With the scenaric cameras off, the game camera "CamGame" (priority 40, below every level camera of the
// demo) is the only one that becomes current, and it follows the Cart round its loop: it looks at the
// Cart's target point (half a unit above the Cart, which rides the ground plane) from the at-rest distance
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
        // Each view's look ray reaches the target point's height 0.5 at the follow distance, on the loop
        // round (4..8, 4..8), and the point moves with the Cart.
        double travelled = 0.0;
        Row previous{};
        for (size_t i = 5; i < frames.size(); ++i) {
            const Eye& eye = frames[i];
            ASSERT_LT(eye.look[1], -0.01) << "frame " << i << " " << Describe(eye);
            const double s = (0.5 - eye.position[1]) / eye.look[1];
            EXPECT_NEAR(s, expected, 0.05) << Describe(eye);
            const Row point = {eye.position[0] + s * eye.look[0], 0.5, eye.position[2] + s * eye.look[2],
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
        std::string manifest = GameFolder::DemoBankManifest();
        // CamGame follows Walker instead of the Cart.
        const size_t camGame = manifest.find("\"value\": \"CamGame\"");
        ASSERT_NE(camGame, std::string::npos);
        const std::string cart = "\"value\": \"0x454E540000000020\"";
        const size_t target = manifest.find(cart, camGame);
        ASSERT_NE(target, std::string::npos);
        manifest.replace(target, cart.size(), "\"value\": \"0x454E540000000035\"");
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
        // The target point: half a unit above Walker, who stays where he landed.
        const Row point = {walker[0], walker[1] + 0.5, walker[2], 1.0};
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
