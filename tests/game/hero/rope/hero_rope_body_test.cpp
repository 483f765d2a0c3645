// The hero's rope body in a kit world of its own: Attach in its two modes takes the hero from his
// character controller or follows it, Release gives him back with the body's velocity, the follow step
// places the body above the character, the extra gravity and the post-step clamp act on the body's
// velocity, and the limb reach and the rope ratio clamp give their figures.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "game/hero/entity/hero_entity.h"
#include "game/hero/rope/hero_rope.h"
#include "game/ropes/phys_rope.h"
#include "tests/game/hero/rope/rope_test_hero.h"

namespace {

constexpr float kDt = 1.0f / 60.0f;

class HeroRopeBodyTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(h_.Open());
        world_ = h_.world;
        ASSERT_TRUE(rope_.CreateShapes(hero_));
        // Bound to a rope entity that has no chain: the body's step runs.
        rope_.physRope = &ropeEntity_;
    }
    void TearDown() override {
        rope_.physRope = nullptr;
        rope_.Shutdown();
        rope_.body.Detach();
        h_.Close();
    }
    // One physics sub-step as the manager runs it: phase 0, the world step, phase 2.
    void Step(uint32_t extra = 0) {
        oxPhysStepInfo step;
        step.stepTime = kDt;
        rope_.body.Update(0, step, extra);
        world_->Step(kDt);
        rope_.body.Update(2, step, extra);
    }
    Vec4 BodyPosition() const {
        Vec4 p;
        rope_.body.GetPosition(p);
        return p;
    }
    Vec4 CharacterPosition() const {
        Vec4 p;
        own_.GetPosition(p);
        return p;
    }
    Vec4 BodyVelocity() const {
        Vec4 v;
        rope_.body.GetLinearVelocity(v);
        return v;
    }
    bool CharacterActive() const {
        return !(own_.managerFlags & kPhysStateInactive) && own_.IsInWorld(world_);
    }

    RopeTestHero h_;
    kit::World* world_ = nullptr;
    VoskarEntity& hero_ = h_.hero;
    CCharacterPhysController& own_ = h_.own;
    CPhysRope& ropeEntity_ = h_.ropeEntity;
    CHeroRope rope_;
};

// A rope controller destroyed with its body made (as the hero's removal destroys it, with no detach
// before): the controller lets go of the body before the body goes, and the world holds nothing of it.
// (The controller's base once detached after the body was freed: the sanitizer build reads that.)
TEST_F(HeroRopeBodyTest, DestroyedWithItsBodyItLetsGoOfTheBodyFirstAndLeavesTheWorldClean) {
    auto other = std::make_unique<CHeroRope>();
    ASSERT_TRUE(other->CreateShapes(hero_));
    other->Shutdown();
    other.reset();
    world_->Step(kDt);
    SUCCEED();
}

TEST_F(HeroRopeBodyTest, HangingTakesTheHerosPlaceAndReleaseGivesHimBackWithTheBodysVelocity) {
    // He walks at 1 m/s along x for a step.
    own_.SetLinearVelocity({1.0f, 0, 0, 0});
    oxPhysStepInfo step;
    step.stepTime = kDt;
    g_PhysicsManager.registry.RunControllers(0, step, 0, false, nullptr);
    world_->Step(kDt);
    g_PhysicsManager.registry.RunControllers(2, step, 0, false, nullptr);
    rope_.body.Attach(CHeroRopePhysController::kHanging);
    CHeroRopePhysController& body = rope_.body;
    EXPECT_EQ(body.mode, CHeroRopePhysController::kHanging);
    EXPECT_TRUE(body.flags & CHeroRopePhysController::kCharacterSuspended);
    EXPECT_TRUE(body.flags & CHeroRopePhysController::kPendingLinear);
    EXPECT_TRUE(body.flags & CHeroRopePhysController::kSolverOff);
    EXPECT_EQ(body.GetCollisionLayer(), CHeroRopePhysController::kHangingLayer);
    EXPECT_EQ(hero_.body, &body);
    EXPECT_FALSE(CharacterActive());
    EXPECT_TRUE(body.IsActive());
    // His momentum is kept as the body's pending velocity; the body stands 0.9 above his feet.
    EXPECT_NEAR(body.pendingLinearVelocity.x, 1.0f, 1e-4f);
    EXPECT_NEAR(BodyPosition().y - CharacterPosition().y, 0.9f, 1e-4f);
    Step();
    EXPECT_NEAR(BodyVelocity().x, 1.0f, 0.05f);

    body.SetLinearVelocity({0, 0, 2.0f, 0});
    body.Release();
    EXPECT_EQ(body.mode, CHeroRopePhysController::kDetached);
    EXPECT_EQ(body.flags, 0u);
    EXPECT_EQ(hero_.body, &own_);
    EXPECT_TRUE(CharacterActive());
    EXPECT_FALSE(body.IsActive());
    EXPECT_FALSE(body.IsInWorld(world_));
    EXPECT_NEAR(own_.requestedVelocity.z, 2.0f, 1e-4f);
}

