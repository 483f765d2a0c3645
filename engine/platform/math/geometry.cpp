/*
 * Builds convex volumes as lists of inward-facing planes and tests points, spheres, boxes and
 * cones against them. The builders take their plane arrays from a caller's BumpBuffer, so a volume
 * is usable just as long as that memory is. A camera, cone or box volume can be narrowed through a
 * portal polygon, and OccluderVolume makes the region hidden behind a mesh. The tests then walk
 * the planes and stop at the first one that rejects the shape. Plane, line, segment and
 * oriented-box helpers at the top supply the arithmetic for both halves.
 */
#include "engine/platform/math/geometry.h"

#include <algorithm>
#include <cmath>

#include "engine/platform/math/gameplay_math.h"

namespace {

// Compared with an unnormalised dot product, so it limits the change in plane distance along the
// whole direction or segment passed in, not an angle. A very short segment therefore counts as
// parallel too.
constexpr float kParallelDenominator = 1e-5f;
// Serves in two units: a distance from the plane when ClipPolygon sorts vertices, and a fraction
// of the segment's length when SegmentPlaneClip accepts a crossing just past an end.
constexpr float kClipTolerance = 0.001f;
constexpr float kObbMargin = 1e-4f;
constexpr uint32_t kMaxPortalVertices = 64;
// Limits the edges held at any moment while faces are being added, which can be more than the
// final silhouette has.
constexpr uint32_t kMaxSilhouetteEdges = 128;

Vec4 WithW(Vec4 v, float w) {
    v.w = w;
    return v;
}

Vec4 Madd(const Vec4& a, const Vec4& b, float s) {
    return Vec4Add(a, Vec4Scale(b, s));
}

Plane NegatedPlane(const Plane& p) {
    return {-p.nx, -p.ny, -p.nz, -p.d};
}

// The volume's bounding sphere, when it has one, rejects a sphere lying wholly outside it.
bool OutsideBoundingSphere(const ConvexVolume& volume, const Vec4& centre, float radius) {
    const Sphere* bound = volume.boundingSphere;
    if (!bound) return false;
    Vec4 d = Vec4SubXYZ(centre, bound->centre);
    return SqrtF(Vec4DotXYZ(d, d)) > radius + bound->radius;
}

bool BoxOutsideBoundingSphere(const ConvexVolume& volume, const Aabb& box) {
    const Sphere* bound = volume.boundingSphere;
    if (!bound) return false;
    // The three axes are read by index from x, so x, y and z must stay adjacent floats in Vec4.
    const float* c = &bound->centre.x;
    const float* lo = &box.min.x;
    const float* hi = &box.max.x;
    float distanceSq = 0.0f;
    for (int i = 0; i < 3; ++i) {
        // Gap between the centre and the box along one axis, 0 when the centre lies within the
        // box's span: centre 5 against 0 to 3 gives 2. The squared gaps add up to the squared
        // distance to the nearest box point, which needs no square root.
        float excess = c[i] < lo[i] ? lo[i] - c[i] : (c[i] > hi[i] ? c[i] - hi[i] : 0.0f);
        distanceSq += excess * excess;
    }
    return distanceSq > bound->radius * bound->radius;
}

// The box corner farthest along the normal (or nearest, when farthest is false).
Vec4 BoxCorner(const Aabb& box, const Plane& p, bool farthest) {
    // For a normal component of -1 the farthest corner takes lo and the nearest takes hi. A zero
    // component adds nothing to the distance, so either side would do.
    auto pick = [&](float n, float lo, float hi) { return (n >= 0.0f) == farthest ? hi : lo; };
    return {pick(p.nx, box.min.x, box.max.x), pick(p.ny, box.min.y, box.max.y),
            pick(p.nz, box.min.z, box.max.z), 1};
}

Plane* TakePlanes(BumpBuffer& buffer, uint32_t count) {
    return static_cast<Plane*>(buffer.Take(size_t(count) * sizeof(Plane)));
}

// Clips a polygon by one plane (Sutherland-Hodgman, from the edge last -> first). Returns the new vertex
// count, or -1 when the result would not fit.
int ClipPolygon(const Plane& plane, const Vec4* in, uint32_t count, Vec4* out) {
    uint32_t emitted = 0;
    auto emit = [&](const Vec4& v) {
        if (emitted == kMaxPortalVertices) return false;
        out[emitted++] = v;
        return true;
    };
    // Reads the last vertex first, so count must be at least 1. The input and output arrays must
    // also differ, because a clip can write more vertices than it has read.
    const Vec4* prev = &in[count - 1];
    bool prevInside = PlaneDistance(plane, *prev) >= -kClipTolerance;
    for (uint32_t i = 0; i < count; ++i) {
        const Vec4& cur = in[i];
        bool inside = PlaneDistance(plane, cur) >= -kClipTolerance;
        if (inside != prevInside) {
            Vec4 crossing;
            // Fails when both ends are close to the plane but on different sides of the tolerance,
            // as with distances -0.0005 and -0.0015, where t is -0.5. The edge then contributes
            // its current vertex instead: here when leaving, or through the inside case below when
            // entering, so the outline stays closed.
            if (SegmentPlaneClip(plane, *prev, cur, crossing)) {
                if (!emit(crossing)) return -1;
            } else if (!inside && !emit(cur)) {
                return -1;
            }
        }
        if (inside && !emit(cur)) return -1;
        prev = &cur;
        prevInside = inside;
    }
    return int(emitted);
}

void EmptyVolume(ConvexVolume& volume) {
    // Leaves the other fields alone. A volume without planes has nothing to reject a shape with,
    // so the plane tests below let everything through; planeCount 0 is what marks it as empty.
    volume.planeCount = 0;
    volume.planes = nullptr;
}

// Directed edges of the front faces; an edge met in both directions cancels, leaving the silhouette.
class EdgeSet {
  public:
    // False when the set is full.
    bool Toggle(uint32_t a, uint32_t b) {
        for (uint32_t i = 0; i < count_; ++i) {
            // Neighbouring faces with the same winding run along their shared edge in opposite
            // directions, so the match is on the reversed pair. The last edge fills the hole,
            // which means the order of the edges is not kept.
            if (edges_[i][0] == b && edges_[i][1] == a) {
                edges_[i][0] = edges_[count_ - 1][0];
                edges_[i][1] = edges_[count_ - 1][1];
                --count_;
                return true;
            }
        }
        // Tested after the search, so an edge that cancels another is still accepted when the set
        // is full.
        if (count_ == kMaxSilhouetteEdges) return false;
        edges_[count_][0] = a;
        edges_[count_][1] = b;
        ++count_;
        return true;
    }
    uint32_t Count() const { return count_; }
    const uint32_t* Edge(uint32_t i) const { return edges_[i]; }

