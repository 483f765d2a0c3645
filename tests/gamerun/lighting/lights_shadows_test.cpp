// Lights in the running program: the demo bank's lamp is a light entity that makes its own render light,
// keeps it in step with its parameters and the camera's distance, and lights the 3-D scene with it.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "support/game_run.h"
#include "support/test_support.h"

namespace zorva::test {
namespace {

TEST(LightsInGame, TheDemoLampIsALightEntityWithItsOwnRenderLight) {
    GameFolder folder;
    folder.SetIni("Banks", "StartChapter", "\"DemoChapter\"");
    RunOptions options;
    options.signal = SIGTERM;
    options.signalWhen = [&] {
        return ReadFile(folder / "Zorva.log").find("Entity DemoLamp: first update by") != std::string::npos;
    };
    GameRun run = folder.Run(options);
    EXPECT_EQ(run.exitCode, kNormal) << run.Describe();
    EXPECT_TRUE(run.LogHas("Light DemoLamp: point")) << run.Describe();
    EXPECT_FALSE(run.LogHas("ERROR")) << run.Describe();
    // Its render light is named after the entity and lit with its colour (1, 0.6, 0.3) times its intensity
    // 0.6, falling off over the 1.5 m from its drop-off to its cut-off (the scale is the intensity over it).
    EXPECT_TRUE(
        run.LogHas("Light 454E540000000050 shown: diffuse (0.6, 0.36, 0.18, 0.6), fall-off scale 0.4"))
        << run.Describe();
    // The entity is updated by the light manager while it is in its update list.
    EXPECT_TRUE(run.LogHas("Entity DemoLamp: first update by g_LightManager in lists 0 2 3"))
        << run.Describe();
    // The bank no longer brings a lamp of its own.
    EXPECT_FALSE(run.LogHas("Light 504C494700000001 loaded")) << run.Describe();
}

// The lamp placed 40 m beyond the start camera's view of it: its specular light fades with the camera's
// distance (from 34 to 55 m at the default light quality), and the faded colour reaches the render thread
// that draws the lamp, while its diffuse light is whole.
TEST(LightsInGame, TheLampsFadedSpecularReachesTheRenderThread) {
    GameFolder folder;
    folder.SetIni("Banks", "StartChapter", "\"DemoChapter\"");
    const std::string at = R"({"name": "__Name", "type": "STRING", "value": "DemoLamp"},
                          {"name": "ClassId", "type": "UINT32", "value": 1598834516},
                          {"name": "Rot", "type": "FLOAT", "array": true, "values": [0.0, 0.0, 0.0, 1.0]},
                          {"name": "Pos", "type": "FLOAT", "array": true, "values": [0.0, 0.0, 0.0, 1.0]})";
    const std::string far = R"({"name": "__Name", "type": "STRING", "value": "DemoLamp"},
                          {"name": "ClassId", "type": "UINT32", "value": 1598834516},
                          {"name": "Rot", "type": "FLOAT", "array": true, "values": [0.0, 0.0, 0.0, 1.0]},
                          {"name": "Pos", "type": "FLOAT", "array": true, "values": [0.0, 0.0, -40.0, 1.0]})";
    ASSERT_NE(GameFolder::DemoBankManifest().find(at), std::string::npos);
    ASSERT_EQ(folder.BuildBank(ReplaceOnce(GameFolder::DemoBankManifest(), at, far), "zorva.bnk"), 0);
    RunOptions options;
    options.signal = SIGTERM;
    options.signalOnLog = "Light 454E540000000050 takes new colours";
    const GameRun run = folder.Run(options);
    ASSERT_FALSE(run.timedOut) << run.Describe();
    EXPECT_EQ(run.exitCode, kNormal) << run.Describe();
    // Shown at full strength: its first push comes before the first fade.
    EXPECT_TRUE(run.LogHas("Light 454E540000000050 shown: diffuse (0.6, 0.36, 0.18, 0.6)")) << run.Describe();
    const std::vector<std::string> lines = run.RenderLogLines("Light 454E540000000050 takes new colours");
    ASSERT_FALSE(lines.empty()) << run.Describe();
    const std::string& line = lines.front();
    float d[4] = {}, s[4] = {};
    ASSERT_EQ(std::sscanf(line.c_str() + line.find("diffuse"),
                          "diffuse (%f, %f, %f, %f), specular (%f, %f, %f, %f)", &d[0], &d[1], &d[2], &d[3],
                          &s[0], &s[1], &s[2], &s[3]),
              8)
        << line;
    // The start camera at (2, 1.6, 4): d² = 4 + 2.56 + 44² = 1942.56; (55² - d²) / (55² - 34²), of the
    // lamp's intensity 0.6.
    const float fade = (3025.0f - 1942.56f) / (3025.0f - 1156.0f);
    for (float c : s)
        EXPECT_NEAR(c, 0.6f * fade, 1e-4f) << line;
    EXPECT_FLOAT_EQ(d[0], 0.6f) << line;
    EXPECT_FLOAT_EQ(d[1], 0.36f) << line;
    EXPECT_FLOAT_EQ(d[2], 0.18f) << line;
    EXPECT_FALSE(run.LogHas("ERROR")) << run.Describe();
}

