// The demo's blast lane in the running game: the barrel PropBarrel at (230, 0, 45) goes off as the hero
// steps into PropBlastZone (its script, PROPS.LUA). Its blow (30 m/s out to 10 m, the ramp of kind 0,
// damage 30 in full within 5 m) pushes the 100 kg crates at 4.5 m and 8 m away from it and leaves the one
// at 12 m alone, hits the hero 6.5 m off with 30 x 0.7 of damage (a serious wound: 0.3 of his life), and
// flashes PropBlastLight, which is dark again from 1.2 s on. On the OpenGL device the near crate is drawn
// where the blast threw it.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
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

// Script points have y and z swapped, z negated: the world's (x, y, z) is the script's (x, -z, y).
constexpr char kBlastThread[] = R"(
g_BlastThread = LuaThread()
g_BlastThread:Create(nil, function()
  local function wait_for(seconds)
    local start = GetInGameAbsoluteTime()
    while GetInGameAbsoluteTime() < start + seconds do ThreadIdle() end
  end
  -- The demo's own hits on the hero (2 to 4 s) and his reactions to them are over by 6 s: none of their
  -- windows, in which he takes no hit, hides the blast's.
  while not (GetInGameAbsoluteTime and GetInGameAbsoluteTime() >= 3) do ThreadIdle() end
  local crate = DebugGetEntity("PropCrateA")
  local light = DebugGetEntity("PropBlastLight")
  DebugPrint("Blast test: crate A at " .. crate:DistanceTo(230, -45, 0.25) .. ", light " .. light:LightGetIntensity())
  wait_for(3)
  DebugPrint("Blast test: life before " .. DebugGetEntity("Hero"):GetLifeRatio())
  gHeroTeleportTo(223.5, -45, 0)
  local start = GetInGameAbsoluteTime()
  wait_for(0.6)
  DebugPrint("Blast test: light at 0.6 s " .. light:LightGetIntensity())
  DebugPrint("Blast test: life after " .. DebugGetEntity("Hero"):GetLifeRatio())
  wait_for(0.7)
  DebugPrint("Blast test: light at 1.3 s " .. light:LightGetIntensity())
  wait_for(2)
  DebugPrint("Blast test: light at 3.3 s " .. light:LightGetIntensity())
  DebugPrint("Blast test: crate A at " .. crate:DistanceTo(230, -45, 0.25))
  DebugPrint("Blast test: done")
end)
g_BlastThread:Start()
)";

struct WaveHit {
    std::string target;
    double d = 0, t = 0, damage = 0, impulse = 0;
    int type = 0;
};

std::vector<WaveHit> WaveHits(const GameRun& run) {
    std::vector<WaveHit> hits;
    const std::string head = "Explosion PropBarrel: hit ";
    for (const std::string& line : run.LogLines(head)) {
        const std::string rest = line.substr(line.find(head) + head.size());
        WaveHit h;
        h.target = rest.substr(0, rest.find(' '));
        const size_t open = rest.find(" (d ");
        if (open == std::string::npos ||
            std::sscanf(rest.c_str() + open, " (d %lf, t %lf, type %d, damage %lf, impulse %lf)", &h.d, &h.t,
                        &h.type, &h.damage, &h.impulse) != 5)
            continue;
        hits.push_back(h);
    }
    return hits;
}

double ValueAfter(const GameRun& run, const std::string& head, int index = 0) {
    const std::vector<std::string> lines = run.LogLines(head);
    double value = -999;
    if (static_cast<int>(lines.size()) > index) {
        const std::string& line = lines[static_cast<size_t>(index)];
        std::sscanf(line.c_str() + line.find(head) + head.size(), "%lf", &value);
    }
    return value;
}

GameRun RunBlast(GameFolder& folder) {
    SetFixedRateDemo(folder);
    folder.SetIni("Video", "MinFPS", "60");
    folder.SetIni("Video", "MaxFPS", "60");
    folder.Write("DEMO.LUA", WithoutTheDemosTeleport(folder.Read("DEMO.LUA")) + kBlastThread);
    RunOptions options;
    options.signal = SIGTERM;
    options.timeout = std::chrono::milliseconds(180000);
    options.signalOnLog = "Blast test: done";
    return folder.Run(options);
}