  private:
    uint32_t edges_[kMaxSilhouetteEdges][2];
    uint32_t count_ = 0;
};

// The plane comes from the first three corners, so the face has to be flat and those corners not
// in line. An eye exactly on the plane counts as in front. The plane is written for a face turned
// away as well, but not for one with fewer than three corners.
bool FaceLooksAtEye(const OccluderMesh& mesh, const MeshFace& face, const Vec4& eye, Plane& plane) {
    if (face.vertexCount < 3) return false;
    const Vec4* v = mesh.vertices;
    plane = PlaneFromTriangle(v[face.indices[0]], v[face.indices[1]], v[face.indices[2]]);
    return PlaneDistance(plane, eye) >= 0.0f;
}

}  // namespace

void* BumpBuffer::Take(size_t bytes) {
    // Comparing with the space left, rather than adding bytes to used, avoids overflow for huge
    // requests; it relies on used never exceeding capacity. A failed request changes nothing.
    // Blocks are packed with no alignment padding.
    if (!base || bytes > capacity - used) return nullptr;
    void* block = base + used;
    used += bytes;
    return block;
}

// ---- Planes and lines -------------------------------------------------------------------------------

Plane PlaneFromPointNormal(const Vec4& point, const Vec4& normal) {
    // The dot product covers w, so the normal's w must be 0 or it shifts the plane; callers clear
    // it with WithW. The normal is taken as it is, and distances are true lengths just for a unit
    // one. Normal (0, 1, 0, 0) through (3, 2, 5, 1) gives d = -2.
    return {normal.x, normal.y, normal.z, -Vec4Dot(normal, point)};
}

// The vertex order picks the side the normal points to: (0,0,0), (1,0,0), (0,1,0) gives +z, and
// swapping two of them gives -z. The volume builders rely on this to turn planes inwards.
Plane PlaneFromTriangle(const Vec4& a, const Vec4& b, const Vec4& c) {
    Vec4 n = Vec4NormalizedCopy(Vec3Cross(Vec4Sub(b, a), Vec4Sub(c, a)));
    return {n.x, n.y, n.z, -Vec4Dot(n, a)};
}

