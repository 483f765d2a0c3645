/*
 * Checks the gameplay math helpers: random draws, clamped scalar functions, polynomial roots,
 * motion towards a target, vector and plane projections, frame building, transform blends and box
 * tests. Inputs are mostly axis-aligned, so expected values can be worked out by hand, and
 * degenerate input such as parallel axes, empty ranges or zero-length segments is tried beside the
 * normal cases. Frames keep their axes in rows 0 to 2, with forward in row 2, and their position
 * in row 3. The random helpers share one generator state, so tests that draw from it seed it
 * first.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "engine/platform/math/gameplay_math.h"
#include "tests/engine/platform/math/vec_expect.h"

namespace {

// Compares each axis row with the next one in a ring, which covers the three pairs. Handedness is
// not tested, so a mirrored frame passes too.
void ExpectOrthonormal(const Mat44& m) {
    for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(Vec4DotXYZ(m.r[i], m.r[i]), 1.0f, 1e-5f) << i;
        EXPECT_NEAR(Vec4DotXYZ(m.r[i], m.r[(i + 1) % 3]), 0.0f, 1e-5f) << i;
    }
}

TEST(Rand15, DrawsTheCRuntimeSequence) {
    SeedRand15(1);
    EXPECT_EQ(Rand15(), 41);
    EXPECT_EQ(Rand15(), 18467);
    EXPECT_EQ(Rand15(), 6334);
    // The same seed must restart the sequence from its first number.
    SeedRand15(1);
    EXPECT_EQ(Rand15(), 41);
}

TEST(ScalarHelpers, EdgesOfTheClampedFunctions) {
    // The input is clamped to 1 first; the plain arcsine of 2 is not a number.
    EXPECT_FLOAT_EQ(SafeAsin(2.0f), kPi / 2);
    EXPECT_FLOAT_EQ(SafeAsin(-1.0f), -kPi / 2);
    EXPECT_NEAR(SafeAsin(0.5f), kPi / 6, 1e-6f);
    EXPECT_EQ(CeilF(1.25f), 2.0);
    EXPECT_EQ(CeilF(-1.25f), -1.0);
    EXPECT_FLOAT_EQ(RemapToUnit(5, 0, 10), 0.5f);
    EXPECT_FLOAT_EQ(RemapToUnit(15, 0, 10), 1.0f);
    // An empty range would be 0/0, and the function answers 1 instead.
    EXPECT_FLOAT_EQ(RemapToUnit(3, 3, 3), 1.0f);
}

TEST(SolveQuadratic, RootsAndTheirAbsence) {
    struct Case {
        float a, b, c;
        bool found;
        float r1, r2;
    };
    // For 1, -3, 2 the discriminant is 9 - 8 = 1, so the roots are (3 - 1)/2 = 1 and (3 + 1)/2 =
    // 2. With a = -1 the same formula divides by -2 and yields 2 first. A linear equation stores
    // its one root in both outputs.
    const Case cases[] = {
        {2, -4, 2, true, 1, 1},   // double root -b/2a
        {1, -3, 2, true, 1, 2},   // (-b - sqrt D) first
        {-1, 3, -2, true, 2, 1},  // a < 0 swaps the order
        {0, 2, -4, true, 2, 2},   // linear
        {1, 0, 1, false, 0, 0},   // no real root: outputs 0
        {0, 0, 1, false, 9, 9},   // nothing: outputs untouched
    };
    for (const Case& c : cases) {
        // The 9s tell an output left untouched from one set to 0: the two failing cases differ in
        // just that.
        float r1 = 9, r2 = 9;
        EXPECT_EQ(SolveQuadratic(c.a, c.b, c.c, r1, r2), c.found) << c.a << " " << c.b << " " << c.c;
        EXPECT_FLOAT_EQ(r1, c.r1);
        EXPECT_FLOAT_EQ(r2, c.r2);
    }
}

TEST(SolveCubic, OneTwoOrThreeRealRoots) {
    struct Case {
        float a, b, c, d;
        int count;
        std::vector<float> roots;  // sorted
    };
    // The count is of distinct roots, but three slots are filled: a single root appears three
    // times, a double root twice.
    const Case cases[] = {
        {1, -6, 11, -6, 3, {1, 2, 3}},
        {2, -12, 22, -12, 3, {1, 2, 3}},
        {1, 0, 0, -8, 1, {2, 2, 2}},
        {1, 0, -3, 2, 2, {-2, 1, 1}},  // (x - 1)^2 (x + 2)
    };
    for (const Case& c : cases) {
        float roots[3];
        ASSERT_EQ(SolveCubic(c.a, c.b, c.c, c.d, roots), c.count);
        // Sorting makes the check independent of the order in which roots are found. It reads
        // three slots even when the count is lower.
        std::sort(roots, roots + 3);
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(roots[i], c.roots[i], 2e-3f) << c.b << " " << i;
    }
}

TEST(RandomGaussian, ZeroSigmaGivesTheMeanAndDrawsCentreOnIt) {
    SeedRand15(7);
    for (int i = 0; i < 100; ++i)
        EXPECT_EQ(RandomGaussian(0, 0), 0.0f);
    // A first draw of 0 is a radius of 0, not a huge value.
    uint32_t seed = 0;
    for (;; ++seed) {
        SeedRand15(seed);
        if (Rand15() == 0) break;
        // Bounds the search, so a generator that gives no 0 fails the test instead of looping
        // forever.
        ASSERT_LT(seed, 1u << 20);
    }
    // The search has used up the draw of 0, so the seed is set again to make it the first draw of
    // the call.
    SeedRand15(seed);
    EXPECT_EQ(RandomGaussian(5, 1), 5.0f);

    SeedRand15(7);
    double sum = 0, squares = 0;
    // With sigma 2 the mean of 20000 draws strays by about 2 / sqrt(20000) = 0.014, well inside
    // the tolerance of 0.05.
    const int n = 20000;
    for (int i = 0; i < n; ++i) {
        float v = RandomGaussian(3, 2);
        sum += v;
        squares += (v - 3.0) * (v - 3.0);
    }
    EXPECT_NEAR(sum / n, 3.0, 0.05);
    EXPECT_NEAR(std::sqrt(squares / n), 2.0, 0.05);
}

TEST(MoveValueWithAcceleration, AcceleratesBrakesAndStopsOnTheTarget) {
    float value = 0, speed = 0, peak = 0;
    int frames = 0;
    // The exact comparison is intended: the value must land on the target, not just come near it.
    // The frame limit ends the loop if it does not.
    while (value != 10.0f && frames < 1000) {
        MoveValueWithAcceleration(value, speed, 10, 4, 8, 8, 1.0f / 30);
        ASSERT_LE(value, 10.0f);
        peak = std::max(peak, speed);
        ++frames;
    }
    EXPECT_EQ(value, 10.0f);
    EXPECT_EQ(speed, 0.0f);
    EXPECT_NEAR(peak, 4.0f, 1e-4f);
    // Speeding up and braking take 0.5 s and cover 1 unit each, and the other 8 units at speed 4
    // take 2 s. That is 3 s, about 90 frames.
    EXPECT_LT(frames, 150);
}

TEST(VectorHelpers, DistancesCountTheirComponents) {
    // Height is ignored, so only the 3 in x and the 4 in z count.
    EXPECT_FLOAT_EQ(HorizontalDistance({0, 5, 0, 1}, {3, -2, 4, 1}), 5.0f);
    EXPECT_FLOAT_EQ(DistanceToPoint({0, 0, 0, 1}, {3, 4, 0, 1}), 5.0f);
    // The w components count here: 1 + 1 = 2.
    EXPECT_FLOAT_EQ(Vec4DistanceSquared({1, 0, 0, 0}, {0, 0, 0, 1}), 2.0f);
    ExpectVecNear(HorizontalPerpendicularLeft({2, 7, 0, 0}), kZ);
    ExpectVecNear(HorizontalPerpendicularRight({2, 7, 0, 0}), {0, 0, -1, 0});
    ExpectVecNear(HorizontalPerpendicularLeft(kY), kZ);  // vertical: the fallback
}

TEST(VectorHelpers, AnglesBetweenDirections) {
    EXPECT_NEAR(HorizontalAngleBetween({1, 5, 0, 0}, kZ), kPi / 2, 1e-6f);
    // Both vectors are flattened onto the plane first and become X and Z. The tests fix the size
    // of the angle and that swapping the vectors flips its sign, not which turn is positive.
    float a = SignedAngleInPlane({1, 3, 0, 0}, {0, -2, 1, 0}, kY);
    EXPECT_NEAR(std::fabs(a), kPi / 2, 1e-6f);
    EXPECT_FLOAT_EQ(SignedAngleInPlane({0, -2, 1, 0}, {1, 3, 0, 0}, kY), -a);

    Mat44 frame = kMat44Identity;  // looking along Z from the origin
    float right = SignedHorizontalAngleToPoint({1, 4, 1, 1}, frame);
    float left = SignedHorizontalAngleToPoint({-1, -4, 1, 1}, frame);
    EXPECT_NEAR(std::fabs(right), kPi / 4, 1e-6f);
    EXPECT_FLOAT_EQ(left, -right);
    frame.r[2] = {0, 1, 1, 0};  // a raised forward row is levelled first
    EXPECT_FLOAT_EQ(SignedHorizontalAngleToPoint({1, 4, 1, 1}, frame), right);
}

TEST(VectorHelpers, ProjectionsOntoPlanesAndLines) {
    Vec4 out;
    // A plane stores its normal in xyz and its offset in w, and a point on it satisfies y - 2 = 0.
    const Vec4 floor = {0, 1, 0, -2};  // y = 2
    EXPECT_TRUE(ProjectPointOnPlane({3, 5, 1, 1}, floor, false, out));
    ExpectVecNear(out, {3, 2, 1, 1});
    // With the flag set, only points behind the plane are moved. Here 5 - 2 = 3 is in front, so
    // the call returns false but still writes the point itself.
    EXPECT_FALSE(ProjectPointOnPlane({3, 5, 1, 1}, floor, true, out));  // in front: kept
    ExpectVecNear(out, {3, 5, 1, 1});
    EXPECT_TRUE(ProjectPointOnPlane({3, 0, 1, 1}, floor, true, out));
    ExpectVecNear(out, {3, 2, 1, 1});
    EXPECT_TRUE(ProjectOnPlaneThroughPoint({3, 5, 1, 1}, kY, {9, 2, 9, 1}, false, out));
    ExpectVecNear(out, {3, 2, 1, 1});

    ExpectVecNear(ProjectPointOnLine({3, 4, 0, 1}, {0, 0, 0, 1}, kX), {3, 0, 0, 1});
    // (3 * 2) / (2 * 2) = 1.5; the parameter is not clamped to the segment.
    EXPECT_FLOAT_EQ(ProjectionParameter({0, 0, 0, 1}, {2, 0, 0, 1}, {3, 1, 0, 1}), 1.5f);

    // The planes x = 1 and y = 2 meet in a line along Z, so the point keeps its z of 9. Parallel
    // planes share no such line and the call fails.
    EXPECT_TRUE(ProjectOnPlanesIntersection({5, 7, 9, 1}, kX, {1, 0, 0, 1}, kY, {0, 2, 0, 1}, out));
    ExpectVecNear(out, {1, 2, 9, 1});
    EXPECT_FALSE(ProjectOnPlanesIntersection({5, 7, 9, 1}, kX, {1, 0, 0, 1}, kX, {2, 0, 0, 1}, out));
}

TEST(VectorHelpers, DistinctDirectionsAndNonParallelAxes) {
    const Vec4 p = {0, 0, 0, 1};
    EXPECT_TRUE(AreDirectionsDistinct(p, {1, 0, 0, 1}, {0, 1, 0, 1}));
    EXPECT_FALSE(AreDirectionsDistinct(p, {1, 0, 0, 1}, {-3, 0, 0, 1}));  // opposite counts as parallel
    // The first point lies too close to p for a direction to be taken from it.
    EXPECT_FALSE(AreDirectionsDistinct(p, {0.0001f, 0, 0, 1}, {0, 1, 0, 1}));

    Vec4 out;
    EXPECT_TRUE(PickNonParallelAxis({std::sqrt(0.5f), std::sqrt(0.5f), 0, 0}, kY, out));
    ExpectVecNear(out, kX);
    // Parallel or opposite inputs return false, yet the output still holds a usable axis
    // perpendicular to them.
    EXPECT_FALSE(PickNonParallelAxis(kY, kY, out));
    ExpectVecNear(out, kX);
    EXPECT_FALSE(PickNonParallelAxis(kX, {-1, 0, 0, 0}, out));
    ExpectVecNear(out, kZ);
}

TEST(VectorHelpers, TurningTowardsATargetAboutAnAxis) {
    Vec4 out;
    // The amount is a share of the angle, not radians: 1 covers the whole 90 degrees and 0.5 gives
    // 45. True is returned when the vector already points at the target.
    EXPECT_FALSE(RotateTowardsByAngle(kX, kZ, kY, 1.0f, out));
    ExpectVecNear(out, kZ);
    EXPECT_FALSE(RotateTowardsByAngle(kZ, kX, kY, 0.5f, out));
    ExpectVecNear(out, {std::sqrt(0.5f), 0, std::sqrt(0.5f), 0});
    EXPECT_TRUE(RotateTowardsByAngle(kX, kX, kY, 0.5f, out));
    ExpectVecNear(out, kX);
    // This function does take radians. A quarter turn towards -X stops at Z, and an amount larger
    // than the remaining angle stops at the target.
    ExpectVecNear(RotateVectorAroundAxisClamped(kX, {-1, 0, 0, 0}, kY, kPi / 2), kZ, 1e-5f);
    ExpectVecNear(RotateVectorAroundAxisClamped(kX, kZ, kY, 10.0f), kZ);
}

TEST(IntersectSegmentSphere, CrossingsOnTheSegment) {
    const Vec4 centre = {0, 0, 0, 1};
    struct Case {
        const char* what;
        Vec4 start, end;
        bool hit;
        Vec4 first, second;
    };
    const Vec4 zero = {};
    // A single crossing goes into the first output and the second is zeroed. The end of the
    // segment does not count: from -3 to 1 the line meets the sphere at -1 and 1, but only -1 is
    // reported. A segment of zero length hits only if its point lies on the surface.
    const Case cases[] = {
        {"through", {-3, 0, 0, 1}, {3, 0, 0, 1}, true, {-1, 0, 0, 1}, {1, 0, 0, 1}},
        {"from inside", {0, 0, 0, 1}, {3, 0, 0, 1}, true, {1, 0, 0, 1}, zero},
        {"into", {-3, 0, 0, 1}, {0, 0, 0, 1}, true, {-1, 0, 0, 1}, zero},
        {"tangent", {-3, 1, 0, 1}, {3, 1, 0, 1}, true, {0, 1, 0, 1}, zero},
        {"inside", {-0.5f, 0, 0, 1}, {0.5f, 0, 0, 1}, false, zero, zero},
        {"short", {-3, 0, 0, 1}, {-2, 0, 0, 1}, false, zero, zero},
        {"miss", {-3, 2, 0, 1}, {3, 2, 0, 1}, false, zero, zero},
        {"exit on the end", {-3, 0, 0, 1}, {1, 0, 0, 1}, true, {-1, 0, 0, 1}, zero},
        {"point on surface", {0, 1, 0, 1}, {0, 1, 0, 1}, true, {0, 1, 0, 1}, zero},
        {"point off surface", {0, 2, 0, 1}, {0, 2, 0, 1}, false, zero, zero},
    };
    for (const Case& c : cases) {
        Vec4 first = {9, 9, 9, 9}, second = {9, 9, 9, 9};
        EXPECT_EQ(IntersectSegmentSphere(c.start, c.end, centre, 1.0f, first, second), c.hit) << c.what;
        ExpectVecNear(first, c.first);
        ExpectVecNear(second, c.second);
    }
}

TEST(FrameBuilders, FramesStayOrthonormal) {
    const Vec4 position = {1, 2, 3, 1};
    // Parallel axes have a zero cross product, so another side axis must be chosen; with the flag
    // set, row 2 keeps the given direction.
    Mat44 robust = BuildFrameFromAxesRobust(kY, kY, position, true);  // parallel axes
    ExpectOrthonormal(robust);
    ExpectVecNear(robust.r[2], kY);
    ExpectVecNear(robust.r[3], position);
    ExpectOrthonormal(BuildFrameFromAxesRobust(kZ, kZ, position, false));

    Mat44 look = BuildLookAtFrame({0, 0, 0, 1}, {0, 0, 5, 1}, kY);
    ExpectVecNear(look.r[2], kZ);
    ExpectOrthonormal(look);
    // With eye and target in one place there is no view direction, and forward falls back to Z.
    ExpectVecNear(BuildLookAtFrame(position, position, kY).r[2], kZ);

    Mat44 turned = BuildFrameFromVector({1, 0, 0, 0}, position);
    ExpectVecNear(turned.r[1], kY);
    ExpectOrthonormal(turned);

    Mat44 hinted = BuildFrameFromForwardAndHint(kZ, kX);
    ExpectOrthonormal(hinted);
    ExpectVecNear(hinted.r[2], kZ);
    ExpectVecNear(hinted.r[3], {0, 0, 0, 1});
}

TEST(FrameBuilders, UpRowRollsTowardsItsTarget) {
    Mat44 frame = kMat44Identity;
    // Rate times time allows 1 * 0.5 = 0.5 rad of the 90 degrees needed, so the target is not
    // reached and the call returns false.
    EXPECT_FALSE(TurnFrameUpTowards(frame, kX, 1.0f, 0.5f));
    EXPECT_NEAR(Vec4AngleBetween(frame.r[1], kY), 0.5f, 1e-5f);
    ExpectOrthonormal(frame);
    EXPECT_TRUE(TurnFrameUpTowards(frame, kX, 10.0f, 1.0f));
    ExpectVecNear(frame.r[1], kX);
}

TEST(TransformBlends, EndsSlerpAndTurnRate) {
    Mat44 a = kMat44Identity;
    Mat44 b = Mat44RotationY(kPi / 2);
    b.r[3] = {4, 0, 0, 1};
    for (int i = 0; i < 4; ++i) {
        // Factors outside 0 to 1 must return an end exactly, hence the zero tolerance.
        ExpectVecNear(BlendTransforms(a, b, -1).r[i], a.r[i], 0.0f);
        ExpectVecNear(BlendTransforms(a, b, 2).r[i], b.r[i], 0.0f);
    }
    Mat44 half = BlendTransforms(a, b, 0.5f);
    ExpectVecNear(half.r[3], {2, 0, 0, 1});
    // Position and rotation move the same way: a quarter of the way is near a in both.
    Mat44 quarter = BlendTransforms(a, b, 0.25f);
    ExpectVecNear(quarter.r[3], {1, 0, 0, 1});
    EXPECT_NEAR(Vec4AngleBetween(quarter.r[2], kZ), kPi / 8, 1e-5f);
    EXPECT_NEAR(Vec4AngleBetween(half.r[2], kZ), kPi / 4, 1e-5f);

    Mat44 turned = TurnTransformTowards(a, b, 1.0f);  // 30 degrees in one second
    EXPECT_NEAR(Vec4AngleBetween(turned.r[2], kZ), 0.523599f, 1e-4f);
    // Only the rotation is turned; the position stays that of the first transform.
    ExpectVecNear(turned.r[3], {0, 0, 0, 1});
    // Ten seconds would allow 300 degrees, but the turn stops at the 90 degrees of the target.
    Mat44 arrived = TurnTransformTowards(a, b, 10.0f);
    ExpectVecNear(arrived.r[2], b.r[2]);
}

TEST(FrameAngles, PureTurnsGiveOneAngleEach) {
    float yaw = 1, pitch = 1, roll = 1;
    FrameAngles(kMat44Identity, &yaw, &pitch, &roll);
    EXPECT_NEAR(yaw, 0, 1e-6f);
    EXPECT_NEAR(pitch, 0, 1e-6f);
    EXPECT_NEAR(roll, 0, 1e-6f);

    FrameAngles(Mat44RotationY(0.4f), &yaw, &pitch, &roll);
    // Only the size of the angle is fixed here, not the sign convention. Outputs that are not
    // wanted may be null, as the calls below show.
    EXPECT_NEAR(std::fabs(yaw), 0.4f, 1e-5f);
    EXPECT_NEAR(pitch, 0, 1e-5f);
    EXPECT_NEAR(roll, 0, 1e-5f);

    FrameAngles(Mat44RotationX(0.3f), &yaw, &pitch, nullptr);
    EXPECT_NEAR(yaw, 0, 1e-5f);
    EXPECT_NEAR(std::fabs(pitch), 0.3f, 1e-5f);

    FrameAngles(Mat44RotationZ(0.2f), &yaw, nullptr, &roll);
    EXPECT_NEAR(yaw, 0, 1e-5f);
    EXPECT_NEAR(std::fabs(roll), 0.2f, 1e-5f);
}

TEST(FalloffHelpers, DistanceAndAngleScaleTheValue) {
    Mat44 frame = kMat44Identity;
    Vec4 direction;
    float distance = 0;
    EXPECT_FLOAT_EQ(
        ComputeDistanceAngleFalloff({0, 0, 0, 1}, frame, true, 2, 1, 5, 0, 1, &direction, &distance), 2);
    EXPECT_EQ(distance, 0.0f);
    // The value 2 fades between distances 1 and 5: at 3 the factor is (5 - 3) / (5 - 1) = 0.5,
    // giving 1. At distance 0 there is no direction to measure, and the full value is returned.
    EXPECT_NEAR(ComputeDistanceAngleFalloff({0, 0, 3, 1}, frame, true, 2, 1, 5, 0, 1, &direction, &distance),
                1.0f, 1e-4f);
    ExpectVecNear(direction, kZ);
    EXPECT_FLOAT_EQ(distance, 3);
    // At 7 the factor would be (5 - 7) / 4 = -0.5, so the check accepts a negative result as well
    // as 0.
    EXPECT_LE(ComputeDistanceAngleFalloff({0, 0, 7, 1}, frame, false, 2, 1, 5, 0, 1, nullptr, nullptr), 0.0f);
    // Off the forward row by 0.5 rad of a 0..1 rad cone: half again.
    Vec4 aside = {3 * std::sin(0.5f), 0, 3 * std::cos(0.5f), 1};
    EXPECT_NEAR(ComputeDistanceAngleFalloff(aside, frame, true, 2, 1, 5, 0, 1, nullptr, nullptr), 0.5f,
                1e-3f);
}

TEST(BoxHelpers, InclusiveTestsAndSharedFaces) {
    const Aabb box = {{0, 0, 0, 0}, {10, 20, 30, 0}};
    EXPECT_TRUE(PointInAabb({10, 5, 0, 7}, box));  // on faces, w ignored
    EXPECT_FALSE(PointInAabb({10.01f, 5, 0, 1}, box));
    EXPECT_TRUE(AabbInsideAabb(box.min, box.max, box));

    // The boxes share only the face x = 10, and an overlap of zero thickness still counts as an
    // intersection.
    const Aabb touching = {{10, 0, 0, 0}, {15, 5, 5, 0}};
    Aabb shared = {{0, 0, 0, 42}, {0, 0, 0, 43}};
    EXPECT_TRUE(AabbIntersect(box, touching, shared));
    ExpectVecNear(shared.min, {10, 0, 0, 42});  // w not written
    ExpectVecNear(shared.max, {10, 5, 5, 43});
    EXPECT_FALSE(AabbIntersect(box, {{11, 0, 0, 0}, {15, 5, 5, 0}}, shared));

    Aabb shrunk = box;
    // The size shrinks by ten percent in total, five from each side: 10 becomes 0.5 to 9.5.
    ShrinkAabbByTenPercent(shrunk);
    ExpectVecNear(shrunk.min, {0.5f, 1, 1.5f, 0});
    ExpectVecNear(shrunk.max, {9.5f, 19, 28.5f, 0});

    const Aabb unit = {{0, 0, 0, 0}, {2, 0, 0, 0}};
    EXPECT_FLOAT_EQ(AabbHalfDiagonal(unit), 1.0f);
    EXPECT_GT(AabbHalfDiagonal({{0, 0, 0, 0}, {2, 0, 0, 2}}), 1.0f);  // w counts
    ExpectVecNear(Vector4Midpoint(box), {5, 10, 15, 0});
}

TEST(BoxHelpers, WorldBoxEnclosesTheTurnedCorners) {
    Mat44 m = Mat44RotationY(kPi / 4);
    m.r[3] = {10, 0, 0, 1};
    // Turning only min and max would put both on one axis and lose the other extent, so the other
    // corners matter too. A corner at (1, 1) reaches cos 45 + sin 45 = sqrt(2).
    Aabb world = ComputeWorldAabb(m, {{-1, -1, -1, 1}, {1, 1, 1, 1}});
    float r = std::sqrt(2.0f);
    ExpectVecNear(world.min, {10 - r, -1, -r, 1});
    ExpectVecNear(world.max, {10 + r, 1, r, 1});
}

}  // namespace
