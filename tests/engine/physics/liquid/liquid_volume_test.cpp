#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "engine/physics/liquid/liquid_volume.h"

using namespace oxPhysLiquidSurfaceVolumeTools;

namespace {

constexpr float kPiF = 3.14159265f;

// Splits a primitive by the plane through `point` with `normal`, given in its own frame.
void SplitAt(CSplitPrimitive& primitive, Vec4 point, Vec4 normal, float& volume, Vec4& centroid) {
    ImmersionPoint p;
    p.surface = point;
    p.normal = normal;
    SplitByWaterPlane(volume, centroid, primitive, kMat44Identity, &p);
}

TEST(LiquidVolume, ASphereCutAtItsCentreHoldsHalfItsVolumeWithTheCentroidThreeEighthsBelow) {
    CSplitSphere sphere(0.8f);
    float v = 0;
    Vec4 c{};
    SplitAt(sphere, {0, 0, 0, 1}, {0, 1, 0, 0}, v, c);
    EXPECT_NEAR(v, 2.0f / 3.0f * kPiF * 0.512f, 1e-5f);
    EXPECT_NEAR(c.y, -3.0f * 0.8f / 8.0f, 1e-5f);
    EXPECT_NEAR(c.x, 0, 1e-6f);
    EXPECT_EQ(c.w, 1);
    // Above it nothing, below it the whole ball with its centroid at the centre.
    SplitAt(sphere, {0, -0.9f, 0, 1}, {0, 1, 0, 0}, v, c);
    EXPECT_EQ(v, 0);
    SplitAt(sphere, {0, 0.9f, 0, 1}, {0, 1, 0, 0}, v, c);
    EXPECT_NEAR(v, 4.0f / 3.0f * kPiF * 0.512f, 1e-5f);
    EXPECT_EQ(c.y, 0);
}

TEST(LiquidVolume, ABoxUnderFiveUsesTheBlendedFormulaExactForLevelWater) {
    const float hx = 4.9f, hy = 1.5f, hz = 4.9f;
    for (float h : {-2.0f, -1.5f, -0.4f, 0.0f, 0.7f, 1.5f, 3.0f}) {
        CSplitBox box(hx, hy, hz);
        float v = 0;
        Vec4 c{};
        SplitAt(box, {0, h, 0, 1}, {0, 1, 0, 0}, v, c);
        const float expected = 4 * hx * hz * std::clamp(h + hy, 0.0f, 2 * hy);
        EXPECT_NEAR(v, expected >= 1e-4f ? expected : 0, 1e-3f) << h;
        if (v > 0) {
            EXPECT_NEAR(c.y, (h < hy ? (h - hy) / 2 : 0), 1e-4f) << h;
        }
    }
}

TEST(LiquidVolume, AnUprightCapsuleIsTheEqualCylinderAndAFlatOneASegmentTimesItsLength) {
    const float r = 0.3f, L = 1.0f, H = (L + 4.0f / 3.0f * r) / 2;
    CSplitCapsule upright(r, L);
    float v = 0;
    Vec4 c{};
    SplitAt(upright, {0, 0.2f, 0, 1}, {0, 1, 0, 0}, v, c);
    EXPECT_NEAR(v, kPiF * r * r * (0.2f + H), 1e-5f);
    EXPECT_NEAR(c.x, 0, 1e-6f);
    EXPECT_NEAR(c.z, 0, 1e-6f);
    EXPECT_NEAR(c.y, (0.2f - H) / 2, 1e-5f);

    CSplitCapsule flat(r, L);
    const float h = 0.1f;  // water 0.1 above the axis, normal across it
    SplitAt(flat, {h, 0, 0, 1}, {1, 0, 0, 0}, v, c);
    const float w = h / r;
    const float segment = r * r * (std::asin(w) + w * std::sqrt(1 - w * w) + kPiF / 2);
    EXPECT_NEAR(v, segment * 2 * H, 1e-5f);
    EXPECT_LT(c.x, 0);
    EXPECT_NEAR(c.y, 0, 1e-6f);
}

TEST(LiquidVolume, AVolumeBelowTheThresholdIsNothingAtTheOrigin) {
    // A sphere of radius 0.01 has 4.19e-6 m3: reported as nothing.
    CSplitSphere sphere(0.01f);
    float v = 1;
    Vec4 c{1, 1, 1, 1};
    SplitAt(sphere, {0, 1, 0, 1}, {0, 1, 0, 0}, v, c);
    EXPECT_EQ(v, 0);
    EXPECT_EQ(c.x, 0);
    EXPECT_EQ(c.w, 1);
    // A box whose cut holds 5e-5 m3.
    CSplitBox box(0.5f, 0.5f, 0.5f);
    SplitAt(box, {0, -0.5f + 5e-5f, 0, 1}, {0, 1, 0, 0}, v, c);
    EXPECT_EQ(v, 0);
}

TEST(LiquidVolume, TheExactBoxSplitMatchesAMonteCarloVolumeForRandomPlanes) {
    const float he[3] = {5.0f, 6.0f, 7.5f};
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    for (int plane = 0; plane < 20; ++plane) {
        float n[3] = {unit(rng), unit(rng), unit(rng)};
        const float len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
        for (float& x : n)
            x /= len;
        const Vec4 point{unit(rng) * he[0] * 0.8f, unit(rng) * he[1] * 0.8f, unit(rng) * he[2] * 0.8f, 1};
        CSplitBox box(he[0], he[1], he[2]);
        float v = 0;
        Vec4 c{};
        SplitAt(box, point, {n[0], n[1], n[2], 0}, v, c);
        int inside = 0;
        const int samples = 1000000;
        for (int i = 0; i < samples; ++i) {
            const float x = unit(rng) * he[0], y = unit(rng) * he[1], z = unit(rng) * he[2];
            if ((x - point.x) * n[0] + (y - point.y) * n[1] + (z - point.z) * n[2] < 0) ++inside;
        }
        const float full = 8 * he[0] * he[1] * he[2];
        EXPECT_NEAR(v, full * static_cast<float>(inside) / samples, 0.005f * full) << plane;
    }
}

TEST(LiquidVolume, TheExactSplitsCentroidIsTheAreaWeightedMeanOfTheCutPiecesFaces) {
    // One corner under water, cut 2 m along each of its three edges: a right tetrahedron whose three
    // side faces (area 2, centroid 2/3 along two axes) and cap (area 2 sqrt 3) weigh its centre.
    CSplitBox box(5, 5, 5);
    float v = 0;
    Vec4 c{};
    const float k = 1 / std::sqrt(3.0f);
    SplitAt(box, {-3, -5, -5, 1}, {k, k, k, 0}, v, c);
    EXPECT_NEAR(v, 8.0f / 6.0f, 1e-3f);
    const float s3 = std::sqrt(3.0f);
    const float along = 2.0f / 3.0f * (2 + s3) / (3 + s3);
    EXPECT_NEAR(c.x, -5 + along, 1e-4f);
    EXPECT_NEAR(c.y, -5 + along, 1e-4f);
    EXPECT_NEAR(c.z, -5 + along, 1e-4f);
    // Seven corners under: the full box less that piece, the centroid balancing it about the origin.
    SplitAt(box, {3, 5, 5, 1}, {k, k, k, 0}, v, c);
    EXPECT_NEAR(v, 1000 - 8.0f / 6.0f, 1e-2f);
    EXPECT_NEAR(c.x, -(5 - along) * (8.0f / 6.0f) / v, 1e-4f);
}

TEST(LiquidVolume, AFaceOnThePlaneLeavesItsCornersAboveAndTheBoxEmpty) {
    CSplitBox box(5, 5, 5);
    float v = 1;
    Vec4 c{};
    SplitAt(box, {0, -5, 0, 1}, {0, 1, 0, 0}, v, c);
    EXPECT_EQ(v, 0);
    SplitAt(box, {0, 1, 0, 1}, {0, 1, 0, 0}, v, c);
    EXPECT_NEAR(v, 600, 0.05f);
    EXPECT_NEAR(c.y, -2, 1e-3f);
}

TEST(LiquidVolume, TwoPointsWithOppositeNormalsTiltThePlaneAboutTheirLine) {
    // Surface points at (-1, 0, 0) and (1, 1, 0), normals opposite: the plane holds the line between them
    // and is as close to their mean normal as it can be.
    ImmersionPoint a, b;
    a.surface = {-1, 0, 0, 1};
    a.normal = {0, 1, 0, 0};
    b.surface = {1, 1, 0, 1};
    b.normal = {0, -1, 0.2f, 0};
    a.next = &b;
    CSplitSphere sphere(10);
    float v = 0;
    Vec4 c{};
    SplitByWaterPlane(v, c, sphere, kMat44Identity, &a);
    const Vec4 n = sphere.planeNormal;
    EXPECT_NEAR(n.x * 2 + n.y * 1, 0, 1e-5f);  // perpendicular to the line
    EXPECT_NEAR(n.x * n.x + n.y * n.y + n.z * n.z, 1, 1e-5f);
}

TEST(LiquidVolume, AConvexListAddsItsChildrenAndMarksThePartlyImmersedOnes) {
    kit::Shape* low = kit::CreateSphere(0.5f);
    kit::Shape* high = kit::CreateSphere(0.5f);
    kit::Shape* moved = kit::CreateConvexTransformShape(high, kit::Transform::Translation(0, 3, 0));
    kit::Shape* children[2] = {low, moved};
    const uint32_t filters[2] = {0, 0};
    kit::Shape* list = kit::CreateConvexList(children, filters, 2);
    ASSERT_NE(list, nullptr);
    ImmersionPoint p0, p1;
    p0.surface = {0, 0, 0, 1};  // the water at the lower sphere's centre
    p0.normal = {0, 1, 0, 0};
    p0.shapeKey = 0;
    p1 = p0;
    p1.shapeKey = 1;
    p0.next = &p1;
    float v = 0;
    Vec4 c{};
    ComputeImmersedVolume(v, c, *list, kMat44Identity, &p0);
    EXPECT_NEAR(v, 2.0f / 3.0f * kPiF * 0.125f, 1e-4f);
    EXPECT_NEAR(c.y, -3.0f * 0.5f / 8.0f, 1e-4f);
    EXPECT_EQ(p0.flags & 2u, 2u);  // the lower child is half under
    EXPECT_EQ(p1.flags & 2u, 0u);  // the upper one is dry
    list->RemoveReference();
    moved->RemoveReference();
    high->RemoveReference();
    low->RemoveReference();
}

}  // namespace
