// Planes, spheres, boxes and convex volumes (sets of planes) with the tests that visibility, perception,
// lights and physics run on them: camera frustums, spot-light cones, volumes seen through portals and
// hidden behind occluders. Functions are re-entrant; volumes take their planes from the caller's buffer.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/platform/math/mathlib.h"

// (n, d) with d = -n.p for a point p on the plane; a point's signed distance is positive in front.
struct Plane {
    float nx, ny, nz, d;
};

struct Sphere {
    Vec4 centre;
    float radius;
};

struct Aabb {
    Vec4 min, max;
};

// Rows 0-2 of the frame are the unit axes, row 3 the centre.
struct Obb {
    Mat44 frame;
    Vec4 halfExtents;
};

// A caller's block carved from the front: Take fails, changing nothing, when the block lacks room.
struct BumpBuffer {
    uint8_t* base = nullptr;
    size_t capacity = 0;
    size_t used = 0;

    void* Take(size_t bytes);
};

constexpr float kNoFarDistance = 1e10f;

// Everything on the inner side of every plane. A volume with no planes contains everything.
struct ConvexVolume {
    uint32_t planeCount = 0;
    Plane* planes = nullptr;
    BumpBuffer* buffer = nullptr;
    float farDistance = kNoFarDistance;
    Vec4 origin = {0, 0, 0, 1};              // the eye or apex
    const Sphere* boundingSphere = nullptr;  // optional early-out
};

// A portal: vertices and, in order around the polygon, the indices of its corners.
struct PortalPolygon {
    const Vec4* vertices;
    const uint32_t* indices;
    uint32_t indexCount;
};

struct MeshFace {
    uint32_t vertexCount;
    const uint32_t* indices;
};

// An occluder: vertices and faces (the first three indices of a face give its plane).
struct OccluderMesh {
    const Vec4* vertices;
    const MeshFace* faces;
    uint32_t faceCount;
};

// ---- Planes and lines -------------------------------------------------------------------------------

inline Vec4 PlaneAsVec4(const Plane& p) {
    return {p.nx, p.ny, p.nz, p.d};
}
inline Vec4 PlaneNormal(const Plane& p) {
    return {p.nx, p.ny, p.nz, 0};
}
// Four-component plane . v (a point's signed distance when v.w = 1).
inline float PlaneDot(const Plane& p, const Vec4& v) {
    return p.nx * v.x + p.ny * v.y + p.nz * v.z + p.d * v.w;
}
// Signed distance of a point, whatever its w holds.
inline float PlaneDistance(const Plane& p, const Vec4& point) {
    return p.nx * point.x + p.ny * point.y + p.nz * point.z + p.d;
}

Plane PlaneFromPointNormal(const Vec4& point, const Vec4& normal);
Plane PlaneFromTriangle(const Vec4& a, const Vec4& b, const Vec4& c);
// Where the line o + v t meets the plane (t may be negative); false for a line parallel to it.
bool PlaneIntersectRay(const Plane& plane, const Vec4& direction, const Vec4& origin, Vec4& point);
// Where the segment a -> b crosses the plane, within a tolerance of 0.001 of the ends.
bool SegmentPlaneClip(const Plane& plane, const Vec4& a, const Vec4& b, Vec4& point);
// Line shared by two planes: its unit direction and, when wanted, a point of it. False when the planes are
// within 0.001 of parallel.
bool PlaneIntersectPlane(const Plane& a, const Plane& b, Vec4& direction, Vec4* point);
// v minus its part along the unit normal; with oneSided, v in front (v.n >= 0) is kept and false returned.
bool Vec4ProjectOnPlane(const Vec4& v, const Vec4& normal, bool oneSided, Vec4& out);
float PointLineDistanceSq(const Vec4& p, const Vec4& linePoint, const Vec4& unitDirection);
// Squared distance from p to the segment a -> b; the closest point's parameter goes to t when given.
float PointSegmentClosestT(const Vec4& p, const Vec4& a, const Vec4& b, float* t);

// ---- Spheres and boxes ------------------------------------------------------------------------------

bool SphereOverlap(const Sphere& a, const Sphere& b);
// Separating-axis test over the 15 axes, with a margin of 1e-4 per axis.
bool ObbOverlap(const Obb& a, const Obb& b);
Aabb ObbToAabb(const Obb& box);
// The renderer's frustum: six planes in order.
bool FrustumContainsSphere(const Plane (&planes)[6], const Vec4& centre, float radius);

// ---- Convex volumes ---------------------------------------------------------------------------------

// Takes count planes from the buffer (count 0 and no planes when it lacks room) and sets the origin.
void ConvexVolumeInit(ConvexVolume& volume, uint32_t count, BumpBuffer& buffer, const Vec4& origin);
// Eye plane and four side planes of a camera (rows x, y, z, eye); no far plane. fov 0 means 90 degrees.
void FrustumFromCamera(ConvexVolume& volume, const Mat44& camera, float verticalFov, float aspect,
                       BumpBuffer& buffer);
// Eleven planes around a cone (row 2 the axis, row 3 the apex) of the given half angle and range.
void ConeVolumeFromMatrix(ConvexVolume& volume, const Mat44& cone, float halfAngle, float range,
                          BumpBuffer& buffer);
// Six planes of a box whose rows 0-2 are edge vectors and row 3 its origin, starting at nearDistance.
void BoxVolumeFromMatrix(ConvexVolume& volume, const Mat44& box, float nearDistance, BumpBuffer& buffer);
// The part of source seen through a portal. keepOrientation keeps the portal plane as given.
void ConvexVolumeClipPortal(const PortalPolygon& portal, const Plane& portalPlane, const ConvexVolume& source,
                            ConvexVolume& out, BumpBuffer& buffer, bool keepOrientation);
// What lies behind an occluder as seen from the eye; count 0 when nothing is hidden.
void OccluderVolume(ConvexVolume& out, BumpBuffer& buffer, const Vec4& eye, const OccluderMesh& mesh);

enum SphereClass : int { kSphereOutside = 0, kSphereIntersecting = 1, kSphereInside = 2 };
int SphereClassifyConvex(const ConvexVolume& volume, const Vec4& centre, float radius);
bool SphereInsideConvex(const ConvexVolume& volume, const Vec4& centre, float radius);
bool SphereInsideConvexFully(const ConvexVolume& volume, const Vec4& centre, float radius);
bool PointInsideConvex(const ConvexVolume& volume, const Vec4& p);
bool AabbIntersectsConvex(const ConvexVolume& volume, const Aabb& box);
bool AabbInsideConvexFully(const ConvexVolume& volume, const Aabb& box);
// Cone: row 2 of the matrix the unit axis, row 3 the apex.
bool ConeIntersectsConvex(const ConvexVolume& volume, const Mat44& cone, float halfAngle, float range);