// Treats the ray as a full line, so a plane behind the origin is hit as well, with a negative
// factor. From height 4 above a floor with direction (0, -2, 0) the denominator is 2, the factor
// 2, and the point lands at height 0. The point is not written on failure.
bool PlaneIntersectRay(const Plane& plane, const Vec4& direction, const Vec4& origin, Vec4& point) {
    float denominator = -PlaneDot(plane, direction);
    if (FabsF(denominator) < kParallelDenominator) return false;
    point = Madd(origin, direction, PlaneDot(plane, origin) / denominator);
    return true;
}

// With plane distances 3 at a and -1 at b the denominator is 4 and t is 0.75. A segment lying in
// the plane has no single crossing and gives false, leaving the point unwritten.
bool SegmentPlaneClip(const Plane& plane, const Vec4& a, const Vec4& b, Vec4& point) {
    Vec4 ab = Vec4Sub(b, a);
    float denominator = -PlaneDot(plane, ab);
    if (FabsF(denominator) < kParallelDenominator) return false;
    float t = PlaneDot(plane, a) / denominator;
    if (t < -kClipTolerance || t > 1.0f + kClipTolerance) return false;
    // A t accepted by the tolerance but outside 0 to 1 snaps to the end itself, so the point does
    // not leave the segment.
    point = t <= 0.0f ? a : (t >= 1.0f ? b : Madd(a, ab, t));
    return true;
}

bool PlaneIntersectPlane(const Plane& a, const Plane& b, Vec4& direction, Vec4* point) {
    Vec4 dir = WithW(Vec3Cross(PlaneNormal(a), PlaneNormal(b)), 0.0f);
    // For unit normals this is the squared sine of the angle between the planes, so nearly
    // parallel planes are refused before anything is divided.
    if (Vec4DotXYZ(dir, dir) <= kEps4) return false;
    if (point) {
        const float d[3] = {dir.x, dir.y, dir.z};
        const float na[3] = {a.nx, a.ny, a.nz};
        const float nb[3] = {b.nx, b.ny, b.nz};
        // Picks the largest component of the cross product as divisor, which keeps the division
        // well conditioned. That coordinate is set to 0 and the two plane equations are solved for
        // the others. Planes x = 2 and y = 3 give direction z, so i = 2 and the point is (2, 3,
        // 0).
        int i = FabsF(d[0]) > FabsF(d[1]) ? 0 : 1;
        if (FabsF(d[2]) > FabsF(d[i])) i = 2;
        int j = (i + 1) % 3, k = (i + 2) % 3;
        float p[3];
        p[j] = (na[k] * b.d - nb[k] * a.d) / d[i];
        p[k] = (nb[j] * a.d - na[j] * b.d) / d[i];
        p[i] = 0.0f;
        *point = {p[0], p[1], p[2], 1.0f};
    }
    // Normalised last, because the solution above divides by the raw cross product, which is the
    // determinant of the two equations.
    direction = Vec4NormalizedCopy(dir);
    return true;
}

// Needs a unit normal. One-sided, it removes just the part of v that goes against the normal: (1,
// -2, 0) on a floor with normal +y becomes (1, 0, 0), while (1, 2, 0) is copied. w is kept.
bool Vec4ProjectOnPlane(const Vec4& v, const Vec4& normal, bool oneSided, Vec4& out) {
    float d = Vec4Dot(v, normal);
    if (oneSided && d >= 0.0f) {
        out = v;
        return false;
    }
    out = {v.x - normal.x * d, v.y - normal.y * d, v.z - normal.z * d, v.w};
    return true;
}

float PointLineDistanceSq(const Vec4& p, const Vec4& linePoint, const Vec4& unitDirection) {
    Vec4 d = Vec4Sub(p, linePoint);
    float along = Vec4Dot(d, unitDirection);
    // Pythagoras: the squared distance to linePoint less the squared part along the line, hence
    // the need for a unit direction. Rounding can push the difference just below 0 for a point on
    // the line, so it is clamped.
    return std::max(0.0f, Vec4Dot(d, d) - along * along);
}