TEST_F(HeroRopeBodyTest, FollowingKeepsTheCharacterAndSettlesAboveHimWithinAStep) {
    for (const float hang : {0.0f, 1.0f}) {
        SCOPED_TRACE(hang);
        rope_.hangFactor = hang;
        rope_.body.Attach(CHeroRopePhysController::kFollowing);
        CHeroRopePhysController& body = rope_.body;
        EXPECT_EQ(body.mode, CHeroRopePhysController::kFollowing);
        EXPECT_FALSE(body.flags & CHeroRopePhysController::kCharacterSuspended);
        EXPECT_EQ(body.GetCollisionLayer(), CHeroRopePhysController::kFollowingLayer);
        EXPECT_EQ(body.GetMotionType(), uint32_t{kPhysMotionKeyframed});
        EXPECT_EQ(hero_.body, &own_);
        EXPECT_TRUE(CharacterActive());
        // The character moves away; one step later the body stands 0.9 + 0.45 x hang above him again.
        own_.SetPosition({0.5f, 0.05f, -1.0f, 1.0f});
        Step();
        const Vec4 b = BodyPosition(), c = CharacterPosition();
        EXPECT_NEAR(b.x, c.x, 1e-3f);
        EXPECT_NEAR(b.z, c.z, 1e-3f);
        EXPECT_NEAR(b.y - c.y, 0.9f + 0.45f * hang, 1e-3f);
        body.Release();
        EXPECT_EQ(body.GetMotionType(), uint32_t{kPhysMotionDynamic});
        own_.SetPosition({0, 0.05f, 0, 1.0f});
    }
}

TEST_F(HeroRopeBodyTest, AnInactiveCharacterIsNotSuspendedNorBroughtBackByRelease) {
    own_.managerFlags |= kPhysStateInactive;
    own_.RemoveFromWorld(world_);
    rope_.body.Attach(CHeroRopePhysController::kHanging);
    EXPECT_FALSE(rope_.body.flags & CHeroRopePhysController::kCharacterSuspended);
    rope_.body.Release();
    EXPECT_TRUE(own_.managerFlags & kPhysStateInactive);
    EXPECT_FALSE(own_.IsInWorld(world_));
    own_.managerFlags &= ~kPhysStateInactive;
    own_.AddToWorld(world_);
}

TEST_F(HeroRopeBodyTest, AttachWhileActiveAndReleaseWhileInactiveDoNothing) {
    rope_.body.Release();
    EXPECT_EQ(hero_.body, &own_);
    EXPECT_TRUE(CharacterActive());
    rope_.body.Attach(CHeroRopePhysController::kHanging);
    rope_.body.SetPendingLinearVelocity({0, 3.0f, 0, 0});
    rope_.body.Attach(CHeroRopePhysController::kFollowing);
    EXPECT_EQ(rope_.body.mode, CHeroRopePhysController::kHanging);
    EXPECT_EQ(rope_.body.GetCollisionLayer(), CHeroRopePhysController::kHangingLayer);
    EXPECT_NEAR(rope_.body.pendingLinearVelocity.y, 3.0f, 1e-6f);
    rope_.body.Release();
}

TEST_F(HeroRopeBodyTest, AHeroWithoutACharacterControllerIsNeverAttached) {
    hero_.body = nullptr;
    rope_.body.Attach(CHeroRopePhysController::kHanging);
    EXPECT_FALSE(rope_.body.IsActive());
    EXPECT_EQ(rope_.body.mode, CHeroRopePhysController::kDetached);
    EXPECT_EQ(hero_.body, nullptr);
    hero_.body = &own_;
}

