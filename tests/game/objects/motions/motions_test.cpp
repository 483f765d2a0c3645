/*
 * Checks the arithmetic and state changes of the motion records by stepping small ones and
 * comparing them with values worked out by hand. Jerk and accelerated records pass from running to
 * reached-end to holding, and a ballistic start fills the same accelerated record, so one step
 * function replays both. The transform transition yields a velocity for the coming frame instead
 * of a position. The drive tests put such a velocity on a fake body, with the frame time read
 * through the bound object host.
 */
#include "game/objects/motions/motions.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "game/objects/entities/entity.h"
#include "game/objects/registry/object_host.h"
#include "tests/game/objects/fake_physics.h"

namespace {

using zorva::test::FakeController;

// With these values the path is x(t) = 2t + t²/2 + t³, since jerk / 6 is 1. That gives x(0.5) =
// 1.25 and x(1) = 3.5, the end.
CJerkMotion MakeJerk() {
    CJerkMotion m;
    m.endTime = 1.0f;
    m.speed = 2.0f;
    m.acceleration = 1.0f;
    m.jerk = 6.0f;
    return m;
}

TEST(JerkMotion, ZeroStepChangesNothingAndNaNProceeds) {
    CJerkMotion m = MakeJerk();
    // A real step comes first so that delta is 1.25: a zero step that returned 0 instead of the
    // stored delta would then show up.
    StepJerkMotion(m, 0.5f, 0.5f);
    const CJerkMotion before = m;
    EXPECT_EQ(StepJerkMotion(m, 0.0f, 0.5f), before.delta);
    EXPECT_EQ(StepJerkMotion(m, 0.5f, 0.0f), before.delta);
    EXPECT_EQ(m.time, before.time);
    EXPECT_EQ(m.position, before.position);
    // NaN compares unequal to zero, so it does not count as a zero step and spreads into the time.
    StepJerkMotion(m, std::numeric_limits<float>::quiet_NaN(), 0.5f);
    EXPECT_TRUE(std::isnan(m.time));
}

TEST(JerkMotion, StepPastTheEndStopsExactlyAtTheEnd) {
    CJerkMotion m = MakeJerk();
    StepJerkMotion(m, 0.75f, 0.75f);
    EXPECT_EQ(m.state, kMotionRunning);
    const float last = StepJerkMotion(m, 0.5f, 0.5f);
    EXPECT_EQ(m.state, kMotionReachedEnd);
    // x(1) = 1 + 0.5 + 2 = 3.5 exactly at the end; the last delta covers 0.75 to 1 only.
    EXPECT_FLOAT_EQ(m.position, 3.5f);
    // Only the position is cut at the end; the time keeps the whole step, 0.75 + 0.5.
    EXPECT_FLOAT_EQ(m.time, 1.25f);
    // x(0.75) is 2.203125, so last is 1.296875. The estimates divide it by the full step and by
    // its square, giving 2.59375 and 5.1875, although the motion covered only 0.25 s of that step.
    EXPECT_FLOAT_EQ(m.velocityEstimate, last / 0.5f);
    EXPECT_FLOAT_EQ(m.accelerationEstimate, last / 0.25f);
    EXPECT_EQ(StepJerkMotion(m, 0.5f, 0.5f), last);
    EXPECT_EQ(m.state, kMotionHolding);
    EXPECT_FLOAT_EQ(m.position, 3.5f + last);
}

TEST(JerkMotion, LandingJustBelowTheEndCountsAsTheEnd) {
    CJerkMotion m = MakeJerk();
    // The speed at the end is 6, so a position left at this time would fall about 3e-6 short of
    // 3.5, more than EXPECT_FLOAT_EQ accepts. The match shows that the step snaps to the end.
    StepJerkMotion(m, 1.0f - 5e-7f, 1.0f);
    EXPECT_EQ(m.state, kMotionReachedEnd);
    EXPECT_FLOAT_EQ(m.position, 3.5f);
}

TEST(AcceleratedMotion, WithoutAccelerationTheStartVelocityIsDOverT) {
    CAcceleratedMotion m;
    StartAcceleratedMotion(m, {0, 0, 0, 0}, {4, 2, -2, 0}, 2.0f, true);
    EXPECT_FLOAT_EQ(m.startVelocity.x, 2.0f);
    EXPECT_FLOAT_EQ(m.startVelocity.y, 1.0f);
    EXPECT_FLOAT_EQ(m.startVelocity.z, -1.0f);
    for (int i = 0; i < 4; ++i)
        StepAcceleratedMotion(m, 0.5f, 0.5f);
    EXPECT_EQ(m.state, kMotionReachedEnd);
    EXPECT_FLOAT_EQ(m.position.x, 4.0f);
    StepAcceleratedMotion(m, 0.5f, 0.5f);
    EXPECT_EQ(m.state, kMotionHolding);
    EXPECT_FLOAT_EQ(m.position.x, 5.0f);  // the holding step repeats the last delta of 1
}

TEST(AcceleratedMotion, ReachesTheDisplacementAtTheEnd) {
    CAcceleratedMotion m;
    const Vec4 d = {3, 1, 0, 0};
    // The start velocity has to make up for the pull: along y it is 1 / 1.5 + 9.81 * 0.75, about
    // 8.02.
    StartAcceleratedMotion(m, {0, -9.81f, 0, 0}, d, 1.5f, true);
    for (int i = 0; i < 3; ++i)
        StepAcceleratedMotion(m, 0.5f, 0.5f);
    EXPECT_EQ(m.state, kMotionReachedEnd);
    EXPECT_NEAR(m.position.x, d.x, 1e-5f);
    EXPECT_NEAR(m.position.y, d.y, 1e-5f);
    EXPECT_EQ(m.position.w, 0.0f);
}

TEST(AcceleratedMotion, WithoutAnEndItRunsOn) {
    CAcceleratedMotion m;
    // The last argument is false, so the 1 s only sets the start velocity: four steps of 0.5 s
    // carry x on to 2.
    StartAcceleratedMotion(m, {0, -1, 0, 0}, {1, 0, 0, 0}, 1.0f, false);
    for (int i = 0; i < 4; ++i)
        StepAcceleratedMotion(m, 0.5f, 0.5f);
    EXPECT_EQ(m.state, kMotionRunning);
    EXPECT_FLOAT_EQ(m.position.x, 2.0f);
}

TEST(AcceleratedMotion, AResetRecordMovesNothing) {
    CAcceleratedMotion m;
    StartAcceleratedMotion(m, {0, -1, 0, 0}, {1, 0, 0, 0}, 1.0f, true);
    StepAcceleratedMotion(m, 0.5f, 0.5f);
    // The reset drops the delta of the step before it; otherwise the holding step would repeat
    // that delta and move the record.
    ResetAcceleratedMotion(m);
    StepAcceleratedMotion(m, 0.5f, 0.5f);
    EXPECT_EQ(m.state, kMotionHolding);
    EXPECT_EQ(Vec4Dot(m.position, m.position), 0.0f);
    EXPECT_EQ(m.hasEnd, 1);
}

TEST(BallisticMotion, LevelThrowUnderGravity) {
    CAcceleratedMotion m;
    // The apex height is 1: the rise and the equal fall take sqrt(2 / 9.81) s each, and x covers
    // its 4 units in their sum.
    StartBallisticMotion(m, {0, -9.81f, 0, 0}, {4, 0, 0, 0}, 1.0f, true);
    const float T = 2.0f * std::sqrt(2.0f / 9.81f);
    EXPECT_NEAR(m.endTime, T, 1e-5f);
    EXPECT_NEAR(m.endTime, 0.903f, 5e-4f);
    EXPECT_NEAR(m.startVelocity.x, 4.0f / T, 1e-4f);
    EXPECT_NEAR(m.startVelocity.x, 4.43f, 5e-3f);
    EXPECT_NEAR(m.startVelocity.y, std::sqrt(2.0f * 9.81f), 1e-4f);
    EXPECT_NEAR(m.startVelocity.z, 0.0f, 1e-5f);
    EXPECT_NEAR(m.timeToStop, T / 2.0f, 1e-5f);
    // Replaying it lands on the target.
    for (int i = 0; i < 100 && m.state == kMotionRunning; ++i)
        StepAcceleratedMotion(m, 0.01f, 0.01f);
    // The 91st step crosses 0.903 s and is cut there. The bound of 100 steps ends the loop even if
    // the end is never reached.
    EXPECT_NEAR(m.position.x, 4.0f, 1e-3f);
    EXPECT_NEAR(m.position.y, 0.0f, 1e-3f);
}

TEST(BallisticMotion, HigherTargetRisesAboveIt) {
    CAcceleratedMotion m;
    StartBallisticMotion(m, {0, -10.0f, 0, 0}, {2, 3, 0, 0}, 2.0f, true);
    // H = h + d.y = 5: apex 5 above the start, then a drop of 2 to the target.
    EXPECT_NEAR(m.startVelocity.y, 10.0f, 1e-4f);
    EXPECT_NEAR(m.endTime, 1.0f + std::sqrt(0.4f), 1e-5f);
}

TEST(TransformTransition, AStepLongerThanTheDurationScalesOnceThenStops) {
    CTransformTransition t;
    t.Reset();
    Mat44 to = Mat44SetTranslation({2, 0, 0, 1});
    t.Set(kMat44Identity, to, 1.0f);
    EXPECT_EQ(t.factor, 0.0f);
    t.Start(0.0f);
    EXPECT_EQ(t.factor, 1.0f);
    EXPECT_FLOAT_EQ(t.linearVelocity.x, 2.0f);
    // The transition fills 1 s of this 4 s frame, so a quarter of the velocity, 0.5 over 4 s,
    // still covers exactly 2 units.
    EXPECT_TRUE(t.Step(4.0f));
    EXPECT_EQ(t.finished, 1);
    EXPECT_FLOAT_EQ(t.linearVelocity.x, 2.0f * 0.25f);  // duration / dt of the frame remained
    EXPECT_FALSE(t.Step(4.0f));
    EXPECT_EQ(t.linearVelocity.x, 0.0f);
}

TEST(TransformTransition, DelayHoldsItBack) {
    CTransformTransition t;
    t.Set(kMat44Identity, Mat44SetTranslation({1, 0, 0, 1}), 1.0f);
    t.Start(0.5f);
    // The delay is a negative start time: the steps bring it to -0.25, where nothing moves yet,
    // and then to 0.25, where the transition is under way.
    EXPECT_EQ(t.time, -0.5f);
    EXPECT_FALSE(t.Step(0.25f));
    EXPECT_TRUE(t.Step(0.5f));
    EXPECT_EQ(t.finished, 0);
}

class DriveTest : public ::testing::Test {
  protected:
    DriveTest() {
        BindObjectHost(&frameTime, nullptr, nullptr);
        target.worldMatrix = Mat44SetTranslation({1, 0, 0, 1});
        drive.target.Set(nullptr, &target);
        drive.totalTime = 0.5f;
    }
    // The host holds a pointer to frameTime and the drive refers to target, so both are let go
    // here, while those members still exist.
    ~DriveTest() override {
        drive.target.Reset();
        BindObjectHost(nullptr, nullptr, nullptr);
    }

