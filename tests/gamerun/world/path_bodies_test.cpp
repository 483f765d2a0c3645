// Bodies held on paths in the running game: the demo bank's path set holds a 20 kg box on the path
// "DemoSlope", 6 m long and sloping 2 m down from (138, 3.5, 120) to (143.66, 1.5, 120), clamped at its
// ends. Bound when the bank has loaded, the box slides down it without friction, stops at its lower end
// and the physics report logs it at rest there. Without its path the box is not held and falls to the
// terrain.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "support/game_run.h"
#include "support/test_paths.h"
#include "support/test_support.h"

namespace zorva::test {
namespace {

constexpr const char* kRestLine = "Physics: body DemoPathBox of ";

std::string ReadPathLog(const GameFolder& folder) {
    std::ifstream in(folder / "Zorva.log");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Runs the demo until the path box has logged its rest.
GameRun RunUntilThePathBoxRests(GameFolder& folder) {
    SetFixedRateDemo(folder);
    RunOptions options;
    options.signal = SIGTERM;
    options.timeout = std::chrono::milliseconds(120000);
    options.signalWhen = [&folder] { return ReadPathLog(folder).find(kRestLine) != std::string::npos; };
    return folder.Run(options);
}

bool RestPosition(const GameRun& run, float xyz[3]) {
    const std::vector<std::string> lines = run.LogLines(kRestLine);
    if (lines.empty()) return false;
    const size_t at = lines[0].find(" at rest at (");
    return at != std::string::npos &&
           std::sscanf(lines[0].c_str() + at, " at rest at (%f, %f, %f)", &xyz[0], &xyz[1], &xyz[2]) == 3;
}

TEST(GameRunPathBodies, TheDemoPathBoxSlidesDownItsPathAndRestsAtItsEnd) {
    GameFolder folder;
    GameRun run = RunUntilThePathBoxRests(folder);
    ASSERT_FALSE(run.timedOut) << run.Describe();
    EXPECT_FALSE(run.LogHas("ERROR")) << run.Describe();
    float at[3];
    ASSERT_TRUE(RestPosition(run, at)) << run.Describe();
    EXPECT_NEAR(at[0], 143.657f, 0.05f) << run.Describe();
    EXPECT_NEAR(at[1], 1.5f, 0.05f) << run.Describe();
    EXPECT_NEAR(at[2], 120.0f, 0.05f) << run.Describe();
    EXPECT_EQ(run.LogLines(kRestLine).size(), 1u) << run.Describe();
}

// The path set names a path the bank does not hold: the constraint is refused with an error and the box,
// held by nothing, falls onto the terrain below its start.
TEST(GameRunPathBodies, WithoutItsPathTheBoxIsNotHeld) {
    GameFolder folder;
    const std::string manifest =
        ReplaceOnce(GameFolder::DemoBankManifest(), "\"0x5041544800000003\"", "\"0x5041544800000009\"");
    ASSERT_EQ(folder.BuildBank(manifest, "zorva.bnk"), 0);
    GameRun run = RunUntilThePathBoxRests(folder);
    ASSERT_FALSE(run.timedOut) << run.Describe();
    EXPECT_TRUE(run.LogHas("path constraint DemoPathHold names no path")) << run.Describe();
    float at[3];
    ASSERT_TRUE(RestPosition(run, at)) << run.Describe();
    EXPECT_NEAR(at[0], 138.0f, 0.3f) << run.Describe();
    EXPECT_NEAR(at[1], 0.5f, 0.05f) << run.Describe();
}

}  // namespace
}  // namespace zorva::test
