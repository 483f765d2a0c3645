// The hand lamp's spot in the running game. Lying on the ground, the lamp switches its spot on at start;
// the spot hangs 1.15 m above it and is turned down ahead of it, so the ground just before the lamp lies
// in its beam. With the game camera following the hero there, the spot is handed to the render side lit;
// a script reads how strongly it lights the hero standing in its beam, then puts it out and reads again.
// A second test compares the OpenGL frame of the lit lamp with the same frame with the spot out.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <string>

#include "support/game_run.h"
#include "support/png.h"
#include "support/test_paths.h"

namespace zorva::test {
namespace {

// Scripts give points with Z up: the engine's (x, y, z) is the script's (x, -z, y). At 2 s the hero
// stands at (x, 0, z), facing +z; at 3 s `extra` runs and the influence is read.
std::string StandThread(float x, float z, const std::string& extra) {
    char place[64];
    std::snprintf(place, sizeof place, "gHeroTeleportTo(%.2f, %.2f, 0)", x, -z);
    return std::string(R"(
g_LampLightThread = LuaThread()
g_LampLightThread:Create(nil, function()
  local function reading(when)
    local light = DebugGetEntity("DemoHandLampSpot")
    local on = 0
    if light:LightIsEnabled() then on = 1 end
    DebugPrint("Lamp light test " .. when .. ": enabled " .. on .. ", influence " ..
               light:LightGetInfluence(DebugGetEntity("Hero")))
  end
  while not (GetInGameAbsoluteTime and GetInGameAbsoluteTime() >= 2) do ThreadIdle() end
  )") + place +
           R"(
  while GetInGameAbsoluteTime() < 3 do ThreadIdle() end
  reading("lit")
  )" + extra +
           R"(
  for i = 1, 3 do ThreadIdle() end
  reading("after")
end)
g_LampLightThread:Start()
)";
}

void Prepare(GameFolder& folder, float x, float z, const std::string& extra) {
    SetFixedRateDemo(folder);
    // The level's own cameras would keep the view at the start: the game camera follows the hero.
    folder.SetIni("Camera", "DisableScenaricCameras", "1");
    folder.Write("DEMO.LUA", WithoutTheDemosTeleport(folder.Read("DEMO.LUA")) + StandThread(x, z, extra));
}

struct Reading {
    bool found = false;
    int enabled = -1;
    float influence = -1.0f;
};

Reading Read(const GameRun& run, const char* when) {
    Reading r;
    const std::string prefix = std::string("Lamp light test ") + when + ": ";
    const auto lines = run.LogLines(prefix);
    if (lines.empty()) return r;
    const std::string& line = lines.front();
    r.found = std::sscanf(line.c_str() + line.find(prefix) + prefix.size(), "enabled %d, influence %f",
                          &r.enabled, &r.influence) == 2;
    return r;
}

TEST(GameRunHandLampLight, TheLitSpotLightsTheGroundBeforeTheLampAndGoesOutWhenPutOut) {
    struct Case {
        const char* where;
        float z;
        bool inBeam;
    };
    // In the beam 0.7 m before the lamp; behind it, where a beam turned up or back would fall instead.
    for (const Case& c : {Case{"in the beam", 3.9f, true}, Case{"behind the lamp", 2.0f, false}}) {
        GameFolder folder;
        Prepare(folder, 40.3f, c.z, R"(DebugGetEntity("DemoHandLampSpot"):LightDisable())");
        RunOptions options;
        options.signal = SIGTERM;
        options.timeout = std::chrono::milliseconds(120000);
        options.signalOnLog = "Lamp light test after: ";
        const GameRun run = folder.Run(options);
        ASSERT_FALSE(run.timedOut) << c.where << run.Describe();
        EXPECT_FALSE(run.LogHas("ERROR")) << c.where << run.Describe();
        // Switched on by the lamp at start, handed to the render side lit once the camera sees it.
        EXPECT_TRUE(run.LogHasInOrder({"Light DemoHandLampSpot: dark", "Light DemoHandLampSpot: lit"}))
            << c.where << run.Describe();
        const Reading lit = Read(run, "lit"), after = Read(run, "after");
        ASSERT_TRUE(lit.found) << c.where << run.Describe();
        ASSERT_TRUE(after.found) << c.where << run.Describe();
        EXPECT_EQ(lit.enabled, 1) << c.where;
        if (c.inBeam)
            EXPECT_GT(lit.influence, 0.5f) << c.where;
        else
            EXPECT_FLOAT_EQ(lit.influence, 0.0f) << c.where;
        EXPECT_EQ(after.enabled, 0) << c.where;
        EXPECT_FLOAT_EQ(after.influence, 0.0f) << c.where;
    }
}

