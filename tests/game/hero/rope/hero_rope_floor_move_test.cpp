// The floor move's arithmetic: its requests, the grip's slide speed on a slack and on a stretched rope, the
// motion kept from walking away from the pivot at the rope's end, the choice of the moving jump; and its
// class record.
#include <gtest/gtest.h>

#include <cmath>

#include "game/hero/rope/hero_rope_floor_move.h"

namespace {

using Floor = CHeroRopeFloorBehavior;

TEST(HeroRopeFloorMove, RequestsMapToTheArrivalsAndTheLiftOff) {
    const struct {
        int32_t request, state;
    } cases[] = {{0x0f, 9},  {0x20, 10}, {0x21, 11},   {0x24, 23},
                 {0x1f, -1}, {0x22, -1}, {36 + 1, -1}, {-1, -1}};
    for (const auto& c : cases)
        EXPECT_EQ(Floor::MapRequest(c.request), c.state) << c.request;
}

TEST(HeroRopeFloorMove, ASlackOfHalfAMetreIsTakenUpAtFourPerSecond) {
    const float dt = 0.05f;
    // From rest the speed grows by 4 x dt a frame and stops at the slack.
    float speed = 0.0f;
    const float expected[] = {0.2f, 0.4f, 0.5f, 0.5f};
    for (float e : expected) {
        speed = Floor::StepGripSlide(speed, 0.5f, dt, false);
        EXPECT_NEAR(speed, e, 1e-5f);
    }
    // A slack of a centimetre or less moves nothing; a speed left negative starts again from 0.
    EXPECT_EQ(Floor::StepGripSlide(0.3f, 0.01f, dt, false), 0.0f);
    EXPECT_NEAR(Floor::StepGripSlide(-0.3f, 0.5f, dt, false), 0.2f, 1e-5f);
}

TEST(HeroRopeFloorMove, AStretchedRopeLetsTheGripOutAtOnePerSecond) {
    const float dt = 0.1f;
    // Stretched by 10 cm or less: nothing; by 25 cm: toward -0.25 at 1/s, from a speed first made <= 0.
    EXPECT_EQ(Floor::StepGripSlide(-0.05f, -0.1f, dt, true), 0.0f);
    EXPECT_NEAR(Floor::StepGripSlide(0.0f, -0.25f, dt, true), -0.1f, 1e-5f);
    EXPECT_NEAR(Floor::StepGripSlide(0.4f, -0.25f, dt, true), -0.1f, 1e-5f);
    EXPECT_NEAR(Floor::StepGripSlide(-0.2f, -0.25f, dt, true), -0.25f, 1e-5f);
}

TEST(HeroRopeFloorMove, AtTheRopesEndOnlyTheMotionAwayFromThePivotIsTakenOff) {
    const Vec4 n{1, 0, 0, 0};  // toward the pivot
    const Vec4 away = Floor::KeepTowardPivot({-2, 0.5f, 1, 0}, n);
    EXPECT_NEAR(away.x, 0.0f, 1e-6f);
    EXPECT_NEAR(away.y, 0.5f, 1e-6f);
    EXPECT_NEAR(away.z, 1.0f, 1e-6f);
    const Vec4 toward = Floor::KeepTowardPivot({2, 0, 1, 0}, n);
    EXPECT_EQ(toward.x, 2.0f);
    EXPECT_EQ(toward.z, 1.0f);
}

TEST(HeroRopeFloorMove, TheStickChoosesTheMovingJump) {
    const Vec4 forward{0, 0, 1, 0};
    EXPECT_EQ(Floor::JumpState(false, {0, 0, 1, 0}, forward), Floor::kUpTakeOff);
    EXPECT_EQ(Floor::JumpState(true, {0.2f, 0, 0.9f, 0}, forward), Floor::kFrontTakeOff);
    EXPECT_EQ(Floor::JumpState(true, {0, 0, -1, 0}, forward), Floor::kBackTakeOff);
    EXPECT_EQ(Floor::JumpState(true, {1, 0, 0, 0}, forward), Floor::kBackTakeOff);
}

TEST(HeroRopeFloorMove, TheLiftOffTurnsHimToFaceTheWallWithinAFrame) {
    const float dt = 0.5f;
    // A wall whose normal points back at him (-z): facing +z he already faces it.
    EXPECT_NEAR(Floor::LiftOffTurnRate({0, 0, 1, 0}, {0, 0, -1, 0}, dt), 0.0f, 1e-5f);
    // Facing +x, a quarter turn within the half-second frame: pi rad/s, its sign the side of the wall.
    const float left = Floor::LiftOffTurnRate({1, 0, 0, 0}, {0, 0, -1, 0}, dt);
    const float right = Floor::LiftOffTurnRate({-1, 0, 0, 0}, {0, 0, -1, 0}, dt);
    EXPECT_NEAR(std::fabs(left), 3.14159265f, 1e-4f);
    EXPECT_NEAR(right, -left, 1e-4f);
    // An eighth of a turn in a 1 s frame: pi / 4 per second; the rate is held to pi per second.
    EXPECT_NEAR(std::fabs(Floor::LiftOffTurnRate({1, 0, 1, 0}, {0, 0, -1, 0}, 1.0f)), 3.14159265f / 4, 1e-4f);
    EXPECT_NEAR(std::fabs(Floor::LiftOffTurnRate({0, 0, -1, 0}, {0, 0, -1, 0}, 0.05f)), 3.14159265f, 1e-4f);
    // No horizontal facing, no horizontal normal, or no frame time: no turn.
    EXPECT_EQ(Floor::LiftOffTurnRate({0, 1, 0, 0}, {0, 0, -1, 0}, dt), 0.0f);
    EXPECT_EQ(Floor::LiftOffTurnRate({1, 0, 0, 0}, {0, 1, 0, 0}, dt), 0.0f);
    EXPECT_EQ(Floor::LiftOffTurnRate({1, 0, 0, 0}, {0, 0, -1, 0}, 0.0f), 0.0f);
}

TEST(HeroRopeFloorMove, OffTheFloorForAFifthOfASecondHeHangsAgain) {
    float t = 0.0f;
    // Four frames of 0.05 s in the air reach 0.2 s; a frame on the ground starts the count again.
    EXPECT_FALSE(Floor::StepOffFloor(t, false, 0.05f));
    EXPECT_FALSE(Floor::StepOffFloor(t, false, 0.05f));
    EXPECT_FALSE(Floor::StepOffFloor(t, false, 0.05f));
    EXPECT_FALSE(Floor::StepOffFloor(t, true, 0.05f));
    EXPECT_EQ(t, 0.0f);
    EXPECT_FALSE(Floor::StepOffFloor(t, false, 0.1f));
    EXPECT_TRUE(Floor::StepOffFloor(t, false, 0.1f));
    EXPECT_NEAR(t, 0.2f, 1e-6f);
}

TEST(HeroRopeFloorMove, AFlightRisesAlongItsCurveAndLandsOrCatchesTheRope) {
    const Vec4 m = Floor::FlightMotion(1.5f, {0, 0, -1, 0}, 3.0f);
    EXPECT_NEAR(m.x, 0.0f, 1e-6f);
    EXPECT_NEAR(m.y, 1.5f, 1e-6f);
    EXPECT_NEAR(m.z, -3.0f, 1e-6f);
    EXPECT_EQ(m.w, 0.0f);
    const struct {
        bool finished, onGround;
        float height;
        int32_t outcome;
    } cases[] = {
        {true, true, 1.0f, Floor::kFlightLands},          // curve over, on the ground
        {false, true, 1.0f, Floor::kFlightGoesOn},        // the curve still rising, at the take-off
        {true, false, 0.6f, Floor::kFlightGoesOn},        // curve over, still in the air
        {true, false, 0.49f, Floor::kFlightCatchesRope},  // fallen more than 0.5 m below the take-off (1 m)
        {false, false, 0.5f, Floor::kFlightGoesOn},       // exactly 0.5 m below: not yet
        {true, true, -1.0f, Floor::kFlightLands},         // landing wins over the catch
    };
    for (const auto& c : cases)
        EXPECT_EQ(Floor::FlightOutcome(c.finished, c.onGround, c.height, 1.0f), c.outcome) << c.height;
}

TEST(HeroRopeFloorMove, ItsClassRecordHasTwentyFourStates) {
    const CBehaviorClassDesc& d = Floor::s_ClassDesc;
    EXPECT_EQ(d.code, MakeClassCode("HRPH"));
    EXPECT_EQ(d.categoryMask, 0x42u);
    EXPECT_EQ(d.defaultStartState, 8);
    EXPECT_EQ(d.stateCount, 24u);
    EXPECT_EQ(d.parent, &CHeroRopeBehavior::s_ClassDesc);
    const struct {
        int32_t state;
        uint32_t high, low;
        int64_t clip;
    } cases[] = {{8, 0x80000212u, 0x8, -2},     {9, 0x80000210u, 0, 0x5b3},    {10, 0x80000210u, 0, 0x5b4},
                 {11, 0x80000210u, 0, 0x5b5},   {12, 0x80000210u, 0, 0x5b6},   {13, 0x80000210u, 0x8, 0x5b7},
                 {17, 0x80000210u, 0x8, 0x5bb}, {21, 0x80000210u, 0x8, 0x5bf}, {22, 0x80000210u, 0x8, -2},
                 {23, 0x80000210u, 0, 0x5b5}};
    for (const auto& c : cases) {
        const auto* r = static_cast<const CActorBehaviorStateRecord*>(d.GetStateRecord(c.state));
        ASSERT_NE(r, nullptr) << c.state;
        EXPECT_EQ(r->value, c.clip) << c.state;
        EXPECT_EQ(r->flags, (uint64_t(c.high) << 32) | c.low) << c.state;
    }
}

}  // namespace
