// The hero's eye point in the running game: once the demo hero stands on the terrain and the height the
// cameras follow has settled on his, the log tells that height and the eye point it gives.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <string>

#include "support/game_run.h"

namespace zorva::test {
namespace {

TEST(GameRunHeroViews, TheStandingHerosGroundReferenceIsHisHeightAndHisEyesAreAboveIt) {
    GameFolder folder;
    folder.SetIni("Video", "PCGraphicsDevice", "\"recording\"");
    SetFixedRateDemo(folder);
    RunOptions options;
    options.signal = SIGTERM;
    options.timeout = std::chrono::milliseconds(120000);
    options.signalOnLog = "Hero Hero: ground reference ";
    const GameRun run = folder.Run(options);
    ASSERT_FALSE(run.timedOut) << run.Describe();
    EXPECT_EQ(run.exitCode, kNormal) << run.Describe();
    EXPECT_FALSE(run.LogHas("ERROR")) << run.Describe();
    const auto landing = run.LogLines("Character Hero: on the ground at (");
    const auto eyes = run.LogLines("Hero Hero: ground reference ");
    ASSERT_EQ(landing.size(), 1u) << run.Describe();
    ASSERT_EQ(eyes.size(), 1u) << run.Describe();
    float at[3] = {};
    ASSERT_EQ(std::sscanf(landing[0].c_str() + landing[0].find(" at (") + 4, "(%f, %f, %f)", &at[0], &at[1],
                          &at[2]),
              3)
        << landing[0];
    float reference = -1.0f, eye[3] = {};
    ASSERT_EQ(
        std::sscanf(eyes[0].c_str() + eyes[0].find("ground reference "),
                    "ground reference %f, eye point (%f, %f, %f)", &reference, &eye[0], &eye[1], &eye[2]),
        4)
        << eyes[0];
    // He stands where he landed: the cameras' height is his, on the terrain (flat at 0 there) within the
    // controller's keep distance (at most 0.05 m, which the controller takes up after the landing), and
    // his eyes are the standing eye offset above it.
    EXPECT_GE(reference, at[1] - 0.005f) << eyes[0] << " / " << landing[0];
    EXPECT_NEAR(reference, 0.0f, 0.06f) << eyes[0];
    EXPECT_NEAR(eye[0], 0.0f, 0.005f) << eyes[0];
    EXPECT_NEAR(eye[1], 1.65f, 0.005f) << eyes[0];
    EXPECT_NEAR(eye[2], 0.0f, 0.005f) << eyes[0];
    EXPECT_TRUE(run.LogHasInOrder({"Character Hero: on the ground at (", "Hero Hero: ground reference "}))
        << run.Describe();
}

}  // namespace
}  // namespace zorva::test
