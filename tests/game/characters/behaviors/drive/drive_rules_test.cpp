// The driver's arms on the wheel and the hand brake of a vehicle standing still.
#include "game/characters/behaviors/drive/drive_rules.h"

#include <gtest/gtest.h>

namespace {

// The three weights add up to 1 in each case: -0.3 gives 0.3 + 0.7 + 0, and full lock at -1 leaves
// nothing for the middle.
TEST(DriveRules, TheSteeringSharesTheArmsPostureBetweenThreeBlends) {
    struct Case {
        float steering, left, middle, right;
    } cases[] = {{-0.3f, 0.3f, 0.7f, 0}, {0.5f, 0, 0.5f, 0.5f}, {0, 0, 1, 0}, {-1, 1, 0, 0}};
    for (const Case& c : cases) {
        const CDrivingPosture p = DrivingPostureWeights(c.steering);
        EXPECT_FLOAT_EQ(p.left, c.left) << c.steering;
        EXPECT_FLOAT_EQ(p.middle, c.middle) << c.steering;
        EXPECT_FLOAT_EQ(p.right, c.right) << c.steering;
    }
}

TEST(DriveRules, ANearlyStoppedVehicleThatNothingDrivesGetsItsHandBrakeAndKeepsIt) {
    const float max = kDefaultMaxSpeedToSetHandBrake * kKilometresPerHourToMetresPerSecond;
    // The speed goes in squared but the limit plain, in metres per second.
    EXPECT_TRUE(ApplyHandBrakeRule(false, 0.5f * 0.5f, max, 0, 0));
    EXPECT_FALSE(ApplyHandBrakeRule(false, 0.6f * 0.6f, max, 0, 0));
    // 0.1 is a squared speed, about 0.32 m/s and under the limit, so the throttle alone is what
    // refuses the brake.
    EXPECT_FALSE(ApplyHandBrakeRule(false, 0.1f, max, 0.2f, 0)) << "accelerating";
    EXPECT_FALSE(ApplyHandBrakeRule(false, 0.1f, max, 0, 0.2f)) << "braking";
    EXPECT_TRUE(ApplyHandBrakeRule(true, 25.0f, max, 1.0f, 0)) << "the rule never clears it";
}

}  // namespace
