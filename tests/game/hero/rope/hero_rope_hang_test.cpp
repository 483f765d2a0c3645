// The hang on a rope: the end margins, the attracter's pull, the swing angles (and their degenerate
// cases), the bend and contact tests of the pivot, the slide's share of the rope and its end, and the wall
// move "HRPB": its requests, its climb intensity, its drop after a rope jolt and the animation events it
// swallows while climbing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "game/hero/entity/hero_entity.h"
#include "game/hero/rope/hero_rope.h"
#include "game/hero/rope/hero_rope_wall_move.h"
#include "game/objects/messages/entity_messages.h"
#include "game/objects/registry/object_host.h"
#include "game/ropes/phys_rope.h"
#include "tests/game/hero/rope/rope_test_hero.h"

namespace {

constexpr float kDeg = 0.017453292f;

TEST(HeroRopeHang, TheEndMarginsKeepTheGripSixTenthsOfAMetreFromEitherEnd) {
    struct Case {
        float length, ratio, out;
    } cases[] = {
        {10.0f, 0.02f, 0.06f},
        {10.0f, 0.99f, 0.94f},
        {10.0f, 0.5f, 0.5f},
        // The margins overlap on a short rope: the upper bound wins above it, the lower one elsewhere.
        {1.0f, 0.1f, 0.6f},
        {1.0f, 0.5f, 0.4f},
        // No length: no margin.
        {0.0f, 0.0f, 0.0f},
        {0.0f, 1.0f, 1.0f},
        {0.0f, 0.37f, 0.37f},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(ClampRopeRatio(c.ratio, c.length), c.out, 1e-6f) << c.ratio << " on " << c.length;
    EXPECT_FLOAT_EQ(RopeEndMargin(10.0f), 0.06f);
    EXPECT_FLOAT_EQ(RopeEndMargin(0.6f), 1.0f);
    EXPECT_FLOAT_EQ(RopeEndMargin(-1.0f), 0.0f);
}

// A chain 0..5 pinned at 0 (its top) and at 5: the pin he hangs from lies away from the loose anchor,
// never his grip's own particle nor the anchor link's.
TEST(HeroRopeHang, TheHangingPinIsTheFirstPinnedParticleAwayFromTheLooseAnchor) {
    CRopeParticle p[6];
    for (int i = 0; i < 6; ++i) {
        p[i].prev = i > 0 ? &p[i - 1] : nullptr;
        p[i].next = i < 5 ? &p[i + 1] : nullptr;
    }
    p[0].extraMass = p[5].extraMass = kRopePinnedMass;
    struct Case {
        int grip;
        bool anchorTowardTail;
        int own, anchorOwn, expected;  // -1: none
    } cases[] = {
        {3, true, -1, -1, 0},   // the anchor below: up to the top pin
        {3, false, -1, -1, 5},  // the anchor above: down to the tail's pin
        {2, true, 0, -1, -1},   // the top pin is his grip's own particle
        {2, false, -1, 5, -1},  // the tail's pin is the anchor link's own
        {0, true, -1, -1, -1},  // nothing before the head
    };
    for (const Case& c : cases) {
        p[1].extraMass = 0.0f;
        const CRopeParticle* found =
            RopePinnedAwayFromAnchor(&p[c.grip], c.anchorTowardTail, c.own >= 0 ? &p[c.own] : nullptr,
                                     c.anchorOwn >= 0 ? &p[c.anchorOwn] : nullptr);
        EXPECT_EQ(found, c.expected >= 0 ? &p[c.expected] : nullptr) << c.grip << " " << c.anchorTowardTail;
    }
    // The nearest pin wins over one further up.
    p[1].extraMass = kRopePinnedMass;
    EXPECT_EQ(RopePinnedAwayFromAnchor(&p[3], true, nullptr, nullptr), &p[1]);
    EXPECT_EQ(RopePinnedAwayFromAnchor(nullptr, true, nullptr, nullptr), nullptr);
}

TEST(HeroRopeHang, TheAttracterDrawsOnlyParticlesHighAboveAndFarFromTheHero) {
    const Vec4 hero{0, 0, 0, 1};
    struct Case {
        Vec4 d;  // hero - particle
        Vec4 force;
    } cases[] = {
        {{3.0f, 0.0f, 0.0f, 0}, {0, 0, 0, 0}},                           // exactly 3 m away: none
        {{0.0f, -0.45f, 3.5f, 0}, {0, 0, 0, 0}},                         // not more than 0.45 m above
        {{0.1f, -3.0f, 0.0f, 0}, {25.0f, 0, 0, 0}},                      // 720, limited to 25
        {{0.001f, -3.0f, 0.0f, 0}, {2.0f * 0.001f * 3600.0f, 0, 0, 0}},  // 7.2: under the limit
    };
    for (const Case& c : cases) {
        const Vec4 particle = Vec4SubXYZ(hero, c.d);
        const Vec4 f = RopeAttracterForce(hero, {particle.x, particle.y, particle.z, 1.0f}, 60.0f);
        EXPECT_NEAR(f.x, c.force.x, 1e-3f) << c.d.x << ", " << c.d.y << ", " << c.d.z;
        EXPECT_NEAR(f.y, 0.0f, 1e-6f);
        EXPECT_NEAR(f.z, c.force.z, 1e-3f);
    }
}

TEST(HeroRopeHang, TheSwingAngleIsZeroStraightBelowAndChangesSignUnderThePivot) {
    const Vec4 pivot{0, 5, 0, 1};
    const Vec4 n{1, 0, 0, 0};  // the swing runs in the y-z plane
    EXPECT_NEAR(RopeSwingAngle({0, 1, 0, 1}, pivot, n), 0.0f, 1e-6f);
    const float ahead = RopeSwingAngle({0, 1, 1, 1}, pivot, n);
    const float behind = RopeSwingAngle({0, 1, -1, 1}, pivot, n);
    EXPECT_NEAR(std::fabs(ahead), std::atan2(1.0f, 4.0f), 1e-5f);
    EXPECT_NEAR(ahead, -behind, 1e-6f);
    EXPECT_NE(ahead > 0.0f, behind > 0.0f);
    // A grip off the plane measures its projection: the same angle.
    EXPECT_NEAR(RopeSwingAngle({3, 1, 1, 1}, pivot, n), ahead, 1e-5f);
    // The wall variant measures the other way round.
    EXPECT_NEAR(RopeWallSwingAngle({0, 1, 1, 1}, pivot, n), -ahead, 1e-5f);
}

TEST(HeroRopeHang, ASwingAngleWithNoPlaneOrNoLengthIsZeroNotNaN) {
    const Vec4 pivot{0, 5, 0, 1};
    struct Case {
        Vec4 grip, n;
    } cases[] = {
        {{0, 5, 0, 1}, {1, 0, 0, 0}},  // the grip on the pivot
        {{2, 5, 0, 1}, {1, 0, 0, 0}},  // projects onto the pivot
        {{0, 1, 1, 1}, {0, 1, 0, 0}},  // an upright axis: no plane across it
        {{0, 1, 1, 1}, {0, 0, 0, 0}},  // no axis
    };
    for (const Case& c : cases) {
        const float a = RopeSwingAngle(c.grip, pivot, c.n);
        const float w = RopeWallSwingAngle(c.grip, pivot, c.n);
        EXPECT_FALSE(std::isnan(a));
        EXPECT_FALSE(std::isnan(w));
        EXPECT_EQ(a, 0.0f);
    }
    // The wall variant falls back to straight down, which is no angle from below.
    EXPECT_NEAR(RopeWallSwingAngle({0, 5, 0, 1}, pivot, {1, 0, 0, 0}), 0.0f, 1e-6f);
}

// The frame his hanging body is turned to: facing the way given (made level), upright without a catch
// bit; with kHangRequested (the usual catch) rolled about his facing so that his up axis is the rope's
// direction from the grip to the pivot in the plane he faces; with kLockedHold turned onto the rope itself.
TEST(HeroRopeHang, TheHeroFrameFacesTheWayGivenAndLiesAlongTheRope) {
    const Vec4 pivot{0, 6, 0, 1};
    const Vec4 facing{0, 0, 1, 0};
    struct Case {
        const char* what;
        Vec4 direction, grip;
        uint32_t bits;
        Vec4 up;  // the up axis expected
    } cases[] = {
        {"no catch bit: upright", facing, {2, 2, 0, 1}, 0, {0, 1, 0, 0}},
        {"straight below the pivot", facing, {0, 2, 0, 1}, CHeroRope::kHangRequested, {0, 1, 0, 0}},
        // Out 2 m to the side (x) 4 m below: up is (-2, 4) / |(-2, 4)|, toward the pivot.
        {"out along the wall",
         facing,
         {2, 2, 0, 1},
         CHeroRope::kHangRequested,
         {-0.4472136f, 0.8944272f, 0, 0}},
        {"out the other way",
         facing,
         {-2, 2, 0, 1},
         CHeroRope::kHangRequested,
         {0.4472136f, 0.8944272f, 0, 0}},
        // Off the wall's plane (z) the roll sees only the part across his facing.
        {"out and back from the wall",
         facing,
         {2, 2, -1.5f, 1},
         CHeroRope::kHangRequested,
         {-0.4472136f, 0.8944272f, 0, 0}},
        // A tilted direction is made level first.
        {"tilted facing",
         {0, 0.5f, 2, 0},
         {2, 2, 0, 1},
         CHeroRope::kHangRequested,
         {-0.4472136f, 0.8944272f, 0, 0}},
        // Turned onto the rope: the full direction, the part toward the wall included.
        {"onto the rope", facing, {0, 2, -3, 1}, CHeroRope::kLockedHold, {0, 0.8f, 0.6f, 0}},
    };
    for (const Case& c : cases) {
        const Mat44 f = RopeHeroFrame(c.direction, c.grip, pivot, facing, c.bits);
        EXPECT_NEAR(f.r[1].x, c.up.x, 1e-4f) << c.what;
        EXPECT_NEAR(f.r[1].y, c.up.y, 1e-4f) << c.what;
        EXPECT_NEAR(f.r[1].z, c.up.z, 1e-4f) << c.what;
        // An orthonormal rotation with no translation, its third axis level with the facing unless the
        // frame is turned onto the rope.
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(Vec4DotXYZ(f.r[i], f.r[i]), 1.0f, 1e-4f) << c.what << " axis " << i;
        EXPECT_NEAR(Vec4DotXYZ(f.r[0], f.r[1]), 0.0f, 1e-4f) << c.what;
        EXPECT_NEAR(Vec4DotXYZ(f.r[1], f.r[2]), 0.0f, 1e-4f) << c.what;
        EXPECT_FLOAT_EQ(f.r[3].w, 1.0f);
        EXPECT_FLOAT_EQ(f.r[3].x, 0.0f);
        if (!(c.bits & CHeroRope::kLockedHold)) {
            EXPECT_NEAR(f.r[2].z, 1.0f, 1e-4f) << c.what;
        }
    }
    // A vertical direction gives no facing: the identity, not NaN.
    const Mat44 none = RopeHeroFrame({0, 1, 0, 0}, {2, 2, 0, 1}, pivot, facing, CHeroRope::kHangRequested);
    EXPECT_FLOAT_EQ(none.r[1].y, 1.0f);
    EXPECT_FLOAT_EQ(none.r[2].z, 1.0f);
    // The grip on the pivot: upright (the wall angle's guard), finite.
    const Mat44 on = RopeHeroFrame(facing, pivot, pivot, facing, CHeroRope::kHangRequested);
    EXPECT_TRUE(std::isfinite(on.r[1].x) && std::isfinite(on.r[1].y));
}

TEST(HeroRopeHang, APivotNeedsABendOfFifteenDegreesAndAnEdgeAcrossHisSwing) {
    const Vec4 in{0, 1, 0, 0};
    const auto Leaving = [](float degrees) {
        return Vec4{std::sin(degrees * kDeg), std::cos(degrees * kDeg), 0, 0};
    };
    EXPECT_TRUE(RopeBendTooSmall(in, Leaving(10.0f)));
    EXPECT_TRUE(RopeBendTooSmall(in, Leaving(0.0f)));
    EXPECT_FALSE(RopeBendTooSmall(in, Leaving(20.0f)));
    // Segments too short to measure are not skipped.
    EXPECT_FALSE(RopeBendTooSmall({0, 0.001f, 0, 0}, {0, 0.001f, 0, 0}));
    const Vec4 lateral{1, 0, 0, 0};
    const float pi4 = 0.78539816f;
    EXPECT_TRUE(RopeContactSideways({0.7072f, 0.7070f, 0, 0}, lateral, pi4));
    EXPECT_TRUE(RopeContactSideways({-1, 0, 0, 0}, lateral, pi4));
    EXPECT_FALSE(RopeContactSideways({0.6f, 0.8f, 0, 0}, lateral, pi4));
    // A wider contact angle asks for a more sideways normal.
    EXPECT_TRUE(RopeContactSideways({0.8f, 0.6f, 0, 0}, lateral, pi4));
    EXPECT_FALSE(RopeContactSideways({0.8f, 0.6f, 0, 0}, lateral, 1.2f));
}

TEST(HeroRopeHang, TheWallMoveMapsItsFourRequests) {
    struct Case {
        int32_t request, state;
    } cases[] = {{0x1c, 10}, {0x1d, 9}, {0x1e, 39}, {0x1f, 40}, {0x20, -1}, {0x1b, -1}, {-1, -1}};
    for (const Case& c : cases)
        EXPECT_EQ(CHeroRopeWallBehavior::MapRequestCode(c.request), c.state) << c.request;
    for (int32_t s = 0; s < CHeroRopeWallBehavior::kStateCount; ++s)
        EXPECT_EQ(CHeroRopeWallBehavior::IsRunningState(s), (s >= 19 && s <= 22) || (s >= 25 && s <= 28))
            << s;
}

TEST(HeroRopeHang, TheWallWalksSpeedBlendWeighsTheClipsAndKeepsHisFeetOnTheWall) {
    struct Case {
        float v, reference, weight, speed;
    } cases[] = {
        {2.0f, 4.0f, 0.5f, 1.0f},   // the middle of the band
        {0.5f, 4.0f, 0.0f, 0.5f},   // under 0.25 r: no blend, the clip at v / lo
        {1.0f, 4.0f, 0.0f, 1.0f},   // at lo
        {3.0f, 4.0f, 1.0f, 1.0f},   // at hi
        {6.0f, 4.0f, 1.0f, 2.0f},   // over 0.75 r: the clip at v / hi
        {0.0f, 0.0f, 1.0f, 1.0f},   // equal bounds
        {3.25f, 6.5f, 0.5f, 1.0f},  // the run's reference
    };
    for (const Case& c : cases) {
        float speed = -1.0f;
        EXPECT_FLOAT_EQ(CHeroRopeWallBehavior::SpeedBlend(c.v, c.reference, &speed), c.weight)
            << c.v << " " << c.reference;
        EXPECT_FLOAT_EQ(speed, c.speed) << c.v << " " << c.reference;
    }
    // Bounds the other way round (a negative reference) weigh the band the same way.
    EXPECT_FLOAT_EQ(CHeroRopeWallBehavior::SpeedBlend(-2.0f, -4.0f, nullptr), 0.5f);
    EXPECT_FLOAT_EQ(CHeroRopeWallBehavior::SpeedBlend(-0.5f, -4.0f, nullptr), 0.0f);
    EXPECT_FLOAT_EQ(CHeroRopeWallBehavior::SpeedBlend(-3.5f, -4.0f, nullptr), 1.0f);
}

// The stamp-climb's clip: near while the grip is nearer the pivot than HeightForMaxDist (3 m here); at
// exactly that distance the far clip, unless the near one already plays, which keeps it up to half a metre
// beyond; and its blend: 1 for a rope angle on the side of the first-grip angle, else 0.
TEST(HeroRopeHang, TheStampClimbTakesTheFarClipAtHeightForMaxDistUnlessTheNearOnePlays) {
    using W = CHeroRopeWallBehavior;
    struct Case {
        bool up;
        float distance;
        bool nearPlays;
        int64_t clip;
    } cases[] = {
        {true, 2.0f, false, W::kStampClimbNearUp},   {false, 2.0f, false, W::kStampClimbNearDown},
        {true, 3.0f, false, W::kStampClimbFarUp},    {false, 3.0f, false, W::kStampClimbFarDown},
        {true, 3.0f, true, W::kStampClimbNearUp},    {false, 3.5f, true, W::kStampClimbNearDown},
        {true, 3.51f, true, W::kStampClimbFarUp},    {true, 2.99f, false, W::kStampClimbNearUp},
        {false, 4.0f, false, W::kStampClimbFarDown},
    };
    for (const Case& c : cases)
        EXPECT_EQ(W::StampClimbClip(c.up, c.distance, 3.0f, c.nearPlays), c.clip)
            << (c.up ? "up" : "down") << " at " << c.distance << (c.nearPlays ? ", near playing" : "");
    EXPECT_EQ(W::kStampClimbNearUp, 0x5c9);
    EXPECT_EQ(W::kStampClimbFarDown, 0x5c1);
    EXPECT_FLOAT_EQ(W::StampClimbBlend(0.2f, 0.5f), 1.0f);
    EXPECT_FLOAT_EQ(W::StampClimbBlend(-0.2f, 0.5f), 0.0f);
    EXPECT_FLOAT_EQ(W::StampClimbBlend(0.0f, 0.5f), 0.0f);
    EXPECT_FLOAT_EQ(W::StampClimbBlend(0.2f, 0.0f), 0.0f);
}

// The pushes of the held link's tension (v = 1000 x it): against the wall 1 slack, 1 - 3.3333333 v below
// 0.3, 0 from 0.3; walking along it 2 slack, 2 - v below 2, 0 from 2. A negative or NaN tension is slack.
TEST(HeroRopeHang, TheTensionPushesWeighTheSlackOfTheHeldLink) {
    using W = CHeroRopeWallBehavior;
    struct Case {
        float tension, wall, walk;
    } cases[] = {
        {0.0f, 1.0f, 2.0f},      {-0.001f, 1.0f, 2.0f}, {0.00003f, 0.9f, 1.97f},
        {0.00015f, 0.5f, 1.85f}, {0.0003f, 0.0f, 1.7f}, {0.001f, 0.0f, 1.0f},
        {0.002f, 0.0f, 0.0f},    {0.04f, 0.0f, 0.0f},   {std::nanf(""), 1.0f, 2.0f},
    };
    for (const Case& c : cases) {
        EXPECT_NEAR(W::WallPushTarget(c.tension), c.wall, 1e-4f) << c.tension;
        EXPECT_NEAR(W::TensionPushTarget(c.tension), c.walk, 1e-4f) << c.tension;
    }
    EXPECT_FLOAT_EQ(W::kWallPushRate, 1.0f);
    EXPECT_FLOAT_EQ(W::kTensionPushRate, 5.0f);
}

TEST(HeroRopeHang, ThePushOffsMotionSlowsAtEightAmplitudesOverTheDurationSquaredAndComesBack) {
    // Amplitude 3, duration 1.5: 8 m/s away at the take-off, falling at 10.666667 per second.
    EXPECT_FLOAT_EQ(CHeroRopeBehavior::LightJumpSpeed(0.0f, 3.0f, 1.5f), 8.0f);
    EXPECT_NEAR(CHeroRopeBehavior::LightJumpSpeed(0.75f, 3.0f, 1.5f), 0.0f, 1e-5f);
    EXPECT_FLOAT_EQ(CHeroRopeBehavior::LightJumpSpeed(1.5f, 3.0f, 1.5f), -8.0f);
    EXPECT_NEAR(CHeroRopeBehavior::LightJumpSpeed(0.0f, 3.0f, 1.5f) -
                    CHeroRopeBehavior::LightJumpSpeed(1.0f, 3.0f, 1.5f),
                10.666667f, 1e-4f);
    // The distance it covers: the amplitude at half the duration, none at the end.
    float x = 0.0f, top = 0.0f;
    for (int i = 0; i < 1500; ++i) {
        x += CHeroRopeBehavior::LightJumpSpeed((float(i) + 0.5f) * 0.001f, 3.0f, 1.5f) * 0.001f;
        top = std::max(top, x);
    }
    EXPECT_NEAR(top, 3.0f, 0.01f);
    EXPECT_NEAR(x, 0.0f, 0.01f);
    // No duration: no motion.
    EXPECT_EQ(CHeroRopeBehavior::LightJumpSpeed(0.5f, 3.0f, 0.0f), 0.0f);
}

TEST(HeroRopeHang, TheClimbsIntensityRisesAtTwoPerSecondUpAndFollowsAtOnceDown) {
    EXPECT_FLOAT_EQ(CHeroRopeWallBehavior::NextClimbIntensity(0.0f, 1.0f, true, 0.1f), 0.2f);
    EXPECT_FLOAT_EQ(CHeroRopeWallBehavior::NextClimbIntensity(0.9f, 1.0f, true, 0.1f), 1.0f);
    EXPECT_FLOAT_EQ(CHeroRopeWallBehavior::NextClimbIntensity(0.8f, 0.5f, true, 0.1f), 0.5f);
    EXPECT_FLOAT_EQ(CHeroRopeWallBehavior::NextClimbIntensity(0.0f, 1.0f, false, 0.1f), 1.0f);
}

class HeroRopeWallMoveTest : public ::testing::Test {
  protected:
    void SetUp() override {
        BindObjectHost(&frameTime_, nullptr, nullptr);
        ASSERT_TRUE(h_.Open());
        rope_ = h_.rope;
        link_.ratio = 0.5f;
        ropeEntity_.params.computedLength = 7.0f;
        move_.classDesc = &CHeroRopeWallBehavior::s_ClassDesc;
        move_.owner = &hero_;
        move_.SetState(CHeroRopeWallBehavior::kHangFree);
    }
    void TearDown() override {
        h_.Close();
        BindObjectHost(nullptr, nullptr, nullptr);
    }

    InstalledRopeTestHero h_;
    VoskarEntity& hero_ = h_.hero;
    CPhysRope& ropeEntity_ = h_.ropeEntity;
    CRopeLink& link_ = h_.link;
    CHeroRope* rope_ = nullptr;
    CHeroRopeWallBehavior move_;
    float frameTime_ = 0.05f;
};

TEST_F(HeroRopeWallMoveTest, ARopeJoltDropsHimForSevenTenthsOfASecondThenHeHangsAgain) {
    struct Case {
        bool atWall;
        int32_t after;
    } cases[] = {{false, CHeroRopeWallBehavior::kHangFree}, {true, CHeroRopeWallBehavior::kHangWall}};
    const Vec4 wallPoint{0, 1, 1, 1}, wallNormal{0, 0, -1, 0};
    for (const Case& c : cases) {
        move_.SetState(CHeroRopeWallBehavior::kHangFree);
        if (c.atWall) rope_->body.SetWallContact(&wallPoint, &wallNormal);
        move_.RopeEvent();
        ASSERT_EQ(move_.state, CHeroRopeWallBehavior::kDrop);
        // The drop clears the wall flag; the rope body reports the wall again (or not) in its frames.
        EXPECT_FALSE(rope_->flags & CHeroRope::kAtWall);
        float dropped = 0.0f;
        for (int i = 0; i < 30 && move_.state == CHeroRopeWallBehavior::kDrop; ++i) {
            move_.Manage();
            dropped += frameTime_;
        }
        EXPECT_EQ(move_.state, c.after) << c.atWall;
        // The first frame after 0.7 s.
        EXPECT_GT(dropped, 0.7f - 1e-4f) << c.atWall;
        EXPECT_LE(dropped, 0.75f + 1e-4f) << c.atWall;
        rope_->body.flags &= ~CHeroRopePhysController::kWallContact;
        rope_->flags &= ~CHeroRope::kAtWall;
    }
}

// Left alone, the hang follows the wall: the hang against it goes back to hanging free once his body no
// longer touches it, and the free hang turns into the hang against it once it does.
TEST_F(HeroRopeWallMoveTest, TheHangFollowsWhetherHisBodyTouchesTheWall) {
    struct Case {
        int32_t from;
        bool atWall;
        int32_t after;
    } cases[] = {{CHeroRopeWallBehavior::kHangWall, false, CHeroRopeWallBehavior::kHangFree},
                 {CHeroRopeWallBehavior::kHangFree, true, CHeroRopeWallBehavior::kHangWall},
                 {CHeroRopeWallBehavior::kHangWall, true, CHeroRopeWallBehavior::kHangWall},
                 {CHeroRopeWallBehavior::kHangFree, false, CHeroRopeWallBehavior::kHangFree}};
    const Vec4 wallPoint{0, 1, 1, 1}, wallNormal{0, 0, -1, 0};
    for (const Case& c : cases) {
        move_.SetState(c.from);
        // The rope body reports the wall (or not) to the rope's frame, which sets the wall flag.
        if (c.atWall)
            rope_->body.SetWallContact(&wallPoint, &wallNormal);
        else
            rope_->body.flags &= ~CHeroRopePhysController::kWallContact;
        rope_->UpdateHoldState();
        move_.Manage();
        EXPECT_EQ(move_.state, c.after) << c.from << " " << c.atWall;
    }
    rope_->body.flags &= ~CHeroRopePhysController::kWallContact;
    rope_->flags &= ~CHeroRope::kAtWall;
}

TEST_F(HeroRopeWallMoveTest, EveryFrameHoldsTheCatchValueAtOne) {
    rope_->catchValue = 0.0f;
    move_.Manage();
    EXPECT_EQ(rope_->catchValue, 1.0f);
}

TEST_F(HeroRopeWallMoveTest, ClimbingSwallowsTheAnchorEventsAndHangingHandsThemToTheBase) {
    CMsgEntCustom left("anchorhandleft", -1.0f, 0.0f);
    rope_->SetAnchor(CHeroRope::kAnchorRightHand);
    move_.SetState(CHeroRopeWallBehavior::kClimbUpWall);
    EXPECT_EQ(move_.OnMsgCustom(nullptr, left), 0);
    EXPECT_EQ(rope_->anchorMode, CHeroRope::kAnchorRightHand);
    move_.SetState(CHeroRopeWallBehavior::kHangWall);
    rope_->flags &= ~CHeroRope::kHoldReleased;
    move_.OnMsgCustom(nullptr, left);
    EXPECT_EQ(rope_->anchorMode, CHeroRope::kAnchorLeftHand);
    // With the hand-choice flag set the hang swallows them too.
    rope_->flags |= CHeroRope::kHoldReleased;
    CMsgEntCustom right("AnchorHandRight", -1.0f, 0.0f);
    move_.OnMsgCustom(nullptr, right);
    EXPECT_EQ(rope_->anchorMode, CHeroRope::kAnchorLeftHand);
}

TEST_F(HeroRopeWallMoveTest, ASlideTakesItsShareOfTheRopeAndEndsWhereItWouldLeaveTheMargins) {
    struct Case {
        float length, distance, rate;
    } cases[] = {
        {7.0f, 3.0f, 3.0f / 7.0f / 0.6f},  // its share of the rope over its duration
        {7.0f, 9.0f, 1.0f / 0.6f},         // longer than the rope: all of it
        {7.0f, -1.0f, 0.0f},               // nothing
        {0.0f, 3.0f, 0.0f},                // a rope without length
    };
    for (const Case& c : cases) {
        ropeEntity_.params.computedLength = c.length;
        rope_->StartSlide(0.6f, c.distance, 0.0f, 0.0f, true);
        EXPECT_NEAR(rope_->slideRate, c.rate, 1e-5f) << c.distance << " of " << c.length;
    }
    // Straight down at 20 m/s while it lasts.
    ropeEntity_.params.computedLength = 7.0f;
    rope_->StartSlide(0.6f, 3.0f, 0.0f, 0.0f, true);
    rope_->UpdateSlide(0.05f);
    EXPECT_EQ(rope_->slideVelocity.y, -20.0f);
    EXPECT_NEAR(rope_->slideElapsed, 0.05f, 1e-6f);
    // A slide whose next step leaves the margins ends where it is.
    link_.ratio = 0.01f;
    rope_->StartSlide(0.6f, 3.0f, 0.0f, 0.0f, false);
    rope_->UpdateSlide(0.05f);
    EXPECT_EQ(rope_->slideDuration, 0.0f);
    EXPECT_EQ(rope_->slideElapsed, 0.0f);
    EXPECT_EQ(rope_->slideVelocity.y, 0.0f);
}

TEST_F(HeroRopeWallMoveTest, APivotThatJumpsAMetreIsFollowedAtFiveMetresASecond) {
    // No contact between grip and anchor: the pivot is the rope's fixed point (here the entity's place).
    ropeEntity_.worldMatrix.r[3] = {0, 6, 0, 1};
    rope_->UpdatePivot(true);
    EXPECT_NEAR(rope_->pivot.y, 6.0f, 1e-6f);
    // The fixed point moves a metre: 0.2 s to follow at 0.05 s a frame.
    ropeEntity_.worldMatrix.r[3] = {1, 6, 0, 1};
    float followed = 0.0f;
    for (int i = 0; i < 10 && rope_->pivot.x < 1.0f - 1e-4f; ++i) {
        rope_->UpdatePivot(false);
        rope_->previousPivot = rope_->pivot;
        followed += frameTime_;
    }
    EXPECT_NEAR(followed, 0.2f, 1e-4f);
    EXPECT_NEAR(rope_->pivot.x, 1.0f, 1e-4f);
}

TEST_F(HeroRopeWallMoveTest, TheCatchHandsHimOverAgainstTheWallWhenTheBodyTouchesOne) {
    int32_t arguments[2] = {-1, -1};
    for (const bool atWall : {false, true}) {
        if (atWall) rope_->flags |= CHeroRope::kAtWall;
        int32_t start = CHeroRopeWallBehavior::kHangFree;
        move_.Begin(nullptr, start, arguments);
        EXPECT_EQ(start, atWall ? CHeroRopeWallBehavior::kHangWall : CHeroRopeWallBehavior::kHangFree);
        // The body looks for the wall 1.2 m below the hand, where his body is.
        EXPECT_EQ(rope_->body.probeHeight, -1.2f);
    }
    rope_->flags &= ~CHeroRope::kAtWall;
}

// Hung from the rope his body keeps upright, turned by the held link (its restricted rotation); on his feet
// the body turns freely with the character it follows.
TEST_F(HeroRopeWallMoveTest, HangingTheHeldLinkTakesTheBodysRotationStandingItGivesItBack) {
    link_.angularModeRequest = 5;
    move_.FinishPuredynAdjustment(1);
    EXPECT_EQ(link_.angularModeRequest, 1);
    move_.FinishPuredynAdjustment(2);
    EXPECT_EQ(link_.angularModeRequest, 0);
}

class NoObserver final : public IRopeBreakObserver {
  public:
    void OnRopeConstraintBroken(CRopePhysController&, CRopeParticle&) override {}
};

TEST_F(HeroRopeWallMoveTest, ABreakAtThePivotJoltsHimAndAFullSetOfSlotsLeavesTheListenerOut) {
    CRopePhysController& c = ropeEntity_.controller;
    NoObserver others[4];
    for (int i = 0; i < 4; ++i)
        c.breakObservers[i] = &others[i];
    rope_->RegisterListener();
    EXPECT_EQ(rope_->listenedRope, nullptr);
    for (IRopeBreakObserver* o : c.breakObservers)
        EXPECT_NE(o, &rope_->listener);
    c.breakObservers[2] = nullptr;
    rope_->RegisterListener();
    EXPECT_EQ(c.breakObservers[2], &rope_->listener);
    // A break elsewhere, or while a slide is under way, does nothing; one at the pivot drops him.
    hero_.runningBehavior = &move_;
    CRopeParticle elsewhere;
    rope_->pivotParticle = &h_.particle;
    rope_->listener.OnRopeConstraintBroken(c, elsewhere);
    EXPECT_EQ(move_.state, CHeroRopeWallBehavior::kHangFree);
    rope_->slideDuration = 1.0f;
    rope_->listener.OnRopeConstraintBroken(c, h_.particle);
    EXPECT_EQ(move_.state, CHeroRopeWallBehavior::kHangFree);
    rope_->slideDuration = 0.0f;
    rope_->listener.OnRopeConstraintBroken(c, h_.particle);
    EXPECT_EQ(move_.state, CHeroRopeWallBehavior::kDrop);
    hero_.runningBehavior = nullptr;
    for (IRopeBreakObserver*& o : c.breakObservers)
        o = nullptr;
    rope_->listenedRope = nullptr;
}

}  // namespace

// Leaving the rope away from a wall: a body moving backwards faster than 2 m/s (against its forward axis)
// falls off at exactly 4 m/s the way it moves; at 2 m/s backwards or moving ahead he jumps off instead.
TEST(HeroRopeWallMoveLeave, OnlyABodyFlyingBackwardsFasterThanTwoFallsOffAtFour) {
    const Vec4 forward{0, 0, 1, 0};
    const struct {
        Vec4 velocity;
        bool falls;
    } cases[] = {{{0, 0, -2.0f, 0}, false}, {{0, 0, 3.0f, 0}, false}, {{5, 0, 0, 0}, false},
                 {{0, 0, -2.5f, 0}, true},  {{0, 3, -3.0f, 0}, true}, {{0, 0, -10.0f, 0}, true}};
    for (const auto& c : cases) {
        Vec4 off{9, 9, 9, 0};
        EXPECT_EQ(CHeroRopeWallBehavior::FallsOffBackwards(c.velocity, forward, &off), c.falls)
            << c.velocity.z;
        if (!c.falls) continue;
        EXPECT_NEAR(std::sqrt(Vec4DotXYZ(off, off)), 4.0f, 1e-5f);
        const float speed = std::sqrt(Vec4DotXYZ(c.velocity, c.velocity));
        EXPECT_NEAR(off.y, c.velocity.y * 4.0f / speed, 1e-5f);
        EXPECT_NEAR(off.z, c.velocity.z * 4.0f / speed, 1e-5f);
    }
}
