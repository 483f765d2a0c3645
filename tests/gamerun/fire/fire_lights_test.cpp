// Fire lights in the running program (the demo chapter at a fixed 20 frames a second, [Debug]
// LogFireLights and LogBurners): the hero at FireStart stands inside the fire heart's zone, so when
// FireCrateA is set alight at 2 s the heart goes active and the crate's fire lights its surroundings with
// the FireOmniPool's lights: at most its four instances, near the burning crate, within the pool's
// intensity range, their reach growing at the pool's radius speed; once the last crate has burnt out the
// lights fade and are given back.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <string>
#include <vector>

#include "gamerun/fire/fire_views.h"
#include "support/game_run.h"
#include "support/png.h"
#include "support/test_paths.h"

namespace zorva::test {
namespace {

struct LightLine {
    float time = 0.0f;
    int slot = 0;
    float x = 0, y = 0, z = 0, intensity = 0, cutOff = 0;
};

struct CountLine {
    float time = 0.0f;
    int lights = 0, hearts = 0;
};

struct SpotLine {
    float time = 0.0f;
    int slot = 0;
    float x = 0, y = 0, z = 0, ax = 0, ay = 0, az = 0, intensity = 0;
};

struct Parsed {
    std::vector<SpotLine> spots;
    std::vector<CountLine> counts;
    std::vector<LightLine> lights;
    float ignition = -1.0f;
    float lastBurning = -1.0f;  // the last time a burner line showed something on fire
};

// The heart's lines with the game time the script printed last before them ("Fire lights: t T").
Parsed Parse(const GameRun& run) {
    Parsed p;
    float now = 0.0f;
    for (const std::string& line : run.LogLines("")) {
        size_t at = line.find("Fire lights: t ");
        if (at != std::string::npos) {
            std::sscanf(line.c_str() + at, "Fire lights: t %f", &now);
            continue;
        }
        if (line.find("Fire lights: impulse") != std::string::npos) p.ignition = now;
        at = line.find("Fire lights FireHeart: ");
        CountLine c;
        if (at != std::string::npos &&
            std::sscanf(line.c_str() + at, "Fire lights FireHeart: %d lights, %d hearts", &c.lights,
                        &c.hearts) == 2) {
            c.time = now;
            p.counts.push_back(c);
            continue;
        }
        at = line.find("light ");
        LightLine l;
        if (at != std::string::npos && line.find("Fire lights") == std::string::npos &&
            std::sscanf(line.c_str() + at, "light %d at (%f, %f, %f), intensity %f, cut-off %f", &l.slot,
                        &l.x, &l.y, &l.z, &l.intensity, &l.cutOff) == 6) {
            l.time = now;
            p.lights.push_back(l);
            continue;
        }
        at = line.find("spot ");
        SpotLine sp;
        if (at != std::string::npos &&
            std::sscanf(line.c_str() + at, "spot %d at (%f, %f, %f), aim (%f, %f, %f), intensity %f",
                        &sp.slot, &sp.x, &sp.y, &sp.z, &sp.ax, &sp.ay, &sp.az, &sp.intensity) == 8) {
            sp.time = now;
            p.spots.push_back(sp);
            continue;
        }
        at = line.find("Burner FireCrate");
        int onFire = 0;
        if (at != std::string::npos &&
            std::sscanf(line.c_str() + at, "Burner FireCrate%*c: %d of", &onFire) == 1 && onFire > 0)
            p.lastBurning = now;
    }
    return p;
}

constexpr char kScript[] = R"(
g_FireLights = LuaThread()
g_FireLights:Create(nil, function()
  while not (GetInGameAbsoluteTime and GetInGameAbsoluteTime() >= 0.25) do ThreadIdle() end
  gHeroTeleportTo(DebugGetEntity("FireStart"))
  while GetInGameAbsoluteTime() < 2 do ThreadIdle() end
  DebugPrint("Fire lights: t " .. GetInGameAbsoluteTime())
  ApplyFireImpulse(159.95, -70, 0.5, 0.58, -1)
  DebugPrint("Fire lights: impulse")
  local last = -1
  while GetInGameAbsoluteTime() < 18 do
    local t = GetInGameAbsoluteTime()
    if t - last >= 0.05 then DebugPrint("Fire lights: t " .. t) last = t end
    ThreadIdle()
  end
  DebugPrint("Fire lights: done")
end)
g_FireLights:Start()
)";

GameRun RunLights() {
    GameFolder folder;
    SetFixedRateDemo(folder);
    folder.SetIni("Debug", "LogFireLights", "1");
    folder.SetIni("Debug", "LogBurners", "1");
    // The Playground with the player's cameras only: the camera follows the hero into the heart's zone.
    folder.SetIni("Banks", "StartChapter", "\"Playground\"");
    folder.SetIni("Camera", "DisableScenaricCameras", "1");
    folder.Write("DEMO.LUA", WithoutTheDemosTeleport(folder.Read("DEMO.LUA")) + kScript);
    RunOptions options;
    options.signal = SIGTERM;
    options.timeout = std::chrono::seconds(300);
    options.signalOnLog = "Fire lights: done";
    return folder.Run(options);
}

TEST(GameRunFireLights, TheBurningCrateLightsItsSurroundingsAndTheLightsGoWithItsFire) {
    const GameRun run = RunLights();
    ASSERT_FALSE(run.timedOut) << run.Describe();
    EXPECT_EQ(run.exitCode, kNormal) << run.Describe();
    EXPECT_FALSE(run.LogHas("ERROR")) << run.Describe();
    EXPECT_EQ(run.LogLines("Fire heart FireHeart active").size(), 1u) << run.Describe();
    const Parsed p = Parse(run);
    std::string all;
    for (const LightLine& l : p.lights) {
        char text[160];
        std::snprintf(text, sizeof(text), "%.2f light %d at (%.2f, %.2f, %.2f) i %.3f c %.3f\n", l.time,
                      l.slot, l.x, l.y, l.z, l.intensity, l.cutOff);
        all += text;
    }
    for (const CountLine& c : p.counts)
        all += std::to_string(c.time) + ": " + std::to_string(c.lights) + " lights, " +
               std::to_string(c.hearts) + " hearts\n";
    ASSERT_GE(p.ignition, 2.0f) << run.Describe();
    ASSERT_FALSE(p.lights.empty()) << all << run.Describe();

    // Lit within half a second of the ignition (the log comes every 0.5 s: within one line after it).
    float firstLit = -1.0f;
    for (const CountLine& c : p.counts) {
        EXPECT_LE(c.lights, 4) << "the pool's four instances, its master never handed out\n" << all;
        if (firstLit < 0.0f && c.lights > 0) firstLit = c.time;
    }
    ASSERT_GE(firstLit, p.ignition) << all;
    EXPECT_LE(firstLit - p.ignition, 1.0f) << all;

    // Near the burning crate while A burns alone (its neighbours catch later), within the pool's range.
    const float cx = 160.0f, cy = 0.5f, cz = 70.0f;
    for (const LightLine& l : p.lights) {
        EXPECT_GE(l.intensity, 0.0f) << all;
        EXPECT_LE(l.intensity, 1.5f) << all;
        if (l.time > p.ignition + 1.0f) continue;
        const float d =
            std::sqrt((l.x - cx) * (l.x - cx) + (l.y - cy) * (l.y - cy) + (l.z - cz) * (l.z - cz));
        EXPECT_LE(d, 1.5f) << all;
    }
    // A light's reach grows at the pool's 0.25 a second at most. A light moves at the pool's 1 m a second
    // at most, so a slot whose light went further between two lines holds another light (placed anew, with
    // the reach of its heart).
    auto moved = [](const LightLine& a, const LightLine& b) {
        return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) + (a.z - b.z) * (a.z - b.z));
    };
    int pairs = 0;
    for (size_t i = 0; i < p.lights.size(); ++i)
        for (size_t j = i + 1; j < p.lights.size(); ++j) {
            if (p.lights[j].slot != p.lights[i].slot || p.lights[j].time <= p.lights[i].time) continue;
            const float dt = p.lights[j].time - p.lights[i].time;
            if (dt < 0.7f && moved(p.lights[i], p.lights[j]) <= dt + 0.05f) {
                ++pairs;
                EXPECT_LE(p.lights[j].cutOff - p.lights[i].cutOff, 0.25f * dt + 0.01f) << all;
            }
            break;
        }
    EXPECT_GT(pairs, 4) << all;

    // The two spots of FireSpotPool follow the fire and point at the hero at FireStart (157, 0, 70): his
    // direction, lowered by at most the pool's bobbing offset (0.5 m).
    ASSERT_FALSE(p.spots.empty()) << run.Describe();
    bool both = false;
    for (const SpotLine& s : p.spots) {
        const float hx = 157.0f - s.x, hy = 0.0f - s.y, hz = 70.0f - s.z;
        const float len = std::sqrt(hx * hx + hy * hy + hz * hz);
        const float alen = std::sqrt(s.ax * s.ax + s.ay * s.ay + s.az * s.az);
        ASSERT_GT(len, 0.5f);
        const float cosAim = (hx * s.ax + hy * s.ay + hz * s.az) / (len * alen);
        const float lowered = std::sqrt(hx * hx + (hy - 0.5f) * (hy - 0.5f) + hz * hz);
        const float cosBob = (hx * hx + hy * (hy - 0.5f) + hz * hz) / (len * lowered);
        const float degrees = std::acos(std::min(1.0f, cosAim)) * 57.29578f;
        const float bob = std::acos(std::min(1.0f, cosBob)) * 57.29578f;
        EXPECT_LE(degrees, bob + 2.0f) << s.time << " spot " << s.slot;
        EXPECT_LE(s.intensity, 1.5f);
        if (s.slot == 1) both = true;
        EXPECT_LE(s.time, p.lastBurning + 4.0f) << "the spots go out with the fire";
    }
    EXPECT_TRUE(both) << "both spots are placed";

    // Once nothing burns any more the lights are all given back.
    ASSERT_GT(p.lastBurning, p.ignition) << all;
    ASSERT_FALSE(p.counts.empty());
    EXPECT_EQ(p.counts.back().lights, 0) << all;
    EXPECT_LT(p.counts.back().time - p.lastBurning, 16.0f) << all;
}

