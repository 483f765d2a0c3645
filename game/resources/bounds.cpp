/*
 * Builds, transforms, merges and tests axis-aligned boxes, bounding spheres and convex shapes.
 * Boxes grow from a first point through Extend, and spheres are made by SphereAt, which keeps the
 * squared radius in step with the radius. Convex shapes keep vertices and indices as raw bytes
 * that FaceVertex decodes on each access, and the two convex tests derive their planes from it.
 * The functions share no state. Much of the care goes into W, which some vector helpers include
 * and others ignore.
 */
#include "game/resources/bounds.h"

#include <algorithm>
#include <cstring>

#include "engine/platform/xmb/xmb_readers.h"
#include "game/resources/array_data.h"
#include "game/resources/banks/resource_bank.h"

namespace {

// Points on a face count as inside; the segment test relies on this for points it has moved onto a
// plane.
bool InsideBox(const Aabb& box, const Vec4& p) {
    return p.x >= box.min.x && p.x <= box.max.x && p.y >= box.min.y && p.y <= box.max.y && p.z >= box.min.z &&
           p.z <= box.max.z;
}

float& Axis(Vec4& v, int axis) {
    return axis == 0 ? v.x : axis == 1 ? v.y : v.z;
}
float Axis(const Vec4& v, int axis) {
    return axis == 0 ? v.x : axis == 1 ? v.y : v.z;
}

// Needs a box with min not above max on each axis, as one value then cannot move both ends. W
// stays as it was.
void Extend(Aabb& box, const Vec4& p) {
    for (int a = 0; a < 3; ++a) {
        float value = Axis(p, a);
        if (Axis(box.min, a) > value)
            Axis(box.min, a) = value;
        else if (value > Axis(box.max, a))
            Axis(box.max, a) = value;
    }
}

// Radius and squared radius must agree, so change a sphere through here and not field by field.
// The centre gets W 0.
BoundingSphere SphereAt(const Vec4& centre, float radius) {
    return {{centre.x, centre.y, centre.z, 0}, radius, radius * radius};
}

float Clamp(float v, float lo, float hi) {
    return v < lo ? lo : v > hi ? hi : v;
}

float LoadFloat(const uint8_t* p) {
    return oxXMBNode::ReadFloat(p);
}

// Copying the bytes avoids any demand on the alignment of the pointer.
uint32_t LoadU32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

// Uses the first three vertices only. Their winding sets the sign of the plane, and the inside
// test treats positive as outside.
Plane FacePlane(const ConvexShape& shape, const ConvexFace& face) {
    return PlaneFromTriangle(shape.FaceVertex(face, 0), shape.FaceVertex(face, 1), shape.FaceVertex(face, 2));
}

}  // namespace

Aabb TransformAabb(const Aabb& box, const Mat44& m) {
    Vec4 corners[8];
    for (int i = 0; i < 8; ++i) {
        // The bits of i choose the corner: 5 is binary 101, which takes max x, min y and max z. W
        // is 1 so that the translation applies.
        Vec4 c = {(i & 1) ? box.max.x : box.min.x, (i & 2) ? box.max.y : box.min.y,
                  (i & 4) ? box.max.z : box.min.z, 1};
        corners[i] = Vec4MulMat44(c, m);
    }
    return ComputeAabbOfPoints(corners, 8);
}

// Needs at least one point, since the first seeds both corners and also gives the box its W.
Aabb ComputeAabbOfPoints(const Vec4* points, int32_t n) {
    Aabb box = {points[0], points[0]};
    for (int32_t i = 1; i < n; ++i)
        Extend(box, points[i]);
    return box;
}

void ExtendAabb(Aabb& box, const Vec4& point) {
    Extend(box, point);
}

Aabb ComputeAabbOfMatrixPositions(const Mat44* matrices, int32_t n) {
    Aabb box = {matrices[0].r[3], matrices[0].r[3]};
    for (int32_t i = 1; i < n; ++i)
        Extend(box, matrices[i].r[3]);
    return box;
}

