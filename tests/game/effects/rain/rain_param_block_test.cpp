// The rain's block commits its values for the render side only on Publish; the drops' lean follows the
// viewer's speed within the configured limit; the colour fades in with the camera's depth in the area.
#include "game/effects/rain/rain_param_block.h"

#include <gtest/gtest.h>

#include <cmath>

namespace zorva::test {
namespace {

void ExpectVec(const Vec4& v, float x, float y, float z, float w) {
    EXPECT_FLOAT_EQ(v.x, x);
    EXPECT_FLOAT_EQ(v.y, y);
    EXPECT_FLOAT_EQ(v.z, z);
    EXPECT_FLOAT_EQ(v.w, w);
}

TEST(RainParamBlock, RenderSideSeesOnlyCommittedValues) {
    CRainParamBlock block;
    EXPECT_TRUE(block.IsA(MemoryOrderFourCC("RAMP")));
    ExpectVec(block.CommittedColour(), 0, 0, 0, 0);
    EXPECT_TRUE(block.CommittedLights().empty());

    const auto* light = reinterpret_cast<const oxGfxLight*>(&block);  // an address only, never read
    block.SetColour({0.1f, 0.2f, 0.3f, 0.4f});
    block.SetClipping(0.5f, 1.0f);
    block.AddLight(light);
    ExpectVec(block.CommittedColour(), 0, 0, 0, 0);
    EXPECT_FLOAT_EQ(block.CommittedNear(), 0.0f);
    EXPECT_TRUE(block.CommittedLights().empty());

    block.Publish();
    ExpectVec(block.CommittedColour(), 0.1f, 0.2f, 0.3f, 0.4f);
    // The shader parameter "g_RainProperties" reads words 2 and 3 of the committed copy.
    EXPECT_FLOAT_EQ(block.Float(2), 0.5f);
    EXPECT_FLOAT_EQ(block.Float(3), 1.0f);
    ASSERT_EQ(block.CommittedLights().size(), 1u);
    EXPECT_EQ(block.CommittedLights()[0], light);

    block.ClearLights();
    block.SetClipping(2.0f, 2.5f);
    EXPECT_EQ(block.CommittedLights().size(), 1u);
    block.Publish();
    EXPECT_TRUE(block.CommittedLights().empty());
    EXPECT_FLOAT_EQ(block.CommittedNear(), 2.0f);
    EXPECT_FLOAT_EQ(block.CommittedFar(), 2.5f);
}

TEST(RainTilt, FollowsSpeedWithinTheLimit) {
    const float halfPi = kPi / 2.0f;
    struct Case {
        float speed;
        bool driving;
        float limitDegrees;
        float expected;
    } cases[] = {
        {0.0f, false, 90.0f, 0.0f},
        {10.0f, false, 90.0f, 0.7853982f},
        {20.0f, false, 90.0f, halfPi},
        {35.0f, false, 90.0f, halfPi},
        {-10.0f, false, 90.0f, -0.7853982f},
        {-20.0f, false, 90.0f, -halfPi},
        {20.0f, true, 90.0f, 0.7853982f},  // driving leans fully only at 40
        {40.0f, true, 90.0f, halfPi},
        {20.0f, false, 30.0f, 30.0f * 0.0174533f},
        {-20.0f, false, 30.0f, -30.0f * 0.0174533f},
        {5.0f, false, 0.0f, 0.0f},
        {std::nanf(""), false, 90.0f, 0.0f},
    };
    for (const Case& c : cases) {
        EXPECT_NEAR(RainTiltAngle(c.speed, c.driving, c.limitDegrees), c.expected, 1e-5f)
            << "speed " << c.speed << " driving " << c.driving << " limit " << c.limitDegrees;
    }
}

TEST(RainFade, DepthInTheAreaBox) {
    const Aabb area = {{0, 0, 0, 1}, {100, 10, 100, 1}};
    const Vec4 alongX = {1, 0, 0, 0};
    // Outside: 0. No box: the whole fade depth.
    EXPECT_FLOAT_EQ(RainFadeDistance(&area, {-1, 5, 50, 1}, alongX, 20.0f), 0.0f);
    EXPECT_FLOAT_EQ(RainFadeDistance(nullptr, {-1, 5, 50, 1}, alongX, 20.0f), 20.0f);
    // 3 m inside the -x face looking along +x: 97 ahead, 3 behind.
    EXPECT_FLOAT_EQ(RainFadeDistance(&area, {3, 5, 50, 1}, alongX, 20.0f), 3.0f);
    // Looking back out the other way: the same shorter distance.
    EXPECT_FLOAT_EQ(RainFadeDistance(&area, {3, 5, 50, 1}, {-2, 0, 0, 0}, 20.0f), 3.0f);
    // Deep inside along x and z, 4 m under the roof on a slanted line of sight (45 degrees up): 4 * sqrt 2.
    EXPECT_NEAR(RainFadeDistance(&area, {50, 6, 50, 1}, {0, 1, 1, 0}, 20.0f), 4.0f * std::sqrt(2.0f), 1e-4f);
    EXPECT_NEAR(RainFadeDistance(&area, {50, 6, 50, 1}, {1, 1, 0, 0}, 20.0f), 4.0f * std::sqrt(2.0f), 1e-4f);
    // No line of sight: the whole fade depth.
    EXPECT_FLOAT_EQ(RainFadeDistance(&area, {50, 6, 50, 1}, {0, 0, 0, 0}, 20.0f), 20.0f);
    // Capped at the fade depth.
    EXPECT_FLOAT_EQ(RainFadeDistance(&area, {50, 5, 50, 1}, {0, 0, 1, 0}, 20.0f), 20.0f);
}

TEST(RainFade, ColourBetweenStartAndEnd) {
    const Vec4 start = {0, 0, 0, 1};
    const Vec4 end = {1, 0.5f, 0.25f, 0};
    ExpectVec(RainFadeColour(start, end, 5.0f, 0.0f), 1, 0.5f, 0.25f, 0);  // depth 0: end colour
    ExpectVec(RainFadeColour(start, end, 0.0f, 0.0f), 1, 0.5f, 0.25f, 0);  // even at distance 0
    ExpectVec(RainFadeColour(start, end, 0.0f, -1.0f), 1, 0.5f, 0.25f, 0);
    ExpectVec(RainFadeColour(start, end, 0.0f, 20.0f), 0, 0, 0, 1);  // outside the box: start
    ExpectVec(RainFadeColour(start, end, 5.0f, 20.0f), 0.25f, 0.125f, 0.0625f, 0.75f);
    ExpectVec(RainFadeColour(start, end, 20.0f, 20.0f), 1, 0.5f, 0.25f, 0);
    ExpectVec(RainFadeColour(start, end, 30.0f, 20.0f), 1, 0.5f, 0.25f, 0);
}

}  // namespace
}  // namespace zorva::test
