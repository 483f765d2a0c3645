/*
 * Checks the vector, quaternion and matrix routines against hand-computed results, against one
 * another and through round trips. Inputs are small literals or a random stream with a fixed seed,
 * so a failure repeats on the next run. A tolerance of 0 asks for equal values, while the small
 * non-zero ones leave room for float rounding. The matrix tests rest on row vectors: a vector is
 * multiplied from the left and the translation sits in row 3. The last test changes the
 * processor's float control state and a global log sink, so it restores the first and detaches the
 * second.
 */
#include "engine/platform/math/mathlib.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#if defined(__x86_64__) || defined(__i386__)
#include <xmmintrin.h>
#endif

#include "tests/engine/platform/math/vec_expect.h"

namespace {

// The project's seedable 15-bit generator.
struct Random15 {
    uint32_t s;
    // The unsigned state wraps on overflow by definition, so a seed gives the same sequence on
    // every platform. Bits 16 to 30 are returned, which gives 0 to 32767.
    int Next() {
        s = s * 214013 + 2531011;
        return int((s >> 16) & 0x7FFF);
    }
    // Maps 0 to -1 and 32767 to 1, both ends included.
    float Unit() { return float(Next()) / 32767.0f * 2.0f - 1.0f; }
};

// Compares component by component, so q and -q differ here although they are the same rotation.
// Callers that may get either sign have to flip one first.
void ExpectQuatNear(const Quat& a, const Quat& b, float tolerance) {
    ExpectVecNear(QuatAsVec4(a), QuatAsVec4(b), tolerance);
}

void ExpectMatNear(const Mat44& a, const Mat44& b, float tolerance) {
    for (int i = 0; i < 4; ++i)
        ExpectVecNear(a.r[i], b.r[i], tolerance);
}

// Uses four draws: three for an axis that is not normalised, then one for an angle between -pi and
// pi. Braced initialisers are evaluated from left to right, which keeps the axis the same for a
// given seed.
Quat RandomRotation(Random15& random) {
    Vec4 axis = {random.Unit(), random.Unit(), random.Unit(), 0};
    return QuatFromAxisAngle(axis, random.Unit() * kPi);
}

TEST(Vec4, ConstantsAndLerpWeights) {
    // Indices 1 and 2 both give the w axis; x, y and z follow from index 3.
    const Vec4 expected[] = {{0, 0, 0, 0}, {0, 0, 0, 1}, {0, 0, 0, 1},
                             {1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}};
    for (int i = 0; i < 6; ++i)
        ExpectVecNear(Vec4SetConstant(i), expected[i], 0.0f);

    // The first vector carries the weight t.
    Vec4 lerp = Vec4Lerp({4, 8, 12, 16}, {0, 0, 0, 0}, 0.25f);
    ExpectVecNear(lerp, {1, 2, 3, 4}, 0.0f);
    ExpectVecNear(Vec4Lerp({4, 8, 12, 16}, {8, 4, 0, 0}, 1.0f), {4, 8, 12, 16}, 0.0f);
}

TEST(Vec4, CrossKeepsFirstW) {
    ExpectVecNear(Vec3Cross({1, 0, 0, 7}, {0, 1, 0, 3}), {0, 0, 1, 7}, 0.0f);
    // The input w of 9 must not scale the translation: x is 1 + 10 = 11, not 1 + 9 * 10 = 91. The
    // result comes back with w 0.
    Vec4 p = MatrixTransformPoint({1, 2, 3, 9}, Mat44SetTranslation({10, 20, 30, 1}));
    ExpectVecNear(p, {11, 22, 33, 0}, 0.0f);
}

TEST(Vec4, XyzFormsIgnoreTheInputWAndGiveADirection) {
    // Points (w 1) and stray w lanes must not leak into direction maths.
    const Vec4 a = {1, 2, 3, 1}, b = {4, 5, 6, 9};
    ExpectVecNear(Vec4AddXYZ(a, b), {5, 7, 9, 0}, 0.0f);
    ExpectVecNear(Vec4SubXYZ(b, a), {3, 3, 3, 0}, 0.0f);
    ExpectVecNear(Vec4ScaleXYZ(a, 2), {2, 4, 6, 0}, 0.0f);
    ExpectVecNear(Vec4CrossXYZ({1, 0, 0, 7}, {0, 1, 0, 3}), {0, 0, 1, 0}, 0.0f);
    // 4 + 10 + 18 = 32; counting the w lanes would add 9.
    EXPECT_FLOAT_EQ(Vec4DotXYZ(a, b), 32.0f);
    EXPECT_FLOAT_EQ(Vec4LengthXYZ({3, 4, 0, 5}), 5.0f);
    ExpectVecNear(Vec4NormalizedXYZ({0, 3, 4, 8}), {0, 0.6f, 0.8f, 0});
    // A length of 1e-7 counts as zero and gives the zero vector, not a unit x axis blown up from
    // noise.
    ExpectVecNear(Vec4NormalizedXYZ({1e-7f, 0, 0, 1}), kVec4Zero, 0.0f);
    ExpectVecNear(Vec4DirXYZ(b), {4, 5, 6, 0}, 0.0f);
    ExpectVecNear(Vec4PointXYZ(b), {4, 5, 6, 1}, 0.0f);
}

TEST(Quat, MultiplyAndAxisAngle) {
    // i (x) j = k
    ExpectQuatNear(QuatMul({1, 0, 0, 0}, {0, 1, 0, 0}), {0, 0, 1, 0}, 0.0f);
    // A zero axis has no direction to normalise, so the result is the identity whatever the angle.
    ExpectQuatNear(QuatFromAxisAngle({0, 0, 0, 0}, 1.0f), kQuatIdentity, 0.0f);
    float h = std::sqrt(0.5f);
    // The axis has length 4 and must be normalised first. A quarter turn then has sine and cosine
    // of 45 degrees in z and w, both sqrt(0.5).
    ExpectQuatNear(QuatFromAxisAngle({0, 0, 4, 0}, kPi * 0.5f), {0, 0, h, h}, 1e-6f);
}

TEST(Quat, ExpLogAndDistance) {
    Quat q = QuatFromAxisAngle({1, 2, 3, 0}, 1.2f);
    ExpectQuatNear(QuatExp(QuatLog(q)), q, 1e-6f);
    Quat a = QuatFromAxisAngle({0, 1, 0, 0}, 0.3f);
    Quat b = QuatFromAxisAngle({0, 1, 0, 0}, 1.1f);
    EXPECT_NEAR(QuatLogDistance(a, b), 0.4f, 1e-6f);  // half the angle between them
    // The identity has no rotation axis; its logarithm must be exactly zero, not the result of
    // dividing by a zero sine.
    ExpectQuatNear(QuatLog(kQuatIdentity), {0, 0, 0, 0}, 0.0f);
}

TEST(Quat, SlerpOfOppositeSignsReturnsTheSecond) {
    Quat q = QuatFromAxisAngle({1, 1, 0, 0}, 0.7f);
    Quat minus = QuatNegate(q);
    for (float t : {0.0f, 0.25f, 0.5f, 1.0f}) {
        Quat r = QuatSlerp(q, minus, t);
        // The bytes must match even at t = 0, where an ordinary slerp would give the first key.
        // Comparing memory also checks the signs of zeros, which a float comparison ignores.
        EXPECT_EQ(std::memcmp(&r, &minus, sizeof(r)), 0) << t;
    }
}

TEST(Quat, SlerpVariantsAgreeOnTheShortArc) {
    Quat a = QuatFromAxisAngle({0, 0, 1, 0}, 0.0f);
    Quat b = QuatFromAxisAngle({0, 0, 1, 0}, 1.5f);
    Quat expected = QuatFromAxisAngle({0, 0, 1, 0}, 0.5f);
    // A third of the way from angle 0 to 1.5 is 0.5, so the three variants share one expected
    // value.
    ExpectQuatNear(QuatSlerp(a, b, 1.0f / 3.0f), expected, 1e-6f);
    ExpectQuatNear(QuatSlerpNoFlip(a, b, 1.0f / 3.0f), expected, 1e-6f);
    ExpectQuatNear(QuatSlerpFast(a, b, 1.0f / 3.0f), expected, 1e-6f);
    // QuatSlerp takes the shorter arc; the no-flip form follows the sign it is given.
    ExpectQuatNear(QuatSlerp(a, QuatNegate(b), 1.0f / 3.0f), expected, 1e-6f);
    // Negating b turns the dot product into -cos(0.75), an arc of about 2.39. A third of that
    // gives w = cos(0.797), about 0.70, while the short arc would give cos(0.25), about 0.97.
    EXPECT_LT(QuatSlerpNoFlip(a, QuatNegate(b), 1.0f / 3.0f).w, 0.9f);
}

TEST(Quat, SlerpFastTakesTheLinearBranchFromDot0982) {
    // With a non-unit second quaternion the branches differ: the linear one renormalises to w = 1.
    Quat q0 = kQuatIdentity;
    // The blend of 1 and 0.982 is 0.991, which only renormalising brings to exactly 1.
    EXPECT_EQ(QuatSlerpFast(q0, {0, 0, 0, 0.982f}, 0.5f).w, 1.0f);
    float below = 0.9819f;
    Quat r = QuatSlerpFast(q0, {0, 0, 0, below}, 0.5f);
    // Just under the threshold the spherical weights apply and nothing is renormalised, so w stays
    // near 0.9955.
    EXPECT_NEAR(r.w, std::cos(0.5f * std::acos(below)), 1e-6f);
}

TEST(Quat, SlerpFastNearlyOppositeEndsAtBothKeys) {
    Quat q0 = QuatFromAxisAngle({0, 1, 0, 0}, 0.2f);
    Quat q1 = QuatNegate(QuatFromAxisAngle({0, 1, 0, 0}, 0.2f + 0.02f));  // dot about -0.99995
    ASSERT_LE(QuatDot(q0, q1), -0.9995f);
    // The sine of the arc is only about 0.01 for these keys, so weights divided by it would
    // magnify rounding errors. The end points must still come out as the keys with their own
    // signs, q1 being the negated one.
    ExpectQuatNear(QuatSlerpFast(q0, q1, 0.0f), q0, 1e-6f);
    ExpectQuatNear(QuatSlerpFast(q0, q1, 1.0f), q1, 1e-5f);
}

TEST(Quat, SquadEndsAtItsKeys) {
    Quat q0 = QuatFromAxisAngle({1, 0, 0, 0}, 0.3f);
    Quat q1 = QuatFromAxisAngle({0, 1, 0, 0}, 0.9f);
    Quat a = QuatFromAxisAngle({0, 0, 1, 0}, 0.4f);
    // The control rotation a differs from both keys, so any influence it had at t = 0 or t = 1
    // would show.
    ExpectQuatNear(QuatSquad(q0, q1, a, a, 0.0f), q0, 1e-6f);
    ExpectQuatNear(QuatSquad(q0, q1, a, a, 1.0f), q1, 1e-6f);
    ExpectQuatNear(QuatSquadFast(q0, q1, a, a, 1.0f), q1, 1e-6f);
}

TEST(Quat, PowScalesTheAngle) {
    Quat q = QuatFromAxisAngle({0, 0, 1, 0}, 1.0f);
    ExpectQuatNear(QuatPow(q, 0.5f), QuatFromAxisAngle({0, 0, 1, 0}, 0.5f), 1e-6f);
    // The arc cosine of 1.5 is not a number, so an unclamped w would spoil the whole result.
    ExpectQuatNear(QuatPow({0, 0, 0, 1.5f}, 0.5f), {0, 0, 0, 1}, 0.0f);  // w clamped, no axis
}

TEST(QuatMatrix, RoundTripsOnRandomRotationsAndEveryBranch) {
    Random15 random{12345};
    std::vector<Quat> rotations;
    for (int i = 0; i < 200; ++i)
        rotations.push_back(RandomRotation(random));
    // Half-turns about each axis and a third of a turn about the diagonal (equal diagonal elements).
    const struct {
        // The axes are not unit length. The small 0.01 tilts a half-turn slightly off its main
        // axis, which leaves that axis with the largest diagonal element but makes some
        // off-diagonal elements non-zero.
        Vec4 axis;
        float angle;
    } special[] = {{{1, 0.01f, 0, 0}, kPi},
                   {{0, 1, 0.01f, 0}, kPi},
                   {{0.01f, 0, 1, 0}, kPi},
                   {{1, 1, 1, 0}, 2.0f * kPi / 3.0f}};
    for (const auto& s : special)
        rotations.push_back(QuatFromAxisAngle(s.axis, s.angle));

    int nonPositiveTrace = 0;
    int branch[3] = {};
    for (const Quat& q : rotations) {
        Mat44 m = Mat44FromQuat(q);
        float trace = m.r[0].x + m.r[1].y + m.r[2].z;
        // The trace is 1 + 2 cos(angle), so it is zero or less from 120 degrees up. About a third
        // of the random angles reach that, roughly 67 of 200, which makes the later bound of 20 a
        // loose one.
        if (trace <= 0.0f) {
            ++nonPositiveTrace;
            const float d[3] = {m.r[0].x, m.r[1].y, m.r[2].z};
            // Picks the largest diagonal element. A tie between the first two goes to 1, and three
            // equal values give 2.
            int i = (d[0] > d[1] && d[0] > d[2]) ? 0 : (d[1] >= d[0] && d[1] > d[2]) ? 1 : 2;
            ++branch[i];
        }
        Quat back = QuatFromMat44(m);
        // The matrix is the same for q and -q, so the sign cannot be recovered from it. Flipping
        // to the side of q makes the component check meaningful.
        if (QuatDot(back, q) < 0) back = QuatNegate(back);
        ExpectQuatNear(back, q, 2e-6f);
        ExpectMatNear(Mat44FromQuat(back), m, 4e-6f);
    }
    // Guards the test itself: without these counts a change of seed or inputs could leave a branch
    // unvisited and still pass.
    EXPECT_GT(nonPositiveTrace, 20);
    for (int i = 0; i < 3; ++i)
        EXPECT_GT(branch[i], 0) << i;
}

TEST(Matrix, RotationsMatchAxisAngle) {
    for (float angle : {0.3f, -1.2f, 2.5f}) {
        ExpectMatNear(Mat44RotationX(angle), Mat44FromAxisAngle({1, 0, 0, 0}, angle), 1e-7f);
        ExpectMatNear(Mat44RotationY(angle), Mat44FromAxisAngle({0, 1, 0, 0}, angle), 1e-7f);
        ExpectMatNear(Mat44RotationZ(angle), Mat44FromAxisAngle({0, 0, 1, 0}, angle), 1e-7f);
    }
    // Row vectors: x turned a quarter about z becomes y.
    ExpectVecNear(Vec4MulMat44({1, 0, 0, 0}, Mat44RotationZ(kPi * 0.5f)), {0, 1, 0, 0}, 1e-7f);
}

TEST(Matrix, ProductAppliesTheLeftMatrixFirst) {
    Mat44 translate = Mat44SetTranslation({1, 0, 0, 1});
    Mat44 rotate = Mat44RotationZ(kPi * 0.5f);
    // The origin moves to x = 1 and then turns to y = 1. In the other order the turn leaves the
    // origin in place and only the shift shows.
    ExpectVecNear(Vec4MulMat44({0, 0, 0, 1}, Mat44Mul(translate, rotate)), {0, 1, 0, 1}, 1e-7f);
    ExpectVecNear(Vec4MulMat44({0, 0, 0, 1}, Mat44Mul(rotate, translate)), {1, 0, 0, 1}, 1e-7f);

    Mat44 m = translate;
    // Passes the same matrix as both operands, so the product must not read rows it has already
    // overwritten. Shifting by 1 twice gives 2.
    Mat44MulInPlaceRight(m, m);
    ExpectVecNear(m.r[3], {2, 0, 0, 1}, 0.0f);
    Mat44 pre = rotate;
    Mat44PreScale({2, 3, 4, 1}, pre);  // scale first
    // The x axis is stretched by the x factor 2 and then turned onto y.
    ExpectVecNear(Vec4MulMat44({1, 0, 0, 0}, pre), {0, 2, 0, 0}, 1e-6f);
    Mat44 post = rotate;
    Mat44PostScale(post, {2, 3, 4, 1});  // scale last
    // The x axis is turned onto y first, so the y factor 3 applies instead of the x factor.
    ExpectVecNear(Vec4MulMat44({1, 0, 0, 0}, post), {0, 3, 0, 0}, 1e-6f);
}

TEST(Matrix, EulerRoundTripAndTheGimbalCase) {
    Vec4 angles = Mat44ToEuler(Mat44FromEuler({0.1f, 0.2f, 0.3f, 0}));
    ExpectVecNear(angles, {0.1f, 0.2f, 0.3f, 0}, 1e-6f);

    Mat44 gimbal = Mat44FromEuler({0.5f, kPi * 0.5f, 0.2f, 0});
    // With the middle angle at a quarter turn the other two act about one axis, so 0.5 and 0.2
    // cannot be told apart again. The test therefore compares the rebuilt matrix and not the three
    // angles.
    Vec4 back = Mat44ToEuler(gimbal);
    EXPECT_EQ(back.z, 0.0f);
    EXPECT_NEAR(back.y, kPi * 0.5f, 1e-6f);
    ExpectMatNear(Mat44FromEuler(back), gimbal, 1e-6f);  // the same rotation with c folded into a
}

TEST(Matrix, InverseOfRandomMatrices) {
    Random15 random{777};
    for (int n = 0; n < 50; ++n) {
        Mat44 m;
        for (Vec4& row : m.r)
            row = {random.Unit(), random.Unit(), random.Unit(), random.Unit()};
        // Lifts the diagonal elements to between 2 and 4 while the others stay between -1 and 1.
        for (int i = 0; i < 4; ++i)
            (&m.r[i].x)[i] += 3.0f;  // well conditioned
        Mat44 inverse;
        ASSERT_TRUE(Mat44Inverse(m, inverse));
        ExpectMatNear(Mat44Mul(m, inverse), kMat44Identity, 2e-6f);
    }
    Mat44 rigid = MatrixFromQuatPos(QuatFromAxisAngle({1, 2, 3, 0}, 0.8f), {4, 5, 6, 1});
    Mat44 general;
    ASSERT_TRUE(Mat44Inverse(rigid, general));
    // The rigid inverse is valid only for a rotation with a translation, and there it must agree
    // with the general one.
    ExpectMatNear(Mat44InverseRigid(rigid), general, 2e-6f);
    Mat44 inPlace = rigid;
    EXPECT_TRUE(Mat44InvertInPlace(inPlace));
    ExpectMatNear(inPlace, general, 0.0f);
}

TEST(Matrix, SingularInverseFailsAndLeavesTheOutputAlone) {
    const Mat44 sentinel = {{{7, 7, 7, 7}, {7, 7, 7, 7}, {7, 7, 7, 7}, {7, 7, 7, 7}}};
    const Mat44 singular[] = {
        {{{1, 2, 3, 4}, {0, 0, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}},  // a zero row
        {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {1, 1, 1, 0}}},  // rank 3: nothing left in the last pivot
        {{{1, 0, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}, {2, 0, 0, 0}}},  // a zero column before the last
    };
    for (const Mat44& m : singular) {
        // The output starts as a known pattern, so a partial result written before the failure was
        // noticed would change its bytes.
        Mat44 out = sentinel;
        EXPECT_FALSE(Mat44Inverse(m, out));
        EXPECT_EQ(std::memcmp(&out, &sentinel, sizeof(out)), 0);
    }
}

TEST(Matrix, NearlyEqualReportsTheSignOfTheFirstDifference) {
    Mat44 a = Mat44RotationY(0.4f);
    Mat44 b = a;
    EXPECT_EQ(Mat44NearlyEqual(a, b), 0);
    b.r[1].y += 2e-5f;  // element 5
    EXPECT_EQ(Mat44NearlyEqual(a, b), 1);
    // Swapping the arguments swaps the sign: 1 means the second matrix is larger at the first
    // element that differs. The tolerance lies between 0.5e-5 and 2e-5.
    EXPECT_EQ(Mat44NearlyEqual(b, a), -1);
    b = a;
    b.r[1].y += 0.5e-5f;
    EXPECT_EQ(Mat44NearlyEqual(a, b), 0);
}

TEST(Matrix, LookAtNormalizeAxesAndTranspose) {
    // Eye and target differ only in z, so the axes are those of the world. The position appears as
    // 1, 2, 3 and not negated, as it would be in a view matrix.
    Mat44 look = Mat44LookAt({1, 2, 3, 1}, {1, 2, 8, 1}, {0, 1, 0, 0});
    ExpectMatNear(look, Mat44SetTranslation({1, 2, 3, 1}), 1e-7f);

    Mat44 skewed = {{{2, 0.5f, 0, 0.3f}, {0, 3, 0.2f, 0.1f}, {0.1f, 0, 4, 0.2f}, {5, 6, 7, 2}}};
    Mat44NormalizeAxes(skewed);
    // The dot products below run over the columns of the normalised matrix. For a square matrix,
    // orthonormal columns mean orthonormal rows too. Transposing moves the position into the w
    // lanes, which are then cleared.
    Mat44 t = skewed;
    Mat44TransposeInPlace(t);
    for (int i = 0; i < 3; ++i)
        t.r[i].w = 0;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            EXPECT_NEAR(Vec4DotXYZ(t.r[i], t.r[j]), i == j ? 1.0f : 0.0f, 1e-6f);
    ExpectVecNear(skewed.r[3], {5, 6, 7, 1}, 0.0f);
    EXPECT_EQ(skewed.r[0].w, 0.0f);
}

TEST(Matrix, FromAxesAndPositionKeepsRows) {
    Mat44 m = Mat44FromAxesAndPosition({1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {4, 5, 6, 1});
    ExpectMatNear(m, Mat44SetTranslation({4, 5, 6, 1}), 0.0f);
}

struct MathRecordingSink : oxLogSink {
    // Joins level, module and text with spaces, so one string comparison checks all three.
    uint32_t Output(int level, const char* module, const char*, int, const char* text) override {
        lines.push_back(std::to_string(level) + " " + module + " " + text);
        return 0;
    }
    std::vector<std::string> lines;
};

TEST(MathLibrary, InitFlushesDenormalsAndAnnouncesItself) {
    EXPECT_STREQ(g_oxMath.name, "oxMath");
    EXPECT_EQ(g_oxMath.versionMajor * 100 + g_oxMath.versionMinor * 10 + g_oxMath.versionRevision, 140u);
    EXPECT_STREQ(g_oxMath.buildTime, "12:24:18");
    EXPECT_TRUE(CpuHasSSE());
#if defined(__x86_64__) || defined(__i386__)
    // Init changes this thread's control register; the old value is kept so that later tests run
    // with the usual float behaviour.
    unsigned saved = _mm_getcsr();
    MathRecordingSink sink;
    g_oxMath.SetSink(&sink);
    EXPECT_EQ(g_oxMath.Init(), 0u);
    // The sink is a local object, so the global must let go of it before the function returns.
    g_oxMath.SetSink(nullptr);
    // Bit 15 flushes denormal results to zero and bit 6 treats denormal inputs as zero.
    EXPECT_EQ(_mm_getcsr() & 0x8040u, 0x8040u);
    // 1e-38 is already below the smallest normal float, about 1.18e-38. The volatile variables
    // force the multiplication to happen at run time, under the new mode, and not in the compiler.
    volatile float tiny = 1e-38f;
    volatile float product = tiny * 1e-3f;
    EXPECT_EQ(product, 0.0f);
    // Must come before the ASSERT below, which leaves the function on failure and would skip the
    // restore.
    _mm_setcsr(saved);
    ASSERT_EQ(sink.lines.size(), 1u);
    EXPECT_EQ(sink.lines[0], "2 oxMath [oxMath compilation version : Software]\n");
#endif
}

}  // namespace
