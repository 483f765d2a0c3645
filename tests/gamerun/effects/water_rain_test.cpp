// The water surfaces in the running program, on the recording device: the demo bank's "Pool" (class
// "ELSF", one 17 x 17 cluster a quarter metre apart, dressed with the multipass water material "VEXO_Water")
// has the water stage make its surface, and "FloatBox" falls into it. While the waves it raises run, the
// multipass pipeline draws the pool as one strip of 289 vertices and 557 triangles, its heights sampled
// from a texture on the first vertex sampler and "CellOffset" = (19, 19, 0.25, 0.25); at rest, or with
// [AtmoFXes] WaterDyn 0, as the four-vertex quad over the same area.
//
// The demo's rain ("DemoRain", class "RAIP", pooling RainA, RainB and RainC, crossed quads of the
// "VEXO_Rain" material near the start camera, lit by DemoLamp) draws its instances in view through the
// multipass pipeline's rain technique: each with "g_RainProperties" = (0.5, 1.0, 0, 0), the [RainSystem]
// clipping distances its block carries, the block's colour as its diffuse colour, and added over the frame
// (the technique sets both blend factors to one).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "support/game_run.h"
#include "support/png.h"
#include "support/test_support.h"

namespace zorva::test {
namespace {

constexpr char kFullStrip[] = "DrawIndexedPrimitive(5, 0, 0, 289, 0, 557)";
constexpr char kQuad[] = "DrawIndexedPrimitive(5, 0, 0, 4, 0, 2)";

// The first draw of the head from the water's 32-byte static stream (other strips of four vertices, the
// screen quads, come from other streams); -1 when none.
int FindWaterDraw(const std::vector<std::string>& lines, const char* head) {
    bool water = false;
    for (int i = 0; i < static_cast<int>(lines.size()); ++i) {
        if (lines[i].rfind("SetStreamSource(0, @", 0) == 0) water = lines[i].ends_with(", 0, 32)");
        if (water && lines[i].rfind(head, 0) == 0) return i;
    }
    return -1;
}

// The floats of vertex register 4 as last uploaded before the line (the recording writes each upload's
// values in braces after the call).
bool CellOffsetBefore(const std::vector<std::string>& lines, int at, float out[4]) {
    for (int i = at; i-- > 0;) {
        unsigned start = 0, count = 0;
        if (std::sscanf(lines[i].c_str(), "SetVertexShaderConstantF(%u, [%*u bytes], %u)", &start, &count) !=
                2 ||
            start > 4 || start + count <= 4)
            continue;
        const size_t brace = lines[i].find('{');
        if (brace == std::string::npos) return false;
        const char* cursor = lines[i].c_str() + brace + 1;
        for (unsigned k = 0; k < 4 * (4 - start) + 4; ++k) {
            char* end = nullptr;
            const float value = std::strtof(cursor, &end);
            if (end == cursor) return false;
            if (k >= 4 * (4 - start)) out[k - 4 * (4 - start)] = value;
            cursor = end;
            while (*cursor == ',' || *cursor == ' ')
                ++cursor;
        }
        return true;
    }
    return false;
}

// The demo bank with the pool (and the box that falls into it) moved in front of the start camera, which
// looks from (2, 1.6, 4) down towards -z, and clear of the bodies by the hero's start (DemoHeavy, the carry
// crate): only the box stirs it.
void PoolBeforeTheStartCamera(GameFolder& folder) {
    const std::string liquid = folder.Write(
        "POOL_NEAR.LIQ.json",
        R"({"clusters": [{"key": "0x504F4F4C00000001", "origin": [1.0, 1.0, -4.0], "nx": 17, "nz": 17, )"
        R"("hmin": -1.0, "hmax": 1.0, "spacing": 0.25, "speed": 3.0, "viscosity": 0.1, "damping": 0.01, )"
        R"("blockedRing": true}]})");
    std::string manifest = GameFolder::DemoBankManifest();
    manifest = ReplaceOnce(manifest, R"("liquid": "POOL.LIQ.json")", R"("liquid": ")" + liquid + "\"");
    manifest = ReplaceOnce(manifest, "[138.0, 3.0, 134.0, 1.0]", "[3.0, 3.0, -2.0, 1.0]");
    ASSERT_EQ(folder.BuildBank(manifest, "zorva.bnk"), 0);
}

GameRun RunWater(GameFolder& folder, const std::function<bool(const std::vector<std::string>&)>& wanted,
                 std::vector<std::vector<std::string>>& scenes, int& found, int after = 0) {
    PoolBeforeTheStartCamera(folder);
    folder.SetIni("Video", "PCGraphicsDevice", "\"recording\"");
    folder.SetIni("Banks", "StartChapter", "\"DemoChapter\"");
    GameRun run;
    found = RunToRecordedSceneWhere(folder, SceneNumbers(1, 900), wanted, scenes, run, after,
                                    "constant-values=1");
    return run;
}

TEST(GameRunWater, ThePoolIsDrawnAsItsHeightFieldWhileItsWavesRun) {
    GameFolder folder;
    std::vector<std::vector<std::string>> scenes;
    int found = -1;
    GameRun run = RunWater(
        folder, [](const std::vector<std::string>& s) { return FindWaterDraw(s, kFullStrip) >= 0; }, scenes,
        found);
    ASSERT_FALSE(run.timedOut) << run.Describe();
    EXPECT_FALSE(run.LogHas("ERROR")) << run.Describe();
    EXPECT_TRUE(run.LogHas("Water: 1 surfaces, vertex-texture path")) << run.Describe();
    for (const std::string& line : run.LogLines("Liquid Pool: "))
        EXPECT_TRUE(line.find(" entered") == std::string::npos ||
                    line.find("FloatBox entered") != std::string::npos)
            << "only the box falls into the pool: " << line;
    ASSERT_GE(found, 0) << run.Describe();
    const std::vector<std::string>& lines = scenes[found];
    const std::string dump = run.Describe() + JoinLines(lines);
    const int draw = FindWaterDraw(lines, kFullStrip);
    float offset[4] = {};
    ASSERT_TRUE(CellOffsetBefore(lines, draw, offset)) << dump;
    EXPECT_FLOAT_EQ(offset[0], 19.0f) << dump;
    EXPECT_FLOAT_EQ(offset[1], 19.0f) << dump;
    EXPECT_FLOAT_EQ(offset[2], 0.25f) << dump;
    EXPECT_FLOAT_EQ(offset[3], 0.25f) << dump;
    // The heights on the first vertex sampler, and the frame copied once for the pass's fake reflection.
    int texture = -1;
    for (int i = draw; i-- > 0 && texture < 0;)
        if (lines[i].rfind("SetTexture(257, @", 0) == 0) texture = i;
    EXPECT_GE(texture, 0) << dump;
    EXPECT_GE(FindCall(lines, "StretchRect("), 0) << dump;
    // Before the box reached it the pool lay at rest: the quad of 2 x 2 vertices 4 m a side.
    int rest = -1;
    for (int i = 0; i < found && rest < 0; ++i)
        if (FindWaterDraw(scenes[i], kQuad) >= 0) rest = i;
    ASSERT_GE(rest, 0) << run.Describe();
    // A constant the device holds already is not uploaded again: it may come from an earlier scene.
    bool set = CellOffsetBefore(scenes[rest], FindWaterDraw(scenes[rest], kQuad), offset);
    for (int i = rest; !set && i-- > 0;)
        set = CellOffsetBefore(scenes[i], static_cast<int>(scenes[i].size()), offset);
    ASSERT_TRUE(set) << JoinLines(scenes[rest]);
    EXPECT_EQ(std::vector<float>(offset, offset + 4), (std::vector<float>{4.0f, 4.0f, 4.0f, 4.0f}));
}

TEST(GameRunWater, WithoutDynamicWaterThePoolStaysItsQuad) {
    GameFolder folder;
    folder.SetIni("AtmoFXes", "WaterDyn", "0");
    std::vector<std::vector<std::string>> scenes;
    int found = -1;
    // The box is in the water about a second in: 400 scenes on, waves would run.
    GameRun run = RunWater(
        folder, [](const std::vector<std::string>& s) { return FindWaterDraw(s, kQuad) >= 0; }, scenes, found,
        400);
    ASSERT_FALSE(run.timedOut) << run.Describe();
    ASSERT_GE(found, 0) << run.Describe();
    EXPECT_TRUE(run.LogHas("Liquid Pool: FloatBox entered")) << run.Describe();
    int quads = 0;
    for (const std::vector<std::string>& scene : scenes) {
        EXPECT_LT(FindWaterDraw(scene, kFullStrip), 0) << JoinLines(scene);
        quads += FindWaterDraw(scene, kQuad) >= 0;
    }
    EXPECT_GE(quads, 50) << run.Describe();
}

// The draws of the rain's crossed quads (8 vertices, 4 triangles) from its 28-byte stream.
std::vector<int> FindRainDraws(const std::vector<std::string>& lines) {
    std::vector<int> draws;
    bool rain = false;
    for (int i = 0; i < static_cast<int>(lines.size()); ++i) {
        if (lines[i].rfind("SetStreamSource(0, @", 0) == 0) rain = lines[i].ends_with(", 0, 28)");
        if (rain && lines[i].rfind("DrawIndexedPrimitive(4, 0, 0, 8, 0, 4)", 0) == 0) draws.push_back(i);
    }
    return draws;
}

// The four floats of pixel register `reg` as last uploaded before the line; false when none was.
bool PixelRegisterBefore(const std::vector<std::string>& lines, int at, unsigned reg, float out[4]) {
    for (int i = at; i-- > 0;) {
        unsigned start = 0, count = 0;
        if (std::sscanf(lines[i].c_str(), "SetPixelShaderConstantF(%u, [%*u bytes], %u)", &start, &count) !=
                2 ||
            start > reg || start + count <= reg)
            continue;
        const size_t brace = lines[i].find('{');
        if (brace == std::string::npos) return false;
        const char* cursor = lines[i].c_str() + brace + 1;
        for (unsigned k = 0; k < 4 * (reg - start) + 4; ++k) {
            char* end = nullptr;
            const float value = std::strtof(cursor, &end);
            if (end == cursor) return false;
            if (k >= 4 * (reg - start)) out[k - 4 * (reg - start)] = value;
            cursor = end;
            while (*cursor == ',' || *cursor == ' ')
                ++cursor;
        }
        return true;
    }
    return false;
}

// The last value the render state was set to before the line; -1 when none was.
int RenderStateBefore(const std::vector<std::string>& lines, int at, int state) {
    const std::string head = "SetRenderState(" + std::to_string(state) + ", ";
    for (int i = at; i-- > 0;)
        if (lines[i].rfind(head, 0) == 0) return std::atoi(lines[i].c_str() + head.size());
    return -1;
}

// The scene of the first rain draws whose "g_RainProperties" the rain set: its update has run.
bool RainDrawnWithItsBlock(const std::vector<std::string>& lines) {
    const std::vector<int> draws = FindRainDraws(lines);
    float properties[4] = {};
    return !draws.empty() && CellOffsetBefore(lines, draws[0], properties) && properties[0] != 0.0f;
}

TEST(GameRunRain, TheRainInViewDrawsInTheMultipassPipelineWithItsClippingDistances) {
    struct Case {
        const char* nearDistance;  // [RainSystem] ClippingDistanceMin; null: the default
        const char* farDistance;   // ClippingDistanceMax
        float expectedNear, expectedFar;
    } cases[] = {{nullptr, nullptr, 0.5f, 1.0f}, {"0.25", "2.0", 0.25f, 2.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.nearDistance ? c.nearDistance : "defaults");
        GameFolder folder;
        folder.SetIni("Video", "PCGraphicsDevice", "\"recording\"");
        folder.SetIni("Banks", "StartChapter", "\"DemoChapter\"");
        if (c.nearDistance) {
            folder.SetIni("RainSystem", "ClippingDistanceMin", c.nearDistance);
            folder.SetIni("RainSystem", "ClippingDistanceMax", c.farDistance);
        }
        std::vector<std::vector<std::string>> scenes;
        GameRun run;
        const int found = RunToRecordedSceneWhere(folder, SceneNumbers(1, 900), RainDrawnWithItsBlock, scenes,
                                                  run, 0, "constant-values=1");
        ASSERT_FALSE(run.timedOut) << run.Describe();
        EXPECT_FALSE(run.LogHas("ERROR")) << run.Describe();
        EXPECT_FALSE(run.LogHas("no instance carries a rain block")) << run.Describe();
        // Three pooled actors, each with one render instance carrying the block, and DemoLamp's light.
        EXPECT_TRUE(run.LogHas("Rain DemoRain: 3 instances in a quadtree of ")) << run.Describe();
        EXPECT_TRUE(run.LogHas(", 3 render instances, 1 lights")) << run.Describe();
        ASSERT_GE(found, 0) << run.Describe();
        const std::vector<std::string>& lines = scenes[found];
        const std::string dump = run.Describe() + JoinLines(lines);
        // The start camera sees all three.
        const std::vector<int> draws = FindRainDraws(lines);
        EXPECT_EQ(draws.size(), 3u) << dump;
        for (int draw : draws) {
            float properties[4] = {};
            // A constant the device holds already is not uploaded again: it may come from an earlier draw.
            ASSERT_TRUE(CellOffsetBefore(lines, draw, properties)) << dump;
            EXPECT_EQ(std::vector<float>(properties, properties + 4),
                      (std::vector<float>{c.expectedNear, c.expectedFar, 0.0f, 0.0f}))
                << dump;
            // The block's colour as the material's diffuse colour: DemoRain's end colour, as deep in the
            // rain as its fade reaches (the demo bank's cluster has no area box).
            float colour[4] = {};
            ASSERT_TRUE(PixelRegisterBefore(lines, draw, 0, colour)) << dump;
            EXPECT_EQ(std::vector<float>(colour, colour + 4), (std::vector<float>{0.03f, 0.16f, 0.1f, 0.5f}))
                << dump;
            EXPECT_EQ(RenderStateBefore(lines, draw, 27), 1) << dump;  // blending on
            EXPECT_EQ(RenderStateBefore(lines, draw, 19), 2) << dump;  // source: one
            EXPECT_EQ(RenderStateBefore(lines, draw, 20), 2) << dump;  // destination: one
        }
    }
}

// The folder's shader cache built from the demo's shader list with the water shader's pipeline kinds set
// (the demo's 18: the G-buffer technique, bit 1, and the multipass one, bit 4).
void WaterShaderKinds(GameFolder& folder, int kinds) {
    namespace fs = std::filesystem;
    const fs::path sources = folder / "shader_sources";
    fs::create_directories(sources);
    for (const auto& entry : fs::directory_iterator(Build().sourceDir / "content" / "shaders"))
        fs::copy_file(entry.path(), sources / entry.path().filename(), fs::copy_options::overwrite_existing);
    const std::string manifest = ReplaceOnce(
        ReadFile((sources / "shaders.json").string()), "\"name\": \"VEXO_Water\",\n        \"kinds\": 18",
        "\"name\": \"VEXO_Water\",\n        \"kinds\": " + std::to_string(kinds));
    ASSERT_NE(manifest.find("\"kinds\": " + std::to_string(kinds)), std::string::npos);
    folder.Write("shader_sources/shaders.json", manifest);
    fs::remove_all(folder / "ShaderCache");
    std::string output;
    ASSERT_EQ(folder.Tool({"shader-cache", "build", (sources / "shaders.json").string(),
                           (folder / "ShaderCache").string()},
                          &output),
              0)
        << output;
}

// Frame 20 of the pool before the start camera on the OpenGL device, the water shader of those kinds.
GameRun PoolFrame(int kinds, Image* frame) {
    GameFolder folder;
    PoolBeforeTheStartCamera(folder);
    WaterShaderKinds(folder, kinds);
    folder.SetIni("Video", "PCGraphicsDevice", "\"gl\"");
    folder.SetIni("Banks", "StartChapter", "\"DemoChapter\"");
    folder.SetIni("Video", "MaxFPS", "30");
    folder.SetIni("Video", "MinFPS", "30");
    folder.SetIni("Flash", "CheckpointFadeDuration", "0");
    folder.SetIni("Flash", "EnableTips", "0");
    folder.SetIni("Flash", "EnableHelpers", "0");
    RunOptions snapshot;
    snapshot.program = Build().binaryDir / "tools" / "snapshot" / "zorva-snapshot";
    snapshot.args = {"--out=" + (folder / "frame.png").string(), "--frame=20"};
    snapshot.timeout = std::chrono::milliseconds(120000);
    GameRun run = folder.Run(snapshot);
    std::string error;
    if (run.exitCode == 0) {
        EXPECT_TRUE(ReadPng((folder / "frame.png").string(), frame, &error)) << error;
    }
    return run;
}

// The water stage's deferred path: a water shader with the G-buffer technique only (kinds 2) puts the pool
// on the deferred list, which draws it into the G-buffer, lit by the deferred lights. Beside the same
// folder with a water shader of no technique (kinds 0: the surface is registered nowhere and never drawn),
// the pool before the start camera changes a good part of the frame, below the horizon where it lies.
TEST(GameRunWater, APoolOfAGBufferOnlyShaderIsDrawnThroughTheDeferredPipeline) {
    Image deferred, none;
    const GameRun drawn = PoolFrame(2, &deferred);
    ASSERT_EQ(drawn.exitCode, 0) << drawn.Describe();
    EXPECT_TRUE(drawn.LogHas("Water: 1 surfaces, vertex-texture path")) << drawn.Describe();
    EXPECT_FALSE(drawn.RenderLogHas("no shader pair for a water surface")) << drawn.Describe();
    const GameRun undrawn = PoolFrame(0, &none);
    ASSERT_EQ(undrawn.exitCode, 0) << undrawn.Describe();
    ASSERT_EQ(deferred.width, none.width);
    ASSERT_EQ(deferred.height, none.height);
    uint32_t changed = 0, above = 0;
    for (uint32_t y = 0; y < deferred.height; ++y)
        for (uint32_t x = 0; x < deferred.width; ++x)
            if (deferred.At(x, y) != none.At(x, y)) {
                ++changed;
                above += y < deferred.height / 3;
            }
    EXPECT_GT(changed, 5000u) << "pixels the pool changed";
    EXPECT_LT(above, changed / 4) << "the pool lies below the start camera's eye";
}

}  // namespace
}  // namespace zorva::test
