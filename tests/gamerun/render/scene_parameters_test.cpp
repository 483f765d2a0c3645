// Constants that the game's draws upload, read from recorded scenes with their values. The game's own
// shader parameters: the scene set-up registers them with the render library's constant manager, and the
// deferred pipeline's G-buffer draws evaluate them from the drawn material and instance. The sprites'
// orientation: the particle pipeline uploads it at each display-list sprite draw. The test gives the
// shaders constants that read these (their assembly does not, so the frame is unchanged) and the
// materials the values they read; the recording device writes the uploaded values of each scene, and the
// registers in force at a draw show each constant's value.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "engine/render/core/records/hashcode.h"
#include "support/game_run.h"
#include "support/test_support.h"

namespace zorva::test {
namespace {

namespace fs = std::filesystem;
using Register = std::array<float, 4>;
using Registers = std::map<uint32_t, Register>;

// The registers a constant call of a written scene uploads ("SetPixelShaderConstantF(2, [16 bytes], 1)
// {0.25 0.5 0.75 1}") into the shader's register file.
void Upload(const std::string& line, Registers& file) {
    const size_t open = line.find('('), values = line.find(" {");
    if (open == std::string::npos || values == std::string::npos) return;
    uint32_t reg = static_cast<uint32_t>(std::strtoul(line.c_str() + open + 1, nullptr, 10));
    const char* at = line.c_str() + values + 2;
    for (;;) {
        Register r{};
        for (float& f : r) {
            char* end = nullptr;
            f = std::strtof(at, &end);
            if (end == at) return;
            at = end;
        }
        file[reg++] = r;
    }
}

// The device's register files, followed through the written scenes in order from the program's first
// call on (the scenes' files follow one another): an upload that changes nothing is skipped, so a value
// may stand from any earlier scene.
struct RegisterFiles {
    Registers pixel, vertex;
};

// The pixel and vertex registers in force at each draw of the scene's G-buffer pass (from the G-buffer's
// binding to the lighting pass unbinding target 1).
std::vector<RegisterFiles> GBufferDraws(const std::vector<std::string>& scene, RegisterFiles& files) {
    std::vector<RegisterFiles> draws;
    const int gbuffer = FindCall(scene, "SetRenderTarget(3, @");
    const int lighting = gbuffer < 0 ? -1 : FindCall(scene, "SetRenderTarget(1, null)", gbuffer);
    for (int i = 0; i < static_cast<int>(scene.size()); ++i) {
        const std::string& line = scene[i];
        if (line.rfind("SetPixelShaderConstantF(", 0) == 0) Upload(line, files.pixel);
        if (line.rfind("SetVertexShaderConstantF(", 0) == 0) Upload(line, files.vertex);
        if (i > gbuffer && i < lighting && line.rfind("DrawIndexedPrimitive(", 0) == 0)
            draws.push_back(files);
    }
    return draws;
}

bool Holds(const Registers& file, uint32_t reg, const Register& value) {
    const auto found = file.find(reg);
    return found != file.end() && found->second == value;
}

constexpr Register kNoise = {0.25f, 0.5f, 0.75f, 1.0f};
constexpr Register kZero = {0, 0, 0, 0};

// The object's draw: its material's noise offset in pixel register 2, the eye-closed value (0) in 3; the
// identity texture matrix in vertex registers 8 to 11 and the rain values (none on the instance) in 12.
bool DrawsTheObjectWithTheSceneParameters(const std::vector<std::string>& scene, RegisterFiles& files) {
    for (const auto& [pixel, vertex] : GBufferDraws(scene, files))
        if (Holds(pixel, 2, kNoise) && Holds(pixel, 3, kZero) && Holds(vertex, 8, {1, 0, 0, 0}) &&
            Holds(vertex, 9, {0, 1, 0, 0}) && Holds(vertex, 10, {0, 0, 1, 0}) &&
            Holds(vertex, 11, {0, 0, 0, 1}) && Holds(vertex, 12, kZero))
            return true;
    return false;
}

// The extra constants of the G-buffer shader the demo object draws with (its textured variant).
void WithSceneParameterConstants(std::string& manifest) {
    manifest = ReplaceOnce(manifest, R"("ps_file": "gbuffer_textured.psh",
          "vs_symbols": [)",
                           R"("ps_file": "gbuffer_textured.psh",
          "vs_symbols": [
            {"name": "g_RainProperties", "register": 12},)");
    const size_t textured = manifest.find(R"("ps_file": "gbuffer_textured.psh")");
    ASSERT_NE(textured, std::string::npos);
    manifest = manifest.substr(0, textured) + ReplaceOnce(manifest.substr(textured), R"("ps_symbols": [
            {
              "name": "g_MaterialModulateDiffuse",
              "register": 0
            },)",
                                                          R"("ps_symbols": [
            {"name": "g_NoiseTranslate", "register": 2},
            {"name": "g_EyeClosedReveal", "register": 3},
            {
              "name": "g_MaterialModulateDiffuse",
              "register": 0
            },)");
}

// The demo shader cache, rebuilt into the folder from its manifest as `edit` changes it.
void BuildShaderCache(const GameFolder& folder, const std::function<void(std::string&)>& edit) {
    const fs::path sources = folder.TempFolder() / "shader-sources";
    fs::remove_all(sources);
    fs::create_directories(sources);
    for (const auto& entry : fs::directory_iterator(Build().sourceDir / "content" / "shaders"))
        fs::copy_file(entry.path(), sources / entry.path().filename());
    std::string manifest = ReadFile((sources / "shaders.json").string());
    edit(manifest);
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

// The graphics bank with one static parameter added to a material (its name hash in hexadecimal): the
// parameter's type code and its value as the JSON of a VIRTUAL slot's value.
void BuildGraphicsBank(const GameFolder& folder, const std::string& material, const char* name, int type,
                       const std::string& value) {
    std::string manifest =
        ReadFile((Build().sourceDir / "content" / "banks" / "zorva" / "zorva__gfx.json").string());
    const size_t record = manifest.find(R"("MaterialName", "type": "UINT64", "value": ")" + material + "\"}");
    ASSERT_NE(record, std::string::npos);
    const std::string statics =
        R"({"name": "Statics", "type": "oxGfxMaterial::StaticParam", "array": true, "values": [])";
    const size_t at = manifest.find(statics, record);
    ASSERT_NE(at, std::string::npos);
    char hash[32];
    std::snprintf(hash, sizeof hash, "0x%016llX",
                  static_cast<unsigned long long>(oxGfxHashcode::FromString(name).value));
    manifest.replace(at, statics.size(),
                     R"({"name": "Statics", "type": "oxGfxMaterial::StaticParam", "array": true, "values": [)"
                     R"({"children": [{"name": "Type", "type": "UINT32", "value": )" +
                         std::to_string(type) + R"(}, {"name": "Name", "type": "UINT64", "value": ")" + hash +
                         R"("}, {"name": "NameDebug", "type": "STRING", "value": ")" + name +
                         R"("}, {"name": "Value", "type": "VIRTUAL", "layout": "VIRTUAL", "value": )" +
                         value + "}]}]");
    ASSERT_EQ(folder.BuildBank(manifest, "zorva__gfx.bnk"), 0);
}