// The lamp is a member of LampGroup, which the Door's script enables at once, disables at 2 s and enables
// again at 4 s: the lamp goes dark on the render side with its group and is lit again after it. While it
// is lit it draws its flare, facing the camera, in the sprite material with its diffuse colour.
TEST(LightsInGame, TheLampFollowsItsGroupAndDrawsItsFlare) {
    GameFolder folder;
    folder.SetIni("Banks", "StartChapter", "\"DemoChapter\"");
    RunOptions options;
    options.signal = SIGTERM;
    options.signalWhen = [&] {
        const std::string log = ReadFile(folder / "Zorva.log");
        const size_t off = log.find("LampGroup: enabled false");
        return off != std::string::npos && log.find("Light DemoLamp: lit", off) != std::string::npos;
    };
    GameRun run = folder.Run(options);
    EXPECT_EQ(run.exitCode, kNormal) << run.Describe();
    EXPECT_TRUE(
        run.LogHasInOrder({"LampGroup: enabled true", "LampGroup: enabled false", "LampGroup: enabled true"}))
        << run.Describe();
    EXPECT_TRUE(run.LogHas("Entity LampGroup: first update by g_GroupManager in lists 0 1 2 3 4"))
        << run.Describe();
    // The lamp's switch as handed to the render side, from the group's disabling to its enabling.
    std::vector<std::string> states;
    bool between = false;
    for (const std::string& line : run.LogLines("")) {
        if (line.find("LampGroup: enabled") != std::string::npos)
            between = line.find("enabled false") != std::string::npos;
        else if (line.find("Light DemoLamp: ") != std::string::npos && between)
            states.push_back(line.substr(line.find("Light DemoLamp: ") + 16));
    }
    EXPECT_EQ(states, std::vector<std::string>{"dark"}) << run.Describe();
    EXPECT_TRUE(run.LogHasInOrder({"LampGroup: enabled false", "Light DemoLamp: dark",
                                   "LampGroup: enabled true", "Light DemoLamp: lit"}))
        << run.Describe();
    // The flare: at the lamp, in its diffuse colour (1, 0.6, 0.3) as bytes, no larger than its 0.6 m.
    const std::vector<std::string> flares = run.LogLines("Flare DemoLamp: ");
    ASSERT_EQ(flares.size(), 1u) << run.Describe();
    float width = 0, height = 0, x = 1, y = 1, z = 1;
    unsigned colour = 0;
    ASSERT_EQ(std::sscanf(flares[0].substr(flares[0].find("Flare DemoLamp: ")).c_str(),
                          "Flare DemoLamp: %g x %g at (%g, %g, %g), colour %X", &width, &height, &x, &y, &z,
                          &colour),
              6)
        << flares[0];
    EXPECT_GT(width, 0.0f);
    EXPECT_LE(width, 0.6f);
    EXPECT_EQ(width, height);
    EXPECT_EQ(x, 0.0f);
    EXPECT_EQ(y, 0.0f);
    EXPECT_EQ(z, 0.0f);
    EXPECT_EQ(colour & 0xFFFFFFu, 0xFF994Cu) << "red 255, green 0.6 x 255, blue 0.3 x 255, truncated";
    EXPECT_GT(colour >> 24, 0u);
    // The spot light entity reads its shaft and casts shadows.
    EXPECT_TRUE(run.LogHas("Light DemoShaft: spot, shaft, shadows")) << run.Describe();
}