    float frameTime = 0.25f;
    CEntity entity;
    CEntity target;
    FakeController body;
    CTransformDrive drive;
};

TEST_F(DriveTest, SteersTheBodyThenStopsIt) {
    entity.body = &body;
    EXPECT_FALSE(DriveControllerByTransition(entity, drive));
    EXPECT_FLOAT_EQ(body.linear.x, 2.0f);  // 1 unit over the 0.5 s left
    EXPECT_FALSE(DriveControllerByTransition(entity, drive));
    EXPECT_FLOAT_EQ(body.linear.x, 4.0f);  // the entity has not moved: 1 unit over 0.25 s
    // The 0.5 s are used up by now. This call zeroes the body's velocity, reports the end once and
    // clears the drive, so the call after it has nothing to do.
    EXPECT_TRUE(DriveControllerByTransition(entity, drive));
    EXPECT_EQ(body.linear.x, 0.0f);
    EXPECT_EQ(drive.totalTime, -1.0f);
    EXPECT_EQ(drive.target.value, nullptr);
    EXPECT_FALSE(DriveControllerByTransition(entity, drive));
}

TEST_F(DriveTest, WithoutABodyItStaysPending) {
    // The time has already run out, yet without a body to stop the drive neither reports an end
    // nor clears itself.
    drive.elapsed = 0.5f;
    for (int i = 0; i < 3; ++i)
        EXPECT_FALSE(DriveControllerByTransition(entity, drive));
    EXPECT_EQ(drive.totalTime, 0.5f);
    EXPECT_EQ(drive.target.value, &target);
}

}  // namespace