// W is averaged too, so corners with W 1 give a centre with W 1.
Vec4 AabbCenter(const Aabb& box) {
    return Vec4Scale(Vec4Add(box.min, box.max), 0.5f);
}

void ScaleAabbAboutCenter(Aabb& box, float factor) {
    // Half of the growth goes to each side: 0 to 10 with factor 1.5 gives d = 2.5 and a range from
    // -2.5 to 12.5.
    Vec4 d = Vec4Scale(Vec4Sub(box.max, box.min), (factor - 1) * 0.5f);
    box.min = Vec4Sub(box.min, d);
    box.max = Vec4Add(box.max, d);
}

void ScaleAabbAboutCenterPerAxis(Aabb& box, float fx, float fy, float fz) {
    Vec4 size = Vec4Sub(box.max, box.min);
    Vec4 d = {size.x * (fx - 1) * 0.5f, size.y * (fy - 1) * 0.5f, size.z * (fz - 1) * 0.5f, 0};
    box.min = Vec4Sub(box.min, d);  // d.w = 0: W unchanged
    box.max = Vec4Add(box.max, d);
}

// Clamping finds the nearest point of the box, so a point inside gives 0. For a box from 0 to 1
// and the point (3, 0.5, 5) the offsets are 2, 0 and 4, giving 20.
float PointAabbDistanceSq(const Vec4& point, const Aabb& box) {
    Vec4 d = {point.x - Clamp(point.x, box.min.x, box.max.x), point.y - Clamp(point.y, box.min.y, box.max.y),
              point.z - Clamp(point.z, box.min.z, box.max.z), 0};
    return Vec4DotXYZ(d, d);
}

// Height is ignored, and unlike the function above this returns the distance itself, not its
// square.
float PointAabbDistanceXZ(const Vec4& point, const Aabb& box) {
    float dx = point.x - Clamp(point.x, box.min.x, box.max.x);
    float dz = point.z - Clamp(point.z, box.min.z, box.max.z);
    return SqrtF(dx * dx + dz * dz);
}

bool SphereTouchesAabb(const Vec4& centre, float radius, const Aabb& box) {
    return radius * radius >= PointAabbDistanceSq({centre.x, centre.y, centre.z, 1}, box);
}

// Returns whether the segment meets the box. t1 and t2 come in the order found, not sorted: from x
// = 5 along -x with length 10 through a box from 0 to 1, the min plane gives t1 = 5 and then the
// max plane gives t2 = 4.
bool IntersectSegmentAabb(const Aabb& box, float& t1, float& t2, const Vec4& start, const Vec4& direction,
                          float length) {
    t1 = t2 = 0;
    int hits = 0;
    auto hit = [&](float t) {
        (hits == 0 ? t1 : t2) = t;
        ++hits;
    };
    // Counts as a contact at t = 0. t1 already holds 0, so the next hit goes to t2.
    if (InsideBox(box, start)) ++hits;
    if (InsideBox(box, Vec4Add(start, Vec4Scale(direction, length)))) hit(length);
    for (int a = 0; a < 3 && hits < 2; ++a) {
        float d = Axis(direction, a);
        // A segment parallel to these two planes cannot cross them, and the division below would
        // be by zero.
        if (d == 0) continue;
        for (float plane : {Axis(box.min, a), Axis(box.max, a)}) {
            float t = (plane - Axis(start, a)) / d;
            if (!(t > 0 && t < length)) continue;
            Vec4 p = Vec4Add(start, Vec4Scale(direction, t));
            // Rounding could leave the point just off the plane and fail the inside test, so the
            // coordinate is set exactly.
            Axis(p, a) = plane;
            if (InsideBox(box, p) && hits < 2) hit(t);
        }
    }
    // With a single contact both values are the same.
    if (hits == 1) t2 = t1;
    return hits > 0;
}

