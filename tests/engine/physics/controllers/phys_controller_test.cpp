#include "engine/physics/controllers/phys_controller.h"

#include <gtest/gtest.h>

namespace {

TEST(PhysComputeVelocityToTarget, TranslationAndRotationOverTheTime) {
    Mat44 current = Mat44SetTranslation({1, 2, 3, 1});
    Mat44 target = Mat44RotationY(0.5f);
    target.r[3] = {3, 2, 3, 1};
    Vec4 linear, angular;
    PhysComputeVelocityToTarget({0, 0, 0, 0}, target, current, 2.0f, &linear, &angular);
    EXPECT_FLOAT_EQ(linear.x, 1.0f);
    EXPECT_FLOAT_EQ(linear.y, 0.0f);
    EXPECT_EQ(linear.w, 0.0f);
    EXPECT_NEAR(angular.x, 0.0f, 1e-6f);
    EXPECT_NEAR(FabsF(angular.y), 0.25f, 1e-5f);
    EXPECT_EQ(angular.w, 0.0f);
    // Carrying the current orientation by the angular velocity over the time lands on the target.
    const Quat turn = QuatFromAxisAngle({0, 1, 0, 0}, angular.y * 2.0f);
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

TEST(PhysicsRay, ResetAndCastWithoutAWorld) {
    CPhysicsRay ray;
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
    EXPECT_FALSE(ray.Cast(&result, nullptr));
    EXPECT_EQ(result.value, 1.0f);
}

}  // namespace
