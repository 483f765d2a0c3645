// The demo's level physics props in the running game: the push zone PropPushZone (x 200 to 204, z 44 to
// 48) blows the 10 kg and the 40 kg crate standing in it east, alike (its push is a velocity change), and
// stops them as they leave it, just past its east edge; a zone that lets them go sends them on. On the
// OpenGL device the crates are drawn where they were blown to.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "gamerun/npc/npc_views.h"
#include "support/game_run.h"
#include "support/png.h"

namespace zorva::test {
namespace {

// Script points have y and z swapped, z negated: the world's (x, y, z) is the script's (x, -z, y). Each
// crate's distances to two points 10 m apart along z, on its own height, give its x and z.
constexpr char kPushThread[] = R"(
g_PushThread = LuaThread()
g_PushThread:Create(nil, function()
  while not (GetInGameAbsoluteTime and GetInGameAbsoluteTime() >= 1) do ThreadIdle() end
  gHeroTeleportTo(208, -42, 0)
  local start = GetInGameAbsoluteTime()
  while GetInGameAbsoluteTime() < start + 4 do ThreadIdle() end
  for _, name in ipairs({"PropPushCrateA", "PropPushCrateB"}) do
    local crate = DebugGetEntity(name)
    DebugPrint("Push test: " .. name .. " " .. crate:DistanceTo(190, -45, 0.25) .. " " .. crate:DistanceTo(190, -55, 0.25))
  end
  DebugPrint("Push test: done")
end)
g_PushThread:Start()
)";

struct Place {
    double x = -999, z = -999;
};

// The crate's x and z from its distances to (190, 45) and (190, 55).
Place CratePlace(const GameRun& run, const std::string& name) {
    Place p;
    const std::string head = "Push test: " + name + " ";
    for (const std::string& line : run.LogLines(head)) {
        double d0 = 0, d1 = 0;
        if (std::sscanf(line.c_str() + line.find(head) + head.size(), "%lf %lf", &d0, &d1) != 2) continue;
        p.z = (d0 * d0 - d1 * d1 + 1000.0) / 20.0;
        p.x = 190.0 + std::sqrt(std::max(0.0, d0 * d0 - (p.z - 45.0) * (p.z - 45.0)));
    }
    return p;
}

GameRun RunPush(GameFolder& folder) {
    SetFixedRateDemo(folder);
    folder.SetIni("Video", "MinFPS", "60");
    folder.SetIni("Video", "MaxFPS", "60");
    folder.Write("DEMO.LUA", WithoutTheDemosTeleport(folder.Read("DEMO.LUA")) + kPushThread);
    RunOptions options;
    options.signal = SIGTERM;
    options.timeout = std::chrono::milliseconds(180000);
    options.signalOnLog = "Push test: done";
    return folder.Run(options);
}

TEST(GameRunLevelProps, ThePushZoneBlowsBothCratesOutEastAndTheyStopAtItsEdge) {
    GameFolder folder;
    const GameRun run = RunPush(folder);
    ASSERT_FALSE(run.timedOut) << run.Describe();
    EXPECT_FALSE(run.LogHas("ERROR")) << JoinLines(run.LogLines("ERROR"));
    EXPECT_TRUE(run.LogHas("Push zone PropPushZone: 2 bodies")) << JoinLines(run.LogLines("Push zone"));
    const Place a = CratePlace(run, "PropPushCrateA");
    const Place b = CratePlace(run, "PropPushCrateB");
    const std::string lines = JoinLines(run.LogLines("Push test: "));
    EXPECT_GE(a.x, 204.25) << lines;
    EXPECT_LE(a.x, 204.8) << lines;
    EXPECT_NEAR(a.z, 45.0, 0.1) << lines;
    EXPECT_GE(b.x, 204.25) << lines;
    EXPECT_LE(b.x, 204.8) << lines;
    EXPECT_NEAR(b.z, 47.0, 0.1) << lines;
}

TEST(GameRunLevelProps, APushZoneThatLetsTheCratesGoSendsThemOnPastItsEdge) {
    GameFolder folder;
    const std::string at = R"({"name": "Clear_Velocity_On_Remove", "type": "BOOL", "value": true})";
    const std::string manifest = GameFolder::DemoBankManifest();
    ASSERT_NE(manifest.find(at), std::string::npos);
    ASSERT_EQ(folder.BuildBank(
                  ReplaceOnce(manifest, at,
                              R"({"name": "Clear_Velocity_On_Remove", "type": "BOOL", "value": false})"),
                  "zorva.bnk"),
              0);
    const GameRun run = RunPush(folder);
    ASSERT_FALSE(run.timedOut) << run.Describe();
    EXPECT_FALSE(run.LogHas("ERROR")) << JoinLines(run.LogLines("ERROR"));
    const std::string lines = JoinLines(run.LogLines("Push test: "));
    EXPECT_GT(CratePlace(run, "PropPushCrateA").x, 205.5) << lines;
    EXPECT_GT(CratePlace(run, "PropPushCrateB").x, 205.5) << lines;
}

// The pixels of a box with a channel above 120: anything drawn there against the black sky.
size_t LitIn(const Image& image, uint32_t x0, uint32_t x1, uint32_t y0, uint32_t y1) {
    size_t n = 0;
    for (uint32_t y = y0; y < y1 && y < image.height; ++y)
        for (uint32_t x = x0; x < x1 && x < image.width; ++x) {
            const uint32_t px = image.At(x, y);
            const int r = int(px >> 24), g = int((px >> 16) & 0xFF), b = int((px >> 8) & 0xFF);
            if (std::max({r, g, b}) > 120) ++n;
        }
    return n;
}

// A camera low beside the push zone, 4 m south of where crate A stops (x 204.5), looking at the zone's
// middle, with the hero out of the way: a crate stopped at the zone's edge stands above the horizon,
// against the black sky, left of the view's middle.
constexpr char kPushCamera[] = R"(
g_PushCamera = LuaThread()
g_PushCamera:Create(nil, function()
  while not (GetInGameAbsoluteTime and GetInGameAbsoluteTime() >= 1) do ThreadIdle() end
  gHeroTeleportTo(208, -42, 0)
  while GetInGameAbsoluteTime() < 3 do ThreadIdle() end
  local camera = DebugGetEntity("CamWide")
  camera:TeleportTo(204.5, -41, 0.35)
  camera:LookAt(DebugGetEntity("PropPushZone"))
  camera:CameraActivate()
end)
g_PushCamera:Start()
)";