Aabb BoundingSphereToAabb(const BoundingSphere& s) {
    return {{s.centre.x - s.radius, s.centre.y - s.radius, s.centre.z - s.radius, 1},
            {s.centre.x + s.radius, s.centre.y + s.radius, s.centre.z + s.radius, 1}};
}

BoundingSphere MakeBoundingSphere(float x, float y, float z, float radius) {
    return SphereAt({x, y, z, 0}, radius);
}

BoundingSphere ReadBoundingSphere(const oxXMBNode& node) {
    oxXMBNode pos = node.GetChildByName("pos");
    return MakeBoundingSphere(XmbReadFloat(pos, "X", 0), XmbReadFloat(pos, "Y", 0), XmbReadFloat(pos, "Z", 0),
                              XmbReadFloat(node, "radius", 0));
}

// The radius is half the diagonal. The length includes W, so both corners must carry the same W
// for it to cancel.
BoundingSphere AabbToBoundingSphere(const Aabb& box) {
    return SphereAt(AabbCenter(box), 0.5f * Vec4LengthXYZW(Vec4Sub(box.max, box.min)));
}

BoundingSphere TransformBoundingSphere(const Mat44& m, const BoundingSphere& sphere) {
    // Takes the longest axis row, so scales of 1, 2 and 3 triple the radius. Comparing squares
    // leaves a single root at the end.
    float largest = 0;
    for (int row = 0; row < 3; ++row)
        largest = std::max(largest, Vec4Dot(m.r[row], m.r[row]));
    return SphereAt(MatrixTransformPoint(sphere.centre, m), sphere.radius * SqrtF(largest));
}

BoundingSphere BoundingSphereOfMatrixPositions(const Aabb& box, const Mat44* matrices, int32_t n) {
    Vec4 centre = AabbCenter(box);
    float radius = 0;
    for (int32_t i = 0; i < n; ++i)
        radius = std::max(radius, Vec4LengthXYZW(Vec4Sub(matrices[i].r[3], centre)));
    return SphereAt(centre, radius);
}

// Writes the result to b. Both spheres become intervals on the line from b to a: with b at 0,
// radius 1, and a at 4, radius 2, they span -1 to 6, so the radius is 3.5 and the centre 2.5. A
// sphere that contains the other comes out unchanged.
void MergeBoundingSpheres(const BoundingSphere& a, BoundingSphere& b) {
    Vec4 v = Vec4SubXYZ(a.centre, b.centre);
    float dist = SqrtF(Vec4DotXYZ(v, v));
    // Equal centres give no direction; the zero vector then leaves the centre in place.
    Vec4 n = dist != 0 ? Vec4Scale(v, 1 / dist) : v;
    float lo = std::min(dist - a.radius, -b.radius);
    float hi = std::max(b.radius, dist + a.radius);
    float radius = (hi - lo) * 0.5f;
    b = SphereAt(Vec4AddXYZ(b.centre, Vec4Scale(n, lo + radius)), radius);
}

// The direction must have unit length. Gives the distance to the entry point, 0 from inside the
// sphere and -1 for a miss or a sphere behind. A sphere 10 ahead with radius 2 has b = 10, c = 96
// and disc = 4, so the result is 8.
float RaySphereIntersect(const Vec4& origin, const Vec4& direction, const BoundingSphere& sphere) {
    Vec4 d = Vec4SubXYZ(sphere.centre, origin);
    float b = Vec4DotXYZ(direction, d);
    float c = Vec4DotXYZ(d, d) - sphere.radius * sphere.radius;
    float disc = b * b - c;
    if (disc < 0) return -1.0f;
    float s = SqrtF(disc);
    float nearT = b - s, farT = b + s;
    if (nearT < 0 && farT < 0) return -1.0f;
    if (nearT > 0 && farT > 0) return nearT;
    return 0.0f;
}