// The maps of one frame's shadow scene: each a square target cleared to white and far depth, then drawn
// into. The count of clears each followed by a draw before the next clear (or the scene's end).
int ShadowMapsDrawn(const std::vector<std::string>& scene) {
    const std::string_view kMapClear = "Clear(0, null, 7, 4294967295, 1f, 0)";
    if (FindCall(scene, "SetRenderTarget(1, @") >= 0) return 0;  // the 3-D scene's G-buffer
    int maps = 0;
    for (int clear = FindCall(scene, kMapClear); clear >= 0;) {
        const int next = FindCall(scene, kMapClear, clear + 1);
        const int draw = FindCall(scene, "DrawIndexedPrimitive(", clear);
        if (draw > clear && (next < 0 || draw < next)) ++maps;
        clear = next;
    }
    return maps;
}

// The demo's sun (directional) and shaft (spot) both cast: the sun, a directional light, comes first in the
// slot table and takes slot 0, the shaft slot 1, and each frame's shadow scene draws both maps. With room
// for one hard shadow only (one full-size map, no half-size one, no additional slot), the sun keeps its slot
// and the shaft has none: one map a frame.
TEST(LightsInGame, TheSunAndTheShaftTakeShadowSlotsAndEachDrawsItsMap) {
    struct Case {
        const char* what;
        const char* full;
        const char* half;
        const char* additional;
        const char* slots;
        int maps;
    };
    const Case cases[] = {
        {"the default settings", nullptr, nullptr, nullptr, "Shadow slots: DemoSun 0, DemoShaft 1", 2},
        {"room for one hard shadow", "1", "0", "0", "Shadow slots: DemoSun 0", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GameFolder folder;
        folder.SetIni("Video", "PCGraphicsDevice", "\"recording\"");
        folder.SetIni("Banks", "StartChapter", "\"DemoChapter\"");
        if (c.full) {
            folder.SetIni("Video", "MaxHardShadows_Full", c.full);
            folder.SetIni("Video", "MaxHardShadows_Half", c.half);
            folder.SetIni("Video", "ShadowAdditionalSlot", c.additional);
        }
        // The third shadow scene with a map drawn is read: the first frames may come before every light is
        // placed and slotted.
        int seen = 0;
        auto shadowScene = [&seen](const std::vector<std::string>& scene) {
            return ShadowMapsDrawn(scene) > 0 && ++seen == 3;
        };
        std::vector<std::vector<std::string>> recorded;
        GameRun run;
        const int found = RunToRecordedSceneWhere(folder, SceneNumbers(40, 400), shadowScene, recorded, run);
        ASSERT_FALSE(run.timedOut) << run.Describe();
        ASSERT_GE(found, 0) << run.Describe();
        EXPECT_EQ(ShadowMapsDrawn(recorded[found]), c.maps) << JoinLines(recorded[found]);
        // The slot table as the manager logs it on a change: once, with these holders and no other.
        const std::vector<std::string> slots = run.LogLines("Shadow slots: ");
        ASSERT_EQ(slots.size(), 1u) << run.Describe();
        EXPECT_EQ(slots[0].substr(slots[0].find("Shadow slots: ")), c.slots) << run.Describe();
        EXPECT_TRUE(run.LogHas("Light DemoSun: directional, shadows")) << run.Describe();
        // Every lighting variant the entity lights ask for is in the shader cache.
        for (const char* missing : {"cannot be built", "Building Shader [VEXO_DeferredLightNormalMap"})
            EXPECT_FALSE(run.LogHas(missing) || run.RenderLogHas(missing)) << missing << "\n"
                                                                           << run.Describe();
    }
}

}  // namespace
}  // namespace zorva::test
