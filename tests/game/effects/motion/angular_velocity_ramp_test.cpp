// The view turn-speed ramp: the fade-in, the partial-push limit, the restart on a sharp turn of the stick.
#include "game/effects/motion/angular_velocity_ramp.h"

#include <gtest/gtest.h>

#include <vector>

#include "engine/platform/xmb/xmb_node.h"
#include "game/objects/motions/curve.h"
#include "tests/game/objects/objects_fixture.h"

namespace zorva::test {
namespace {

class RampTest : public ObjectModelTest {
  protected:
    RampTest() { frameTime = 0.1f; }
};

TEST_F(RampTest, ReadsItsTuningWithTheDefaults) {
    std::vector<uint8_t> image = ItemTree(R"({"name": "AngularVelocityMax", "type": "FLOAT", "value": 90},
        {"name": "AngularVelocityCurveFadeIn", "type": "UINT64", "value": "0x4355525600000003"},
        {"name": "QuickMovementMaxAngle", "type": "FLOAT", "value": 45})");
    CAngularVelocityRamp ramp;
    ramp.Read(oxXMBNode::InitFromBuffer(image.data(), image.size()));
    EXPECT_EQ(ramp.angularVelocityMax, 90.0f);
    EXPECT_EQ(ramp.angularVelocityFadeIn, 2.0f);
    EXPECT_EQ(ramp.curveFadeInId, 0x4355525600000003u);
    EXPECT_EQ(ramp.percentMinIfOutFullZone, 0.1f);
    EXPECT_EQ(ramp.percentMaxIfOutFullZone, 0.7f);
    EXPECT_EQ(ramp.quickMovementMaxAngle, 45.0f);
    EXPECT_EQ(ramp.quickMovementRestartingPercent, 0.3f);
}

// A stick at rest holds the ramp at PercentMin: 0.1 of a 2 s fade-in is the factor 0.05, 6 degrees a
// second of 120. A full push climbs with the frame time and is never limited.
TEST_F(RampTest, RampsUpWithAFullPushAndRestsAtTheMinimum) {
    CAngularVelocityRamp ramp;
    ramp.Update(0.0f, 0.0f);
    EXPECT_FLOAT_EQ(ramp.GetSpeed(), 6.0f);
    for (int i = 0; i < 10; ++i) {
        ramp.Update(1.0f, 0.0f);
        ramp.previousStick[0] = 1.0f;
    }
    EXPECT_NEAR(ramp.elapsed, 1.1f, 1e-5f);
    EXPECT_NEAR(ramp.GetSpeed(), 120.0f * 1.1f / 2.0f, 1e-3f);
    for (int i = 0; i < 20; ++i)
        ramp.Update(1.0f, 0.0f);
    EXPECT_FLOAT_EQ(ramp.GetSpeed(), 120.0f);
    // The other axis reads the stick's second component.
    CAngularVelocityRamp vertical;
    vertical.axis = CAngularVelocityRamp::kAxisY;
    vertical.Update(1.0f, 0.0f);
    EXPECT_FLOAT_EQ(vertical.elapsed, 0.1f) << "no push on its axis";
    vertical.Update(0.0f, -1.0f);
    EXPECT_FLOAT_EQ(vertical.elapsed, 0.2f);
}

// A half push limits the factor to 0.1 + 0.6 x 0.5 = 0.4 (elapsed 0.8 s of the 2 s fade-in).
TEST_F(RampTest, APartialPushHoldsTheRampLower) {
    CAngularVelocityRamp ramp;
    ramp.elapsed = 1.5f;
    ramp.Update(0.5f, 0.0f);
    EXPECT_FLOAT_EQ(ramp.elapsed, 0.8f);
    EXPECT_FLOAT_EQ(ramp.GetSpeed(), 48.0f);
    ramp.elapsed = 0.2f;
    ramp.Update(0.5f, 0.0f);
    EXPECT_FLOAT_EQ(ramp.elapsed, 0.3f) << "below the limit: it climbs";
}

// The stick turned by more than QuickMovementMaxAngle (90 degrees) since the previous frame restarts the
// ramp at QuickMovementRestartingPercent; a smaller turn, or no previous stick, does not.
TEST_F(RampTest, ASharpTurnOfTheStickRestartsTheRamp) {
    const struct {
        float previousX, previousY, x, y;
        bool restarts;
    } cases[] = {
        {1, 0, -1, 0, true},         // reversed
        {1, 0, -0.5f, 0.8f, true},   // about 122 degrees
        {1, 0, 0.8f, 0.6f, false},   // about 37 degrees
        {1, 0, 1, 0, false},         // held
        {0.0005f, 0, -1, 0, false},  // no previous stick to speak of
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.x);
        CAngularVelocityRamp ramp;
        ramp.elapsed = 1.0f;
        ramp.previousStick[0] = c.previousX, ramp.previousStick[1] = c.previousY;
        ramp.Update(c.x, c.y);
        EXPECT_FLOAT_EQ(ramp.elapsed, c.restarts ? 0.3f : 1.1f);
    }
}

// The fade-in curve shapes the factor.
TEST_F(RampTest, TheFadeInCurveShapesTheSpeed) {
    CurvePoint keys[2] = {{0, 0}, {1, 0.5f}};
    CurvePoint slope[2] = {{1, 0.5f}, {1, 0.5f}};
    CCurve half;
    half.curve.keys = {2, 2, keys};
    half.curve.tangentsIn = {2, 2, slope};
    half.curve.tangentsOut = {2, 2, slope};
    CAngularVelocityRamp ramp;
    ramp.curveFadeIn = &half;
    ramp.elapsed = 1.0f;
    EXPECT_NEAR(ramp.GetSpeed(), 120.0f * 0.25f, 1e-3f);
}

}  // namespace
}  // namespace zorva::test
