// Actors' blood in the running program: the demo's Watcher carries a "Blood" block (threshold 5, 2 units of
// blood at 1 unit a second); the demo script hits him two seconds in with the script's default damage of
// 10, which starts his bleeding, and his blood runs out two seconds of game time later.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/game_run.h"

namespace zorva::test {
namespace {

TEST(GameRunBlood, TheHitWatcherBleedsHisBloodOutInTwoSecondsOfGameTime) {
    GameFolder folder;
    SetFixedRateDemo(folder);
    RunOptions options;
    options.signal = SIGTERM;
    options.timeout = std::chrono::milliseconds(120000);
    options.signalOnLog = "Blood Watcher: empty after";
    const GameRun run = folder.Run(options);
    ASSERT_FALSE(run.timedOut) << run.Describe();
    EXPECT_EQ(run.exitCode, kNormal) << run.Describe();
    EXPECT_FALSE(run.LogHas("ERROR")) << run.Describe();
    EXPECT_TRUE(run.LogHasInOrder({"Demo thread: the Watcher is hit", "Blood Watcher: empty after"}))
        << run.Describe();
    const std::vector<std::string> lines = run.LogLines("Blood Watcher: empty after ");
    ASSERT_EQ(lines.size(), 1u) << run.Describe();
    const std::string tail = "Blood Watcher: empty after ";
    const double seconds = std::atof(lines[0].substr(lines[0].find(tail) + tail.size()).c_str());
    // 2 units at 1 a second, counted in frames of 0.05 s: 40 frames, or 41 when the float sum falls short.
    EXPECT_GE(seconds, 2.0) << lines[0];
    EXPECT_LE(seconds, 2.1) << lines[0];
    // The hit's blood decals are drawn with the projected-decal variant of the shader cache, never built
    // (and failed) frame after frame in its place.
    EXPECT_TRUE(run.RenderLogLines("UseDecalProjection").empty()) << run.Describe();
}

}  // namespace
}  // namespace zorva::test
