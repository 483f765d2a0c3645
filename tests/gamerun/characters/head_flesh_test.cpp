// The head flesh and the ragdoll of the demo's Watcher in the running game: his data give him a "Hair"
// block whose blend animation is a clip of thirteen values and a ragdoll over the physics system
// "WATCHER" (bodies on his root, trunk and head bones) that starts active in mode 6. The head flesh reads
// the head bone from the ragdoll's bodies; the demo script's wind on his cloth (4, 0, 0) also blows on his
// head flesh. The blood's effect plays where the ragdoll bleeds.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "support/game_run.h"

namespace zorva::test {
namespace {

const char kWindLine[] = "  DemoEntity(\"Watcher\"):SetClothWindForce(4, 0, 0)\n";

// The demo chapter at 30 frames a second until the Watcher has had a second of wind (or of none).
GameRun RunHair(bool wind) {
    GameFolder folder;
    folder.SetIni("Banks", "StartChapter", "\"DemoChapter\"");
    folder.SetIni("Video", "MaxFPS", "30");
    folder.SetIni("Video", "MinFPS", "30");
    if (!wind) {
        std::string script = folder.Read("DEMO.LUA");
        const size_t at = script.find(kWindLine);
        EXPECT_NE(at, std::string::npos);
        if (at != std::string::npos) script.erase(at, sizeof kWindLine - 1);
        folder.Write("DEMO.LUA", script);
    }
    RunOptions options;
    options.signal = SIGTERM;
    options.signalOnLog = "Demo thread: the Watcher's cloth 1 s in the wind";
    return folder.Run(options);
}

struct HairLine {
    float neutral = std::nanf("");
    float mean = std::nanf("");
    int frames = 0;
    std::vector<float> weights;
};

// "Hair Watcher: neutral weight N, mean M over the F frames since the force changed, weights w0 ... w12"
HairLine ReadHair(const GameRun& run) {
    HairLine out;
    const std::vector<std::string> lines = run.LogLines("Hair Watcher: neutral weight ");
    if (lines.size() != 1) return out;
    const std::string& line = lines[0];
    const char* at = line.c_str() + line.find("neutral weight ") + 15;
    char* end = nullptr;
    out.neutral = std::strtof(at, &end);
    at = std::strstr(end, "mean ");
    if (!at) return out;
    out.mean = std::strtof(at + 5, &end);
    at = std::strstr(end, "the ");
    if (at) out.frames = std::atoi(at + 4);
    at = std::strstr(end, "weights");
    if (!at) return out;
    at += 7;
    for (;;) {
        const float v = std::strtof(at, &end);
        if (end == at) break;
        out.weights.push_back(v);
        at = end;
    }
    return out;
}

// The ragdoll holds the head still (its bodies stay where it was placed in mode 6), so without wind the
// springs settle to the pose gravity's pull gives the head's axes; the wind's jitter box around (4, 0, 0)
// pulls the face further from the neutral pose, frame after frame. The values come back from the blend
// animation's clip (thirteen of them), so they reached the clip.
TEST(GameRunHeadFlesh, TheWindPullsTheWatchersFaceFromItsNeutralPose) {
    const GameRun windy = RunHair(true);
    ASSERT_FALSE(windy.timedOut) << windy.Describe();
    const GameRun calm = RunHair(false);
    ASSERT_FALSE(calm.timedOut) << calm.Describe();
    for (const GameRun* run : {&windy, &calm}) {
        EXPECT_TRUE(run->LogHas("Ragdoll Watcher: active in mode 6")) << run->Describe();
        EXPECT_FALSE(run->LogHas("ERROR")) << run->Describe();
    }
    const HairLine blown = ReadHair(windy);
    const HairLine still = ReadHair(calm);
    std::printf("hair: wind neutral %.3f mean %.3f (%d frames); none neutral %.3f mean %.3f (%d frames)\n",
                blown.neutral, blown.mean, blown.frames, still.neutral, still.mean, still.frames);
    ASSERT_EQ(blown.weights.size(), 13u) << windy.Describe();
    ASSERT_EQ(still.weights.size(), 13u) << calm.Describe();
    float sum = 0.0f;
    for (float w : still.weights)
        sum += w;
    EXPECT_NEAR(sum, 1.0f, 0.01f) << "the neutral weight and the directional ones share the whole";
    EXPECT_NEAR(still.weights[0], still.neutral, 0.001f)
        << "the clip holds the weights the head flesh gave it";
    // A second of wind at 30 frames a second; the calm run counts every frame since the start.
    EXPECT_GE(blown.frames, 25);
    EXPECT_LE(blown.frames, 35);
    EXPECT_GT(still.frames, blown.frames);
    // Settled without wind: gravity's pose, well away from both ends.
    EXPECT_GT(still.neutral, 0.2f);
    EXPECT_LT(still.neutral, 0.8f);
    EXPECT_LT(blown.mean, still.neutral - 0.05f);
}

// With an effect in his "Blood" block ("Fx", the demo's sparks), the effect starts again when the hit
// Watcher begins to bleed, at the bleeding point: the ragdoll is his bleeding source, and its root body
// stands at his feet.
TEST(GameRunHeadFlesh, TheWatchersBloodEffectPlaysAtHisRagdoll) {
    GameFolder folder;
    SetFixedRateDemo(folder);
    const std::string manifest =
        ReplaceOnce(GameFolder::DemoBankManifest(),
                    R"({"name": "DamageMintoLaunchBleeding", "type": "FLOAT", "value": 5.0}]}]})",
                    R"({"name": "DamageMintoLaunchBleeding", "type": "FLOAT", "value": 5.0},
                       {"name": "Fx", "type": "UINT64", "value": "0x4658495800000001"}]}]})");
    ASSERT_EQ(folder.BuildBank(manifest, "zorva.bnk"), 0);
    RunOptions options;
    options.signal = SIGTERM;
    options.timeout = std::chrono::milliseconds(120000);
    options.signalOnLog = "Blood Watcher: empty after";
    const GameRun run = folder.Run(options);
    ASSERT_FALSE(run.timedOut) << run.Describe();
    EXPECT_FALSE(run.LogHas("ERROR")) << run.Describe();
    EXPECT_TRUE(run.LogHasInOrder({"Demo thread: the Watcher is hit", "Blood Watcher: effect at ("}))
        << run.Describe();
    const std::vector<float> at = NumbersAfter(run, "Blood Watcher: effect at (");
    ASSERT_EQ(at.size(), 3u) << run.Describe();
    EXPECT_NEAR(at[0], 0.5f, 0.01f);
    EXPECT_NEAR(at[1], 0.0f, 0.01f);
    EXPECT_NEAR(at[2], 8.0f, 0.01f);
}

}  // namespace
}  // namespace zorva::test