// A vertex takes 16 bytes (four floats) and an index 4. An index beyond the vertices, or missing
// data, yields the zero vector.
Vec4 ConvexShape::FaceVertex(const ConvexFace& face, int32_t i) const {
    if (i >= face.indexCount || !face.indices || !vertices) return {0, 0, 0, 0};
    uint32_t index = LoadU32(face.indices + 4 * size_t(i));
    if (index >= uint32_t(vertexCount)) return {0, 0, 0, 0};
    const uint8_t* v = vertices + 16 * size_t(index);
    return {LoadFloat(v), LoadFloat(v + 4), LoadFloat(v + 8), LoadFloat(v + 12)};
}

void ReadConvexShape(ConvexShape& shape, CResourceBank* bank, const oxXMBNode& node) {
    oxXMBNode vertices = node.GetChildByName("Vertices_");
    // Four words make one vertex, so 32 words give 8.
    shape.vertexCount = shape.vertexCapacity = WordArrayCount(vertices) / 4;
    shape.vertices = WordArrayData(vertices);
    oxXMBNode primitives = node.GetChildByName("Primitives");
    int32_t n = ArrayElementCount(primitives);
    shape.faces =
        n > 0 && bank ? static_cast<ConvexFace*>(bank->ArenaAlloc(sizeof(ConvexFace) * n)) : nullptr;
    // A failed allocation leaves the count at 0, so the loop below does not touch a null array.
    shape.faceCount = shape.faceCapacity = shape.faces ? n : 0;
    for (int32_t i = 0; i < shape.faceCount; ++i) {
        oxXMBNode indices = primitives.GetArrayItem(i).GetChildByName("Vertices_");
        shape.faces[i].indexCount = shape.faces[i].indexCapacity = WordArrayCount(indices);
        shape.faces[i].indices = WordArrayData(indices);
    }
}

// Empties the face entries and lets go of the array without freeing it, as it lies in the bank's
// arena. The vertices stay.
void ClearConvexShapeFaces(ConvexShape& shape) {
    for (int32_t i = 0; i < shape.faceCount; ++i)
        shape.faces[i] = {};
    shape.faceCount = shape.faceCapacity = 0;
    shape.faces = nullptr;
}

// The point needs W 1, since W multiplies the plane's offset. A point on a face is inside, and a
// shape without faces contains everything.
bool PointInsideConvexShape(const Vec4& point, const ConvexShape& shape) {
    for (int32_t i = 0; i < shape.faceCount; ++i) {
        if (Vec4Dot(PlaneAsVec4(FacePlane(shape, shape.faces[i])), point) > 0.0f) return false;
    }
    return true;
}

// Treats the first face as a flat polygon and ignores the others. The sphere must reach its plane
// before the edges are looked at.
bool SphereTouchesConvexPolygon(const ConvexShape& shape, const BoundingSphere& sphere) {
    if (shape.faceCount == 0) return false;
    const ConvexFace& face = shape.faces[0];
    Plane plane = FacePlane(shape, face);
    Vec4 centre = {sphere.centre.x, sphere.centre.y, sphere.centre.z, 1};
    if (FabsF(PlaneDistance(plane, centre)) > sphere.radius) return false;
    Vec4 normal = PlaneNormal(plane);
    for (int32_t i = 0; i < face.indexCount; ++i) {
        // The first edge runs from the last vertex to vertex 0, which closes the outline.
        Vec4 a = shape.FaceVertex(face, i == 0 ? face.indexCount - 1 : i - 1);
        Vec4 b = shape.FaceVertex(face, i);
        // This plane stands upright on the polygon along the edge; a centre at or below 0 is not
        // beyond this edge, so the edge is passed over.
        Plane edge = PlaneFromTriangle(a, b, Vec4AddXYZ(b, normal));
        if (PlaneDistance(edge, centre) <= 0.0f) continue;
        // Distances in space only: the points' W play no part.
        if (PointSegmentClosestT(sphere.centre, Vec4SubXYZ(a, {}), Vec4SubXYZ(b, {}), nullptr) >
            sphere.radiusSq)
            return false;
    }
    return true;
}