// The frame of the camera above at 10 s, as drawn on the OpenGL device.
Image PushShot(GameFolder& folder, const std::string& name) {
    DrawTheDemoChapterSmallAt30(folder);
    folder.Write("DEMO.LUA", WithoutTheDemosTeleport(folder.Read("DEMO.LUA")) + kPushCamera);
    RunOptions options;
    options.program = Build().binaryDir / "tools" / "snapshot" / "zorva-snapshot";
    options.args = {"--out=" + (folder / name).string(), "--frame=300", kDrawNearKeptFrames};
    options.timeout = std::chrono::milliseconds(900000);
    const GameRun run = folder.Run(options);
    EXPECT_FALSE(run.timedOut) << run.Describe();
    EXPECT_FALSE(run.LogHas("ERROR")) << JoinLines(run.LogLines("ERROR"));
    EXPECT_TRUE(run.LogHas("Push zone PropPushZone: 2 bodies")) << run.Describe();
    Image shot;
    std::string error;
    EXPECT_TRUE(ReadPng((folder / name).string(), &shot, &error)) << error;
    if (const char* keep = std::getenv("ZORVA_PLAYGROUND_SHOTS"); keep && *keep) {
        std::filesystem::create_directories(keep);
        std::filesystem::copy_file(folder / name, std::filesystem::path(keep) / name,
                                   std::filesystem::copy_options::overwrite_existing);
    }
    return shot;
}

// The crates stopped at the zone's edge are drawn there; when the zone lets them go they fly on and the
// same view shows no crate.
TEST(GameRunLevelProps, TheBlownCratesAreDrawnWhereTheyStoppedOnTheOpenGlDevice) {
    GameFolder shipped;
    const Image stopped = PushShot(shipped, "push-stopped.png");
    GameFolder crafted;
    const std::string at = R"({"name": "Clear_Velocity_On_Remove", "type": "BOOL", "value": true})";
    ASSERT_EQ(crafted.BuildBank(
                  ReplaceOnce(GameFolder::DemoBankManifest(), at,
                              R"({"name": "Clear_Velocity_On_Remove", "type": "BOOL", "value": false})"),
                  "zorva.bnk"),
              0);
    const Image gone = PushShot(crafted, "push-gone.png");
    // The stopped crate's top, above the horizon left of the view's middle.
    const size_t face = LitIn(stopped, 145, 190, 142, 158);
    const size_t empty = LitIn(gone, 145, 190, 142, 158);
    EXPECT_GE(face, 300u) << face << " lit pixels with the crate stopped, " << empty << " without";
    EXPECT_LE(empty * 10, face) << face << " lit pixels with the crate stopped, " << empty << " without";
}
}  // namespace
}  // namespace zorva::test
