#include "engine/platform/math/gameplay_math.h"

#include <gtest/gtest.h>

#include <cmath>

#include "tests/engine/platform/math/vec_expect.h"

namespace {

TEST(RemapClamped, MapsAndClampsInBothDirections) {
    struct Case {
        float x, a, b, c, d, expected;
    };
    const Case cases[] = {
        {5, 0, 10, 1, 2, 1.5f}, {-1, 0, 10, 1, 2, 1}, {11, 0, 10, 1, 2, 2},  // a < b
        {5, 10, 0, 1, 2, 1.5f}, {15, 10, 0, 1, 2, 1}, {-5, 10, 0, 1, 2, 2},  // a > b
        {0, 0, 10, 2, 1, 2},    {10, 0, 10, 2, 1, 1},                        // c > d
        {5, 0, 10, 4, 4, 4},                                                 // c = d gives d
        {3, 3, 3, 1, 2, 2},     {4, 3, 3, 1, 2, 2},   {2, 3, 3, 1, 2, 1},    // a = b: c below a, d from a on
    };
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(RemapClamped(c.x, c.a, c.b, c.c, c.d), c.expected) << c.x << " " << c.a << " " << c.b;
    // Not a number is below every range, never a result.
    EXPECT_FLOAT_EQ(RemapClamped(std::nanf(""), 0, 10, 1, 2), 1.0f);
    EXPECT_FLOAT_EQ(RemapClamped(std::nanf(""), 3, 3, 1, 2), 1.0f);
}

TEST(QuatNormalizeCopy, NormalisesOrFallsBack) {
    Vec4 out;
    EXPECT_EQ(QuatNormalizeCopy({0.0005f, 0, 0, 0}, kZ, out), 0.0f);
    ExpectVecNear(out, kZ, 0.0f);
    EXPECT_FLOAT_EQ(QuatNormalizeCopy({3, 0, 4, 0}, kZ, out), 5.0f);
    ExpectVecNear(out, {0.6f, 0, 0.8f, 0}, 1e-7f);
}

TEST(CompareVector4Tolerance, SignOfTheFirstComponentOutside) {
    struct Case {
        Vec4 a, b;
        int expected;
    };
    const Case cases[] = {
        {{1, 2, 3, 4}, {1, 2, 3, 4}, 0},        // equal
        {{1, 2, 3, 4}, {1.05f, 2, 3, 4}, 0},    // inside the tolerance
        {{1, 2, 3, 4}, {1, 2.5f, 3, 4}, 1},     // b above a
        {{1, 2, 3, 4}, {1, 1.5f, 3, 4}, -1},    // b below a
        {{1, 2, 3, 4}, {1, 2, 2, 9}, -1},       // the first component outside decides
        {{0, 0, 0, 0}, {0.25f, 0, 0, 0}, 1},    // a difference of exactly the tolerance is outside
        {{0, 0, 0, 0}, {-0.25f, 0, 0, 0}, -1},  // likewise below
    };
    for (const Case& c : cases)
        EXPECT_EQ(CompareVector4Tolerance(c.a, c.b, 0.25f), c.expected);
}

TEST(Angles, UnsignedAndSigned) {
    EXPECT_EQ(Vec4AngleBetween(kX, {1.0000001f, 0, 0, 0}), 0.0f);  // clamped, no NaN
    EXPECT_FLOAT_EQ(Vec4AngleBetween(kX, {-1, 0, 0, 0}), kPi);
    EXPECT_FLOAT_EQ(SignedAngleAroundAxis(kX, kZ, kY), kPi * 0.5f);
    EXPECT_FLOAT_EQ(SignedAngleAroundAxis(kZ, kX, kY), -kPi * 0.5f);
    // A frame turned by +0.3 about y measures its side axis at +0.3 from x.
    EXPECT_NEAR(SignedAngleAroundAxis(Mat44RotationY(0.3f).r[0], kX, kY), 0.3f, 1e-6f);
}

TEST(MoveTowards, StepsThenSnaps) {
    Vec4 p = {0, 0, 0, 1};
    EXPECT_FALSE(MoveTowards(p, {10, 0, 0, 1}, 4.0f, 0.5f));
    ExpectVecNear(p, {2, 0, 0, 1}, 1e-6f);
    EXPECT_TRUE(MoveTowards(p, {3, 0, 0, 1}, 4.0f, 0.5f));
    ExpectVecNear(p, {3, 0, 0, 1}, 0.0f);
    EXPECT_TRUE(MoveTowards(p, p, 0.0f, 0.5f));
}

TEST(RotateTowardsByAngleInPlane, TurnsTheShortWayOrTheFixedWay) {
    const float step = 0.5f;  // speed 1 rad/s for half a second
    const Vec4 turnedToMinusZ = {std::cos(step), 0, -std::sin(step), 0};
    const Vec4 turnedToPlusZ = {std::cos(step), 0, std::sin(step), 0};
    struct Case {
        Vec4 target;
        int mode;
        Vec4 expected;
    };
    const Case cases[] = {
        {kZ, 0, turnedToPlusZ},
        {{0, 0, -1, 0}, 0, turnedToMinusZ},
        {{0, 0, -1, 0}, 1, turnedToMinusZ},
        {kZ, 1, turnedToMinusZ},  // mode 1 always turns the same way, here the long way round
    };
    for (const Case& c : cases) {
        Vec4 v = kX;
        EXPECT_FALSE(RotateTowardsByAngleInPlane(v, c.target, kY, 1.0f, c.mode, step));
        ExpectVecNear(v, c.expected, 1e-6f);
    }

    Vec4 v = kX;
    EXPECT_TRUE(RotateTowardsByAngleInPlane(v, kZ, kY, 4.0f, 0, step));  // within one step: snaps
    ExpectVecNear(v, kZ, 0.0f);
    v = kX;
    EXPECT_FALSE(RotateTowardsByAngleInPlane(v, kZ, kY, 4.0f, 1, step));  // 3pi/2 to go the long way
    v = kX;
    EXPECT_TRUE(RotateTowardsByAngleInPlane(v, kZ, kY, -1.0f, 0, step));  // negative speed snaps
    ExpectVecNear(v, kZ, 0.0f);
    v = kX;
    EXPECT_TRUE(RotateTowardsByAngleInPlane(v, kX, kY, 1.0f, 0, step));
}

TEST(ClassifyDirectionSector, DefaultConesWithYAndOtherUps) {
    struct Case {
        Vec4 direction, reference, up;
        int expected;
    };
    const Case cases[] = {
        {kZ, kZ, kY, kSectorFront},
        {{0, 0, 0.5f, 0}, kZ, kY, kSectorFront},  // length does not matter
        {{0, 0, -2, 0}, kZ, kY, kSectorBack},
        {{1, 0, 0.9f, 0}, kZ, kY, kSectorSideB},  // 48 degrees off: already a side
        {kX, kZ, kY, kSectorSideB},
        {{-1, 0, 0, 0}, kZ, kY, kSectorSideA},
        {{0.0005f, 0, 0, 0}, kZ, kY, kSectorNone},
        // The same directions in a frame turned so that forward is x and up is z.
        {kY, kX, kZ, kSectorSideB},
        {{0, -1, 0, 0}, kX, kZ, kSectorSideA},
        {{-1, 0, 0, 0}, kX, kZ, kSectorBack},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ClassifyDirectionSectorDefault(c.direction, c.reference, c.up), c.expected)
            << c.direction.x << " " << c.direction.y << " " << c.direction.z;
    }
    EXPECT_EQ(ClassifyDirectionSector(kX, kZ, 2.0f, -1.0f, kY), kSectorFront);  // a wide front cone
}