TEST_F(HeroRopeBodyTest, ModeSwitchesHandTheHeroBetweenBodyAndCharacter) {
    rope_.hangFactor = 1.0f;
    rope_.body.Attach(CHeroRopePhysController::kFollowing);
    rope_.body.SetMode(CHeroRopePhysController::kHanging);
    EXPECT_EQ(rope_.body.mode, CHeroRopePhysController::kHanging);
    EXPECT_EQ(hero_.body, &rope_.body);
    EXPECT_FALSE(CharacterActive());
    EXPECT_EQ(rope_.body.GetCollisionLayer(), CHeroRopePhysController::kHangingLayer);
    rope_.body.SetLinearVelocity({0, 0, 1.5f, 0});
    rope_.body.SetPosition({1.0f, 3.0f, 2.0f, 1.0f});
    rope_.body.SetMode(CHeroRopePhysController::kFollowing);
    EXPECT_EQ(hero_.body, &own_);
    EXPECT_TRUE(CharacterActive());
    // He is set down 0.9 + 0.45 x hang below the body, along his own up axis.
    const Vec4 c = CharacterPosition();
    EXPECT_NEAR(c.x, 1.0f, 1e-3f);
    EXPECT_NEAR(c.y, 3.0f - 0.9f - 0.45f, 1e-3f);
    EXPECT_NEAR(c.z, 2.0f, 1e-3f);
    EXPECT_NEAR(own_.requestedVelocity.z, 1.5f, 1e-4f);
    // Mode 0 is only stored: the body stays in the world.
    rope_.body.SetMode(CHeroRopePhysController::kDetached);
    EXPECT_EQ(rope_.body.mode, CHeroRopePhysController::kDetached);
    EXPECT_TRUE(rope_.body.IsInWorld(world_));
    rope_.body.Release();
}

TEST_F(HeroRopeBodyTest, TheGravityFactorAddsWeightAboveOne) {
    float fall[3] = {};
    const float factors[3] = {1.0f, 2.0f, 0.5f};
    for (int i = 0; i < 3; ++i) {
        rope_.body.gravityFactor = factors[i];
        rope_.body.Attach(CHeroRopePhysController::kHanging);
        rope_.body.ClearPendingLinearVelocity();
        rope_.body.SetLinearVelocity({0, 0, 0, 0});
        Step();
        fall[i] = -BodyVelocity().y;
        rope_.body.Release();
    }
    EXPECT_NEAR(fall[0], 10.0f * kDt, 0.02f);
    EXPECT_NEAR(fall[1], 2.0f * fall[0], 0.02f);
    // Below 1 nothing is taken away.
    EXPECT_NEAR(fall[2], fall[0], 1e-4f);
}

TEST_F(HeroRopeBodyTest, ContactsOfTheAttachedBodyNeitherRubNorBounce) {
    kit::Body* own = rope_.body.rootBody;
    ASSERT_NE(own, nullptr);
    own->SetFriction(0.7f);
    own->SetRestitution(0.3f);
    rope_.body.Attach(CHeroRopePhysController::kHanging);
    EXPECT_EQ(own->GetFriction(), 0.0f);
    EXPECT_EQ(own->GetRestitution(), 0.0f);
    rope_.body.Release();
    EXPECT_NEAR(own->GetFriction(), 0.7f, 1e-6f);
    EXPECT_NEAR(own->GetRestitution(), 0.3f, 1e-6f);
}

TEST_F(HeroRopeBodyTest, AKeptStepAppliesThePendingVelocityAndKeepsIt) {
    rope_.body.Attach(CHeroRopePhysController::kHanging);
    rope_.body.SetPendingLinearVelocity({0, 0, 1.2f, 0});
    Step(1);
    EXPECT_TRUE(rope_.body.flags & CHeroRopePhysController::kPendingLinear);
    EXPECT_FALSE(rope_.body.flags & CHeroRopePhysController::kStepArmed);
    EXPECT_NEAR(BodyVelocity().z, 1.2f, 1e-3f);
    Step(0);
    EXPECT_FALSE(rope_.body.flags & CHeroRopePhysController::kPendingLinear);
    EXPECT_TRUE(rope_.body.flags & CHeroRopePhysController::kStepArmed);
    rope_.body.Release();
}

