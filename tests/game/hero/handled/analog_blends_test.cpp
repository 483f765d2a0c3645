// The blend weights of the held object: the stick's analog blend over the record's sector, the heavy walk's
// quadrants and the switch-side weights of a use target.
#include "game/hero/handled/analog_blends.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "engine/platform/memory/memlib.h"
#include "game/characters/animation/anim_var_list.h"
#include "game/characters/animation/animation_manager.h"

namespace analog_blends_test {
namespace {

constexpr float kPi = 3.14159265f;

class AnalogBlendTest : public ::testing::Test {
  protected:
    // Start-up order is mirrored in TearDown: memory library first in, last out. A failed ASSERT
    // here makes gtest skip the test body, so no test runs without the memory library.
    void SetUp() override {
        ASSERT_TRUE(g_MemoryLib.Init());
        g_AnimationManager.Init(16);
        oxAnmClearVariables();
    }
    void TearDown() override {
        // The list is a member, so it is destroyed only after TearDown returns. Emptying it by
        // hand lets the next check see a count of 0 and means the list holds no variables when the
        // manager is terminated.
        list.Clear();
        EXPECT_EQ(g_AnimationManager.VarsInUse(), 0u);
        g_AnimationManager.Term();
        oxAnmClearVariables();
        EXPECT_TRUE(g_MemoryLib.Term());
    }
    // The float the list holds, or -1 when it holds none of that name.
    float Weight(const char* name) const {
        // -1 can stand for "missing" because the weights expected here lie between 0 and 1. Tests
        // rely on this to tell a variable that was set to 0 from one that was never set.
        const CAnimVar* var = list.Find(name);
        if (!var) return -1.0f;
        float f = 0.0f;
        // The variable keeps its value as raw words; copying the bytes reads the float's bits
        // without an aliasing cast.
        std::memcpy(&f, &var->current.words[0], 4);
        return f;
    }
    CAnimVarList list;
};

// A sector of half-width S round +z.
CAnalogSector Sector(float halfWidth) {
    CAnalogSector s;
    s.reference = {0, 0, 1, 0};
    s.halfWidth = halfWidth;
    return s;
}

// With the immediate flag a single call on a fresh blend reaches the stick's direction and
// magnitude, so the tests that use this need no rates or frame time.
CAnalogBlendInput Immediate(const Vec4& stick, int32_t n) {
    CAnalogBlendInput in;
    in.stick = stick;
    in.count = n;
    in.immediate = true;
    return in;
}

TEST_F(AnalogBlendTest, WithOneInputOnlyTheCentreIsSetAtOneMinusTheMagnitude) {
    CAnalogBlend blend;
    EXPECT_TRUE(EvaluateAnalogBlend(blend, &list, Immediate({0, 0, 0.6f, 0}, 1), Sector(kPi / 2)));
    EXPECT_NEAR(Weight("$_RightBlendAnalogCenter"), 0.4f, 1e-5f);
    EXPECT_EQ(Weight("$_RightBlendAnalogSubdiv0"), -1.0f) << "no subdivision with n = 1";
}

TEST_F(AnalogBlendTest, TheSubdivisionsShareTheSmoothedDirectionsPlaceInTheSector) {
    struct Case {
        float angle;  // of the stick from +z towards +x
        int32_t n;
        int32_t first;
        float firstWeight;
        // -1 matches no index k, so a case with one weighted subdivision expects 0 in all the
        // others.
        int32_t second;
        float secondWeight;
    };
    // Sector of +-90 degrees, magnitude 0.8: alpha = angle + 90 degrees over 180 degrees times N.
    const Case cases[] = {
        // The very end of the sector (x = N): the last subdivision gets M.
        {kPi / 2, 5, 3, 0.8f, -1, 0.0f},
        // The very start: subdivision 0 gets M.
        {-kPi / 2, 5, 0, 0.8f, -1, 0.0f},
        // Straight ahead with N = 4: x = 2 exactly.
        {0.0f, 5, 2, 0.8f, -1, 0.0f},
        // x = 1.5 with N = 3: halves of subdivisions 1 and 2.
        {0.0f, 4, 1, 0.4f, 2, 0.4f},
    };
    for (const Case& c : cases) {
        // Names left by an earlier case would break the absence check at the end of the loop: n =
        // 5 sets Subdiv3, which must be missing when n = 4.
        list.Clear();
        CAnalogBlend blend;
        const Vec4 stick = {std::sin(c.angle) * 0.8f, 0, std::cos(c.angle) * 0.8f, 0};
        EXPECT_TRUE(EvaluateAnalogBlend(blend, &list, Immediate(stick, c.n), Sector(kPi / 2))) << c.angle;
        EXPECT_NEAR(blend.centre, 0.2f, 1e-4f);
        for (int32_t k = 0; k < c.n - 1; ++k) {
            // The magnitude is split between the two neighbours of x and the centre takes the
            // rest: for x = 1.5 that is 0.4 + 0.4 + 0.2 = 1.
            const float want = k == c.first ? c.firstWeight : (k == c.second ? c.secondWeight : 0.0f);
            EXPECT_NEAR(blend.subdivisions[k], want, 1e-4f)
                << "angle " << c.angle << " n " << c.n << " k " << k;
        }
        EXPECT_NEAR(Weight("$_RightBlendAnalogCenter"), 0.2f, 1e-4f);
        char last[40];
        std::snprintf(last, sizeof last, "$_RightBlendAnalogSubdiv%d", c.n - 2);
        EXPECT_GE(Weight(last), 0.0f) << "set up to subdivision n - 2";
        std::snprintf(last, sizeof last, "$_RightBlendAnalogSubdiv%d", c.n - 1);
        EXPECT_EQ(Weight(last), -1.0f) << "and no further";
    }
}

TEST_F(AnalogBlendTest, AStickBelowTheThresholdKeepsTheDirectionAndLetsTheMagnitudeFall) {
    CAnalogBlend blend;
    // A half-width of pi takes in every direction, so the false result at the end of this test can
    // come only from the magnitudes, not from the sector.
    EvaluateAnalogBlend(blend, &list, Immediate({0.7f, 0, 0.7f, 0}, 5), Sector(kPi));
    // Copied by value, since the next call updates the same blend in place.
    const Vec4 before = blend.smoothed;
    const float m = blend.magnitude;
    CAnalogBlendInput in;
    in.stick = {0.00005f, 0, 0, 0};
    in.count = 5;
    in.turnRate = 10.0f;
    in.riseRate = 2.0f;
    in.fallRate = 0.5f;
    in.frameTime = 0.1f;
    EvaluateAnalogBlend(blend, &list, in, Sector(kPi));
    EXPECT_FLOAT_EQ(blend.smoothed.x, before.x);
    EXPECT_FLOAT_EQ(blend.smoothed.z, before.z);
    // One step is 0.5 a second times 0.1 s = 0.05.
    EXPECT_NEAR(blend.magnitude, m - 0.05f, 1e-5f) << "falls at the fall rate";
    // Both magnitudes below 0.1: never inside.
    for (int i = 0; i < 40; ++i)
        EvaluateAnalogBlend(blend, &list, in, Sector(kPi));
    // The magnitude starts near 0.99 and loses 0.05 a call, so about 20 calls empty it; the 40 in
    // the loop leave a margin and show that it doesn't go negative.
    EXPECT_FLOAT_EQ(blend.magnitude, 0.0f) << "and stops at the stick's 0";
    EXPECT_FALSE(EvaluateAnalogBlend(blend, &list, in, Sector(kPi)));
}

TEST_F(AnalogBlendTest, TheSmoothedDirectionTurnsAtMostTheAngleAndTheMagnitudeRisesWithoutPassing) {
    CAnalogBlend blend;  // smoothed +z, M 0
    CAnalogBlendInput in;
    in.stick = {1, 0, 0, 0};  // 90 degrees away, f = 0.5
    in.count = 3;
    in.turnRate = 2.0f;
    in.riseRate = 4.0f;
    in.fallRate = 1.0f;
    in.frameTime = 0.1f;
    EvaluateAnalogBlend(blend, &list, in, Sector(kPi));
    // Turned by 0.5 * 2 * 0.1 = 0.1 rad towards +x.
    EXPECT_NEAR(std::atan2(blend.smoothed.x, blend.smoothed.z), 0.1f, 1e-4f);
    // The rise is 4 a second times 0.1 s = 0.4, still short of the stick's 1.
    EXPECT_NEAR(blend.magnitude, 0.4f, 1e-5f);
    // At this rate one step would far overshoot the remaining angle, so the turn has to stop at
    // the stick. The magnitude likewise would go 0.4, 0.8, 1.2 and is held at 1.
    in.turnRate = 1000.0f;
    for (int i = 0; i < 5; ++i)
        EvaluateAnalogBlend(blend, &list, in, Sector(kPi));
    EXPECT_NEAR(blend.smoothed.x, 1.0f, 1e-4f) << "never beyond the stick";
    EXPECT_FLOAT_EQ(blend.magnitude, 1.0f);
}

TEST_F(AnalogBlendTest, ADirectionBeyondTheSectorIsOutsideAndWeighsOnTheNearerEnd) {
    for (const float side : {1.0f, -1.0f}) {
        CAnalogBlend blend;
        list.Clear();
        // 90 degrees off a sector of +-45 degrees.
        EXPECT_FALSE(EvaluateAnalogBlend(blend, &list, Immediate({side, 0, 0, 0}, 5), Sector(kPi / 4)))
            << side;
        // False does not mean that nothing was written: the weights are still set, with the full
        // magnitude of 1 on an end. With n = 5 the subdivisions run from 0 to 3, and 3 is the end
        // towards +x.
        EXPECT_NEAR(blend.subdivisions[side > 0 ? 3 : 0], 1.0f, 1e-4f) << side;
    }
}

TEST_F(AnalogBlendTest, CountsOutsideOneToThirteenSetNothing) {
    CAnalogBlend blend;
    // The largest valid count, 13, uses subdivisions 0 to 11. A count out of range, unlike a
    // direction out of the sector, leaves the list untouched.
    for (int32_t n : {0, 14, -1}) {
        EXPECT_FALSE(EvaluateAnalogBlend(blend, &list, Immediate({0, 0, 1, 0}, n), Sector(kPi))) << n;
        EXPECT_EQ(list.Count(), 0u) << n;
    }
}

TEST(AnalogSector, AnOctantMaskGivesItsCentreAndTwentyTwoAndAHalfDegreesAnOctantEachSide) {
    // Two adjacent octants span 90 degrees, so the half-width is 2 * 22.5 = 45 degrees.
    const CAnalogSector two = AnalogSectorFromMask(0x06);  // octants 1 and 2
    EXPECT_NEAR(two.halfWidth, kPi / 4, 1e-5f);
    EXPECT_NEAR(std::sqrt(two.reference.x * two.reference.x + two.reference.z * two.reference.z), 1.0f,
                1e-4f);
    // No octant at all, and two octants with a gap between them (bits 0 and 2), both fall back to
    // the whole circle.
    for (uint32_t odd : {0x00u, 0x05u}) {
        const CAnalogSector whole = AnalogSectorFromMask(odd);
        EXPECT_NEAR(whole.halfWidth, kPi, 1e-5f) << odd;
    }
}

TEST_F(AnalogBlendTest, TheHeavyWalkFollowsTheSticksQuadrantAndTheAltWeightsGoBackToZero) {
    // Entries 0 to 3 are the quadrant weights, with the front at 0; entries 4 to 7 are their Alt
    // counterparts.
    float targets[8];
    HeavyWalkTargets({0, 0, 1, 0}, {0, 0, 1, 0}, targets);
    EXPECT_FLOAT_EQ(targets[0], 1.0f);
    for (int k = 1; k < 8; ++k)
        EXPECT_FLOAT_EQ(targets[k], 0.0f) << k;
    // Half way between two quadrants: half each, the Alt weights 0.
    const float d = std::sqrt(0.5f);
    HeavyWalkTargets({d, 0, d, 0}, {0, 0, 1, 0}, targets);
    float sum = 0.0f;
    int halves = 0;
    for (int k = 0; k < 4; ++k) {
        sum += targets[k];
        if (std::fabs(targets[k] - 0.5f) < 1e-4f) ++halves;
    }
    EXPECT_NEAR(sum, 1.0f, 1e-5f);
    EXPECT_EQ(halves, 2);
    // The Alt weight at 1 moves down at 6 a second; the front, missing, starts at 1.
    list.SetFloat("$_MainBlendHeavyWalkBackAlt", 1.0f);
    HeavyWalkTargets({0, 0, 1, 0}, {0, 0, 1, 0}, targets);
    UpdateHeavyWalkBlend(list, targets, 0.1f);
    // One step is 6 * 0.1 = 0.6, so 1 becomes 0.4; the second step would give -0.2 and is held at
    // the target 0.
    EXPECT_NEAR(Weight("$_MainBlendHeavyWalkBackAlt"), 0.4f, 1e-5f);
    EXPECT_NEAR(Weight("$_MainBlendHeavyWalkFront"), 1.0f, 1e-5f);
    UpdateHeavyWalkBlend(list, targets, 0.1f);
    EXPECT_NEAR(Weight("$_MainBlendHeavyWalkBackAlt"), 0.0f, 1e-5f) << "never below its target";
    ResetHeavyWalkBlend(list);
    EXPECT_FLOAT_EQ(Weight("$_MainBlendHeavyWalkFront"), 1.0f);
    EXPECT_FLOAT_EQ(Weight("$_MainBlendHeavyWalkRightAlt"), 0.0f);
    // Nothing in this test has set the analog weights before, so reading 1 and 0 instead of -1
    // shows that the reset creates the variables as well as setting them.
    ResetAnalogBlend(list);
    EXPECT_FLOAT_EQ(Weight("$_RightBlendAnalogCenter"), 1.0f);
    EXPECT_FLOAT_EQ(Weight("$_RightBlendAnalogSubdiv11"), 0.0f);
}

TEST(SwitchSide, BehindSetsNothingSidewaysGivesTheFullSideWeightAndAheadTheFront) {
    const Vec4 hero = {0, 0, 0, 1}, facing = {0, 0, 1, 0};
    // Two groups of three: 0 to 2 for one side, 3 to 5 for the other. In each group the first is
    // the front weight and the second the side weight; the third stays 0 for a sideways target.
    float w[6];
    bool right = false;
    EXPECT_FALSE(SwitchSideWeights(hero, facing, {0, 0, -2, 1}, w, right)) << "exactly behind";
    for (const float x : {2.0f, -2.0f}) {
        // The target's height of 5 must not matter: the full weight still goes to the side.
        ASSERT_TRUE(SwitchSideWeights(hero, facing, {x, 5, 0, 1}, w, right)) << x;
        // The flag picks the group. Which sign of x counts as right is left open here; the later
        // check only demands that the two signs differ.
        const int side = right ? 1 : 4;
        for (int k = 0; k < 6; ++k)
            EXPECT_NEAR(w[k], k == side ? 1.0f : 0.0f, 1e-5f) << "x " << x << " k " << k;
    }
    bool first = false, second = false;
    SwitchSideWeights(hero, facing, {2, 0, 0, 1}, w, first);
    SwitchSideWeights(hero, facing, {-2, 0, 0, 1}, w, second);
    EXPECT_NE(first, second) << "the two sides use their own weights";
    ASSERT_TRUE(SwitchSideWeights(hero, facing, {0, 0, 3, 1}, w, right));
    // The distance of 3 does not scale the weight; only the direction counts.
    EXPECT_NEAR(w[right ? 0 : 3], 1.0f, 1e-5f) << "ahead: the front weight";
    // 45 degrees: front and side half each.
    ASSERT_TRUE(SwitchSideWeights(hero, facing, {1, 0, 1, 1}, w, right));
    EXPECT_NEAR(w[right ? 0 : 3], 0.5f, 1e-4f);
    EXPECT_NEAR(w[right ? 1 : 4], 0.5f, 1e-4f);
}

}  // namespace
}  // namespace analog_blends_test
