// The dynamic ejector's throw: the speed factor, the direction's smallest angle above the plane, the mass
// ramp it reads.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "game/creatures/fissure/dynamic_ejector.h"
#include "game/props/explosions/explosion_desc.h"
#include "tests/game/objects/objects_fixture.h"

namespace dynamic_ejector_test {
namespace {

TEST(DynamicEjectorTest, SpeedFactorRisesFromThreeToTwentyMetresASecond) {
    const struct {
        float speed, factor;
    } cases[] = {{0, 0.2f}, {3, 0.2f}, {11.5f, 1.6f}, {20, 3}, {40, 3}, {4.7f, 0.48f}};
    for (const auto& c : cases)
        EXPECT_NEAR(CDynamicEjector::SpeedFactor(c.speed), c.factor, 1e-5f) << c.speed;
}

TEST(DynamicEjectorTest, AFlatHitIsThrownNoFlatterThanTheSmallestAngle) {
    const Vec4 up = {0, 2, 0, 0};  // not unit: the ejector makes it so
    // Straight ahead on the plane with pi/3: 30 degrees from up, towards the hit.
    const Vec4 flat = CDynamicEjector::EjectDirection(up, {1, 0, 0, 0}, 1.047198f);
    EXPECT_NEAR(flat.y, std::cos(0.5235988f), 1e-5f);
    EXPECT_NEAR(flat.x, std::sin(0.5235988f), 1e-5f);
    EXPECT_NEAR(flat.z, 0.0f, 1e-6f);
    // Below the plane too.
    const Vec4 low = CDynamicEjector::EjectDirection(up, Vec4NormalizedCopy({0, -1, 1, 0}), 1.047198f);
    EXPECT_NEAR(low.y, std::cos(0.5235988f), 1e-5f);
    EXPECT_GT(low.z, 0.0f);
    // Steep enough already: unchanged.
    const Vec4 steep = Vec4NormalizedCopy({0.2f, 1, 0, 0});
    const Vec4 kept = CDynamicEjector::EjectDirection(up, steep, 1.047198f);
    EXPECT_FLOAT_EQ(kept.x, steep.x);
    EXPECT_FLOAT_EQ(kept.y, steep.y);
    // Straight down (no plane to turn in): straight up.
    EXPECT_NEAR(CDynamicEjector::EjectDirection(up, {0, -1, 0, 0}, 1.047198f).y, 1.0f, 1e-6f);
}

TEST(DynamicEjectorTest, TheRampGivesTheVelocityOfTheBodysMass) {
    CDynamicEjector ejector;
    CImpulseRamp::Row rows[2] = {{10, 5}, {30, 15}};
    ejector.ramp->rows = rows;
    ejector.ramp->count = ejector.ramp->capacity = 2;
    EXPECT_FLOAT_EQ(ejector.ramp->Evaluate(20), 10.0f);
    EXPECT_FLOAT_EQ(ejector.ramp->Evaluate(5), 5.0f);
    EXPECT_FLOAT_EQ(ejector.ramp->Evaluate(100), 15.0f);
    ejector.ramp->Forget();
    EXPECT_FLOAT_EQ(ejector.ramp->Evaluate(20), 0.0f) << "no ramp: no strength";
}

TEST(DynamicEjectorTest, AnUnsortedRampIsSortedByMass) {
    CImpulseRamp ramp;
    CImpulseRamp::Row rows[3] = {{50, 2}, {1, 6}, {10, 4}};
    ramp.rows = rows;
    ramp.count = ramp.capacity = 3;
    EXPECT_FALSE(CDynamicEjector::SortRamp(ramp));
    EXPECT_FLOAT_EQ(rows[0].mass, 1.0f);
    EXPECT_FLOAT_EQ(rows[2].mass, 50.0f);
    EXPECT_FLOAT_EQ(ramp.Evaluate(5.5f), 5.0f) << "halfway between 1 kg and 10 kg";
    EXPECT_TRUE(CDynamicEjector::SortRamp(ramp));
    ramp.Forget();
}

TEST(DynamicEjectorTest, MissingKeysTakeTheirDefaults) {
    const std::vector<uint8_t> image = zorva::test::ItemTree("");
    CDynamicEjector ejector;
    ejector.minVerticalAngle = 0;
    ejector.breakConstraint = 0;
    ejector.Read(nullptr, oxXMBNode::InitFromBuffer(const_cast<uint8_t*>(image.data()), image.size()));
    EXPECT_FLOAT_EQ(ejector.minVerticalAngle, 1.047198f);
    EXPECT_EQ(ejector.breakConstraint, 1);
    EXPECT_EQ(ejector.ramp->count, 0);
}

}  // namespace
}  // namespace dynamic_ejector_test
