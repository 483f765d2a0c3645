// The view the frames of a recorded game run are seen through: the demo's terrain shader made to read its
// world matrix too, so that the eye and the look direction follow from the two matrices its G-buffer draw
// uploads whatever the terrain's placement; the recording device writes each scene's uploaded values.
#pragma once

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "support/game_run.h"
#include "support/test_support.h"

namespace zorva::test::terrain_views {

namespace fs = std::filesystem;
using Row = std::array<double, 4>;
using Matrix = std::array<Row, 4>;
using Registers = std::map<uint32_t, std::array<float, 4>>;

// The vertex registers a constant call uploads ("SetVertexShaderConstantF(4, [64 bytes], 4) {a b c d ...}").
inline void UploadVertex(const std::string& line, Registers& file) {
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
inline std::optional<Matrix> MatrixAt(const Registers& file, uint32_t first) {
    Matrix m{};
    for (uint32_t column = 0; column < 4; ++column) {
        const auto found = file.find(first + column);
        if (found == file.end()) return std::nullopt;
        for (uint32_t row = 0; row < 4; ++row)
            m[row][column] = found->second[row];
    }
    return m;
}

inline Row Times(const Row& v, const Matrix& m) {
    Row out{};
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r)
            out[c] += v[r] * m[r][c];
    return out;
}

// Gauss-Jordan with partial pivoting; nullopt for a singular matrix.
inline std::optional<Matrix> Inverse(Matrix m) {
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
inline std::optional<Eye> EyeOf(const Matrix& worldView, const Matrix& world) {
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
inline std::optional<Eye> TerrainView(const std::vector<std::string>& scene, Registers& file) {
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
inline Eye RecordedCamera(const std::string& name) {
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

inline double Distance(const Row& a, const Row& b) {
    double most = 0;
    for (int i = 0; i < 3; ++i)
        most = std::max(most, std::fabs(a[i] - b[i]));
    return most;
}

// Runs the game on the folder, keeping the terrain's view of each recorded scene, until `count` views
// are kept. The first scenes may draw before the terrain's constants are in: their eye is the origin, and
// they are skipped. The index of the scene that ended the run, or -1.
inline int RecordTerrainViews(GameFolder& folder, size_t count, std::vector<Eye>& frames, GameRun& run) {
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

inline std::string Describe(const Eye& eye) {
    char text[160];
    std::snprintf(text, sizeof text, "eye (%.6f, %.6f, %.6f) look (%.6f, %.6f, %.6f)", eye.position[0],
                  eye.position[1], eye.position[2], eye.look[0], eye.look[1], eye.look[2]);
    return text;
}

inline long CameraFrame(const GameRun& run, const std::string& name) {
    const std::string head = "Camera " + name + " current in frame ";
    for (const std::string& line : run.LogLines(head))
        return std::strtol(line.c_str() + line.find(head) + head.size(), nullptr, 10);
    return -1;
}

// The demo shader cache with the terrain's G-buffer shaders also reading the world matrix (registers 16-19).
inline void BuildShaderCacheWithTerrainWorld(const GameFolder& folder) {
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

}  // namespace zorva::test::terrain_views