void ExpectRightHandedOrthonormal(const Mat44& m) {
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            EXPECT_NEAR(Vec4Dot(m.r[i], m.r[j]), i == j ? 1.0f : 0.0f, 1e-6f);
    ExpectVecNear(Vec3Cross(m.r[0], m.r[1]), m.r[2], 1e-6f);  // right-handed
}

TEST(BuildFrameFromAxes, KeepsTheChosenAxisExact) {
    const Vec4 position = {1, 2, 3, 1};
    const Vec4 forward = Vec4NormalizedCopy({1, 0.5f, 1, 0});
    Mat44 keepForward = BuildFrameFromAxes(kY, forward, position, true);
    ExpectRightHandedOrthonormal(keepForward);
    ExpectVecNear(keepForward.r[2], forward, 0.0f);
    ExpectVecNear(keepForward.r[3], position, 0.0f);

    Mat44 keepUp = BuildFrameFromAxes(kY, forward, position, false);
    ExpectRightHandedOrthonormal(keepUp);
    ExpectVecNear(keepUp.r[1], kY, 0.0f);

    ExpectVecNear(BuildFrameFromAxes(kY, kY, position, false).r[0], kX, 0.0f);  // parallel: fallback x
    Mat44 identity = BuildFrameFromAxes(kY, kZ, {0, 0, 0, 1}, true);
    for (int i = 0; i < 4; ++i)
        ExpectVecNear(identity.r[i], kMat44Identity.r[i], 0.0f);
}

