/*
 * Builds six clip planes for a camera or a spot light and sorts axis-aligned boxes into outside,
 * intersecting or inside. Field-of-view cameras and spot lights take their planes straight from a
 * world matrix; matrix-driven cameras have the corners of clip space carried back into the world
 * and a plane laid through three of them per side. ClassifyBox then reads the finished planes and
 * keeps what it learns in the caller's mask.
 */
#include "engine/render/scene/frustum.h"

#include <cmath>

#include "engine/render/scene/camera.h"
#include "engine/render/scene/hierarchy.h"
#include "engine/render/scene/light.h"

namespace {

// Just under pi, so half of it stays below a right angle, where the tangent in FromCamera would
// run to infinity.
constexpr float kFrustumMaxFieldOfView = 3.1405928f;

Vec4 FrustumCross(const Vec4& a, const Vec4& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x, 0.0f};
}

float FrustumDot(const Vec4& a, const Vec4& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

Vec4 FrustumScaleAdd(const Vec4& a, float s, const Vec4& b, float t) {
    return {a.x * s + b.x * t, a.y * s + b.y * t, a.z * s + b.z * t, 0.0f};
}

void PlaneThrough(oxGfxClipPlane& plane, const Vec4& n, const Vec4& point) {
    plane.normal = {n.x, n.y, n.z, 0.0f};
    plane.d = -FrustumDot(n, point);
}

}  // namespace

void oxGfxClipPlane::FromMatrix(const Mat44& m, const Vec4& v) {
    // The result is not normalised: Distance gives true lengths only when m's axes have unit
    // length.
    normal = {v.x * m.r[0].x + v.y * m.r[1].x + v.z * m.r[2].x,
              v.x * m.r[0].y + v.y * m.r[1].y + v.z * m.r[2].y,
              v.x * m.r[0].z + v.y * m.r[1].z + v.z * m.r[2].z, 0.0f};
    d = -FrustumDot(normal, m.r[3]);
}

void oxGfxFrustum::FromCamera(oxGfxCamera& camera) {
    const uint32_t type = camera.projectionType;
    if (type <= 3) {
        float f = camera.fieldOfView;
        if (f >= kPi) f = kFrustumMaxFieldOfView;
        const float h = f * 0.5f;
        const Mat44& w = camera.world;
        // The camera looks down its local -Z. With h at 45 degrees the top normal is (0, -0.71,
        // -0.71): a point at (0, 0, -10) lies about 7.1 inside, one at (0, 20, -10) about 7.1
        // outside.
        planes[3].FromMatrix(w, {0, -std::cos(h), -std::sin(h), 0});
        planes[2].FromMatrix(w, {0, std::cos(h), -std::sin(h), 0});
        // The aspect ratio scales the tangent of the half-angle, not the angle itself.
        const float g = std::atan(std::tan(h) * camera.aspect);
        planes[0].FromMatrix(w, {std::cos(g), 0, -std::sin(g), 0});
        planes[1].FromMatrix(w, {-std::cos(g), 0, -std::sin(g), 0});
        planes[4].FromMatrix(w, {0, 0, -1, 0});
        planes[4].d -= camera.nearPlane;
        planes[5].FromMatrix(w, {0, 0, 1, 0});
        planes[5].d += camera.farPlane;
        return;
    }
    if (type > 5) return;
    if (camera.changed) camera.UpdateProjection();
    Mat44 m;
    // Matrices without an inverse leave the planes as they were.
    if (!Mat44Inverse(Mat44Mul(camera.view, camera.projection), m)) return;
    static constexpr float kCorners[8][3] = {{-1, -1, 0}, {1, -1, 0}, {1, 1, 0},   {-1, 1, 0},
                                             {1, 1, 1},   {1, -1, 1}, {-1, -1, 1}, {-1, 1, 1}};
    Vec4 p[8];
    for (uint32_t i = 0; i < 8; ++i) {
        Vec4 q = Vec4MulMat44({kCorners[i][0], kCorners[i][1], kCorners[i][2], 1.0f}, m);
        p[i] = {q.x / q.w, q.y / q.w, q.z / q.w, 1.0f};
    }
    static constexpr uint32_t kTriples[6][3] = {{0, 3, 6}, {4, 2, 5}, {0, 6, 1},
                                                {4, 7, 2}, {0, 1, 3}, {4, 5, 7}};
    for (uint32_t i = 0; i < 6; ++i) {
        const Vec4& a = p[kTriples[i][0]];
        const Vec4& b = p[kTriples[i][1]];
        const Vec4& c = p[kTriples[i][2]];
        Vec4 n = FrustumCross(FrustumScaleAdd(c, 1, a, -1), FrustumScaleAdd(b, 1, a, -1));
        const float length = std::sqrt(FrustumDot(n, n));
        // A collapsed face keeps a zero normal; its distance is then 0 for every point, so it
        // neither rejects a box nor sets a mask bit.
        if (length > 0.0f) n = {n.x / length, n.y / length, n.z / length, 0.0f};
        // Which way the cross product points depends on the handedness of the matrices, so type 4
        // takes the opposite sign.
        if (type == 4) n = {-n.x, -n.y, -n.z, 0.0f};
        PlaneThrough(planes[i], n, a);
    }
}

