// The ragdoll joint's run-time limits, strengths and per-limit impulses, and the powered chain's motors.
#include <gtest/gtest.h>

#include <cmath>

#include "compat/physics/kit.h"

namespace kit {
namespace {

// Sixty steps make one simulated second, so the step counts in the tests read as times: 120 is two
// seconds, 20 a third of a second.
constexpr float kRowStep = 1.0f / 60.0f;

// The caller owns the returned body and must release it. The local reference to the shape is
// dropped here, once the body has been created from it. A fixed body is given mass 0 and others
// mass 1, and kNever keeps bodies from falling asleep during the long runs.
Body* MakeRowArm(float x, float y, uint32_t motion) {
    Shape* shape = CreateBox({0.1f, 0.1f, 0.1f, 0}, 0);
    BodyInfo info;
    info.shape = shape;
    info.motionType = motion;
    info.mass = motion == kMotionFixed ? 0 : 1;
    info.transform = Transform::Translation(x, y, 0);
    info.deactivator = Deactivator::kNever;
    info.filterInfo = 0;
    Body* body = Body::Create(info);
    shape->RemoveReference();
    return body;
}

// An arm of 1 m along +X on a ragdoll joint at the origin, held by the world: gravity turns it down, which
// the plane limit stops at -0.3 rad.
struct HangingArm {
    // The arm's centre lies 1 m from the pivot, so an arm resting on the plane limit has its
    // centre at y = -sin(limit). The cone of 3 rad is wide enough to stay out of the way. Passing
    // nullptr as the second body ties the joint to the world.
    HangingArm() {
        world = World::Create(WorldInfo{});
        arm = MakeRowArm(1, 0, kMotionDynamic);
        RagdollConstraintInfo info;
        info.pivot = {0, 0, 0, 1};
        info.twistAxis = {1, 0, 0, 0};
        info.planeAxis = {0, 1, 0, 0};
        info.coneAngle = 3.0f;
        info.planeMin = -0.3f;
        info.planeMax = 0.3f;
        info.twistMin = -0.1f;
        info.twistMax = 0.1f;
        joint = Constraint::CreateRagdoll(arm, nullptr, info);
        world->AddBody(arm);
        world->AddConstraint(joint);
    }
    // The joint leaves the world before the arm it refers to, and the world's own reference goes
    // last.
    ~HangingArm() {
        world->RemoveConstraint(joint);
        joint->RemoveReference();
        world->RemoveBody(arm);
        arm->RemoveReference();
        world->RemoveReference();
    }
    void Steps(int n) {
        for (int i = 0; i < n; ++i)
            world->Step(kRowStep);
    }
    World* world;
    Body* arm;
    Constraint* joint;
};

TEST(RagdollRows, OnlyTheLimitThatHoldsTheArmTakesAnImpulse) {
    HangingArm scene;
    scene.Steps(120);
    // Each value starts opposite to what is expected of it, so a call that returned true without
    // writing its outputs would fail the checks.
    float cone = 1, plane = 0, twist = 1;
    ASSERT_TRUE(scene.joint->GetRagdollLimitImpulses(cone, plane, twist));
    EXPECT_GT(std::fabs(plane), 1e-4f);
    EXPECT_EQ(cone, 0.0f);
    EXPECT_NEAR(twist, 0.0f, 1e-4f);
    // With the limit at 0.3 rad the centre should rest near y = -0.296.
    EXPECT_NEAR(scene.arm->GetPosition().y, -std::sin(0.3f), 0.03f);
}

TEST(RagdollRows, LimitsOpenedAtRunTimeLetTheArmFallFurther) {
    HangingArm scene;
    scene.Steps(60);
    // The limits are read, edited and written back, so the cone and twist limits keep their values
    // while the plane limit opens.
    RagdollLimits limits;
    ASSERT_TRUE(scene.joint->GetRagdollLimits(limits));
    EXPECT_FLOAT_EQ(limits.planeMin, -0.3f);
    limits.planeMin = -0.9f;
    limits.planeMax = 0.9f;
    ASSERT_TRUE(scene.joint->SetRagdollLimits(limits));
    scene.Steps(120);
    // The centre now rests near y = -0.783, well below the -0.296 of the first limit.
    EXPECT_NEAR(scene.arm->GetPosition().y, -std::sin(0.9f), 0.04f);
    // The other fields still hold values that were just accepted, so the NaN alone causes the
    // refusal.
    limits.coneAngle = NAN;
    EXPECT_FALSE(scene.joint->SetRagdollLimits(limits));
}

TEST(RagdollRows, FramesAndStrengthsAreKeptAndOtherKindsAnswerFalse) {
    HangingArm scene;
    RagdollFrame a, b;
    ASSERT_TRUE(scene.joint->GetRagdollFrames(a, b));
    EXPECT_FLOAT_EQ(a.twist.x, 1.0f);
    EXPECT_FLOAT_EQ(b.plane.y, 1.0f);
    // This axis has length 2 and is still perpendicular to the twist axis along X.
    a.plane = {0, 0, 2, 0};
    ASSERT_TRUE(scene.joint->SetRagdollFrames(a, b));
    ASSERT_TRUE(scene.joint->GetRagdollFrames(a, b));
    EXPECT_FLOAT_EQ(a.plane.z, 1.0f);  // stored as a unit axis
    float t = 0, c = 0, p = 0;
    ASSERT_TRUE(scene.joint->GetRagdollLimitStrength(t, c, p));
    EXPECT_EQ(t, 1.0f);
    // Three different values, so a mix-up involving the middle one shows when it is read back.
    ASSERT_TRUE(scene.joint->SetRagdollLimitStrength(0.5f, 0.6f, 0.7f));
    ASSERT_TRUE(scene.joint->GetRagdollLimitStrength(t, c, p));
    EXPECT_EQ(c, 0.6f);
    Vector4 pa, pb;
    ASSERT_TRUE(scene.joint->GetWorldPivots(pa, pb));
    EXPECT_NEAR(pa.x, pb.x, 1e-5f);

    // This body never joins a world, so world pivots must come from its transform alone: the pivot
    // is 1 m above its centre at y = 0.
    Body* other = MakeRowArm(3, 0, kMotionDynamic);
    Constraint* ball = Constraint::CreateBallAndSocket(other, nullptr, {3, 1, 0, 1});
    RagdollLimits limits;
    EXPECT_FALSE(ball->GetRagdollLimits(limits));
    EXPECT_FALSE(ball->SetRagdollLimitStrength(1, 1, 1));
    EXPECT_TRUE(ball->GetWorldPivots(pa, pb));
    EXPECT_NEAR(pa.y, 1.0f, 1e-5f);
    ball->RemoveReference();
    other->RemoveReference();
}

// The world side's pivot moved 0.5 m up carries the arm's pivot there (the arm asleep wakes); pivots out of
// the kit's range and other kinds are refused.
TEST(RagdollRows, AMovedWorldPivotCarriesTheArmAndWakesIt) {
    HangingArm scene;
    scene.Steps(60);
    Vector4 inA, inB;
    ASSERT_TRUE(scene.joint->GetRagdollPivots(inA, inB));
    // The arm's pivot is in its own space: the origin seen from a centre at x = 1 is x = -1.
    EXPECT_NEAR(inA.x, -1.0f, 1e-5f);
    // The arm was made with kNever, so it gets another deactivator before being asked to sleep.
    // The assertion below ensures the wake check starts from a sleeping arm.
    scene.arm->SetDeactivator(Deactivator::kSpatial);
    scene.arm->RequestDeactivation();
    ASSERT_FALSE(scene.arm->IsActive());
    ASSERT_TRUE(scene.joint->SetRagdollPivots(inA, {0, 0.5f, 0, 1}));
    EXPECT_TRUE(scene.arm->IsActive());
    scene.Steps(120);
    Vector4 a, b;
    ASSERT_TRUE(scene.joint->GetWorldPivots(a, b));
    EXPECT_NEAR(b.y, 0.5f, 1e-5f);
    EXPECT_NEAR(a.x, b.x, 0.02f);
    EXPECT_NEAR(a.y, b.y, 0.02f);
    EXPECT_FALSE(scene.joint->SetRagdollPivots(inA, {NAN, 0, 0, 1}));
    EXPECT_FALSE(scene.joint->SetRagdollPivots({2e6f, 0, 0, 1}, inB));
    // Both refused calls carried a world pivot with y near 0, so reading 0.5 shows that neither
    // was stored.
    ASSERT_TRUE(scene.joint->GetRagdollPivots(inA, inB));
    EXPECT_NEAR(inB.y, 0.5f, 1e-5f);
    // The world's side first: nothing to wake on it.
    Body* other = MakeRowArm(3, 0, kMotionDynamic);
    RagdollConstraintInfo info;
    info.pivot = {3, 1, 0, 1};
    Constraint* held = Constraint::CreateRagdoll(nullptr, other, info);
    // Here the world is the first side, so the first pivot is a world point and the second is in
    // the body's space.
    EXPECT_TRUE(held->SetRagdollPivots({3, 1.5f, 0, 1}, {0, 1, 0, 1}));
    held->RemoveReference();
    Constraint* ball = Constraint::CreateBallAndSocket(other, nullptr, {3, 1, 0, 1});
    EXPECT_FALSE(ball->SetRagdollPivots(inA, inB));
    ball->RemoveReference();
    other->RemoveReference();
}

// A fixed root and a floating link body (no gravity): the motors turn the link to its target.
struct ChainScene {
    // The link is added between its two entities. Its pivots, 0.5 from the root and -0.5 from the
    // link body, both fall at x = 0.5, so the chain starts without a gap.
    ChainScene() {
        WorldInfo info;
        info.gravity = {0, 0, 0, 0};
        world = World::Create(info);
        root = MakeRowArm(0, 0, kMotionFixed);
        link = MakeRowArm(1, 0, kMotionDynamic);
        world->AddBody(root);
        world->AddBody(link);
        chain = PoweredChain::Create();
        chain->AddEntity(root);
        chain->AddLink({0.5f, 0, 0, 1}, {-0.5f, 0, 0, 1}, {0, 0, 0, 1});
        chain->AddEntity(link);
    }
    // A test that adds the chain to the world takes it out again before the scene is destroyed.
    ~ChainScene() {
        chain->RemoveReference();
        world->RemoveBody(root);
        world->RemoveBody(link);
        root->RemoveReference();
        link->RemoveReference();
        world->RemoveReference();
    }
    // The link's turn about Z, read from its X axis.
    float Angle() const {
        const Transform t = link->GetTransform();
        return std::atan2(t.rows[0].y, t.rows[0].x);
    }
    World* world;
    Body* root;
    Body* link;
    PoweredChain* chain;
};

TEST(PoweredChain, MotorsTurnTheLinkToItsTargetAndOffMotorsLeaveItAlone) {
    ChainScene scene;
    EXPECT_EQ(scene.chain->GetLinkCount(), 1);
    EXPECT_EQ(scene.chain->GetEntityCount(), 2);
    ASSERT_TRUE(scene.chain->AddToWorld(scene.world));
    EXPECT_FALSE(scene.chain->AddToWorld(scene.world));
    // A quaternion holds half the turn, so 0.6 rad about Z is (0, 0, sin 0.3, cos 0.3).
    const float half = 0.5f * 0.6f;
    scene.chain->SetTarget(0, {0, 0, std::sin(half), std::cos(half)});
    for (int i = 0; i < 240; ++i)
        scene.world->Step(kRowStep);
    EXPECT_NEAR(scene.Angle(), 0.6f, 0.02f);
    for (int axis = 0; axis < 3; ++axis)
        scene.chain->GetMotor(0, axis)->state = kChainMotorOff;
    scene.chain->SetTarget(0, {0, 0, 0, 1});
    // Leftover spin is cleared because, without gravity or motors, it would carry the link away
    // from 0.6 rad and hide whether the new target is ignored.
    scene.link->SetAngularVelocity({0, 0, 0, 0});
    for (int i = 0; i < 60; ++i)
        scene.world->Step(kRowStep);
    EXPECT_NEAR(scene.Angle(), 0.6f, 0.02f);
    // Axes run from 0 to 2 and the only link is 0, so each of these lookups is one past the end.
    EXPECT_EQ(scene.chain->GetMotor(0, 3), nullptr);
    EXPECT_EQ(scene.chain->GetMotor(1, 0), nullptr);
    scene.chain->RemoveFromWorld();
    EXPECT_EQ(scene.chain->GetWorld(), nullptr);
}

TEST(PoweredChain, AWeakMotorMovesTheLinkSlowerThanAStrongOne) {
    float angles[2];
    const float forces[2] = {0.01f, 100.0f};
    for (int k = 0; k < 2; ++k) {
        // A fresh scene for each force makes both runs start at angle 0.
        ChainScene scene;
        for (int axis = 0; axis < 3; ++axis)
            scene.chain->GetMotor(0, axis)->maxForce = forces[k];
        scene.chain->AddToWorld(scene.world);
        // The half angle is 0.5, so the target is a turn of 1 rad.
        scene.chain->SetTarget(0, {0, 0, std::sin(0.5f), std::cos(0.5f)});
        for (int i = 0; i < 20; ++i)
            scene.world->Step(kRowStep);
        angles[k] = scene.Angle();
        scene.chain->RemoveFromWorld();
    }
    // Were the strong motor already at 1 rad, the weak one would have to be below 0.5 rad. A
    // longer run could let the weak one catch up.
    EXPECT_LT(angles[0], 0.5f * angles[1]);
}

}  // namespace
}  // namespace kit