TEST(BuildFrameFromAxesExt, FirstRowFollowsTheDirection) {
    const Vec4 direction = Vec4NormalizedCopy({0, 0.5f, 1, 0});
    Mat44 exact = BuildFrameFromAxesExt(direction, kY, {0, 0, 0, 1}, false);
    ExpectRightHandedOrthonormal(exact);
    ExpectVecNear(exact.r[0], direction, 0.0f);
    EXPECT_GT(exact.r[1].y, 0.0f);

    Mat44 upKept = BuildFrameFromAxesExt(direction, kY, {0, 0, 0, 1}, true);
    ExpectRightHandedOrthonormal(upKept);
    ExpectVecNear(upKept.r[1], kY, 0.0f);
    ExpectVecNear(upKept.r[0], kZ, 1e-6f);  // the direction flattened against up
}

TEST(CCurveKeys, EvaluatesSegmentsAndEnds) {
    const CurvePoint keys[] = {{0, 0}, {1, 1}, {3, 5}};
    const CurvePoint zero[] = {{0, 0}, {0, 0}, {0, 0}};
    CCurveKeys curve;
    curve.keys = {3, 3, keys};
    curve.tangentsIn = {3, 3, zero};
    curve.tangentsOut = {3, 3, zero};

    EXPECT_NEAR(curve.EvaluateAt(0.5f), 0.5f, 1e-6f);  // symmetric segment
    EXPECT_EQ(curve.EvaluateAt(-1.0f), 0.0f);
    EXPECT_EQ(curve.EvaluateAt(1.0f), 1.0f);
    EXPECT_EQ(curve.EvaluateAt(9.0f), 5.0f);
    EXPECT_NEAR(curve.EvaluateAt(2.0f), 3.0f, 1e-5f);

    struct Case {
        float x;
        int segment;
    };
    for (Case c : {Case{-1, 0}, Case{0, 0}, Case{0.5f, 0}, Case{1, 0}, Case{1.5f, 1}, Case{7, 1}})
        EXPECT_EQ(curve.FindSegment(c.x), c.segment) << c.x;
}

TEST(CCurveKeys, TangentsShapeTheSegment) {
    const CurvePoint keys[] = {{0, 0}, {1, 1}};
    const CurvePoint out[] = {{1, 3}, {0, 0}};
    const CurvePoint in[] = {{0, 0}, {1, 3}};
    CCurveKeys curve;
    curve.keys = {2, 2, keys};
    curve.tangentsOut = {2, 2, out};
    curve.tangentsIn = {2, 2, in};
    // With these x tangents x(t) = t, so the curve at x is the Hermite y at t = x.
    float t = 0.25f;
    float h01 = 3 * t * t - 2 * t * t * t, h10 = t * t * t - 2 * t * t + t, h11 = t * t * t - t * t;
    EXPECT_NEAR(curve.EvaluateAt(t), h01 + 3 * h10 + 3 * h11, 1e-6f);
}

TEST(CCurveKeys, MissingOrShortArraysAreSafe) {
    CCurveKeys empty;
    EXPECT_EQ(empty.FindSegment(1.0f), -1);
    EXPECT_EQ(empty.EvaluateAt(1.0f), 0.0f);

    const CurvePoint one[] = {{2, 7}};
    CCurveKeys single;
    single.keys = {1, 1, one};
    EXPECT_EQ(single.EvaluateAt(5.0f), 7.0f);

    const CurvePoint keys[] = {{0, 0}, {1, 1}};
    CCurveKeys noTangents;  // tangent arrays missing: zero tangents
    noTangents.keys = {2, 2, keys};
    EXPECT_NEAR(noTangents.EvaluateAt(0.5f), 0.5f, 1e-6f);
}

}  // namespace
