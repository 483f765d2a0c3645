// The Ratz's leap planner and spit aim under a fixed gravity of 9.81: the flight times and their phases,
// the curve sampled to its end, a fleeing target, and the aims that cannot be made.
#include <gtest/gtest.h>

#include <cmath>

#include "game/creatures/ratz/ratz_jump.h"

namespace ratz_jump_test {
namespace {

Vec4 g_Gravity = {0, -9.81f, 0, 0};
Vec4 TestGravity() {
    return g_Gravity;
}

class RatzJumpTest : public ::testing::Test {
  protected:
    RatzJumpTest() {
        saved_ = CRatzJump::s_Gravity;
        CRatzJump::s_Gravity = &TestGravity;
        g_Gravity = {0, -9.81f, 0, 0};
    }
    ~RatzJumpTest() override { CRatzJump::s_Gravity = saved_; }
    Vec4 (*saved_)() = nullptr;
};

TEST_F(RatzJumpTest, APointOneMetreUpHasNoRootAndFliesATenthOfTheDistancePlusAFifth) {
    CRatzJump jump;
    jump.Reset();
    jump.PlanToPoint({0, 0, 0, 1}, {3, 1, 0, 1}, 7.0f);
    EXPECT_EQ(jump.active, 1);
    EXPECT_EQ(jump.planned, 1);
    EXPECT_FLOAT_EQ(jump.tag, 7.0f);
    EXPECT_NEAR(jump.flightTime, 0.5f, 1e-6f);
    EXPECT_NEAR(jump.firstPhase, 0.15f, 1e-6f);
    EXPECT_NEAR(jump.lastPhase, 0.15f, 1e-6f);
}

TEST_F(RatzJumpTest, TheFlightSplitsIntoARiseAndTheLastFifteenHundredths) {
    // A level intercept at s flies |h| / s: 1 m at 10 m/s is 0.1 s (all fall), 5 m is 0.5 s.
    struct Case {
        float distance, rise, fall;
    } cases[] = {{1.0f, 0.0f, 0.1f}, {5.0f, 0.35f, 0.15f}};
    for (const Case& c : cases) {
        CRatzJump jump;
        jump.Reset();
        Vec4 aim{9, 9, 9, 9}, velocity{9, 9, 9, 9};
        // The height equation's roots are 0 and 2s/|g| (about 2.04 s); a target a little below the start
        // keeps the estimate.
        jump.PlanIntercept({0, 0, 0, 1}, {c.distance, -1e-4f, 0, 1}, {0, 0, 0, 0}, 10.0f, 0, aim, velocity,
                           false);
        EXPECT_NEAR(jump.flightTime, c.distance / 10.0f, 1e-3f) << c.distance;
        EXPECT_NEAR(jump.firstPhase, c.rise, 1e-3f) << c.distance;
        EXPECT_NEAR(jump.lastPhase, c.fall, 1e-3f) << c.distance;
    }
}

TEST_F(RatzJumpTest, TenSamplesOfATenthOfTheFlightEndOnTheAimPoint) {
    CRatzJump jump;
    jump.Reset();
    const Vec4 start{1, 2, 3, 1};
    Vec4 aim{}, velocity{};
    jump.PlanIntercept(start, {4, 1.5f, -1, 1}, {0.5f, 0, 0.25f, 0}, 6.0f, 0, aim, velocity, true);
    ASSERT_GT(jump.flightTime, 0.0f);
    EXPECT_EQ(jump.planned, 1);
    // The launch velocity carries the start onto the aim point under gravity over the flight.
    const float t = jump.flightTime;
    EXPECT_NEAR(start.y + velocity.y * t - 0.5f * 9.81f * t * t, aim.y, 1e-4f);
    Vec4 p{};
    for (int i = 0; i < 10; ++i)
        jump.GetPosition(p, 0.1f * t);
    EXPECT_NEAR(p.x, aim.x, 1e-4f);
    EXPECT_NEAR(p.y, aim.y, 1e-4f);
    EXPECT_NEAR(p.z, aim.z, 1e-4f);

    CRatzJump point;
    point.Reset();
    point.PlanToPoint(start, {6, 2.5f, 1, 1}, 0);
    for (int i = 0; i < 10; ++i)
        point.GetPosition(p, 0.1f * point.flightTime);
    EXPECT_NEAR(p.x, 6.0f, 1e-4f);
    EXPECT_NEAR(p.y, 2.5f, 1e-4f);
    EXPECT_NEAR(p.z, 1.0f, 1e-4f);
}

TEST_F(RatzJumpTest, AVelocitySampleIsTheStepsDisplacementOverItsTime) {
    CRatzJump jump;
    jump.Reset();
    Vec4 aim{}, launch{};
    jump.PlanIntercept({0, 0, 0, 1}, {4, 0, 0, 1}, {0, 0, 0, 0}, 5.0f, 0, aim, launch, true);
    Vec4 v{};
    jump.GetVelocity(v, 0.01f);
    EXPECT_NEAR(v.x, launch.x, 1e-3f);
    EXPECT_NEAR(v.y, launch.y - 9.81f * 0.005f, 1e-2f);
}

TEST_F(RatzJumpTest, ATargetFleeingFasterThanTheLeapFallsBackToDistanceOverSpeed) {
    CRatzJump jump;
    jump.Reset();
    Vec4 aim{}, velocity{};
    // 6 m ahead, fleeing at 8 m/s from a leap of 4 m/s: the estimate is 6 / 4.
    jump.PlanIntercept({0, 0, 0, 1}, {6, 0, 0, 1}, {8, 0, 0, 0}, 4.0f, 0, aim, velocity, false);
    EXPECT_NEAR(jump.flightTime, 1.5f, 1e-5f);
    EXPECT_NEAR(aim.x, 6.0f + 8.0f * 1.5f, 1e-4f);
}

TEST_F(RatzJumpTest, DegeneratePlansKeepTheOutputsAndAreNeverNaN) {
    struct Case {
        const char* what;
        Vec4 gravity;
        Vec4 target;
        float speed;
    } cases[] = {
        {"no gravity", {0, 0, 0, 0}, {3, 0, 0, 1}, 5.0f},
        {"no speed", {0, -9.81f, 0, 0}, {3, 0, 0, 1}, 0.0f},
        {"no distance", {0, -9.81f, 0, 0}, {0, 0, 0, 1}, 5.0f},
    };
    for (const Case& c : cases) {
        g_Gravity = c.gravity;
        CRatzJump jump;
        jump.Reset();
        Vec4 aim{7, 7, 7, 7}, velocity{8, 8, 8, 8};
        jump.PlanIntercept({0, 0, 0, 1}, c.target, {0, 0, 0, 0}, c.speed, 0, aim, velocity, true);
        EXPECT_FLOAT_EQ(jump.flightTime, 0.3f) << c.what;
        EXPECT_FLOAT_EQ(aim.x, 7.0f) << c.what;
        EXPECT_FLOAT_EQ(velocity.y, 8.0f) << c.what;
        Vec4 p{5, 5, 5, 5};
        jump.GetPosition(p, 0.1f);
        EXPECT_FALSE(std::isnan(p.x) || std::isnan(p.y) || std::isnan(p.z)) << c.what;
        CRatzJump point;
        point.Reset();
        point.PlanToPoint({0, 0, 0, 1}, c.target, 0);
        EXPECT_FALSE(std::isnan(point.flightTime)) << c.what;
        point.GetPosition(p, 0.1f);
        EXPECT_FALSE(std::isnan(p.x) || std::isnan(p.y) || std::isnan(p.z)) << c.what;
    }
}

TEST_F(RatzJumpTest, ResetLeavesAnIdleRecordWithUnsetDurations) {
    CRatzJump jump;
    Vec4 aim{}, velocity{};
    jump.PlanIntercept({0, 0, 0, 1}, {3, 0, 0, 1}, {0, 0, 0, 0}, 5.0f, 0, aim, velocity, true);
    jump.second = 1;
    jump.vector = {1, 2, 3, 0};
    jump.factor = 0.5f;
    jump.Reset();
    EXPECT_EQ(jump.active, 0);
    EXPECT_EQ(jump.planned, 0);
    EXPECT_EQ(jump.second, 0);
    EXPECT_FLOAT_EQ(jump.flightTime, kRatzJumpUnset);
    EXPECT_FLOAT_EQ(jump.firstPhase, kRatzJumpUnset);
    EXPECT_FLOAT_EQ(jump.factor, 1.0f);
    EXPECT_FLOAT_EQ(jump.vector.y, 0.0f);
    EXPECT_NE(jump.motion.state, static_cast<uint32_t>(kMotionRunning));
}

TEST_F(RatzJumpTest, TheSpitAimAnswersOnlyWhatItCanReach) {
    Vec4 aim{7, 7, 7, 7}, velocity{8, 8, 8, 8};
    float time = -1;
    // No gravity and a target rising as fast as the launch: the height equation has no root.
    EXPECT_FALSE(
        CRatzSpit::SolveAim({0, 0, 0, 1}, {4, 4, 0, 1}, {0, 2, 0, 0}, 2.0f, 0.0f, aim, velocity, &time));
    // A target running away at least as fast as the spit.
    EXPECT_FALSE(
        CRatzSpit::SolveAim({0, 0, 0, 1}, {4, 0, 0, 1}, {3, 0, 0, 0}, 2.0f, 1.0f, aim, velocity, &time));
    EXPECT_FLOAT_EQ(aim.x, 7.0f);
    EXPECT_FLOAT_EQ(velocity.x, 8.0f);
    EXPECT_FLOAT_EQ(time, -1.0f);
    // A zero speed.
    EXPECT_FALSE(
        CRatzSpit::SolveAim({0, 0, 0, 1}, {4, 0, 0, 1}, {0, 0, 0, 0}, 0.0f, 1.0f, aim, velocity, &time));
    // Without gravity, 4 m ahead and 4 m up at 2 m/s: 2 s either way and a launch of (2, 2, 0), whose
    // square is exactly twice the speed's.
    ASSERT_TRUE(
        CRatzSpit::SolveAim({0, 0, 0, 1}, {4, 4, 0, 1}, {0, 0, 0, 0}, 2.0f, 0.0f, aim, velocity, &time));
    EXPECT_FLOAT_EQ(time, 2.0f);
    EXPECT_FLOAT_EQ(velocity.x, 2.0f);
    EXPECT_FLOAT_EQ(velocity.y, 2.0f);
    EXPECT_FLOAT_EQ(aim.y, 4.0f);
    // Far and slow under full gravity: the 5 s flight needs a launch far above sqrt(2) times the speed.
    aim = {7, 7, 7, 7};
    EXPECT_FALSE(CRatzSpit::SolveAim({0, 0, 0, 1}, {10, -0.01f, 0, 1}, {0, 0, 0, 0}, 2.0f, 1.0f, aim,
                                     velocity, &time));
    EXPECT_FLOAT_EQ(aim.x, 7.0f);
}

TEST_F(RatzJumpTest, TheSpitMeetsAMovingTargetUnderTheScaledGravity) {
    Vec4 aim{}, velocity{};
    float time = 0;
    const Vec4 start{0, 1, 0, 1}, target{5, 0, 2, 1}, moving{0.5f, 0, -0.5f, 0};
    ASSERT_TRUE(CRatzSpit::SolveAim(start, target, moving, 6.0f, 0.5f, aim, velocity, &time));
    EXPECT_NEAR(aim.x, target.x + moving.x * time, 1e-5f);
    // The blob under half gravity is at the aim point after the flight.
    const float y = start.y + velocity.y * time - 0.5f * 0.5f * 9.81f * time * time;
    EXPECT_NEAR(y, aim.y, 1e-4f);
    EXPECT_NEAR(start.x + velocity.x * time, aim.x, 1e-4f);
    // Doubling the gravity factor launches faster.
    Vec4 aim2{}, velocity2{};
    ASSERT_TRUE(CRatzSpit::SolveAim(start, target, moving, 6.0f, 1.0f, aim2, velocity2, nullptr));
    EXPECT_GT(velocity2.y, velocity.y);
}

}  // namespace
}  // namespace ratz_jump_test
