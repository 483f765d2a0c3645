// Joints between actors in the running game: the demo bank's "LanternJoint" ("ExternalConstraint" type 4, a
// ball joint with its pivot at (132, 4, 140) and no master actor) holds the rigid actor "Lantern", a 2 kg box
// made from its primitive, 1 m under the pivot. The joint attaches to the world when the bank's entities are
// enabled, and the Door's script measures the Lantern once a second for ten seconds: it hangs where it
// started. Without the joint's record the Lantern falls onto the terrain.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include "support/game_run.h"

namespace zorva::test {
namespace {

constexpr const char* kSampleLine = "Lantern at ";

struct LanternSample {
    int second = 0;
    float fromPivot = 0;
    float fromRest = 0;
};

std::vector<LanternSample> Samples(const GameRun& run) {
    std::vector<LanternSample> samples;
    for (const std::string& line : run.LogLines(kSampleLine)) {
        LanternSample s;
        if (std::sscanf(line.c_str() + line.find(kSampleLine),
                        "Lantern at %d s: %f m from the pivot, %f m from its rest", &s.second, &s.fromPivot,
                        &s.fromRest) == 3)
            samples.push_back(s);
    }
    return samples;
}

GameRun RunTenSeconds(GameFolder& folder) {
    folder.SetIni("Video", "PCGraphicsDevice", "\"recording\"");
    folder.SetIni("Banks", "StartChapter", "\"DemoChapter\"");
    RunOptions options;
    options.signal = SIGTERM;
    options.signalOnLog = "Lantern at 10 s";
    options.timeout = std::chrono::milliseconds(120000);
    return folder.Run(options);
}

TEST(GameRunExternalConstraints, TheLanternHangsOneMetreUnderItsPivotForTenSeconds) {
    GameFolder folder;
    GameRun run = RunTenSeconds(folder);
    ASSERT_FALSE(run.timedOut) << run.Describe();
    EXPECT_EQ(run.LogLines("External constraint LanternJoint: attached to the world").size(), 1u)
        << run.Describe();
    const std::vector<LanternSample> samples = Samples(run);
    ASSERT_EQ(samples.size(), 10u) << run.Describe();
    for (const LanternSample& s : samples) {
        SCOPED_TRACE(s.second);
        EXPECT_NEAR(s.fromPivot, 1.0f, 0.05f);
        EXPECT_LT(s.fromRest, 0.05f);
    }
    EXPECT_FALSE(run.LogHas("script error")) << run.Describe();
    EXPECT_FALSE(run.LogHas("External constraint LanternJoint: slave")) << run.Describe();
}

// The bank without the joint's record: nothing holds the Lantern, which falls 2.85 m onto the terrain.
TEST(GameRunExternalConstraints, WithoutItsJointTheLanternFalls) {
    GameFolder folder;
    const std::string manifest =
        ReplaceOnce(GameFolder::DemoBankManifest(), "\"LanternJoint\"", "\"LanternGone\"");
    ASSERT_NE(manifest.find("LanternGone"), std::string::npos);
    // The record's slave id names no entity: the joint has nothing to hold and says so.
    const std::string unheld =
        ReplaceOnce(manifest, R"({"name": "SlaveActor", "type": "UINT64", "value": "0x454E540000000090"})",
                    R"({"name": "SlaveActor", "type": "UINT64", "value": "0x454E5400000000FF"})");
    ASSERT_NE(unheld, manifest);
    ASSERT_EQ(folder.BuildBank(unheld, "zorva.bnk"), 0);
    GameRun run = RunTenSeconds(folder);
    ASSERT_FALSE(run.timedOut) << run.Describe();
    EXPECT_TRUE(run.LogLines("External constraint LanternGone: attached").empty()) << run.Describe();
    EXPECT_EQ(run.LogLines("External constraint LanternGone: slave actor 454e5400000000ff not found").size(),
              1u)
        << run.Describe();
    const std::vector<LanternSample> samples = Samples(run);
    ASSERT_EQ(samples.size(), 10u) << run.Describe();
    // Fallen from 3 m onto the terrain: its centre 0.15 m above the ground, 3.85 m from the pivot.
    EXPECT_NEAR(samples.back().fromPivot, 3.85f, 0.1f) << run.Describe();
    EXPECT_NEAR(samples.back().fromRest, 2.85f, 0.1f) << run.Describe();
}

}  // namespace
}  // namespace zorva::test