float PointSegmentClosestT(const Vec4& p, const Vec4& a, const Vec4& b, float* tOut) {
    Vec4 ab = Vec4Sub(b, a);
    Vec4 ap = Vec4Sub(p, a);
    float s = Vec4Dot(ap, ab);
    float lengthSq = Vec4Dot(ab, ab);
    float t;
    float distanceSq;
    // Also takes a zero-length segment, where s is 0, so the division further down does not see a
    // zero length.
    if (s <= 0.0f) {
        t = 0.0f;
        distanceSq = Vec4Dot(ap, ap);
    } else if (s >= lengthSq) {
        t = 1.0f;
        Vec4 bp = Vec4Sub(p, b);
        distanceSq = Vec4Dot(bp, bp);
    } else {
        // For a = (0,0,0), b = (4,0,0), p = (1,3,0): s = 4, lengthSq = 16, t = 0.25, and the
        // squared distance is 10 - 4 x 0.25 = 9.
        t = s / lengthSq;
        distanceSq = std::max(0.0f, Vec4Dot(ap, ap) - s * t);
    }
    if (tOut) *tOut = t;
    return distanceSq;
}

// ---- Spheres and boxes ------------------------------------------------------------------------------

bool SphereOverlap(const Sphere& a, const Sphere& b) {
    Vec4 d = Vec4SubXYZ(a.centre, b.centre);
    return SqrtF(Vec4DotXYZ(d, d)) <= a.radius + b.radius;
}

// Separating axis test: two boxes are apart exactly when their projections are disjoint on one of
// 15 axes, the three face normals of each box and the nine cross products of their edges. The
// frames' first three rows must be unit length with w 0, since the dot products include w.
bool ObbOverlap(const Obb& a, const Obb& b) {
    const float* ea = &a.halfExtents.x;
    const float* eb = &b.halfExtents.x;
    Vec4 t = Vec4Sub(b.frame.r[3], a.frame.r[3]);
    auto separates = [&](const Vec4& axis) {
        float ra = 0.0f, rb = 0.0f;
        for (int i = 0; i < 3; ++i) {
            ra += ea[i] * FabsF(Vec4Dot(a.frame.r[i], axis));
            rb += eb[i] * FabsF(Vec4Dot(b.frame.r[i], axis));
        }
        // Parallel edges give a cross product near zero, where both sides shrink to about 0 and
        // rounding alone could report a gap. The margin prevents that, at the price of counting
        // boxes separated by a hair as overlapping.
        return FabsF(Vec4Dot(t, axis)) > ra + rb + kObbMargin;
    };
    for (int i = 0; i < 3; ++i)
        if (separates(a.frame.r[i])) return false;
    for (int j = 0; j < 3; ++j)
        if (separates(b.frame.r[j])) return false;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            if (separates(Vec3Cross(a.frame.r[i], b.frame.r[j]))) return false;
    return true;
}

Aabb ObbToAabb(const Obb& box) {
    const Vec4& e = box.halfExtents;
    Aabb out;
    for (int corner = 0; corner < 8; ++corner) {
        // Each bit of the corner number picks the sign on one axis: corner 5, binary 101, is (+x,
        // -y, +z).
        Vec4 local = {corner & 1 ? e.x : -e.x, corner & 2 ? e.y : -e.y, corner & 4 ? e.z : -e.z, 1.0f};
        Vec4 p = Vec4MulMat44(local, box.frame);
        if (corner == 0) {
            out.min = out.max = p;
            continue;
        }
        out.min = {std::min(out.min.x, p.x), std::min(out.min.y, p.y), std::min(out.min.z, p.z),
                   std::min(out.min.w, p.w)};
        out.max = {std::max(out.max.x, p.x), std::max(out.max.y, p.y), std::max(out.max.z, p.z),
                   std::max(out.max.w, p.w)};
    }
    return out;
}

bool FrustumContainsSphere(const Plane (&planes)[6], const Vec4& centre, float radius) {
    for (const Plane& p : planes)
        if (PlaneDistance(p, centre) <= -radius) return false;
    return true;
}

// ---- Convex volume builders -------------------------------------------------------------------------

void ConvexVolumeInit(ConvexVolume& volume, uint32_t count, BumpBuffer& buffer, const Vec4& origin) {
    // The planes are uninitialised and the caller must fill every one. When the buffer is full
    // planes is null and planeCount 0, which callers check before writing. farDistance and
    // boundingSphere are not set here.
    volume.planes = TakePlanes(buffer, count);
    volume.planeCount = volume.planes ? count : 0;
    volume.buffer = &buffer;
    volume.origin = origin;
}