// The OpenGL frames, the hero 1.3 m beside the beam: the spot lit against the same frame with the spot
// out. The lamp stands in no portal cell; its beam falls on the open ground before it, in the lower half
// of the frame, where the ground brightens under it, while nothing above the horizon changes. The spot
// lights its inner cone (0.25 rad from its axis) fully and fades to nothing at its outer one (0.4 rad):
// the lamp lies on the 0.8 m gun table, so its spot shines from 2 m up and its disc lands 2.3 m away,
// near its 3 m drop-off: the ground brightens clearly over the inner part of the disc, some 90 pixels at
// this size (with the lamp on the ground, 1.2 m up, some 400).
TEST(GameRunHandLampLight, TheLitSpotBrightensTheOpenGLFrame) {
    constexpr int kFrame = 150;
    constexpr uint32_t kWidth = 640, kHeight = 360;
    auto shoot = [&](GameFolder& folder, const std::string& extra) {
        Prepare(folder, 39.0f, 1.0f, extra);
        folder.SetIni("Video", "PCGraphicsDevice", "\"gl\"");
        folder.SetIni("Video", "MaxFPS", "30");
        folder.SetIni("Video", "MinFPS", "30");
        folder.SetIni("Video", "ResolutionWidth", std::to_string(kWidth));
        folder.SetIni("Video", "ResolutionHeight", std::to_string(kHeight));
        folder.SetIni("Flash", "EnableTips", "0");
        folder.SetIni("Flash", "EnableHelpers", "0");
        folder.SetIni("Flash", "EnableMiniMap", "0");
        RunOptions options;
        options.program = Build().binaryDir / "tools" / "snapshot" / "zorva-snapshot";
        options.args = {"--out=" + (folder / "lamp.png").string(), "--frame=" + std::to_string(kFrame),
                        kDrawNearKeptFrames};
        options.timeout = std::chrono::milliseconds(600000);
        const GameRun run = folder.Run(options);
        EXPECT_FALSE(run.timedOut) << run.Describe();
        EXPECT_FALSE(run.LogHas("ERROR")) << run.Describe();
        Image image;
        std::string error;
        EXPECT_TRUE(ReadPng((folder / "lamp.png").string(), &image, &error)) << error;
        return image;
    };
    GameFolder litFolder, darkFolder;
    const Image lit = shoot(litFolder, "");
    const Image dark = shoot(darkFolder, R"(DebugGetEntity("DemoHandLampSpot"):LightDisable())");
    ASSERT_EQ(lit.width, kWidth);
    ASSERT_EQ(dark.width, kWidth);
    ASSERT_EQ(lit.height, kHeight);
    ASSERT_EQ(dark.height, kHeight);
    size_t ground = 0, sky = 0;
    for (uint32_t y = 0; y < lit.height; ++y)
        for (uint32_t x = 0; x < lit.width; ++x) {
            int sum = 0;
            for (int shift : {8, 16, 24})
                sum += int((lit.At(x, y) >> shift) & 0xFF) - int((dark.At(x, y) >> shift) & 0xFF);
            if (sum <= 24) continue;
            (y >= kHeight / 2 ? ground : sky) += 1;
        }
    EXPECT_GT(ground, size_t{50}) << "the lit spot lights the ground before the lamp";
    EXPECT_EQ(sky, size_t{0}) << "the beam points down: nothing above the horizon brightens";
}

}  // namespace
}  // namespace zorva::test
