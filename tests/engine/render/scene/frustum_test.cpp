/*
 * Builds frustums from a camera's angles, from a ready projection matrix and from a spot cone,
 * then checks which points and boxes they accept. A plane's distance is positive on its inner
 * side, and plane 5 is the far plane. ClassifyBox also takes a mask of planes that need no test,
 * so a box that is to be tested in full starts with a mask of 0.
 */
#include "engine/render/scene/frustum.h"

#include <gtest/gtest.h>

#include "engine/render/scene/camera.h"

namespace {

oxGfxFrustum CameraFrustum() {
    oxGfxCamera camera;  // at the origin, looking down -Z
    camera.nearPlane = 1;
    camera.farPlane = 100;
    oxGfxFrustum frustum;
    frustum.FromCamera(camera);
    return frustum;
}

TEST(Frustum, PointsAlongTheViewAxis) {
    const oxGfxFrustum frustum = CameraFrustum();
    for (int i = 0; i < 6; ++i)
        EXPECT_GT(frustum.planes[i].Distance({0, 0, -50, 1}), 0.0f) << i;
    // The point lies 50 units past the far plane at z = -100, so planes 0 to 4 still accept it and
    // plane 5 alone turns it away.
    for (int i = 0; i < 5; ++i)
        EXPECT_GT(frustum.planes[i].Distance({0, 0, -150, 1}), 0.0f) << i;
    EXPECT_LT(frustum.planes[5].Distance({0, 0, -150, 1}), 0.0f);
}

TEST(Frustum, BoxClassification) {
    const oxGfxFrustum frustum = CameraFrustum();
    struct Case {
        Vec4 lo, hi;
        uint32_t result;
    };
    // The planes cross the axis at z = -1 and z = -100. The box from -110 to -90 straddles the far
    // one, and the box from -0.5 to 0 ends before the near one.
    const Case cases[] = {
        {{-1, -1, -51, 0}, {1, 1, -49, 0}, oxGfxFrustum::kInside},
        {{-1, -1, -160, 0}, {1, 1, -140, 0}, oxGfxFrustum::kOutside},
        {{-1, -1, -110, 0}, {1, 1, -90, 0}, oxGfxFrustum::kIntersecting},
        {{-1, -1, -0.5f, 0}, {1, 1, 0, 0}, oxGfxFrustum::kOutside},        // before the near plane
        {{-1, -1, -1.5f, 0}, {1, 1, -1, 0}, oxGfxFrustum::kIntersecting},  // touching the near plane
    };
    for (const Case& c : cases) {
        uint32_t mask = 0;
        EXPECT_EQ(frustum.ClassifyBox(c.lo, c.hi, mask), c.result) << c.lo.z;
    }
}

TEST(Frustum, AllInsideMaskSkipsEveryPlane) {
    oxGfxFrustum frustum;
    for (auto& plane : frustum.planes)
        plane.d = -1.0f;  // every point is outside these planes
    // With all planes marked as passed, the box counts as inside although each plane would reject
    // it. The same box with a mask of 0 is outside.
    uint32_t mask = oxGfxFrustum::kAllInside;
    EXPECT_EQ(frustum.ClassifyBox({0, 0, 0, 0}, {1, 1, 1, 0}, mask), oxGfxFrustum::kInside);
    mask = 0;
    EXPECT_EQ(frustum.ClassifyBox({0, 0, 0, 0}, {1, 1, 1, 0}, mask), oxGfxFrustum::kOutside);
}

TEST(Frustum, WideFieldOfViewIsClamped) {
    oxGfxCamera camera;
    // 4 radians is more than half a turn, which no flat projection can show. It must give the same
    // planes as 3.1405928, about 0.001 below pi.
    camera.fieldOfView = 4.0f;
    oxGfxFrustum wide;
    wide.FromCamera(camera);
    camera.fieldOfView = 3.1405928f;
    oxGfxFrustum clamped;
    clamped.FromCamera(camera);
    for (int i = 0; i < 6; ++i)
        EXPECT_FLOAT_EQ(wide.planes[i].normal.y, clamped.planes[i].normal.y);
}

TEST(Frustum, MatrixTypeMatchesTheAngleBuild) {
    oxGfxCamera camera;
    camera.nearPlane = 1;
    camera.farPlane = 100;
    camera.projectionType = 5;  // planes from the matrices of the right-handed projection
    camera.projection = {};
    // Type 5 takes its matrix as given, so a type 3 camera with the same near and far planes
    // computes one to copy. The boxes must then classify as they do for the angle-built frustum.
    oxGfxCamera builder = camera;
    builder.projectionType = 3;
    builder.UpdateProjection();
    camera.projection = builder.projection;
    camera.changed = 0;
    oxGfxFrustum frustum;
    frustum.FromCamera(camera);
    uint32_t mask = 0;
    EXPECT_EQ(frustum.ClassifyBox({-1, -1, -51, 0}, {1, 1, -49, 0}, mask), oxGfxFrustum::kInside);
    mask = 0;
    EXPECT_EQ(frustum.ClassifyBox({-1, -1, -160, 0}, {1, 1, -140, 0}, mask), oxGfxFrustum::kOutside);
}

TEST(Frustum, SpotConeAlongPlusZ) {
    oxGfxFrustum frustum;
    // With the identity matrix a spot looks down +Z, the opposite of the camera, so the box at z =
    // 4 to 5 is inside and its mirror image is outside.
    frustum.FromSpot(kMat44Identity, 1.0f, 1.0f, 10.0f);
    uint32_t mask = 0;
    EXPECT_EQ(frustum.ClassifyBox({-0.1f, -0.1f, 4, 0}, {0.1f, 0.1f, 5, 0}, mask), oxGfxFrustum::kInside);
    mask = 0;
    EXPECT_EQ(frustum.ClassifyBox({-0.1f, -0.1f, -5, 0}, {0.1f, 0.1f, -4, 0}, mask), oxGfxFrustum::kOutside);
}

}  // namespace