void FrustumFromCamera(ConvexVolume& volume, const Mat44& camera, float verticalFov, float aspect,
                       BumpBuffer& buffer) {
    const Vec4& x = camera.r[0];
    const Vec4& y = camera.r[1];
    const Vec4& z = camera.r[2];
    const Vec4& eye = camera.r[3];
    // Dividing the forward row by the tangent puts the corner rays at height 1 and width aspect:
    // 90 degrees gives a depth of 1, 60 degrees about 1.73. An angle of 0 is treated like 90
    // degrees to avoid dividing by zero.
    float t = verticalFov == 0.0f ? 1.0f : std::tan(verticalFov * 0.5f);
    Vec4 depth = {z.x / t, z.y / t, z.z / t, z.w / t};
    Vec4 right = Vec4Scale(x, aspect);
    Vec4 c1 = Vec4Add(Vec4Add(depth, y), right);
    Vec4 c2 = Vec4Add(Vec4Sub(depth, y), right);
    Vec4 c3 = Vec4Sub(Vec4Add(depth, y), right);
    Vec4 c4 = Vec4Sub(Vec4Sub(depth, y), right);

    ConvexVolumeInit(volume, 5, buffer, eye);
    volume.farDistance = kNoFarDistance;
    if (!volume.planes) return;
    auto side = [&](const Vec4& a, const Vec4& b) {
        return PlaneFromPointNormal(eye, Vec4NormalizedCopy(WithW(Vec3Cross(a, b), 0.0f)));
    };
    volume.planes[0] = PlaneFromPointNormal(eye, WithW(z, 0.0f));
    // The order of the two corner rays turns the normal inwards. With aspect 1 and 90 degrees,
    // (1,-1,1) x (1,1,1) is (-2, 0, 2), pointing left and forward from the right side.
    volume.planes[1] = side(c2, c1);  // right
    volume.planes[2] = side(c3, c4);  // left
    volume.planes[3] = side(c1, c3);  // top
    volume.planes[4] = side(c4, c2);  // bottom
}

void ConeVolumeFromMatrix(ConvexVolume& volume, const Mat44& cone, float halfAngle, float range,
                          BumpBuffer& buffer) {
    const Vec4& x = cone.r[0];
    const Vec4& y = cone.r[1];
    const Vec4 z = WithW(cone.r[2], 0.0f);
    const Vec4& apex = cone.r[3];
    ConvexVolumeInit(volume, 11, buffer, apex);
    volume.farDistance = range;
    if (!volume.planes) return;
    float sa = SinF(halfAngle), ca = CosF(halfAngle);
    auto radial = [&](float phi) {
        return WithW(Vec4Add(Vec4Scale(x, CosF(phi)), Vec4Scale(y, SinF(phi))), 0.0f);
    };
    for (int i = 0; i < 6; ++i) {
        Vec4 r = radial(float(i) * 2.0f * kPi / 6.0f);
        Vec4 rim = Vec4Add(Vec4Scale(r, sa), Vec4Scale(z, ca));
        Vec4 normal = Vec4NormalizedCopy(Vec4Sub(Vec4Scale(z, sa), Vec4Scale(r, ca)));
        volume.planes[i] = PlaneFromPointNormal(Madd(apex, rim, range), normal);
    }
    // The cone ends in a spherical cap of radius range. Four planes tangent to that sphere at the
    // rim, plus the one at the tip, close the volume around the cap without cutting into it.
    for (int i = 0; i < 4; ++i) {
        Vec4 u = Vec4Add(Vec4Scale(radial(float(i) * 2.0f * kPi / 4.0f), sa), Vec4Scale(z, ca));
        Vec4 normal = Vec4NormalizedCopy(u);
        Vec4NegateInPlace(normal);
        volume.planes[6 + i] = PlaneFromPointNormal(Madd(apex, u, range), normal);
    }
    volume.planes[10] = PlaneFromPointNormal(Madd(apex, z, range), Vec4Scale(z, -1.0f));
}

