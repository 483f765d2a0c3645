// The release move's arithmetic: its requests, the side jump's speed and direction, the push-away from the
// wall, the forward jump's goal and its blend; and its class record.
#include <gtest/gtest.h>

#include <cmath>

#include "game/hero/rope/hero_rope_release_move.h"

namespace {

using Release = CHeroRopeReleaseBehavior;

// Three adjacent request numbers select a jump: 23 gives 8, 24 gives 10 and 25 gives 12. The
// neighbours 22 and 26, zero and a negative number come back as -1.
TEST(HeroRopeReleaseMove, RequestsMapToTheThreeJumps) {
    const struct {
        int32_t request, state;
    } cases[] = {{23, 8}, {24, 10}, {25, 12}, {22, -1}, {26, -1}, {0, -1}, {-1, -1}};
    for (const auto& c : cases)
        EXPECT_EQ(Release::MapRequest(c.request), c.state) << c.request;
}

// The horizontal part is the direction times 3.5 times (1 - damping), so a damping of 0.2 leaves
// 2.8 and 1 leaves nothing. The vertical speed passes through undamped.
TEST(HeroRopeReleaseMove, TheSideSpeedIsFixedAndDampedWhateverTheCurve) {
    const struct {
        float damping, vy, sx, sy;
    } cases[] = {{0.0f, 0.0f, 3.5f, 0.0f},
                 {0.5f, 0.0f, 1.75f, 0.0f},
                 {0.2f, 3.0f, 2.8f, 3.0f},
                 {1.0f, -3.0f, 0.0f, -3.0f}};
    for (const auto& c : cases) {
        const Vec4 v = Release::SideVelocity({1, 0, 0, 0}, c.damping, c.vy);
        EXPECT_NEAR(v.x, c.sx, 1e-5f) << c.damping;
        EXPECT_NEAR(v.y, c.sy, 1e-5f) << c.damping;
        EXPECT_EQ(v.z, 0.0f);
    }
}

// The push depends on the signed distance along the normal alone: its size is the gap to 0.4 and
// its sign turns over behind the plane, so 0.3 gives -0.1 and -0.3 gives 0.1. The 0.7 sideways
// must leave no trace in x.
TEST(HeroRopeReleaseMove, TheWallPushBringsHimToFortyCentimetres) {
    const Vec4 n{0, 0, 1, 0};
    // The wall point 0.3 m along the normal: 0.1 m/s away from it; 0.5 m: 0.1 towards it; 0.4 m: none.
    const struct { float d, push; } cases[] = {{0.3f, -0.1f}, {0.5f, 0.1f}, {0.4f, 0.0f}, {-0.3f, 0.1f}};
    for (const auto& c : cases) {
        const Vec4 p = Release::WallPushAway({0.7f, 0.2f, c.d, 0}, n);
        EXPECT_NEAR(p.z, c.push, 1e-5f) << c.d;
        EXPECT_NEAR(p.x, 0.0f, 1e-6f);
    }
    // A point with no distance along the normal has no side to be pushed to, so the result is
    // exactly zero.
    const Vec4 none = Release::WallPushAway({1, 0, 0, 0}, n);
    EXPECT_EQ(none.x, 0.0f);
    EXPECT_EQ(none.z, 0.0f);
}

TEST(HeroRopeReleaseMove, AnUprightFirstAxisGivesTheSecondAsTheSideDirection) {
    // The first axis has no horizontal part to normalise, so the second stands in, flattened and
    // scaled to length 1: (0, 0.2, 2) becomes (0, 0, 1).
    const Vec4 d = Release::SideDirection({0, 1, 0, 0}, {0, 0.2f, 2, 0}, false);
    EXPECT_NEAR(d.z, 1.0f, 1e-5f);
    EXPECT_EQ(d.y, 0.0f);
    // Here the first axis is usable: (3, 1, 0) flattens to +x, and the true flag reverses it.
    const Vec4 other = Release::SideDirection({3, 1, 0, 0}, {0, 0, 1, 0}, true);
    EXPECT_NEAR(other.x, -1.0f, 1e-5f);
}

TEST(HeroRopeReleaseMove, TheForwardJumpBlendsOntoItsGoalOverAThirdOfASecond) {
    // The axis gives only its heading. Its -0.5 in y does not lower the rise, which is 2 here and
    // for the nearly vertical axis below.
    const Vec4 goal = Release::ForwardGoal({0, -0.5f, 2, 0}, 0.25f);
    EXPECT_NEAR(goal.x, 0.0f, 1e-6f);
    EXPECT_NEAR(goal.y, 2.0f, 1e-6f);
    EXPECT_NEAR(goal.z, 3.0f, 1e-5f);
    // A vertical forward axis keeps its own direction.
    EXPECT_NEAR(Release::ForwardGoal({0, 0, 0.0005f, 0}, 0.0f).y, 2.0f, 1e-6f);
    // The weight of the goal is time / 0.3. At 0.15 it is one half, so y is (-1 + 2) / 2 = 0.5.
    // Both ends are compared exactly.
    const Vec4 u{2, -1, 0, 0};
    const Vec4 at0 = Release::ForwardVelocity(u, goal, 0.0f);
    EXPECT_EQ(at0.x, 2.0f);
    EXPECT_EQ(at0.y, -1.0f);
    const Vec4 half = Release::ForwardVelocity(u, goal, 0.15f);
    EXPECT_NEAR(half.x, 1.0f, 1e-5f);
    EXPECT_NEAR(half.y, 0.5f, 1e-5f);
    EXPECT_NEAR(half.z, 1.5f, 1e-5f);
    const Vec4 done = Release::ForwardVelocity(u, goal, 0.3f);
    EXPECT_EQ(done.x, goal.x);
    EXPECT_EQ(done.z, goal.z);
}

TEST(HeroRopeReleaseMove, ItsClassRecordHasThirteenStates) {
    const CBehaviorClassDesc& d = Release::s_ClassDesc;
    EXPECT_EQ(d.code, MakeClassCode("HRPF"));
    EXPECT_EQ(d.categoryMask, 0x40u);
    EXPECT_EQ(d.defaultStartState, 8);
    // Valid states run from 0 to 12, so state 12 below is the last record.
    EXPECT_EQ(d.stateCount, 13u);
    EXPECT_EQ(d.parent, &CHeroRopeBehavior::s_ClassDesc);
    const struct {
        int32_t state;
        uint32_t high;
        int64_t clip;
    } cases[] = {{8, 0x80000010u, 0x58c},
                 {9, 0x80000010u, 0x58d},
                 {10, 0x80000010u, 0x58e},
                 {11, 0x80000010u, 0x58f},
                 {12, 0x80000210u, 0x5cb}};
    for (const auto& c : cases) {
        const auto* r = static_cast<const CActorBehaviorStateRecord*>(d.GetStateRecord(c.state));
        ASSERT_NE(r, nullptr) << c.state;
        EXPECT_EQ(r->value, c.clip) << c.state;
        // The whole 64-bit word is compared, so the lower half must be zero as well.
        EXPECT_EQ(r->flags, uint64_t(c.high) << 32) << c.state;
    }
}

}  // namespace