TEST(GameRunSceneParameters, TheGBufferDrawsEvaluateTheGamesOwnParameters) {
    GameFolder folder;
    folder.SetIni("Video", "PCGraphicsDevice", "\"recording\"");
    folder.SetIni("Banks", "StartChapter", "\"DemoChapter\"");
    BuildShaderCache(folder, WithSceneParameterConstants);
    // The demo object's material with a four-float "NoiseTranslate".
    BuildGraphicsBank(
        folder, "0x4D41540000000001", "NoiseTranslate", 3,
        R"({"type": "oxGfxVec4", "children": [{"name": "Value", "type": "FLOAT", "array": true, )"
        R"("values": [0.25, 0.5, 0.75, 1]}]})");
    std::vector<std::vector<std::string>> recorded;
    GameRun run;
    // Every scene from the first, each looked at once and in order.
    RegisterFiles files;
    const int found = RunToRecordedSceneWhere(
        folder, SceneNumbers(1, 400),
        [&files](const std::vector<std::string>& scene) {
            return DrawsTheObjectWithTheSceneParameters(scene, files);
        },
        recorded, run, 0, "constant-values=1");
    ASSERT_FALSE(run.timedOut) << run.Describe();
    // On failure, the last scene that drew into the G-buffer.
    std::vector<std::string> shown;
    for (const std::vector<std::string>& scene : recorded)
        if (FindCall(scene, "SetRenderTarget(3, @") >= 0) shown = scene;
    EXPECT_GE(found, 0) << run.Describe() << JoinLines(shown);
    EXPECT_FALSE(run.LogHas("ERROR")) << run.Describe();
}

}  // namespace
}  // namespace zorva::test