// Rows 0 and 1 reach from the axis to the sides, while row 2 spans the whole depth from the origin
// to the far face.
void BoxVolumeFromMatrix(ConvexVolume& volume, const Mat44& box, float nearDistance, BumpBuffer& buffer) {
    const Vec4& row0 = box.r[0];
    const Vec4& row1 = box.r[1];
    const Vec4& row2 = box.r[2];
    const Vec4& origin = box.r[3];
    ConvexVolumeInit(volume, 6, buffer, origin);
    volume.farDistance = Vec4LengthXYZW(row2);
    if (!volume.planes) return;
    Vec4 zHat = Vec4NormalizedCopy(row2);
    Vec4 xHat = Vec4NormalizedCopy(row0);
    Vec4 yHat = Vec4NormalizedCopy(row1);
    Mat44 frame = BuildFrameFromAxes(yHat, zHat, origin, true);
    // Rows 0 and 1 mirrored in the planes whose normals are the frame's first two rows.
    auto mirror = [](const Vec4& row, const Vec4& n) {
        // Reflection, row - 2 (row . n) n: (2, 0, 0) in x becomes (-2, 0, 0), the plain opposite
        // side. A slanted row (2, 0, 1) becomes (-2, 0, 1), so both sides lean the same way along
        // the depth.
        float k = 2.0f * Vec4DotXYZ(row, n);
        return Vec4{row.x - k * n.x, row.y - k * n.y, row.z - k * n.z, row.w};
    };
    Vec4 row0m = mirror(row0, frame.r[0]);
    Vec4 row1m = mirror(row1, frame.r[1]);
    Vec4 halfDepth = Vec4Scale(row2, 0.5f);
    auto sidePlane = [&](const Vec4& edge, const Vec4& inward) {
        return PlaneFromPointNormal(Vec4Add(Vec4Add(origin, edge), halfDepth), inward);
    };
    auto negated = [](Vec4 v) {
        Vec4NegateInPlace(v);
        return v;
    };
    // The far plane has to stay in slot 0, the one ConvexVolumeClipPortal carries over when the
    // source has a far distance.
    volume.planes[0] = PlaneFromPointNormal(Vec4Add(origin, row2), negated(zHat));
    volume.planes[1] = PlaneFromPointNormal(Madd(origin, zHat, nearDistance), zHat);
    volume.planes[2] = sidePlane(row0, negated(xHat));
    volume.planes[3] = sidePlane(row0m, negated(Vec4NormalizedCopy(row0m)));
    volume.planes[4] = sidePlane(row1, negated(yHat));
    volume.planes[5] = sidePlane(row1m, negated(Vec4NormalizedCopy(row1m)));
}

// Cuts the portal polygon down to what the source volume sees, then spans a new volume from the
// source's origin through the remaining outline. out must not be the source itself, because
// source.planes is read after out.planes has been replaced.
void ConvexVolumeClipPortal(const PortalPolygon& portal, const Plane& portalPlane, const ConvexVolume& source,
                            ConvexVolume& out, BumpBuffer& buffer, bool keepOrientation) {
    Vec4 polygons[2][kMaxPortalVertices];
    uint32_t count = portal.indexCount;
    if (count == 0 || count > kMaxPortalVertices) {
        EmptyVolume(out);
        return;
    }
    for (uint32_t i = 0; i < count; ++i)
        polygons[0][i] = portal.vertices[portal.indices[i]];
    int current = 0;
    for (uint32_t p = 0; p < source.planeCount && count > 0; ++p) {
        // The two arrays swap roles after each plane, since a polygon cannot be clipped in place.
        // The loop ends early once nothing is left, which also keeps ClipPolygon's need for at
        // least one vertex.
        int clipped = ClipPolygon(source.planes[p], polygons[current], count, polygons[current ^ 1]);
        if (clipped < 0) {
            EmptyVolume(out);
            return;
        }
        count = uint32_t(clipped);
        current ^= 1;
    }
    if (count == 0) {
        EmptyVolume(out);
        return;
    }

    bool keepFar = source.farDistance != kNoFarDistance && source.planeCount > 0;
    // One plane per outline edge, one for the portal and perhaps the far plane: a four-sided
    // outline with a far distance takes 6.
    uint32_t planeCount = count + 1 + (keepFar ? 1 : 0);
    out.farDistance = source.farDistance;
    out.origin = source.origin;
    out.boundingSphere = source.boundingSphere;
    out.buffer = &buffer;
    out.planes = TakePlanes(buffer, planeCount);
    if (!out.planes) {
        EmptyVolume(out);
        return;
    }
    out.planeCount = planeCount;
    uint32_t n = 0;
    if (keepFar) out.planes[n++] = source.planes[0];
    // Flipping the portal plane and the vertex order of the edge planes together keeps all normals
    // pointing into the volume, whichever way the portal was wound.
    out.planes[n++] = keepOrientation ? portalPlane : NegatedPlane(portalPlane);
    const Vec4* v = polygons[current];
    for (uint32_t i = 0; i < count; ++i) {
        const Vec4& prev = v[i == 0 ? count - 1 : i - 1];
        const Vec4& cur = v[i];
        out.planes[n++] = keepOrientation ? PlaneFromTriangle(prev, cur, out.origin)
                                          : PlaneFromTriangle(cur, prev, out.origin);
    }

    const Sphere* bound = source.boundingSphere;
    if (bound && !SphereInsideConvex(out, bound->centre, bound->radius)) {
        // Hands the planes back when the bounding sphere lies wholly outside the new volume. This
        // works because they are the last block taken; nothing else may be taken from the buffer
        // between the allocation and here.
        buffer.used -= size_t(planeCount) * sizeof(Plane);
        EmptyVolume(out);
        out.buffer = nullptr;
        out.farDistance = kNoFarDistance;
        out.boundingSphere = nullptr;
    }
}

