/*
 * Checks plane, box, sphere and convex-volume functions against results that can be worked out by
 * hand. A convex volume here is a borrowed array of planes whose normals point inwards, with an
 * optional bounding sphere, so a point is inside when it is behind none of the planes. The earlier
 * tests write their planes out and wrap them with VolumeOf; the later ones let builders carve
 * planes from a bump buffer and then probe the result with points on either side of a boundary.
 * Portal tests build one volume from another, so the source volume and the buffer must both still
 * be alive.
 */
#include "engine/platform/math/geometry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "engine/platform/math/gameplay_math.h"
#include "tests/engine/platform/math/vec_expect.h"

namespace {

// A bump buffer over its own storage.
struct Buffer {
    // The bump buffer points into the vector, so the vector must not be resized, and a copy of
    // this struct would still hand out memory of the source object.
    explicit Buffer(size_t bytes) : storage(bytes) { bump = {storage.data(), bytes, 0}; }
    std::vector<uint8_t> storage;
    BumpBuffer bump;
};

// Borrows the vector's array without copying it: the vector must outlive the volume and must not
// grow. Fields not set here keep their defaults, and tests attach a bounding sphere afterwards.
ConvexVolume VolumeOf(std::vector<Plane>& planes) {
    ConvexVolume v;
    v.planeCount = uint32_t(planes.size());
    v.planes = planes.data();
    return v;
}

// An unrotated frame. Cameras and cones built from it look along +z, which the probe points below
// depend on.
Mat44 Frame(const Vec4& position) {
    return Mat44SetTranslation(position);
}

TEST(Planes, FromPointsAndLines) {
    // The corner order sets the normal: edges (1,0,0) and (0,1,0) cross to (0,0,1), and the offset
    // is -2 because z = 2 must give distance 0.
    Plane p = PlaneFromTriangle({0, 0, 2, 1}, {1, 0, 2, 1}, {0, 1, 2, 1});
    ExpectVecNear(PlaneAsVec4(p), {0, 0, 1, -2}, 1e-7f);
    Plane q = PlaneFromPointNormal({0, 0, 2, 1}, {0, 0, 1, 0});
    ExpectVecNear(PlaneAsVec4(q), PlaneAsVec4(p), 0.0f);

    Vec4 hit;
    ASSERT_TRUE(PlaneIntersectRay(p, {0, 0, -1, 0}, {3, 4, 5, 1}, hit));
    ExpectVecNear(hit, {3, 4, 2, 1}, 1e-6f);
    // From z = 5 along +z the crossing needs 5 + t = 2, so t = -3. It still counts as a hit
    // because the ray is taken as a full line; only a parallel direction fails.
    ASSERT_TRUE(PlaneIntersectRay(p, {0, 0, 1, 0}, {3, 4, 5, 1}, hit));  // behind the origin: t < 0
    ExpectVecNear(hit, {3, 4, 2, 1}, 1e-6f);
    EXPECT_FALSE(PlaneIntersectRay(p, {1, 0, 0, 0}, {3, 4, 5, 1}, hit));
}

TEST(Planes, SegmentClipToleranceAtTheEnds) {
    const Plane plane = {0, 0, 1, 0};
    const Vec4 a = {1, 2, 1, 1};
    // The distance falls from 1 at a to 1 - 1/t at the end point, so it reaches zero at parameter
    // t. A t above 1 makes a segment that stops just short of the plane.
    auto endFor = [&](float t) { return Vec4{1, 2, 1.0f - 1.0f / t, 1}; };  // the crossing at parameter t
    Vec4 point;

    Vec4 b = endFor(1.0005f);
    ASSERT_TRUE(SegmentPlaneClip(plane, a, b, point));
    // The end point is returned exactly, with zero tolerance here, instead of the extrapolated
    // crossing just past it.
    ExpectVecNear(point, b, 0.0f);
    EXPECT_FALSE(SegmentPlaneClip(plane, a, endFor(1.002f), point));

    ASSERT_TRUE(SegmentPlaneClip(plane, a, {1, 2, -1, 1}, point));
    ExpectVecNear(point, {1, 2, 0, 1}, 1e-7f);
    ASSERT_TRUE(SegmentPlaneClip(plane, {1, 2, -0.0002f, 1}, {1, 2, -1, 1}, point));  // t slightly below 0
    ExpectVecNear(point, {1, 2, -0.0002f, 1}, 0.0f);
    EXPECT_FALSE(SegmentPlaneClip(plane, a, {5, 2, 1, 1}, point));  // parallel
}

TEST(Planes, IntersectionLine) {
    Vec4 direction, point;
    ASSERT_TRUE(PlaneIntersectPlane({0, 0, 1, -1}, {0, 1, 0, -2}, direction, &point));
    // The direction is the first normal crossed with the second, (0,0,1) x (0,1,0) = (-1,0,0), so
    // swapping the planes would reverse it.
    ExpectVecNear(direction, {-1, 0, 0, 0}, 1e-7f);
    ExpectVecNear(point, {0, 2, 1, 1}, 1e-6f);

    Plane tilted = PlaneFromPointNormal({3, 1, 0, 1}, Vec4NormalizedCopy({1, 1, 0, 0}));
    ASSERT_TRUE(PlaneIntersectPlane(tilted, {0, 0, 1, -5}, direction, &point));
    EXPECT_NEAR(PlaneDistance(tilted, point), 0.0f, 1e-5f);
    EXPECT_NEAR(point.z, 5.0f, 1e-5f);
    // Normals only about 0.01 radians apart count as parallel, so no line is reported.
    EXPECT_FALSE(PlaneIntersectPlane({0, 0, 1, 0}, {0, 0.01f, 1, 3}, direction, nullptr));
}

TEST(Planes, ProjectionAndDistances) {
    Vec4 out;
    // With the flag set, only points behind the plane are moved. A point in front comes back
    // unchanged and the result is false.
    EXPECT_FALSE(Vec4ProjectOnPlane({1, 2, 3, 1}, {0, 0, 1, 0}, true, out));
    ExpectVecNear(out, {1, 2, 3, 1}, 0.0f);
    EXPECT_TRUE(Vec4ProjectOnPlane({1, 2, -3, 1}, {0, 0, 1, 0}, true, out));
    ExpectVecNear(out, {1, 2, 0, 1}, 0.0f);

    EXPECT_FLOAT_EQ(PointLineDistanceSq({3, 4, 0, 1}, {0, 0, 0, 1}, {1, 0, 0, 0}), 16.0f);
    struct Case {
        Vec4 p;
        float t, distanceSq;
    };
    // The parameter is clamped to the segment: x = -2 gives t = 0 and 2² + 1² = 5, x = 13 gives t
    // = 1 and 3² + 4² = 25, while x = 4 projects inside at 0.4.
    const Vec4 a = {0, 0, 0, 1}, b = {10, 0, 0, 1};
    for (const Case& c :
         {Case{{-2, 1, 0, 1}, 0, 5}, Case{{4, 3, 0, 1}, 0.4f, 9}, Case{{13, 4, 0, 1}, 1, 25}}) {
        float t = -1;
        EXPECT_FLOAT_EQ(PointSegmentClosestT(c.p, a, b, &t), c.distanceSq);
        EXPECT_FLOAT_EQ(t, c.t);
    }
    // Both ends coincide, so there is no length to divide by; the result is the squared distance
    // to that one point.
    EXPECT_EQ(PointSegmentClosestT({1, 0, 0, 1}, a, a, nullptr), 1.0f);  // a degenerate segment
}

TEST(Boxes, ObbSeparationWithItsMargin) {
    // Extents are half sizes, so two such boxes touch at a centre distance of 2. The cases below
    // bracket a small margin: a gap of 0.00005 still overlaps, 0.00015 does not.
    Obb a = {kMat44Identity, {1, 1, 1, 0}};
    EXPECT_TRUE(ObbOverlap(a, a));
    struct Case {
        float gap;
        bool overlap;
    };
    for (Case c : {Case{2.00015f, false}, Case{2.00005f, true}, Case{1.5f, true}}) {
        Obb b = {Frame({c.gap, 0, 0, 1}), {1, 1, 1, 0}};
        EXPECT_EQ(ObbOverlap(a, b), c.overlap) << c.gap;
    }
    // Only an axis of the turned box separates these.
    Mat44 turned = Mat44RotationZ(kPi / 4);
    // Along x the boxes reach 1 + 1.414 = 2.414, more than 1.9, so that axis does not separate
    // them. Along the diagonal the centres are 2.687 apart and the reach is again 2.414, so it
    // does. At 1.6 the diagonal distance drops to 2.263 and they overlap.
    turned.r[3] = {1.9f, 1.9f, 0, 1};
    EXPECT_FALSE(ObbOverlap(a, {turned, {1, 1, 1, 0}}));
    turned.r[3] = {1.6f, 1.6f, 0, 1};
    EXPECT_TRUE(ObbOverlap(a, {turned, {1, 1, 1, 0}}));
}

TEST(Boxes, ObbBoundsAndSpheres) {
    Mat44 turned = Mat44RotationY(kPi / 4);
    turned.r[3] = {10, 0, 0, 1};
    Aabb box = ObbToAabb({turned, {1, 2, 1, 0}});
    // A half size of 1 in both x and z, turned by 45 degrees, reaches cos 45° + sin 45° = √2 along
    // each of these axes; y is unaffected.
    float r = std::sqrt(2.0f);
    ExpectVecNear(box.min, {10 - r, -2, -r, 1}, 1e-6f);
    ExpectVecNear(box.max, {10 + r, 2, r, 1}, 1e-6f);

    // Touching spheres overlap, as 1 + 2 equals the distance 3. The frustum test below is strict
    // instead: a sphere touching from outside is rejected.
    EXPECT_TRUE(SphereOverlap({{0, 0, 0, 1}, 1}, {{3, 0, 0, 1}, 2}));
    EXPECT_FALSE(SphereOverlap({{0, 0, 0, 1}, 1}, {{3.01f, 0, 0, 1}, 2}));

    Plane cube[6] = {{1, 0, 0, 1}, {-1, 0, 0, 1}, {0, 1, 0, 1}, {0, -1, 0, 1}, {0, 0, 1, 1}, {0, 0, -1, 1}};
    EXPECT_TRUE(FrustumContainsSphere(cube, {1.5f, 0, 0, 1}, 0.6f));
    EXPECT_FALSE(FrustumContainsSphere(cube, {1.5f, 0, 0, 1}, 0.5f));  // touching from outside
}

TEST(ConvexTests, SphereClassificationStopsAtTheFirstPlaneBehind) {
    std::vector<Plane> planes = {{0, 1, 0, 0}, {1, 0, 0, 0}, {-1, 0, 0, 10}};  // y >= 0, 0 <= x <= 10
    ConvexVolume v = VolumeOf(planes);
    struct Case {
        Vec4 centre;
        int expected;
    };
    // Straddling one plane must not end the search, since a later plane can still put the sphere
    // outside. In the third case the distances are 0 and then -5, and -5 is beyond the radius of
    // 1.
    const Case cases[] = {
        {{5, 5, 0, 1}, kSphereInside},
        {{5, 0, 0, 1}, kSphereIntersecting},  // straddles one plane, inside the others
        {{-5, 0, 0, 1}, kSphereOutside},      // straddles the first, wholly behind the second
        {{9.5f, 0.5f, 0, 1}, kSphereIntersecting},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SphereClassifyConvex(v, c.centre, 1.0f), c.expected) << c.centre.x;

    // The centre is 0.5 behind x = 0 but the radius is 1, so part of the sphere is inside. The
    // full test needs every distance to be at least the radius.
    EXPECT_TRUE(SphereInsideConvex(v, {-0.5f, 5, 0, 1}, 1.0f));
    EXPECT_FALSE(SphereInsideConvexFully(v, {-0.5f, 5, 0, 1}, 1.0f));
    EXPECT_TRUE(SphereInsideConvexFully(v, {5, 5, 0, 1}, 1.0f));
    EXPECT_TRUE(PointInsideConvex(v, {0, 0, 0, 1}));
    EXPECT_FALSE(PointInsideConvex(v, {11, 0, 0, 1}));

    // The volume keeps only a pointer to the bound. The same sphere was inside by the planes
    // alone, so this result shows that the bound can overrule them.
    Sphere bound = {{100, 100, 0, 1}, 1};
    v.boundingSphere = &bound;
    EXPECT_EQ(SphereClassifyConvex(v, {5, 5, 0, 1}, 1.0f), kSphereOutside);
    ConvexVolume empty;
    EXPECT_EQ(SphereClassifyConvex(empty, {5, 5, 0, 1}, 1.0f), kSphereInside);  // no planes: everything
}

TEST(ConvexTests, BoxesAgainstHalfSpaces) {
    std::vector<Plane> planes = {{1, 0, 0, 0}, {0, -1, 0, 10}};  // x >= 0, y <= 10
    ConvexVolume v = VolumeOf(planes);
    struct Case {
        Aabb box;
        bool intersects, inside;
    };
    const Case cases[] = {
        {{{1, 1, 1, 1}, {2, 2, 2, 1}}, true, true},
        {{{-1, 1, 1, 1}, {1, 2, 2, 1}}, true, false},
        {{{-3, 1, 1, 1}, {-1, 2, 2, 1}}, false, false},
        {{{1, 9, 1, 1}, {2, 11, 2, 1}}, true, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(AabbIntersectsConvex(v, c.box), c.intersects) << c.box.min.x;
        EXPECT_EQ(AabbInsideConvexFully(v, c.box), c.inside) << c.box.min.x;
    }
    // The bound reaches down to x = 15. The first box ends at x = 2 and misses it, although the
    // planes accept that box. The second box comes within √18, about 4.24, of the centre, under
    // the radius of 5.
    Sphere bound = {{20, 0, 0, 1}, 5};
    v.boundingSphere = &bound;
    EXPECT_FALSE(AabbIntersectsConvex(v, cases[0].box));
    EXPECT_TRUE(AabbIntersectsConvex(v, {{14, 1, 1, 1}, {16, 2, 2, 1}}));
}

TEST(ConvexTests, ConeAgainstPlanes) {
    std::vector<Plane> planes = {{1, 0, 0, 0}};  // x >= 0
    ConvexVolume v = VolumeOf(planes);
    const float halfAngle = kPi / 6;
    // Puts the axis exactly in the third row and the apex in the fourth. An axis near y would be
    // parallel to the first up vector, so the frame is rebuilt with x as up.
    auto cone = [](const Vec4& axis, const Vec4& apex) {
        Mat44 m = BuildFrameFromAxes({0, 1, 0, 0}, axis, apex, true);
        if (std::fabs(axis.y) > 0.9f) m = BuildFrameFromAxes({1, 0, 0, 0}, axis, apex, true);
        return m;
    };
    struct Case {
        Vec4 axis, apex;
        bool expected;
    };
    const Case cases[] = {
        {{1, 0, 0, 0}, {1, 0, 0, 1}, true},     // wholly inside
        {{-1, 0, 0, 0}, {-1, 0, 0, 1}, false},  // wholly behind, pointing away
        {{1, 0, 0, 0}, {-5, 0, 0, 1}, true},    // the axis crosses the plane
        {{0, 1, 0, 0}, {-4, 0, 0, 1}, true},    // rim of the base (radius 5) reaches x >= 0
        {{0, 1, 0, 0}, {-6, 0, 0, 1}, false},   // the base stops short
    };
    for (const Case& c : cases)
        EXPECT_EQ(ConeIntersectsConvex(v, cone(c.axis, c.apex), halfAngle, 10.0f), c.expected) << c.apex.x;
}

TEST(Volumes, BumpBufferTakesOrRefuses) {
    Buffer buffer(40);
    EXPECT_EQ(buffer.bump.Take(32), buffer.storage.data());
    // Only 8 of the 40 bytes remain. A refused request takes nothing, so the used count stays at
    // 32.
    EXPECT_EQ(buffer.bump.Take(16), nullptr);
    EXPECT_EQ(buffer.bump.used, 32u);
    BumpBuffer none;
    EXPECT_EQ(none.Take(1), nullptr);
}

TEST(Volumes, CameraFrustumHasFivePlanes) {
    Buffer buffer(1024);
    ConvexVolume frustum;
    Mat44 camera = Frame({0, 0, 0, 1});
    // At 90 degrees and aspect 1 the sides are |x| = z and |y| = z, which is why 4.9 passes and
    // 5.1 fails at z = 5.
    FrustumFromCamera(frustum, camera, kPi / 2, 1.0f, buffer.bump);
    ASSERT_EQ(frustum.planeCount, 5u);
    EXPECT_EQ(frustum.farDistance, kNoFarDistance);
    EXPECT_EQ(buffer.bump.used, 5 * sizeof(Plane));
    struct Case {
        Vec4 p;
        bool inside;
    };
    for (Case c : {Case{{0, 0, 5, 1}, true}, Case{{4.9f, 4.9f, 5, 1}, true}, Case{{5.1f, 0, 5, 1}, false},
                   Case{{0, -5.1f, 5, 1}, false}, Case{{0, 0, -1, 1}, false}, Case{{0, 0, 1e6f, 1}, true}})
        EXPECT_EQ(PointInsideConvex(frustum, c.p), c.inside) << c.p.x << " " << c.p.y << " " << c.p.z;

    // A zero field of view means 90 degrees.
    Buffer other(1024);
    ConvexVolume zeroFov;
    FrustumFromCamera(zeroFov, camera, 0.0f, 1.0f, other.bump);
    for (int i = 0; i < 5; ++i)
        ExpectVecNear(PlaneAsVec4(zeroFov.planes[i]), PlaneAsVec4(frustum.planes[i]), 1e-6f);

    // Room for four planes when five are needed: the volume comes back with none rather than a
    // partial set. Callers must look at the count, because a volume without planes or bound
    // classifies spheres as inside.
    Buffer small(4 * sizeof(Plane));
    ConvexVolume starved;
    FrustumFromCamera(starved, camera, kPi / 2, 1.0f, small.bump);
    EXPECT_EQ(starved.planeCount, 0u);
    EXPECT_EQ(starved.planes, nullptr);
}

TEST(Volumes, ConeHasElevenPlanes) {
    Buffer buffer(1024);
    ConvexVolume cone;
    ConeVolumeFromMatrix(cone, Frame({0, 0, 0, 1}), kPi / 6, 10.0f, buffer.bump);
    ASSERT_EQ(cone.planeCount, 11u);
    EXPECT_EQ(cone.farDistance, 10.0f);
    struct Case {
        Vec4 p;
        bool inside;
    };
    // At 30 degrees from the axis the radius at z = 5 is 5 x tan 30° = 2.89, so (1, 1) at 1.41 is
    // inside and x = 4 is outside. Both stay clear of the surface, where flat sides differ from a
    // round cone.
    for (Case c : {Case{{0, 0, 5, 1}, true}, Case{{1, 1, 5, 1}, true}, Case{{0, 0, 10.5f, 1}, false},
                   Case{{4, 0, 5, 1}, false}, Case{{0, 0, -1, 1}, false}})
        EXPECT_EQ(PointInsideConvex(cone, c.p), c.inside) << c.p.x << " " << c.p.z;
}

TEST(Volumes, BoxFromEdgeVectors) {
    Buffer buffer(1024);
    ConvexVolume box;
    // The x and y rows are half sizes, giving -2 to 2 and -3 to 3, while z runs one way from the
    // origin to the row's length of 10. The separate argument 1 cuts off the near end, so z = 0.5
    // is outside.
    Mat44 m = {{{2, 0, 0, 0}, {0, 3, 0, 0}, {0, 0, 10, 0}, {0, 0, 0, 1}}};
    BoxVolumeFromMatrix(box, m, 1.0f, buffer.bump);
    ASSERT_EQ(box.planeCount, 6u);
    EXPECT_EQ(box.farDistance, 10.0f);
    struct Case {
        Vec4 p;
        bool inside;
    };
    for (Case c : {Case{{1, 1, 5, 1}, true}, Case{{-1.9f, 2.9f, 9.9f, 1}, true}, Case{{0, 0, 0.5f, 1}, false},
                   Case{{0, 0, 10.5f, 1}, false}, Case{{2.1f, 0, 5, 1}, false}, Case{{-2.1f, 0, 5, 1}, false},
                   Case{{0, 3.1f, 5, 1}, false}, Case{{0, -3.1f, 5, 1}, false}})
        EXPECT_EQ(PointInsideConvex(box, c.p), c.inside) << c.p.x << " " << c.p.y << " " << c.p.z;
}

// A unit square in the plane z = 2, seen from the origin through the frustum of the camera.
struct PortalFixture {
    Vec4 corners[4] = {{-1, -1, 2, 1}, {1, -1, 2, 1}, {1, 1, 2, 1}, {-1, 1, 2, 1}};
    uint32_t order[4] = {0, 3, 2, 1};  // wound about the plane's normal
    // Points at this object's own arrays, so tests can move corners in place and the polygon
    // follows. A copied fixture would still refer to the source's corners.
    PortalPolygon polygon = {corners, order, 4};
    Plane plane = {0, 0, -1, 2};  // facing the eye
};

TEST(Volumes, PortalNarrowsTheView) {
    Buffer buffer(4096);
    ConvexVolume frustum;
    FrustumFromCamera(frustum, Frame({0, 0, 0, 1}), kPi / 2, 1.0f, buffer.bump);
    PortalFixture portal;
    ConvexVolume through;
    // The plane faces the eye but the result must lie beyond it, so with false it is used
    // reversed. With true, below, the plane must already face away from the eye.
    ConvexVolumeClipPortal(portal.polygon, portal.plane, frustum, through, buffer.bump, false);
    ASSERT_EQ(through.planeCount, 5u);  // the portal plane and one per edge
    // The same portal given with the opposite plane and winding, kept as it is.
    PortalFixture kept;
    kept.plane = {0, 0, 1, -2};
    for (uint32_t i = 0; i < 4; ++i)
        kept.order[i] = i;
    ConvexVolume throughKept;
    ConvexVolumeClipPortal(kept.polygon, kept.plane, frustum, throughKept, buffer.bump, true);
    ASSERT_EQ(throughKept.planeCount, 5u);
    struct Case {
        Vec4 p;
        bool inside;
    };
    // Seen from the origin, |x| ≤ 1 at z = 2 widens to |x| ≤ 2.5 at z = 5, so 2 is inside and 3 is
    // outside. The point at z = 1 lies before the portal.
    for (Case c : {Case{{0, 0, 5, 1}, true}, Case{{2, 2, 5, 1}, true}, Case{{3, 0, 5, 1}, false},
                   Case{{0, 0, 1, 1}, false}}) {
        EXPECT_EQ(PointInsideConvex(through, c.p), c.inside) << c.p.x << " " << c.p.z;
        EXPECT_EQ(PointInsideConvex(throughKept, c.p), c.inside) << c.p.x << " " << c.p.z;
    }

    // A portal reaching past the side of the view is cut back to it (x <= z on the right).
    PortalFixture wide;
    // The portal now spans x from 1 to 5 at z = 2, where the view ends at x = 2. The remaining 1
    // to 2 becomes 2.5 to 5 at z = 5, hence the probes at 2.4, 4.9 and 5.1.
    for (Vec4& corner : wide.corners)
        corner.x = corner.x < 0 ? 1.0f : 5.0f;
    ConvexVolume clipped;
    ConvexVolumeClipPortal(wide.polygon, wide.plane, frustum, clipped, buffer.bump, false);
    ASSERT_EQ(clipped.planeCount, 5u);
    EXPECT_TRUE(PointInsideConvex(clipped, {4.9f, 0, 5, 1}));
    EXPECT_FALSE(PointInsideConvex(clipped, {5.1f, 0, 5, 1}));
    EXPECT_FALSE(PointInsideConvex(clipped, {2.4f, 0, 5, 1}));

    // A portal wholly outside the view leaves nothing.
    for (Vec4& corner : portal.corners)
        corner.x += 10;
    ConvexVolume hidden;
    ConvexVolumeClipPortal(portal.polygon, portal.plane, frustum, hidden, buffer.bump, false);
    EXPECT_EQ(hidden.planeCount, 0u);
}

TEST(Volumes, PortalKeepsTheFarPlaneAndDropsAnUnseenBound) {
    Buffer buffer(4096);
    ConvexVolume cone;
    ConeVolumeFromMatrix(cone, Frame({0, 0, 0, 1}), kPi / 3, 10.0f, buffer.bump);
    PortalFixture portal;
    ConvexVolume through;
    ConvexVolumeClipPortal(portal.polygon, portal.plane, cone, through, buffer.bump, false);
    ASSERT_GE(through.planeCount, 6u);
    // The cone's first plane is its far plane, and it is carried over unchanged as the first plane
    // of the result.
    ExpectVecNear(PlaneAsVec4(through.planes[0]), PlaneAsVec4(cone.planes[0]), 0.0f);

    // This bound lies behind the eye, while the clipped volume starts at z = 2, so the two cannot
    // meet and the result is emptied.
    Sphere elsewhere = {{0, 0, -50, 1}, 1};
    cone.boundingSphere = &elsewhere;
    // Taken after the cone and the first clip, so the comparison below covers the last call alone.
    size_t usedBefore = buffer.bump.used;
    ConvexVolume dropped;
    ConvexVolumeClipPortal(portal.polygon, portal.plane, cone, dropped, buffer.bump, false);
    EXPECT_EQ(dropped.planeCount, 0u);
    EXPECT_EQ(dropped.boundingSphere, nullptr);
    EXPECT_EQ(buffer.bump.used, usedBefore);  // its planes went back to the buffer
}

TEST(Volumes, OccluderSilhouette) {
    Vec4 v[6] = {{-1, -1, 0, 1}, {1, -1, 0, 1}, {1, 1, 0, 1}, {-1, 1, 0, 1}, {3, -1, 0, 1}, {3, 1, 0, 1}};
    uint32_t quadA[4] = {0, 1, 2, 3};
    // Edge 1-2 of the first quad appears here as 2-1. The opposite directions are what let the
    // shared edge cancel when both faces look at the eye.
    uint32_t quadB[4] = {1, 4, 5, 2};
    MeshFace faces[2] = {{4, quadA}, {4, quadB}};
    Buffer buffer(4096);

    ConvexVolume behind;
    OccluderVolume(behind, buffer.bump, {0, 0, 5, 1}, {v, faces, 1});
    ASSERT_EQ(behind.planeCount, 5u);  // four silhouette edges and the face itself
    EXPECT_TRUE(PointInsideConvex(behind, {0, 0, -5, 1}));
    EXPECT_FALSE(PointInsideConvex(behind, {0, 0, 1, 1}));    // in front of the occluder
    // From an eye 5 in front, the half size of 1 doubles to 2 at z = -5, so y = -5 is well outside
    // the shadow.
    EXPECT_FALSE(PointInsideConvex(behind, {0, -5, -5, 1}));  // beside its shadow

    ConvexVolume none;
    OccluderVolume(none, buffer.bump, {0, 0, -5, 1}, {v, faces, 1});  // the face looks away
    EXPECT_EQ(none.planeCount, 0u);

    ConvexVolume pair;
    OccluderVolume(pair, buffer.bump, {1, 0, 5, 1}, {v, faces, 2});
    EXPECT_EQ(pair.planeCount, 8u);  // the shared edge cancels: six edges and two faces
    // The line from the eye to this point crosses z = 0 at x = 1.5, on the second quad, so the
    // point is hidden only by the joined pair.
    EXPECT_TRUE(PointInsideConvex(pair, {2, 0, -5, 1}));
}

}  // namespace
