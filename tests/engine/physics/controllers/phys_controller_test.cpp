/*
 * Checks the function that turns a pair of transforms and a time into linear and angular rates,
 * first against hand-worked numbers and then by giving the rates to a simulated body for one step.
 * The remaining tests need no simulation: one resets a ray and casts it without a world, the
 * other, built only with asserts on, expects the process to die when the world is installed from
 * the wrong thread.
 */
#include "engine/physics/controllers/phys_controller.h"

#include <gtest/gtest.h>

#include "engine/physics/kit/kit_convert.h"
#include "support/thread_roles.h"

namespace {

TEST(PhysComputeVelocityToTarget, TranslationAndRotationOverTheTime) {
    Mat44 current = Mat44SetTranslation({1, 2, 3, 1});
    Mat44 target = Mat44RotationY(0.5f);
    target.r[3] = {3, 2, 3, 1};
    Vec4 linear, angular;
    // The x distance is 3 - 1 = 2 over 2 seconds, so the linear rate is 1; the half-radian turn
    // gives 0.25 by the same division.
    PhysComputeVelocityToTarget({0, 0, 0, 0}, target, current, 2.0f, &linear, &angular);
    EXPECT_FLOAT_EQ(linear.x, 1.0f);
    EXPECT_FLOAT_EQ(linear.y, 0.0f);
    EXPECT_EQ(linear.w, 0.0f);
    EXPECT_NEAR(angular.x, 0.0f, 1e-6f);
    // Only the size is compared here; the sign is settled below by turning the current matrix and
    // comparing its axes.
    EXPECT_NEAR(FabsF(angular.y), 0.25f, 1e-5f);
    EXPECT_EQ(angular.w, 0.0f);
    // The rate is the kit's (the next test), the opposite sense of these matrices' turns: turning the
    // current orientation by minus the rate over the time lands on the target.
    const Quat turn = QuatFromAxisAngle({0, 1, 0, 0}, -angular.y * 2.0f);
    const Mat44 reached = Mat44Mul(current, Mat44FromQuat(turn));
    for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(reached.r[i].x, target.r[i].x, 1e-5f);
        EXPECT_NEAR(reached.r[i].z, target.r[i].z, 1e-5f);
    }
}

TEST(PhysComputeVelocityToTarget, SameTransformGivesZero) {
    const Mat44 m = Mat44RotationX(1.0f);
    Vec4 linear, angular;
    PhysComputeVelocityToTarget({1, 1, 1, 0}, m, m, 0.5f, &linear, &angular);
    EXPECT_EQ(Vec4Dot(linear, linear), 0.0f);
    EXPECT_EQ(Vec4Dot(angular, angular), 0.0f);
}

// The rates are the kit's own: a free body given them for the time turns and moves onto the target.
TEST(PhysComputeVelocityToTarget, AKitBodyGivenTheRatesReachesTheTarget) {
    kit::WorldInfo info;
    // Gravity and both dampings are zero so that nothing but the computed rates moves the body
    // during the step.
    info.gravity = {0, 0, 0, 0};
    kit::World* world = kit::World::Create(info);
    kit::Shape* shape = kit::CreateBox({0.5f, 0.2f, 0.1f, 0}, 0);
    kit::BodyInfo b;
    b.shape = shape;
    b.mass = 1;
    b.angularDamping = 0;
    b.linearDamping = 0;
    b.deactivator = kit::Deactivator::kNever;
    const Mat44 current = Mat44Mul(Mat44RotationX(0.3f), Mat44SetTranslation({1, 2, 3, 1}));
    b.transform = PhysToKit(current);
    kit::Body* body = kit::Body::Create(b);
    shape->RemoveReference();
    world->AddBody(body);
    Mat44 target = Mat44Mul(Mat44Mul(Mat44RotationY(0.4f), Mat44RotationZ(-0.2f)), current);
    // The move is (0.2, 0.1, -0.1), which over 1/60 second means a linear rate of about (12, 6,
    // -6).
    target.r[3] = {1.2f, 2.1f, 2.9f, 1};
    const float dt = 1.0f / 60.0f;
    Vec4 linear, angular;
    PhysComputeVelocityToTarget(PhysFromKit(body->GetCenterOfMassLocal(), 1), target, current, dt, &linear,
                                &angular);
    body->SetLinearVelocity(PhysToKit(linear));
    body->SetAngularVelocity(PhysToKit(angular));
    world->Step(dt);
    const Mat44 reached = PhysFromKit(body->GetTransform());
    for (int i = 0; i < 4; ++i) {
        EXPECT_NEAR(reached.r[i].x, target.r[i].x, 1e-3f) << i;
        EXPECT_NEAR(reached.r[i].y, target.r[i].y, 1e-3f) << i;
        EXPECT_NEAR(reached.r[i].z, target.r[i].z, 1e-3f) << i;
    }
    world->RemoveBody(body);
    body->RemoveReference();
    world->RemoveReference();
}

TEST(PhysicsRay, ResetAndCastWithoutAWorld) {
    CPhysicsRay ray;
    // Values other than the defaults go in first, so the checks below show that Reset rewrites
    // both fields.
    ray.length = 5.0f;
    ray.layer = 3;
    ray.Reset();
    EXPECT_EQ(ray.origin.w, 1.0f);
    EXPECT_EQ(ray.direction.z, 1.0f);
    EXPECT_EQ(ray.length, 1.0f);
    EXPECT_EQ(ray.layer, 0u);
    CQueryResult result;
    EXPECT_EQ(result.owner.surface, 0xFFFFFFFFu);
    EXPECT_EQ(result.owner.controller, nullptr);
    EXPECT_EQ(result.value, -3.4028235e38f);
    // A failed cast still writes to the result: the value goes from the lowest float to 1.
    EXPECT_FALSE(ray.Cast(&result, nullptr));
    EXPECT_EQ(result.value, 1.0f);
}

#if ZORVA_ASSERTS
TEST(PhysicsWorldThreadRule, InstallingTheWorldFromAnotherThreadThanTheMainThreadAborts) {
    // The threadsafe style runs the test again in a fresh child process, which suits a statement
    // that involves a second thread.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            zorva::test::GiveRoleToAnotherThread(zorva::ThreadRole::kMain);
            SetPhysicsWorld(nullptr);
        },
        "phys_controller\\.cpp:[0-9]+: contract broken: wrong thread: the main thread only");
}
#endif

}  // namespace
