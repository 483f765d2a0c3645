// The held object's sweep shape: ten capsules that hold its box, built once.
#include "game/hero/hands/hand_sweep.h"

#include <gtest/gtest.h>

#include "compat/physics/kit.h"

namespace {

TEST(HandSweepShape, TenCapsulesHoldTheBoxAndAreBuiltOnce) {
    CHandSweepShape sweep;
    ASSERT_TRUE(sweep.Build({0.2f, 0.5f, 0.1f, 0.0f}, 0.05f));
    kit::Shape* list = sweep.Shape();
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->GetType(), kit::ShapeType::kList);
    ASSERT_EQ(list->GetChildCount(), 10);
    EXPECT_EQ(sweep.MaximumSteps(), 10);
    for (int i = 0; i < 10; ++i) {
        kit::Shape* child = list->GetChild(i);
        ASSERT_NE(child, nullptr);
        EXPECT_EQ(child->GetType(), kit::ShapeType::kConvexTransform) << i;
        kit::Shape* capsule = child->GetWrapped();
        ASSERT_NE(capsule, nullptr);
        kit::Vector4 a, b;
        ASSERT_TRUE(capsule->GetCapsuleSegment(a, b)) << i;
        EXPECT_NEAR(a.y, -0.3f, 1e-5f);
        EXPECT_NEAR(b.y, 0.3f, 1e-5f);
        EXPECT_NEAR(capsule->GetConvexRadius(), 0.25f, 1e-5f) << "radius max(x, z) + margin";
    }
    EXPECT_FALSE(sweep.Build({1.0f, 1.0f, 1.0f, 0.0f}, 0.5f)) << "built once";
    EXPECT_EQ(sweep.Shape(), list);
    EXPECT_NEAR(sweep.radius, 0.25f, 1e-5f);
    sweep.Release();
    EXPECT_EQ(sweep.Shape(), nullptr);
    EXPECT_TRUE(sweep.Build({0.3f, 0.1f, 0.3f, 0.0f}, 0.0f)) << "lower than wide: a sphere-like capsule";
    EXPECT_EQ(sweep.halfSegment, 0.0f);
}

}  // namespace