namespace zorva::test {
namespace {

// The registers in force at every indexed draw of the scene.
std::vector<RegisterFiles> AllDraws(const std::vector<std::string>& scene, RegisterFiles& files) {
    std::vector<RegisterFiles> draws;
    for (const std::string& line : scene) {
        if (line.rfind("SetPixelShaderConstantF(", 0) == 0) Upload(line, files.pixel);
        if (line.rfind("SetVertexShaderConstantF(", 0) == 0) Upload(line, files.vertex);
        if (line.rfind("DrawIndexedPrimitive(", 0) == 0) draws.push_back(files);
    }
    return draws;
}

// A sprite draw: the material's fade coefficient in pixel register 1 and a rotation, the camera's, in
// vertex registers 8 to 11 (three unit rows and no translation).
bool DrawsASpriteTurnedWithTheCamera(const std::vector<std::string>& scene, RegisterFiles& files) {
    for (const auto& [pixel, vertex] : AllDraws(scene, files)) {
        if (!Holds(pixel, 1, {0.75f, 0, 0, 0}) || !Holds(vertex, 11, {0, 0, 0, 1})) continue;
        bool rotation = true;
        for (uint32_t row = 8; row < 11; ++row) {
            const auto found = vertex.find(row);
            if (found == vertex.end()) {
                rotation = false;
                break;
            }
            const Register& r = found->second;
            rotation &= std::fabs(r[0] * r[0] + r[1] * r[1] + r[2] * r[2] - 1.0f) < 1e-3f && r[3] == 0.0f;
        }
        if (rotation) return true;
    }
    return false;
}

// The sprite shader's orientation constants, which no generator serves: the pipeline uploads them itself.
void WithSpriteOrientationConstants(std::string& manifest) {
    manifest = ReplaceOnce(manifest, R"("ps_file": "sprite.psh",
        "vs_symbols": [)",
                           R"("ps_file": "sprite.psh",
        "ps_symbols": [{"name": "g_FadeOrientationCoef", "register": 1}],
        "vs_symbols": [
          {"name": "g_mSpriteOrientation", "register": 8, "count": 4},)");
}

// The particle pipeline turns its sprites with the camera: each display-list sprite draw gets the camera's
// rotation and the material's fade coefficient in the constants its shader declares for them.
TEST(GameRunSpriteOrientation, SpritesGetTheCamerasRotationAndTheirMaterialsFade) {
    GameFolder folder;
    folder.SetIni("Video", "PCGraphicsDevice", "\"recording\"");
    folder.SetIni("Banks", "StartChapter", "\"DemoChapter\"");
    BuildShaderCache(folder, WithSpriteOrientationConstants);
    // The sparks' material with a float "FadeOrientationCoef".
    BuildGraphicsBank(folder, "0x4D415400000000D1", "FadeOrientationCoef", 0,
                      R"({"type": "FLOAT", "value": 0.75})");
    std::vector<std::vector<std::string>> recorded;
    GameRun run;
    RegisterFiles files;
    const int found = RunToRecordedSceneWhere(
        folder, SceneNumbers(1, 400),
        [&files](const std::vector<std::string>& scene) {
            return DrawsASpriteTurnedWithTheCamera(scene, files);
        },
        recorded, run, 0, "constant-values=1");
    ASSERT_FALSE(run.timedOut) << run.Describe();
    EXPECT_GE(found, 0) << run.Describe();
    EXPECT_FALSE(run.LogHas("ERROR")) << run.Describe();
}

// The height map's tiling constant: the terrain shader's "TileParam", which the test declares.
// A height map tiles its material as it loads: the demo ground's detail tiling, which its exporter hid
// under "HIDDEN_TileParam" (128, 128, 0, 0), reaches the terrain's G-buffer draw as "TileParam" (x, y and
// z in 256ths), and its "ScaleParam" (16, 16, 1, 1), which also switched the material's "useMainScale" on
// (the shader of that option reads it), as the colour map's repeat (x and y in 256ths).
TEST(GameRunTerrainTiling, TheGroundsTilingAndScaleReachTheTerrainDraw) {
    GameFolder folder;
    folder.SetIni("Video", "PCGraphicsDevice", "\"recording\"");
    folder.SetIni("Banks", "StartChapter", "\"DemoChapter\"");
    std::vector<std::vector<std::string>> recorded;
    GameRun run;
    RegisterFiles files;
    const int found = RunToRecordedSceneWhere(
        folder, SceneNumbers(1, 400),
        [&files](const std::vector<std::string>& scene) {
            for (const auto& [pixel, vertex] : GBufferDraws(scene, files))
                if (Holds(vertex, 8, {0.5f, 0.5f, 0, 0}) && Holds(vertex, 9, {0.0625f, 0.0625f, 1, 1}))
                    return true;
            return false;
        },
        recorded, run, 0, "constant-values=1");
    ASSERT_FALSE(run.timedOut) << run.Describe();
    EXPECT_GE(found, 0) << run.Describe();
    EXPECT_FALSE(run.LogHas("ERROR")) << run.Describe();
}

}  // namespace
}  // namespace zorva::test