void oxGfxFrustum::FromSpot(const Mat44& world, float angularCutOff, float nearPlane, float farPlane) {
    const float a = angularCutOff * 0.5f, c = std::cos(a), s = std::sin(a);
    const Vec4 &x = world.r[0], &y = world.r[1], &z = world.r[2], &t = world.r[3];
    // The side planes all pass through the light's position, each tilted half the cut-off angle
    // away from the axis, so they enclose the cone in a pyramid.
    PlaneThrough(planes[0], FrustumScaleAdd(x, c, z, s), t);
    PlaneThrough(planes[1], FrustumScaleAdd(x, -c, z, s), t);
    PlaneThrough(planes[2], FrustumScaleAdd(y, -c, z, s), t);
    PlaneThrough(planes[3], FrustumScaleAdd(y, c, z, s), t);
    planes[4].normal = {z.x, z.y, z.z, 0.0f};
    planes[4].d = -FrustumDot(z, t) + nearPlane;
    planes[5].normal = {-z.x, -z.y, -z.z, 0.0f};
    planes[5].d = FrustumDot(z, t) + farPlane;
}

void oxGfxFrustum::FromSpotLight(const oxGfxSpotLight& light) {
    FromSpot(light.node ? light.node->World(0) : kMat44Identity, light.angularCutOff, light.nearPlane,
             light.farPlane);
}

uint32_t oxGfxFrustum::ClassifyBox(const Vec4& lo, const Vec4& hi, uint32_t& mask) const {
    // Two opposite corners decide each plane. For normal (1, 0, 0) and d 0, a box with x from 2 to
    // 5 sets the plane's bit, one from -1 to 5 straddles it, and one from -3 to -1 is outside. A
    // mask may be handed on to boxes contained in this one, which then skip the planes already
    // settled.
    for (uint32_t i = 0; i < 6; ++i) {
        if (mask & (1u << i)) continue;
        const Vec4& n = planes[i].normal;
        const Vec4 far = {n.x >= 0 ? hi.x : lo.x, n.y >= 0 ? hi.y : lo.y, n.z >= 0 ? hi.z : lo.z, 0.0f};
        if (planes[i].Distance(far) < 0.0f) return kOutside;
        const Vec4 nearCorner = {n.x >= 0 ? lo.x : hi.x, n.y >= 0 ? lo.y : hi.y, n.z >= 0 ? lo.z : hi.z,
                                 0.0f};
        if (planes[i].Distance(nearCorner) > 0.0f) mask |= 1u << i;
    }
    return mask == kAllInside ? kInside : kIntersecting;
}