// The hidden region is bounded by planes through the eye and each silhouette edge, and by the
// front faces turned round so that it starts behind them. Faces must share vertex indices and wind
// the same way, or their inner edges do not cancel.
void OccluderVolume(ConvexVolume& out, BumpBuffer& buffer, const Vec4& eye, const OccluderMesh& mesh) {
    EdgeSet edges;
    uint32_t frontFaces = 0;
    for (uint32_t f = 0; f < mesh.faceCount; ++f) {
        const MeshFace& face = mesh.faces[f];
        Plane plane;
        if (!FaceLooksAtEye(mesh, face, eye, plane)) continue;
        ++frontFaces;
        for (uint32_t k = 0; k < face.vertexCount; ++k) {
            uint32_t next = k + 1 == face.vertexCount ? 0 : k + 1;
            // A silhouette too long for the edge set hides nothing rather than something wrong.
            if (!edges.Toggle(face.indices[k], face.indices[next])) {
                EmptyVolume(out);
                return;
            }
        }
    }
    if (edges.Count() == 0) {
        EmptyVolume(out);
        return;
    }
    out.farDistance = kNoFarDistance;
    out.origin = eye;
    out.buffer = &buffer;
    uint32_t planeCount = edges.Count() + frontFaces;
    out.planes = TakePlanes(buffer, planeCount);
    if (!out.planes) {
        EmptyVolume(out);
        return;
    }
    out.planeCount = planeCount;
    uint32_t n = 0;
    for (uint32_t i = 0; i < edges.Count(); ++i) {
        const uint32_t* e = edges.Edge(i);
        // The edge is taken backwards because front faces wind with their normal towards the eye;
        // this order makes the plane face the inside of the silhouette.
        out.planes[n++] = PlaneFromTriangle(mesh.vertices[e[1]], mesh.vertices[e[0]], eye);
    }
    for (uint32_t f = 0; f < mesh.faceCount; ++f) {
        Plane plane;
        // Repeats the test of the first pass with the same inputs, so exactly frontFaces slots are
        // filled. Changing one pass without the other would leave slots unset or write past the
        // array.
        if (FaceLooksAtEye(mesh, mesh.faces[f], eye, plane)) out.planes[n++] = NegatedPlane(plane);
    }
}

// ---- Convex volume tests ----------------------------------------------------------------------------

int SphereClassifyConvex(const ConvexVolume& volume, const Vec4& centre, float radius) {
    if (OutsideBoundingSphere(volume, centre, radius)) return kSphereOutside;
    int result = kSphereInside;
    for (uint32_t i = 0; i < volume.planeCount; ++i) {
        float d = PlaneDistance(volume.planes[i], centre);
        if (d + radius < 0.0f) return kSphereOutside;
        // Keeps looping after an intersection, since a later plane may still put the sphere
        // outside. With radius 2, a distance of -3 is outside, 1 intersects and 2 still counts as
        // inside.
        if (d - radius < 0.0f) result = kSphereIntersecting;
    }
    return result;
}