TEST_F(HeroRopeBodyTest, UnboundTheStepDoesNothing) {
    rope_.body.Attach(CHeroRopePhysController::kHanging);
    rope_.body.SetPendingLinearVelocity({0, 0, 3.0f, 0});
    rope_.physRope = nullptr;
    Step();
    EXPECT_TRUE(rope_.body.flags & CHeroRopePhysController::kPendingLinear);
    rope_.physRope = &ropeEntity_;
    rope_.body.Release();
}

TEST(HeroRopeBody, TheLimbReachIsTheFarthestLimbInFront) {
    struct Case {
        float footLeft, footRight, handLeft, handRight, reach;
    } cases[] = {
        {0.1f, 0.1f, 0.3f, -0.2f, 0.45f},    // a hand 0.3 ahead of both feet at 0.1
        {0.1f, 0.2f, 0.0f, 0.0f, 0.25f},     // the farther foot
        {-0.1f, -0.3f, -0.2f, -0.5f, 0.0f},  // every limb behind the body
        {0.0f, 0.0f, 0.2f, 0.35f, 0.5f},     // the right hand beyond the left hand's reach
        {0.0f, 0.0f, 0.2f, 0.25f, 0.35f},    // not beyond it
    };
    for (const Case& c : cases)
        EXPECT_NEAR(
            CHeroRopePhysController::LimbReachFromDistances(c.footLeft, c.footRight, c.handLeft, c.handRight),
            c.reach, 1e-5f)
            << c.footLeft << " " << c.footRight << " " << c.handLeft << " " << c.handRight;
}

TEST(HeroRopeBody, TheClampRestoresTheReferenceOnlyPastOneAndAHalfTimesItsSpeed) {
    struct Case {
        Vec4 v, reference;
        float allowance;
        bool clamped;
    } cases[] = {
        {{0, 0.9f, 0, 0}, {0, 0, 0, 0}, 0.0f, false},  // at most 1 m/s: never
        {{0, 1.0f, 0, 0}, {0, 0, 0, 0}, 0.0f, false},
        {{0, 0, 3.1f, 0}, {0, 0, 2.0f, 0}, 0.0f, true},  // past 1.5 x 2
        {{0, 0, 2.9f, 0}, {0, 0, 2.0f, 0}, 0.0f, false},
        {{0, 0, 3.1f, 0}, {0, 0, 2.0f, 0}, 0.2f, false},  // the free swing's allowance
        {{0, 0, 3.3f, 0}, {0, 0, 2.0f, 0}, 0.2f, true},
    };
    for (const Case& c : cases) {
        const Vec4 out = CHeroRopePhysController::ClampedVelocity(c.v, c.reference, c.allowance);
        const Vec4 expected = c.clamped ? c.reference : c.v;
        EXPECT_EQ(out.y, expected.y) << c.v.y << " " << c.v.z;
        EXPECT_EQ(out.z, expected.z) << c.v.y << " " << c.v.z;
    }
}

TEST(HeroRope, TheRatioIsKeptSixTenthsOfAMetreFromTheEnds) {
    struct Case {
        float ratio, length, out;
    } cases[] = {
        {0.5f, 7.0f, 0.5f},
        {0.99f, 7.0f, 1.0f - 0.6f / 7.0f},
        {0.01f, 7.0f, 0.6f / 7.0f},
        {0.3f, 0.5f, 1.0f - 1.0f},  // a short rope: m is 1, so 1 - m wins for every ratio above 0
        {0.7f, 0.0f, 0.7f},
        {1.2f, 0.0f, 1.0f},
        {-0.2f, -1.0f, 0.0f},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(ClampRopeRatio(c.ratio, c.length), c.out, 1e-6f) << c.ratio << " of " << c.length;
}

TEST(HeroRope, OnlyARopeEntityIsBound) {
    CHeroRope rope;
    CEntity notARope;
    EXPECT_FALSE(rope.Bind(&notARope));
    EXPECT_FALSE(rope.Bind(nullptr));
    EXPECT_FALSE(rope.IsBound());
}

}  // namespace
