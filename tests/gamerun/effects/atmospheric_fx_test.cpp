// The atmospheric effects in the running program: the demo bank's general settings set up the fog patches
// ("FogPatchesSetup": DEMO_FOG, 3 to 6 m around the camera, 0.3 to 1 m above the ground, 16 slots of
// which 8 are used); the fog's effect runs with one spawn source per patch, and the particles pipeline
// draws its sprites. Patches land on the demo terrain (its ground is the plane y = 0) and never inside the
// Hut's portal cells (x -3 to -1, z 4 to 6).
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include "support/game_run.h"

namespace zorva::test {
namespace {

constexpr char kBound[] = "Atmospheric FX: fog patches bound, FX ";
constexpr char kFirstSpawn[] = "Atmospheric FX: fog patches: first spawn, ";
constexpr char kSprites[] = "sprites drawn, ";
constexpr char kSparksDrawn[] = "Effect DEMO_SPARKS.PRT: particles drawn, ";

struct Place {
    float x, y, z;
};

bool InHut(const Place& p) {
    return p.x >= -3.0f && p.x <= -1.0f && p.z >= 4.0f && p.z <= 6.0f && p.y >= 0.0f && p.y <= 2.0f;
}

void MakeDemoFolder(GameFolder& folder) {
    folder.SetIni("Video", "PCGraphicsDevice", "\"recording\"");
    folder.SetIni("Banks", "StartChapter", "\"DemoChapter\"");
}

TEST(GameRunAtmosphericFx, FogPatchesLandInTheRingAroundTheCameraAndOutsideTheHut) {
    GameFolder folder;
    MakeDemoFolder(folder);
    // The sprites' alpha fades with their age in game time: a frame that counts for at most 5 ms keeps
    // the first drawn sprites young however slowly a loaded machine runs the first frames.
    folder.SetIni("Video", "MinFPS", "200");
    RunOptions options;
    options.signal = SIGTERM;
    options.signalOnLog = kSprites;
    const GameRun run = folder.Run(options);
    ASSERT_FALSE(run.timedOut) << run.Describe();
    EXPECT_EQ(run.exitCode, kNormal) << run.Describe();
    EXPECT_TRUE(run.LogHas("Atmospheric FX: fog patches bound, FX DEMO_FOG, 16 instances")) << run.Describe();

    const std::vector<std::string> spawn = run.LogLines(kFirstSpawn);
    ASSERT_EQ(spawn.size(), 1u) << run.Describe();
    const std::string& line = spawn[0];
    int active = -1, inactive = -1;
    Place camera{};
    int read = 0;
    ASSERT_EQ(std::sscanf(line.c_str() + line.find(kFirstSpawn) + sizeof(kFirstSpawn) - 1,
                          "%d active, %d inactive; camera (%f, %f, %f); active at%n", &active, &inactive,
                          &camera.x, &camera.y, &camera.z, &read),
              5)
        << line;
    EXPECT_GE(active, 1) << line;
    // The setup's default count of patches is tried in the first frame.
    EXPECT_EQ(active + inactive, 8) << line;
    std::vector<Place> places;
    const char* at = line.c_str() + line.find("active at") + 9;
    Place p{};
    int used = 0;
    while (std::sscanf(at, " (%f, %f, %f)%n", &p.x, &p.y, &p.z, &used) == 3) {
        places.push_back(p);
        at += used;
    }
    ASSERT_EQ(int(places.size()), std::min(active, 8)) << line;
    for (const Place& q : places) {
        const float distance = std::hypot(q.x - camera.x, q.z - camera.z);
        EXPECT_GE(distance, 3.0f - 1e-3f) << line;
        EXPECT_LE(distance, 6.0f + 1e-3f) << line;
        // The ray's hit on the ground plane, lifted by the drawn altitude.
        EXPECT_GE(q.y, 0.3f - 1e-3f) << line;
        EXPECT_LE(q.y, 1.0f + 1e-3f) << line;
        EXPECT_FALSE(InHut(q)) << line;
    }

    // The fog's sprites as its renderer prepared them for the particles pipeline.
    const std::vector<std::string> sprites = run.LogLines(kSprites);
    ASSERT_EQ(sprites.size(), 1u) << run.Describe();
    int drawn = 0, inCells = -1;
    float nearest = 0, farthest = 0;
    ASSERT_EQ(std::sscanf(sprites[0].c_str() + sprites[0].find("fog patches: ") + 13,
                          "%d sprites drawn, %d in a portal cell, %f to %f m from the camera", &drawn,
                          &inCells, &nearest, &farthest),
              4)
        << sprites[0];
    EXPECT_GE(drawn, 1) << sprites[0];
    EXPECT_EQ(inCells, 0) << sprites[0];
    // A sprite starts within the emitter's half-metre shape around its patch and drifts slowly.
    EXPECT_GE(nearest, 2.0f) << sprites[0];
    EXPECT_LE(farthest, 7.0f) << sprites[0];

    // Their drawn colours: DEMO_FOG's (220, 225, 230), its alpha key (120 at birth, fading to 0 over the
    // life) scaled by the patch's alpha byte. The sprites of the first drawn frame are young, so the
    // most opaque is near the birth alpha and none has faded below half of it.
    unsigned lo[4] = {}, hi[4] = {};
    int slotAlpha = -1;
    const size_t colours = sprites[0].find("colours (");
    ASSERT_NE(colours, std::string::npos) << sprites[0];
    ASSERT_EQ(std::sscanf(sprites[0].c_str() + colours, "colours (%u-%u, %u-%u, %u-%u, %u-%u), slot alpha %d",
                          &lo[0], &hi[0], &lo[1], &hi[1], &lo[2], &hi[2], &lo[3], &hi[3], &slotAlpha),
              9)
        << sprites[0];
    EXPECT_EQ(slotAlpha, 255) << "no special zone: the band's alpha is 1" << sprites[0];
    const float rgb[3] = {220, 225, 230};
    for (int k = 0; k < 3; ++k) {
        EXPECT_NEAR(float(lo[k]), rgb[k], 3.0f) << "channel " << k << ": " << sprites[0];
        EXPECT_NEAR(float(hi[k]), rgb[k], 3.0f) << "channel " << k << ": " << sprites[0];
    }
    const float birthAlpha = 120.0f * float(slotAlpha) / 255.0f;
    EXPECT_NEAR(float(hi[3]), birthAlpha, 4.0f) << sprites[0];
    EXPECT_GE(float(lo[3]), birthAlpha / 2) << sprites[0];
}

TEST(GameRunAtmosphericFx, WithTheFogSwitchOffNothingSpawnsOrIsDrawn) {
    GameFolder folder;
    MakeDemoFolder(folder);
    folder.SetIni("AtmoFXes", "HandleFogPatches", "0");
    RunOptions options;
    options.signal = SIGTERM;
    options.signalAfter = std::chrono::seconds(6);
    const GameRun run = folder.Run(options);
    ASSERT_FALSE(run.timedOut) << run.Describe();
    // The game played: the demo's sparks were drawn.
    ASSERT_TRUE(run.LogHas(kSparksDrawn)) << run.Describe();
    EXPECT_TRUE(run.LogHas(kBound)) << "the setup is bound whatever the switch" << run.Describe();
    EXPECT_FALSE(run.LogHas(kFirstSpawn)) << run.Describe();
    EXPECT_FALSE(run.LogHas(kSprites)) << run.Describe();
}

}  // namespace
}  // namespace zorva::test
