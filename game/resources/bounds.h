// Bounding volumes of the game's data records: axis-aligned boxes, bounding spheres and convex shapes
// read from data (portals and volumes of the world structure), with the helpers the records call.
#pragma once

#include <cstdint>

#include "engine/platform/math/geometry.h"
#include "engine/platform/math/mathlib.h"
#include "engine/platform/xmb/xmb_node.h"

class CResourceBank;

// Every builder writes W = 0 for the centre and keeps radiusSq = radius * radius.
struct BoundingSphere {
    Vec4 centre;
    float radius;
    float radiusSq;
};

// Boxes. Builders set W of both corners to 1 unless stated otherwise.
Aabb TransformAabb(const Aabb& box, const Mat44& m);
// n >= 1; W stays that of point 0.
Aabb ComputeAabbOfPoints(const Vec4* points, int32_t n);
Aabb ComputeAabbOfMatrixPositions(const Mat44* matrices, int32_t n);
// Grows the box on X, Y and Z to hold the point (a value below min lowers min, else one above max raises
// max); W is left as it is.
void ExtendAabb(Aabb& box, const Vec4& point);
// The same over the positions that n objects stored back to back report (Position()); n >= 1, W stays
// that of the first position.
template <class Object>
Aabb ComputeAabbOfObjectPositions(const Object* objects, int32_t n) {
    const Vec4 first = objects[0].Position();
    Aabb box = {first, first};
    for (int32_t i = 1; i < n; ++i)
        ExtendAabb(box, objects[i].Position());
    return box;
}
Vec4 AabbCenter(const Aabb& box);
void ScaleAabbAboutCenter(Aabb& box, float factor);
void ScaleAabbAboutCenterPerAxis(Aabb& box, float fx, float fy, float fz);
float PointAabbDistanceSq(const Vec4& point, const Aabb& box);
float PointAabbDistanceXZ(const Vec4& point, const Aabb& box);
bool SphereTouchesAabb(const Vec4& centre, float radius, const Aabb& box);
// Entry and exit parameters of the segment start + direction * t, 0 <= t <= length: both ends inside
// give t1 = 0 and t2 = length; a single hit gives t2 = t1. False without a hit.
bool IntersectSegmentAabb(const Aabb& box, float& t1, float& t2, const Vec4& start, const Vec4& direction,
                          float length);
Aabb BoundingSphereToAabb(const BoundingSphere& sphere);

// Spheres.
BoundingSphere MakeBoundingSphere(float x, float y, float z, float radius);
// "pos" ("X", "Y", "Z") and "radius", each 0 when absent.
BoundingSphere ReadBoundingSphere(const oxXMBNode& node);
BoundingSphere AabbToBoundingSphere(const Aabb& box);
BoundingSphere TransformBoundingSphere(const Mat44& m, const BoundingSphere& sphere);
BoundingSphere BoundingSphereOfMatrixPositions(const Aabb& box, const Mat44* matrices, int32_t n);
// Grows b to hold a as well.
void MergeBoundingSpheres(const BoundingSphere& a, BoundingSphere& b);
// Distance along a unit direction to the sphere: -1 for a miss or a sphere behind, 0 from inside.
float RaySphereIntersect(const Vec4& origin, const Vec4& direction, const BoundingSphere& sphere);

// A convex shape read from data: vertices and indices stay in the data tree (read in place, unaligned
// safe); the face array comes from the bank's arena.
struct ConvexFace {
    int32_t indexCount;
    int32_t indexCapacity;
    const uint8_t* indices;  // 32-bit vertex indices
};

struct ConvexShape {
    int32_t vertexCount = 0;
    int32_t vertexCapacity = 0;
    const uint8_t* vertices = nullptr;  // four floats each
    int32_t faceCount = 0;
    int32_t faceCapacity = 0;
    ConvexFace* faces = nullptr;

    // Vertex i of the face; a face index outside the vertex array reads as the origin.
    Vec4 FaceVertex(const ConvexFace& face, int32_t i) const;
};

// "Vertices_" (floats, four per vertex) and "Primitives" (records with their own "Vertices_" indices).
void ReadConvexShape(ConvexShape& shape, CResourceBank* bank, const oxXMBNode& node);
void ClearConvexShapeFaces(ConvexShape& shape);
// On or behind every face plane (callers pass W = 1); a shape without faces holds every point.
bool PointInsideConvexShape(const Vec4& point, const ConvexShape& shape);
// The sphere against the shape's first face taken as a planar polygon.
bool SphereTouchesConvexPolygon(const ConvexShape& shape, const BoundingSphere& sphere);