constexpr int kFrame = 60;
constexpr uint32_t kWidth = kFireViewWidth, kHeight = kFireViewHeight;

// The frame 1.5 s after FireCrateA was set alight, seen by the hero at FireStart on the OpenGL device; with
// lit false the fire lights are off ([FireSystem] EnableLighting 0), so the flames alone show.
GameRun Snapshot(GameFolder& folder, bool lit) {
    folder.SetIni("FireSystem", "EnableLighting", lit ? "1" : "0");
    return SnapshotAtFireStart(folder, true, kFrame);
}

int Channel(uint32_t rgba, int shift) {
    return int((rgba >> shift) & 0xff);
}

int Brightness(uint32_t rgba) {
    return Channel(rgba, 24) + Channel(rgba, 16) + Channel(rgba, 8);
}

TEST(GameRunFireLightsRender, TheBurningCrateLightsTheGroundAroundItOnTheOpenGlDevice) {
    GameFolder lit, dark;
    Image x, y;
    SnapshotPair(Snapshot, lit, dark, "fire-lights-lit.png", "fire-lights-dark.png", x, y);
    if (HasFatalFailure()) return;
    ASSERT_EQ(x.width, kWidth);
    ASSERT_EQ(y.width, kWidth);
    // Below the horizon, the ground and the crate lit by the fire: brighter than with the lights off, where
    // the frames differ at all (the flames are drawn in both).
    size_t brighter = 0, darker = 0;
    for (uint32_t j = kHeight / 2; j < x.height; ++j)
        for (uint32_t i = 0; i < x.width; ++i) {
            const int d = Brightness(x.At(i, j)) - Brightness(y.At(i, j));
            if (d > 24) ++brighter;
            if (d < -24) ++darker;
        }
    std::printf("brighter %zu, darker %zu\n", brighter, darker);
    EXPECT_GT(brighter, size_t(kWidth * kHeight) / 200) << "the fire's light falls around the crate";
    EXPECT_GT(brighter, darker * 4) << "the lights brighten the scene";
}

}  // namespace
}  // namespace zorva::test