// An overlap test in spite of its name: it fails just when the sphere is wholly behind one plane
// or misses the bounding sphere. SphereInsideConvexFully asks for the whole sphere in front of the
// planes.
bool SphereInsideConvex(const ConvexVolume& volume, const Vec4& centre, float radius) {
    if (OutsideBoundingSphere(volume, centre, radius)) return false;
    for (uint32_t i = 0; i < volume.planeCount; ++i)
        if (PlaneDistance(volume.planes[i], centre) + radius < 0.0f) return false;
    return true;
}

bool SphereInsideConvexFully(const ConvexVolume& volume, const Vec4& centre, float radius) {
    if (OutsideBoundingSphere(volume, centre, radius)) return false;
    for (uint32_t i = 0; i < volume.planeCount; ++i)
        if (PlaneDistance(volume.planes[i], centre) - radius < 0.0f) return false;
    return true;
}

// Skips the bounding sphere and expects p.w to be 1, since PlaneDot counts it against the plane's
// d. A point on a plane is inside.
bool PointInsideConvex(const ConvexVolume& volume, const Vec4& p) {
    for (uint32_t i = 0; i < volume.planeCount; ++i)
        if (PlaneDot(volume.planes[i], p) < 0.0f) return false;
    return true;
}

bool AabbIntersectsConvex(const ConvexVolume& volume, const Aabb& box) {
    if (BoxOutsideBoundingSphere(volume, box)) return false;
    for (uint32_t i = 0; i < volume.planeCount; ++i) {
        const Plane& p = volume.planes[i];
        // If even the corner farthest along the normal is behind the plane, the whole box is. A
        // box beyond an edge of the volume can still pass, as no single plane rejects it.
        if (PlaneDistance(p, BoxCorner(box, p, true)) < 0.0f) return false;
    }
    return true;
}

bool AabbInsideConvexFully(const ConvexVolume& volume, const Aabb& box) {
    if (BoxOutsideBoundingSphere(volume, box)) return false;
    for (uint32_t i = 0; i < volume.planeCount; ++i) {
        const Plane& p = volume.planes[i];
        // The nearest corner is the worst case, so when it is in front of the plane the other
        // seven are too.
        if (PlaneDistance(p, BoxCorner(box, p, false)) < 0.0f) return false;
    }
    return true;
}

// For each plane, looks for the point of the round-ended cone that lies farthest along the normal
// and rejects the cone when that point is behind. Needs a unit axis; the volume's bounding sphere
// is not consulted.
bool ConeIntersectsConvex(const ConvexVolume& volume, const Mat44& cone, float halfAngle, float range) {
    const Vec4 z = WithW(cone.r[2], 0.0f);
    const Vec4& apex = cone.r[3];
    float sa = SinF(halfAngle), ca = CosF(halfAngle);
    Vec4 tip = Madd(apex, z, range);
    Vec4 baseCentre = Madd(apex, z, range * ca);
    Plane basePlane = PlaneFromPointNormal(baseCentre, z);
    float baseRadiusSq = range * sa * range * sa;
    for (uint32_t i = 0; i < volume.planeCount; ++i) {
        const Plane& p = volume.planes[i];
        float da = PlaneDistance(p, apex);
        float dt = PlaneDistance(p, tip);
        if ((da < 0.0f) != (dt < 0.0f)) continue;  // the plane crosses the axis
        float nd = Vec4DotXYZ(PlaneNormal(p), z);
        // The normal faces back along the axis so steeply that the apex is the farthest point. At
        // a half angle of 30 degrees this means nd below -0.5.
        if (nd < -sa) {
            if (da < 0.0f) return false;
            continue;
        }
        // The normal falls within the cone's own angle, so the farthest point is on the cap, range
        // beyond the apex along the normal. At 30 degrees this means nd of about 0.866 or more.
        if (nd >= ca) {
            if (da + range < 0.0f) return false;
            continue;
        }
        Vec4 direction, linePoint;
        // In between, the farthest point is on the rim. The plane meets the base plane in a line,
        // and a line within the base radius of the centre cuts the disc; otherwise the whole disc
        // is on the centre's side, which the next test checks.
        if (PlaneIntersectPlane(p, basePlane, direction, &linePoint) &&
            PointLineDistanceSq(baseCentre, linePoint, direction) <= baseRadiusSq) {
            continue;  // the plane cuts the base disc
        }
        if (PlaneDistance(p, baseCentre) < 0.0f) return false;
    }
    return true;
}
