/*
 * Checks Hermite segments, tension-continuity-bias tangents for values and rotations, arc-length
 * tables and the closest-point search. Two fixed segments serve most tests: on the straight one,
 * parameter and length are proportional, so results are known by hand, while the bent one is
 * checked through its ends, round trips and a dense search. A wanted length of 0 asks for the
 * measured length, and a positive one becomes the exact length of the whole segment.
 */
#include "engine/platform/math/curve.h"

#include <gtest/gtest.h>

#include <cmath>

#include "engine/platform/math/geometry.h"
#include "tests/engine/platform/math/vec_expect.h"

namespace {

// A straight segment along x from 0 to 10 at constant speed (tangents equal to the chord).
const HermiteSegment kLine = {{0, 0, 0, 1}, {10, 0, 0, 1}, {10, 0, 0, 0}, {10, 0, 0, 0}};
// A bent segment.
const HermiteSegment kBend = {{0, 0, 0, 1}, {4, 0, 0, 1}, {0, 6, 0, 0}, {0, -6, 0, 0}};

TEST(Hermite, EndsAndTangents) {
    // The ends are compared with no tolerance, so neighbouring segments that share a key meet
    // without a gap.
    ExpectVecNear(SegmentHermite(kBend, 0.0f), kBend.p0, 0.0f);
    ExpectVecNear(SegmentHermite(kBend, 1.0f), kBend.p1, 0.0f);
    ExpectVecNear(HermiteTangent(kBend, 0.0f), kBend.m0, 0.0f);
    ExpectVecNear(HermiteTangent(kBend, 1.0f), kBend.m1, 0.0f);
    ExpectVecNear(SegmentHermite(kLine, 0.3f), {3, 0, 0, 1}, 1e-6f);
}

TEST(Tcb, NeutralKeysOnEvenSpacingGiveHalfTheSpan) {
    const TcbKeyTimes even = {1.0f, 2.0f, 3.0f};
    const TcbParams neutral = {0, 0, 0};
    const Vec4 prev = {1, 2, 3, 4}, value = {2, 5, 4, 4}, next = {7, 4, 9, 6};
    // The key's own value drops out here: (7 - 1) / 2 = 3 in x, whatever lies between.
    const Vec4 half = Vec4Scale(Vec4Sub(next, prev), 0.5f);
    ExpectVecNear(TcbInTangent(prev, value, next, even, neutral), half, 1e-6f);
    ExpectVecNear(TcbOutTangent(prev, value, next, even, neutral), half, 1e-6f);
    EXPECT_FLOAT_EQ(TcbInTangentScalar(1, 2, 7, even, neutral), 3.0f);
    EXPECT_FLOAT_EQ(TcbOutTangentScalar(1, 2, 7, even, neutral), 3.0f);
}

TEST(Tcb, ParametersWeighTheTwoSides) {
    // Full tension flattens; uneven spacing scales in and out by the time on each side.
    const TcbKeyTimes uneven = {0.0f, 1.0f, 4.0f};
    EXPECT_EQ(TcbInTangentScalar(0, 1, 5, uneven, {1, 0, 0}), 0.0f);
    // The spans are 1 before the key and 3 after, so the factors are 1/4 and 3/4. The differences
    // 1 and 4 add up to 5, giving 1.25 in and 3.75 out.
    EXPECT_FLOAT_EQ(TcbInTangentScalar(0, 1, 5, uneven, {0, 0, 0}), 0.25f * 5.0f);
    EXPECT_FLOAT_EQ(TcbOutTangentScalar(0, 1, 5, uneven, {0, 0, 0}), 0.75f * 5.0f);
    // Bias 1 keeps only the incoming side (twice), continuity 1 splits the time factor evenly.
    EXPECT_FLOAT_EQ(TcbOutTangentScalar(0, 1, 5, uneven, {0, 0, 1}), 0.75f * 2.0f * 1.0f);
    // Full continuity crosses the sides over: the out tangent takes the incoming difference 1 and
    // the in tangent takes the outgoing difference 4.
    EXPECT_FLOAT_EQ(TcbOutTangentScalar(0, 1, 5, uneven, {0, 1, 0}), 0.5f * 2.0f * 1.0f);
    EXPECT_FLOAT_EQ(TcbInTangentScalar(0, 1, 5, uneven, {0, 1, 0}), 0.5f * 2.0f * 4.0f);
}

TEST(Tcb, CoincidingNeighbourTimesGiveZeroTangents) {
    // The total span is 0, which would be a division by zero; the tangents must be exactly 0 even
    // with parameters that are not neutral.
    const TcbKeyTimes same = {2.0f, 2.0f, 2.0f};
    const TcbParams p = {0.2f, 0.3f, -0.4f};
    ExpectVecNear(TcbInTangent({0, 0, 0, 0}, {1, 1, 1, 1}, {3, 3, 3, 3}, same, p), {0, 0, 0, 0}, 0.0f);
    ExpectVecNear(TcbOutTangent({0, 0, 0, 0}, {1, 1, 1, 1}, {3, 3, 3, 3}, same, p), {0, 0, 0, 0}, 0.0f);
    Quat a = QuatFromAxisAngle({0, 1, 0, 0}, 0.1f), b = QuatFromAxisAngle({0, 1, 0, 0}, 0.5f);
    ExpectVecNear(QuatAsVec4(QuatTcbInTangent(a, b, a, same, p)), {0, 0, 0, 0}, 0.0f);
    ExpectVecNear(QuatAsVec4(QuatTcbOutTangent(a, b, a, same, p)), {0, 0, 0, 0}, 0.0f);
}

TEST(Tcb, RotationTangentsAndSpline) {
    const Vec4 axis = {0, 0, 1, 0};
    // Quaternion logarithms hold half angles, so the turn of 0.8 from prev to next appears as 0.4
    // below. The tangent is then 0.5 * (0.4 - 0.2) = 0.1.
    Quat prev = QuatFromAxisAngle(axis, -0.4f), key = kQuatIdentity, next = QuatFromAxisAngle(axis, 0.4f);
    const TcbKeyTimes even = {0, 1, 2};
    Quat in = QuatTcbInTangent(prev, key, next, even, {0, 0, 0});
    // A = log(prev* next) = 0.4 about z; D = log(key* prev) = -0.2 about z: 0.5 (A + D).
    ExpectVecNear(QuatAsVec4(in), {0, 0, 0.1f, 0}, 1e-6f);
    // A neighbour given with the opposite sign is flipped first: same tangent.
    ExpectVecNear(QuatAsVec4(QuatTcbInTangent(QuatNegate(prev), key, next, even, {0, 0, 0})), QuatAsVec4(in),
                  1e-6f);

    Quat q0 = QuatFromAxisAngle({1, 0, 0, 0}, 0.2f), q1 = QuatFromAxisAngle({0, 1, 0, 0}, 1.0f);
    Quat t0 = {0.05f, 0.1f, 0, 0}, t1 = {0, 0.2f, 0.05f, 0};
    Quat start = QuatSplineSegment(q0, q1, t0, t1, 0.0f);
    Quat end = QuatSplineSegment(q0, q1, t0, t1, 1.0f);
    ExpectVecNear(QuatAsVec4(start), QuatAsVec4(q0), 1e-6f);
    ExpectVecNear(QuatAsVec4(end), QuatAsVec4(q1), 1e-6f);
    // A quaternion and its negative are the same rotation. The end key is brought to the sign of
    // the start key, so the curve ends on q1 and takes the short way.
    ExpectVecNear(QuatAsVec4(QuatSplineSegment(q0, QuatNegate(q1), t0, t1, 1.0f)), QuatAsVec4(q1), 1e-6f);
    EXPECT_NEAR(Vec4LengthXYZW(QuatAsVec4(QuatSplineSegment(q0, q1, t0, t1, 0.37f))), 1.0f, 1e-6f);
}

TEST(ArcLength, TableEndsExactlyAtTheWantedLength) {
    ArcLengthTable table;
    HermiteArcTable(kBend, 5.0f, table);
    EXPECT_EQ(table.length[0], 0.0f);
    // Entry k stands for parameter k/32, so entry 32 is the end of the segment and must equal the
    // wanted length without rounding.
    EXPECT_EQ(table.length[32], 5.0f);
    // Lengths must not decrease, or a length could not be turned back into one parameter.
    for (int k = 1; k <= 32; ++k)
        EXPECT_GE(table.length[k], table.length[k - 1]);
    ExpectVecNear(table.sample[32], kBend.p1, 0.0f);

    HermiteArcTable(kLine, 0.0f, table);  // no wanted length: the measured one
    EXPECT_NEAR(table.length[32], 10.0f, 1e-5f);
    EXPECT_NEAR(table.length[16], 5.0f, 1e-5f);
}

TEST(ArcLength, LengthAndParameterAreInverse) {
    EXPECT_NEAR(HermiteArcLengthAt(kLine, 0.0f, 0.25f), 2.5f, 1e-5f);
    // 0.3 * 32 = 9.6, so the result is interpolated between entries 9 and 10.
    EXPECT_NEAR(HermiteArcLengthAt(kLine, 0.0f, 0.3f), 3.0f, 1e-5f);  // between samples
    EXPECT_NEAR(HermiteArcLengthAt(kLine, 0.0f, 1.0f), 10.0f, 1e-5f);
    EXPECT_EQ(HermiteArcLengthAt(kBend, 7.0f, 1.0f), 7.0f);
    EXPECT_EQ(HermiteArcLengthAt(kBend, 7.0f, 2.0f), 7.0f);  // clamped
    EXPECT_EQ(HermiteArcLengthAt(kBend, 7.0f, -1.0f), 0.0f);

    EXPECT_EQ(HermiteParamAtArcLength(kBend, 7.0f, 7.0f), 1.0f);
    EXPECT_EQ(HermiteParamAtArcLength(kBend, 7.0f, 0.0f), 0.0f);
    EXPECT_EQ(HermiteParamAtArcLength(kBend, 7.0f, 9.0f), 1.0f);  // beyond the end
    EXPECT_NEAR(HermiteParamAtArcLength(kLine, 0.0f, 3.0f), 0.3f, 1e-5f);
    // Going from parameter to length and back must return the start, also on a curve whose speed
    // varies.
    for (float u : {0.1f, 0.45f, 0.8f}) {
        float s = HermiteArcLengthAt(kBend, 7.0f, u);
        EXPECT_NEAR(HermiteParamAtArcLength(kBend, 7.0f, s), u, 1e-5f) << u;
    }
}

TEST(ClosestPoint, FindsTheNearestPointOfTheSegment) {
    // Starting at -1, which no valid result can be, exposes an output that was not written.
    float u = -1, s = -1;
    EXPECT_NEAR(HermiteClosestPoint(kLine, 0.0f, {3, 1, 0, 1}, 5.0f, &u, &s), 1.0f, 1e-5f);
    EXPECT_NEAR(u, 0.3f, 1e-4f);
    EXPECT_NEAR(s, 3.0f, 1e-3f);

    // Against a dense search on the bent segment.
    const Vec4 x = {2.5f, 3.0f, 0.5f, 1};
    float best = 1e9f, bestU = 0;
    for (int i = 0; i <= 100000; ++i) {
        float t = float(i) / 100000;
        Vec4 d = Vec4Sub(SegmentHermite(kBend, t), x);
        float distance = Vec4LengthXYZW(d);
        if (distance < best) {
            best = distance;
            bestU = t;
        }
    }
    EXPECT_NEAR(HermiteClosestPoint(kBend, 0.0f, x, 10.0f, &u, nullptr), best, 1e-3f);
    // The tolerance is wider than for the distance, because near the closest point the distance
    // hardly changes with the parameter.
    EXPECT_NEAR(u, bestU, 1e-2f);
}

TEST(ClosestPoint, NothingWithinTheMaximumDistance) {
    float u = -1, s = -1;
    // The result is 4, above the limit of 3, and the outputs are 0. Since 0 is also a valid
    // parameter, callers must compare the returned distance with their limit.
    EXPECT_EQ(HermiteClosestPoint(kLine, 0.0f, {5, 20, 0, 1}, 3.0f, &u, &s), 4.0f);
    EXPECT_EQ(u, 0.0f);
    EXPECT_EQ(s, 0.0f);
}

}  // namespace
