// The demo's world effects in the running game.
//
// The smoke volume "DemoSmoke" (class "WFMS", 2 x 2 x 2 m at (5, 0.5, 2), 8 x 8 x 8 cells) is fed by one
// constant source placed by the EffectorHelper "SmokeVent" and lit by the directional light "DemoSun";
// its behaviour "ASKP" runs the fresh grid ahead until its flow settles, and the demo sparks it links
// through its effect links take its medium and lighting: drawn through the smoke between them and the
// camera they fade. Two seconds in it says what alpha the records it was handed were left with.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include "support/game_run.h"

namespace zorva::test {
namespace {

struct ShadedSparks {
    bool found = false;
    unsigned long long records = 0;
    float alpha = -1.0f;
};

constexpr char kShaded[] = "Smoke DemoSmoke: ";

ShadedSparks Shaded(const GameRun& run) {
    ShadedSparks s;
    for (const std::string& line : run.LogLines(" particle records shaded, mean corner alpha ")) {
        const size_t at = line.find(kShaded);
        if (at == std::string::npos) continue;
        s.found =
            std::sscanf(line.c_str() + at + sizeof(kShaded) - 1,
                        "%llu particle records shaded, mean corner alpha %f", &s.records, &s.alpha) == 2;
    }
    return s;
}

GameRun RunSmokeDemo(GameFolder& folder) {
    SetFixedRateDemo(folder);
    folder.SetIni("Video", "PCGraphicsDevice", "\"recording\"");
    RunOptions options;
    options.signal = SIGTERM;
    options.timeout = std::chrono::milliseconds(120000);
    options.signalOnLog = " particle records shaded, mean corner alpha ";
    return folder.Run(options);
}

TEST(GameRunSmoke, TheDemoSmokeSettlesAndDimsTheSparksItCarries) {
    GameFolder folder;
    const GameRun run = RunSmokeDemo(folder);
    ASSERT_FALSE(run.timedOut) << run.Describe();
    EXPECT_EQ(run.exitCode, kNormal) << run.Describe();
    EXPECT_FALSE(run.LogHas("ERROR")) << run.Describe();
    EXPECT_TRUE(run.LogHasInOrder({"Smoke DemoSmoke: 8x8x8 cells, 1 sources, 0 holes, 0 occluders, 1 lights",
                                   "Smoke DemoSmoke: stable after "}))
        << run.Describe();
    const ShadedSparks smoky = Shaded(run);
    ASSERT_TRUE(smoky.found) << run.Describe();
    ASSERT_GT(smoky.records, 0u) << run.Describe();

    // The same sparks without the visibility test keep the alphas their curves gave them.
    GameFolder plain;
    std::string manifest =
        ReplaceOnce(GameFolder::DemoBankManifest(),
                    R"({"name": "ParticlesVisibilityDensityThreshold", "type": "FLOAT", "value": 0.001},)",
                    R"({"name": "ParticlesVisibilityDensityThreshold", "type": "FLOAT", "value": 0.001},
                       {"name": "ParticlesVisibilityTestEnabled", "type": "UINT8", "value": 0},)");
    ASSERT_EQ(plain.BuildBank(manifest, "zorva.bnk"), 0);
    const GameRun clear = RunSmokeDemo(plain);
    ASSERT_FALSE(clear.timedOut) << clear.Describe();
    const ShadedSparks bright = Shaded(clear);
    ASSERT_TRUE(bright.found) << clear.Describe();
    ASSERT_GT(bright.records, 0u) << clear.Describe();
    EXPECT_LT(smoky.alpha, bright.alpha * 0.9f) << run.Describe() << clear.Describe();
}

}  // namespace
}  // namespace zorva::test