TEST(GameRunExplosions, TheBarrelsBlastPushesTheNearCratesHurtsTheHeroAndFlashesItsLight) {
    GameFolder folder;
    const GameRun run = RunBlast(folder);
    ASSERT_FALSE(run.timedOut) << run.Describe();
    EXPECT_FALSE(run.LogHas("ERROR")) << run.Describe();
    ASSERT_TRUE(run.LogHas("Blast lane: the barrel goes off")) << run.Describe();

    const std::vector<WaveHit> hits = WaveHits(run);
    std::string lines;
    for (const std::string& line : run.LogLines("Explosion PropBarrel: "))
        lines += line + "\n";
    for (const std::string& line : run.LogLines("Blast test: "))
        lines += line + "\n";
    const WaveHit* crateA = nullptr;
    const WaveHit* crateB = nullptr;
    const WaveHit* hero = nullptr;
    for (const WaveHit& h : hits) {
        if (h.target == "PropCrateA") crateA = &h;
        if (h.target == "PropCrateB") crateB = &h;
        if (h.target == "Hero") hero = &h;
        EXPECT_NE(h.target, "PropCrateC") << "12 m off, beyond the wave";
    }
    ASSERT_NE(crateA, nullptr) << lines;
    ASSERT_NE(crateB, nullptr) << lines;
    ASSERT_NE(hero, nullptr) << lines;
    // 100 kg x 9.5 m/s x (1 - d^2 / 100), the front's profile nearly full where it first meets them.
    EXPECT_NEAR(crateA->d, 4.51, 0.05);
    EXPECT_NEAR(crateA->impulse, 757, 15);
    EXPECT_NEAR(crateB->d, 8.00, 0.05);
    EXPECT_NEAR(crateB->impulse, 341, 10);
    EXPECT_NEAR(hero->d, 6.50, 0.05);
    EXPECT_NEAR(hero->t, 0.70, 0.01);
    EXPECT_EQ(hero->type, 4);
    EXPECT_NEAR(hero->damage, 21.0, 0.3);
    // His life counts wounds, not points: 21 of explosion damage is a serious wound in the hero's damage
    // table (20 to 60), which takes 0.3 of his life; the demo's minor hits before it left him whole.
    for (const std::string& line : run.LogLines("Hero life: "))
        lines += line + "\n";
    EXPECT_NEAR(ValueAfter(run, "Blast test: life before "), 1.0, 0.01) << lines;
    EXPECT_TRUE(run.LogHas("Hero life: wound 3 on zone")) << lines;
    EXPECT_NEAR(ValueAfter(run, "Blast test: life after "), 0.70, 0.01) << lines;

    // Crate A was thrown away from the barrel.
    const double before = ValueAfter(run, "Blast test: crate A at ", 0);
    const double after = ValueAfter(run, "Blast test: crate A at ", 1);
    EXPECT_NEAR(before, 4.5, 0.05);
    EXPECT_GE(after, before + 1.0) << run.Describe();

    // The light: dark before, lit during, dark again from 1.2 s on.
    EXPECT_GT(ValueAfter(run, "light at 0.6 s "), 1.0);
    EXPECT_FLOAT_EQ(ValueAfter(run, "light at 1.3 s "), 0.0);
    EXPECT_FLOAT_EQ(ValueAfter(run, "light at 3.3 s "), 0.0);
}

// The pixels of a box whose three channels are all above 150: the crate texture's pale face.
size_t PaleIn(const Image& image, uint32_t x0, uint32_t x1, uint32_t y0, uint32_t y1) {
    size_t n = 0;
    for (uint32_t y = y0; y < y1 && y < image.height; ++y)
        for (uint32_t x = x0; x < x1 && x < image.width; ++x) {
            const uint32_t px = image.At(x, y);
            const int r = int(px >> 24), g = int((px >> 16) & 0xFF), b = int((px >> 8) & 0xFF);
            if (std::min({r, g, b}) > 150) ++n;
        }
    return n;
}

// A camera low on the lane, 4 m south of crate A and looking at it: the crate's top stands above the
// horizon, against the black sky, until the blast throws it out of the view's middle.
constexpr char kLaneCamera[] = R"(
g_LaneCamera = LuaThread()
g_LaneCamera:Create(nil, function()
  while not (GetInGameAbsoluteTime and GetInGameAbsoluteTime() >= 5) do ThreadIdle() end
  local camera = DebugGetEntity("CamWide")
  camera:TeleportTo(234.5, -41, 0.35)
  camera:LookAt(DebugGetEntity("PropCrateA"))
  camera:CameraActivate()
  while GetInGameAbsoluteTime() < 7 do ThreadIdle() end
  gHeroTeleportTo(223.5, -45, 0)
end)
g_LaneCamera:Start()
)";

TEST(GameRunExplosions, TheThrownCrateIsDrawnAwayFromWhereItStoodOnTheOpenGlDevice) {
    GameFolder folder;
    DrawTheDemoChapterSmallAt30(folder);
    folder.Write("DEMO.LUA", WithoutTheDemosTeleport(folder.Read("DEMO.LUA")) + kLaneCamera);
    RunOptions options;
    options.program = Build().binaryDir / "tools" / "snapshot" / "zorva-snapshot";
    options.args = {"--out=" + (folder / "lane.png").string(), "--frame=320", "--also=190,300",
                    kDrawNearKeptFrames};
    options.timeout = std::chrono::milliseconds(900000);
    const GameRun run = folder.Run(options);
    ASSERT_FALSE(run.timedOut) << run.Describe();
    EXPECT_FALSE(run.LogHas("ERROR")) << JoinLines(run.LogLines("ERROR"));
    EXPECT_TRUE(run.LogHas("Explosion PropBarrel: hit PropCrateA")) << run.Describe();
    Image before, after;
    std::string error;
    ASSERT_TRUE(ReadPng((folder / "lane-190.png").string(), &before, &error)) << error;
    ASSERT_TRUE(ReadPng((folder / "lane-300.png").string(), &after, &error)) << error;
    if (const char* keep = std::getenv("ZORVA_PLAYGROUND_SHOTS"); keep && *keep) {
        std::filesystem::create_directories(keep);
        for (const char* name : {"lane-190.png", "lane-300.png"})
            std::filesystem::copy_file(folder / name,
                                       std::filesystem::path(keep) / ("blast-" + std::string(name)),
                                       std::filesystem::copy_options::overwrite_existing);
    }
    // The crate's pale face in the middle of the view before the blast, gone from there after it (the
    // sparks and the flash left behind are orange, not pale).
    const size_t standing = PaleIn(before, 290, 350, 150, 210);
    const size_t thrown = PaleIn(after, 290, 350, 150, 210);
    EXPECT_GE(standing, 500u);
    EXPECT_LE(thrown * 4, standing) << standing << " bright pixels before, " << thrown << " after";
}

}  // namespace
}  // namespace zorva::test
