// The Fissure's definition reader, its body point mapping, its ground-material table and its body
// controller's reset.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "game/creatures/fissure/fissure.h"
#include "game/creatures/fissure/fissure_body.h"
#include "game/creatures/fissure/fissure_params.h"
#include "tests/game/objects/objects_fixture.h"

namespace fissure_test {
namespace {

using zorva::test::ItemTree;

// The cast only drops const to fit InitFromBuffer's parameter. Just a pointer and a size are
// handed over, so each test holds its image in a named local for as long as it uses the node.
oxXMBNode Root(const std::vector<uint8_t>& image) {
    return oxXMBNode::InitFromBuffer(const_cast<uint8_t*>(image.data()), image.size());
}

// Builds one item without a separator, so callers join items with ", ". The key goes in unescaped,
// and std::to_string keeps six decimals, so a finer value would be rounded.
std::string Float(const char* key, float value) {
    return std::string(R"({"name": ")") + key + R"(", "type": "FLOAT", "value": )" + std::to_string(value) +
           "}";
}

TEST(FissureParamsTest, MissingKeysTakeTheirDefaults) {
    const std::vector<uint8_t> image = ItemTree("");
    CFissureParams params;
    params.Read(nullptr, Root(image));
    EXPECT_FLOAT_EQ(params.speed, 7.0f);
    EXPECT_FLOAT_EQ(params.length, 30.0f);
    // The default is already a fraction, although the key itself is written in percent: 25 is read
    // as 0.25 in the next test.
    EXPECT_FLOAT_EQ(params.percentOfLengthModif, 0.1f);
    EXPECT_FLOAT_EQ(params.trailScale, 1.0f);
    EXPECT_FLOAT_EQ(params.drawingOffset, 0.03f);
    EXPECT_FLOAT_EQ(params.hitDamage, 20.0f);
    EXPECT_EQ(params.hitType, 1);
    EXPECT_EQ(params.disableEat, 0);
    EXPECT_EQ(params.soundCrackCount, 0);
    EXPECT_EQ(params.trailPools.count, 0);
    // A missing fire scale block gives the table's defaults, percentages as fractions.
    EXPECT_FLOAT_EQ(params.fireScale.randomFactor, 0.5f);
    EXPECT_FLOAT_EQ(params.fireScale.bigScale, 2.0f);
    EXPECT_FLOAT_EQ(params.fireScale.timeBetweenBigScale, 1.0f);
    EXPECT_FLOAT_EQ(params.fireScale.randomFactorOnTimeBetweenBigScale, 0.5f);
    // 1.0471975 is pi / 3, so the default turn limit is 60 degrees.
    EXPECT_NEAR(params.MaxAngleToTurnSmoothRadians(), 1.0471975f, 1e-6f);
}

TEST(FissureParamsTest, PercentagesAndDegreesAreConverted) {
    const std::vector<uint8_t> image = ItemTree(
        Float("PercentOfLengthModif", 25.0f) + ", " + Float("MaxAngleToTurnSmooth", 90.0f) + ", " +
        Float("TrailScale", 2.0f) + ", " + Float("Speed", 3.0f) + ", " +
        R"({"name": "FireScaleConfig", "type": "Cfg", "children": [)" + Float("RandomFactor", 20.0f) + "]}");
    CFissureParams params;
    params.Read(nullptr, Root(image));
    // Percent keys are divided by 100, in the nested block too (20 gives 0.2), while TrailScale
    // and Speed are taken unchanged.
    EXPECT_FLOAT_EQ(params.percentOfLengthModif, 0.25f);
    EXPECT_NEAR(params.MaxAngleToTurnSmoothRadians(), 1.5707963f, 1e-6f);
    EXPECT_FLOAT_EQ(params.trailScale, 2.0f);
    EXPECT_FLOAT_EQ(params.speed, 3.0f);
    EXPECT_FLOAT_EQ(params.fireScale.randomFactor, 0.2f);
    // The keys the block does not give keep their defaults.
    EXPECT_FLOAT_EQ(params.fireScale.timeBigScaleActive, 0.2f);
}

TEST(FissureMotionTest, BodyOffsetFollowsTheSurfaceNormal) {
    struct Case {
        const char* what;
        Vec4 normal;
        float trailScale, size;
        Vec4 offset;
    };
    // On a wall the outward and downward parts are both half of size times trail scale: 2 x 1 / 2
    // = 1, and 0.5 x 2 / 2 = 0.5. On the floor both vanish.
    const Case cases[] = {
        {"floor", {0, 1, 0, 0}, 1, 2, {0, 0, 0, 0}},
        {"wall, trail scale 1, size 2: 1 out, 1 down", {-1, 0, 0, 0}, 1, 2, {-1, -1, 0, 0}},
        {"ceiling: one size below", {0, -1, 0, 0}, 1, 2, {0, -2, 0, 0}},
        {"wall, trail scale 2, size 0.5", {0, 0, 1, 0}, 2, 0.5f, {0, -0.5f, 0.5f, 0}},
    };
    for (const auto& c : cases) {
        const Vec4 o = CFissure::BodyOffset(c.normal, c.trailScale, c.size);
        EXPECT_NEAR(o.x, c.offset.x, 1e-6f) << c.what;
        EXPECT_NEAR(o.y, c.offset.y, 1e-6f) << c.what;
        EXPECT_NEAR(o.z, c.offset.z, 1e-6f) << c.what;
    }
    // A slope at 60 degrees from up: a = (1 - 0.5) / 2, b = 0.5 - 0.25.
    const Vec4 n = {std::sqrt(0.75f), 0.5f, 0, 0};
    // The normal has unit length (0.75 + 0.25 = 1). The expected y is 0.125 - 0.25 = -0.125, so
    // the point still sinks below the surface point.
    const Vec4 o = CFissure::BodyOffset(n, 1, 1);
    EXPECT_NEAR(o.x, n.x * 0.25f, 1e-6f);
    EXPECT_NEAR(o.y, 0.5f * 0.25f - 0.25f, 1e-6f);
}

TEST(FissureMotionTest, TheWalkerCorrectionIsLimitedAndKeptAcrossTheVelocity) {
    const Vec4 floor = {0, 1, 0, 0};
    // 0.2 m away at 1/30 s: min(6, 15) x 0.5 = 3 m/s towards the point.
    Vec4 c = CFissure::WalkerCorrection({0.2f, 0, 0, 0}, {0, 0, 0, 0}, floor, 1.0f / 30.0f);
    EXPECT_NEAR(c.x, 3.0f, 1e-4f);
    // 2 m away: the limit, 15 x 0.5.
    c = CFissure::WalkerCorrection({0, 0, 2, 0}, {0, 0, 0, 0}, floor, 1.0f / 30.0f);
    // Unlimited, 2 m at 30 frames a second would give 60 before halving, so this case reaches the
    // cap that the first one (6) does not.
    EXPECT_NEAR(c.z, 7.5f, 1e-4f);
    // The part along the velocity goes: moving along +x, a point ahead and aside pulls only aside.
    c = CFissure::WalkerCorrection({0.3f, 0, 0.3f, 0}, {2, 0, 0, 0}, floor, 1.0f / 30.0f);
    EXPECT_NEAR(c.x, 0.0f, 1e-5f);
    EXPECT_GT(c.z, 0.0f);
    // Along the normal, or nearer than 0.1 m: none.
    c = CFissure::WalkerCorrection({0, 0.5f, 0, 0}, {0, 0, 0, 0}, floor, 1.0f / 30.0f);
    // The point is 0.5 m away, beyond the 0.1 m threshold, so the zero comes from removing the
    // part along the normal and not from the distance.
    EXPECT_EQ(c.y, 0.0f);
    c = CFissure::WalkerCorrection({0.05f, 0, 0, 0}, {0, 0, 0, 0}, floor, 1.0f / 30.0f);
    // Without the threshold, 0.05 m would still pull at 0.05 x 30 x 0.5 = 0.75 m/s.
    EXPECT_EQ(c.x, 0.0f);
}

TEST(FissureMotionTest, GroundMaterialsMapToTrailMaterials) {
    struct Case {
        int32_t ground, current, trail;
    };
    // Grounds 2, -1 and 16 have no entry of their own and return the current trail material. The
    // current values differ from 1, so a fallback to material 1 would show.
    const Case cases[] = {{0, 5, 1}, {3, 5, 1}, {7, 5, 1},  {17, 5, 1},
                          {1, 5, 2}, {2, 5, 5}, {-1, 4, 4}, {16, 2, 2}};
    for (const auto& c : cases)
        EXPECT_EQ(CFissure::MapGroundMaterial(c.ground, c.current), c.trail) << "ground " << c.ground;
}

TEST(FissureParamsTest, SoundCrackEntriesAreSortedBySpeedKeepingEqualOnesInOrder) {
    // The two entries of speed 20 differ in rate, 8 before 9, which lets the checks below tell a
    // stable order from a swapped one.
    CFissureSoundCrackParam entries[4] = {{20, 8, 1}, {10, 4, 2}, {20, 9, 3}, {5, 1, 4}};
    // The result tells whether the entries were already in order: false here because they had to
    // be moved, true on the second call.
    EXPECT_FALSE(SortSoundCracks(entries, 4));
    const float speeds[4] = {5, 10, 20, 20}, rates[4] = {1, 4, 8, 9};
    for (int i = 0; i < 4; ++i) {
        EXPECT_FLOAT_EQ(entries[i].minimumSpeed, speeds[i]) << i;
        EXPECT_FLOAT_EQ(entries[i].soundsPerSecond, rates[i]) << i;
    }
    EXPECT_TRUE(SortSoundCracks(entries, 4)) << "already in order";
    // An empty list counts as ordered, and a null pointer is accepted with a count of zero.
    EXPECT_TRUE(SortSoundCracks(nullptr, 0));
}

TEST(FissureBodyTest, ResetLeavesAnIdleBodyWithoutAHeadFrame) {
    CFissureBody body;
    // The body is given a head and altered settings first, so the checks see what Reset restores
    // and not merely the constructor's values.
    body.AdvanceHead(kMat44Identity);
    body.imprecision = 0.1f;
    body.retractSpeed = 4.0f;
    body.Reset();
    EXPECT_EQ(body.mode, CFissureBody::kIdle);
    EXPECT_FLOAT_EQ(body.imprecision, 0.8f);
    EXPECT_FLOAT_EQ(body.reach, 0.8f);
    EXPECT_FLOAT_EQ(body.retractSpeed, -1.0f);
    Mat44 frame;
    // The head given before Reset must not survive it, so asking for the front frame reports
    // failure.
    EXPECT_FALSE(body.GetFrontFrame(frame));
}

TEST(FissureBodyTest, TheHeadFrameFollowsTheHeadAcrossTheSurface) {
    CFissureBody body;
    body.Reset();
    body.AdvanceHead(kMat44Identity);
    // One head advance is enough to take a reset body out of idle.
    EXPECT_TRUE(body.IsGrowing());
    // Up a wall facing -x: moving up, the frame's up is the wall's normal and its front the motion.
    body.UpdateHeadMotion({100, 1, 64, 1}, {-1, 0, 0, 0}, {0.3f, 2, 0, 0});
    Mat44 frame;
    ASSERT_TRUE(body.GetHeadMotionFrame(frame));
    // Row 1 of the frame is its up, row 2 its front and row 3 its position.
    EXPECT_NEAR(frame.r[1].x, -1.0f, 1e-6f);
    // The velocity also has 0.3 pointing into the wall. That part is removed before normalizing;
    // otherwise the front's y would be 2 / sqrt(4.09), about 0.989, and fail the tolerance.
    EXPECT_NEAR(frame.r[2].y, 1.0f, 1e-6f);
    EXPECT_NEAR(frame.r[3].y, 1.0f, 1e-6f);
    // Standing still, the front stays (made square to the up).
    body.UpdateHeadMotion({100, 1, 64, 1}, {-1, 0, 0, 0}, {0, 0, 0, 0});
    ASSERT_TRUE(body.GetHeadMotionFrame(frame));
    // A zero velocity gives no direction to normalize, so the upward front of the previous update
    // has to be carried over.
    EXPECT_NEAR(frame.r[2].y, 1.0f, 1e-6f);
}

}  // namespace
}  // namespace fissure_test
