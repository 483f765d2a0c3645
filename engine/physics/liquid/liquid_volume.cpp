/*
 * Finds how much of a collision shape lies under water and where the centre of that part is.
 * ComputeImmersedVolume picks a primitive by the shape's type, SplitByWaterPlane turns the
 * immersion points into one plane in the primitive's frame, and the primitive's Split does the
 * cutting. Split reads planePoint and planeNormal, so both must be set first, the normal at unit
 * length. Capsules and wrapped children work in a frame of their own and have their centroid moved
 * back afterwards. A dry shape reports volume 0 with the centroid at the origin.
 */
#include "engine/physics/liquid/liquid_volume.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "engine/physics/kit/kit_convert.h"
#include "engine/platform/math/vec3.h"

namespace oxPhysLiquidSurfaceVolumeTools {

namespace {

using namespace vec3;

Vec4 ToVec(const V3& v, float w) {
    return {v.x, v.y, v.z, w};
}
Vec4 Origin() {
    return {0, 0, 0, 1};
}

// ---- The unit box's tables: corner i has the signs of bits 0 (x), 1 (y) and 2 (z); they are built by
// the compiler and only read afterwards, so any thread may split boxes.
struct BoxTables {
    std::array<std::array<int8_t, 3>, 8> corners{};
    // Each face's corners in cyclic order.
    std::array<std::array<uint8_t, 4>, 6> faces{};
    // Each edge's two corners, the lower first.
    std::array<std::array<uint8_t, 2>, 12> edges{};
};

// Corner 5 has bits 0 and 2 set, so its signs are (1, -1, 1). An edge joins two corners that
// differ in one bit and is stored from the corner where that bit is clear, which yields each of
// the 12 edges once.
constexpr BoxTables MakeBoxTables() {
    BoxTables t;
    for (int i = 0; i < 8; ++i)
        t.corners[i] = {static_cast<int8_t>(i & 1 ? 1 : -1), static_cast<int8_t>(i & 2 ? 1 : -1),
                        static_cast<int8_t>(i & 4 ? 1 : -1)};
    int e = 0;
    for (int i = 0; i < 8; ++i)
        for (int bit = 1; bit < 8; bit <<= 1)
            if (!(i & bit)) t.edges[e++] = {static_cast<uint8_t>(i), static_cast<uint8_t>(i | bit)};
    int f = 0;
    // Axis 0 gives corners 0, 2, 6, 4 and then 1, 3, 7, 5. Both sides wind the same way, so one
    // normal points into the box; the volume sum copes by taking absolute distances.
    for (int axis = 0; axis < 3; ++axis) {
        const int a = 1 << ((axis + 1) % 3), b = 1 << ((axis + 2) % 3);
        for (int side = 0; side < 2; ++side) {
            const int base = side ? (1 << axis) : 0;
            t.faces[f++] = {static_cast<uint8_t>(base), static_cast<uint8_t>(base | a),
                            static_cast<uint8_t>(base | a | b), static_cast<uint8_t>(base | b)};
        }
    }
    return t;
}
constexpr BoxTables kBox = MakeBoxTables();

// A face of the cut piece: a triangle or a quadrilateral.
struct Face {
    int count = 0;
    V3 v[4];
};

// Expects a convex polygon in cyclic order; a count outside 3 to 6 adds nothing. Six box faces and
// the cap take at most two entries each, 14 in all, within the caller's 16.
void AddPolygonFaces(const V3* poly, int n, Face* faces, int& faceCount) {
    // One fixed split of the cut's larger polygons: a pentagon is a quadrilateral and a triangle, a hexagon
    // two quadrilaterals, both fanned from the first corner.
    auto add = [&](std::initializer_list<int> ids) {
        Face& f = faces[faceCount++];
        f.count = 0;
        for (int id : ids)
            f.v[f.count++] = poly[id];
    };
    if (n == 3) add({0, 1, 2});
    if (n == 4) add({0, 1, 2, 3});
    if (n == 5) add({0, 1, 2, 3}), add({0, 3, 4});
    if (n == 6) add({0, 1, 2, 3}), add({0, 3, 4, 5});
}

}  // namespace

// ---- Sphere

void CSplitSphere::Split(float& volume, Vec4& centroid) {
    const float r = radius;
    const float h = Dot(Of(planePoint), Of(planeNormal));
    if (h <= -r) {
        volume = 0;
        centroid = Origin();
    } else if (h < r) {
        // With r = 1 and h = 0 this gives 2/3 pi, half the sphere, and the centroid lies 3/8 below
        // the centre. The branches around it keep volume, the divisor, above zero.
        volume = kPi / 3.0f * (2 * r * r * r + 3 * r * r * h - h * h * h);
        const float k = r * r - h * h;
        centroid = ToVec(Scale(Of(planeNormal), -kPi * k * k / 4.0f / volume), 0);
    } else {
        volume = 4.0f * kPi / 3.0f * r * r * r;
        centroid = Origin();
    }
}

// ---- Capsule

void CSplitCapsule::Split(float& volume, Vec4& centroid) {
    const float r = radius;
    // Half the height of the equal cylinder: the two caps are worth 4/3 r of extra length. A
    // radius of 3 and a segment of 10 give H = 7.
    const float H = (segmentLength + 4.0f / 3.0f * r) * 0.5f;
    const Vec4 given = planeNormal;
    V3 p = Of(planePoint), n = Of(planeNormal);
    // Turning both point and normal leaves h unchanged and mirrors the cut through the centre,
    // which the symmetric cylinder allows. The centroid is built from the normal as given, which
    // undoes the mirroring.
    if (n.y < 0) p = Scale(p, -1), n = Scale(n, -1);
    const float h = Dot(p, n);
    const float c = std::max(n.y, 0.0f);
    const float s = std::sqrt(std::max(0.0f, 1 - c * c));
    fullVolume = 2 * kPi * r * r * H;
    // Heights where the plane meets the side; a plane along the axis (c = 0) meets all of it or none.
    float tLow, tHigh;
    if (c > 0) {
        tLow = (h - s * r) / c;
        tHigh = (h + s * r) / c;
    } else {
        tLow = h - r > 0 ? INFINITY : -INFINITY;
        tHigh = h + r < 0 ? -INFINITY : INFINITY;
    }
    centroid = Origin();
    if (tHigh < -H) {
        volume = 0;
        return;
    }
    if (tLow > H) {
        volume = fullVolume;
        return;
    }
    tLow = std::max(tLow, -H);
    tHigh = std::min(tHigh, H);
    // Runs from -0.5 to 0.5, so q + 0.5 is the immersed share of the length; a level plane through
    // the centre gives a half.
    const float q = (tLow + tHigh) / (4 * H);
    // Across the axis; a level plane (s = 0) leaves no segment term and w is taken as 0.
    float w = 0;
    if (s > 0) {
        // Where the plane crosses the levels of the two ends, measured across the axis. Their mean
        // w runs from -1 (dry) to 1 (covered), and the clamp keeps rounding from pushing asin and
        // sqrt out of range.
        const float uLow = std::max((h - c * H) / s, -r);
        const float uHigh = std::min((h + c * H) / s, r);
        w = std::clamp((uLow + uHigh) / (2 * r), -1.0f, 1.0f);
    }
    // Two cases weighted by c * c and s * s, which add up to 1: an upright cylinder filled to a
    // share of its length, and a lying one whose circle segment runs the length 2 * H. At w = 0
    // the bracket is pi / 2, half a disc.
    volume = (q + 0.5f) * fullVolume * c * c +
             2 * H * r * r * s * s * (std::asin(w) + w * std::sqrt(1 - w * w) + kPi / 2);
    V3 d{given.x, 0, given.z};
    const float len = std::sqrt(Dot(d, d));
    V3 out{0, 0, 0};
    // The shift points against the normal, into the water: none at w = 1, a whole radius at w = -1
    // when the plane runs along the axis.
    if (s > 0 && len > 0) out = Scale(d, (w - 1) * s / 2 * r / len);
    const float vertical = (q - 0.5f) * std::sqrt(c) * H;
    out.y += given.y < 0 ? -vertical : vertical;
    centroid = ToVec(out, 0);
}

// ---- Box

void CSplitBox::Split(float& volume, Vec4& centroid) {
    const float he[3] = {halfExtents.x, halfExtents.y, halfExtents.z};
    if (std::min({he[0], he[1], he[2]}) < kExactBoxSplitExtent) {
        float n[3] = {planeNormal.x, planeNormal.y, planeNormal.z};
        float p[3] = {planePoint.x, planePoint.y, planePoint.z};
        // Mirrors the axes with a negative normal component. The products p * n, and so h, stay
        // the same, and a centred box is its own mirror image.
        for (int i = 0; i < 3; ++i)
            if (n[i] < 0) n[i] = -n[i], p[i] = -p[i];
        const float h = p[0] * n[0] + p[1] * n[1] + p[2] * n[2];
        float a[3];
        // Depth of water along each axis, from 0 to the full side. For half extents of 1 and a
        // level plane through the centre, the depth on y is 1, the volume 4 of 8, f is 0.5 and the
        // centroid sits at y = -0.5.
        for (int i = 0; i < 3; ++i)
            a[i] = std::clamp(n[i] * h + he[i], 0.0f, 2 * he[i]);
        volume = 4 * (he[0] * (he[1] * n[2] * n[2] * a[2] + he[2] * n[1] * n[1] * a[1]) +
                      he[1] * he[2] * n[0] * n[0] * a[0]);
        const float m = std::max({n[0], n[1], n[2]});
        const float f = 1 - volume / fullVolume;
        centroid = m > 0 ? Vec4{-planeNormal.x * f * he[0] / m, -planeNormal.y * f * he[1] / m,
                                -planeNormal.z * f * he[2] / m, 1}
                         : Origin();
        return;
    }

    // Exact: classify the corners, cut the box's faces and close the piece with the cap.
    const V3 p = Of(planePoint), n = Of(planeNormal);
    V3 corner[8];
    float dist[8];
    bool below[8];
    int belowCount = 0;
    for (int i = 0; i < 8; ++i) {
        corner[i] = {kBox.corners[i][0] * he[0], kBox.corners[i][1] * he[1], kBox.corners[i][2] * he[2]};
        dist[i] = Dot(Sub(corner[i], p), n);
        below[i] = dist[i] < -1e-4f;
        belowCount += below[i];
    }
    if (belowCount == 0 || belowCount == 8) {
        volume = belowCount ? fullVolume : 0;
        centroid = Origin();
        return;
    }
    // Three, six or seven corners below: the piece above is the smaller one to build.
    const bool buildAbove = belowCount == 3 || belowCount >= 6;
    auto inPiece = [&](int i) { return below[i] != buildAbove; };
    // Sorting the ends makes the two faces that share an edge, and the cap, compute the very same
    // point. The ends differ in below, so the divisor is not zero. A corner on or just under the
    // plane can push t to an end or past it: distances -1 and -0.00005 give 1.00005, which becomes
    // 0.99 and keeps the crossing apart from the corner.
    auto crossing = [&](int a, int b) {
        if (a > b) std::swap(a, b);
        float t = dist[a] / (dist[a] - dist[b]);
        if (!(t > 0)) t = 0.01f;
        if (!(t < 1)) t = 0.99f;
        return Add(corner[a], Scale(Sub(corner[b], corner[a]), t));
    };

    Face faces[16];
    int faceCount = 0;
    // Walks the face's outline, keeping corners inside the piece and adding a point where an edge
    // changes sides. One corner inside gives a triangle, three give a pentagon.
    for (const auto& face : kBox.faces) {
        V3 poly[8];
        int count = 0;
        for (int j = 0; j < 4; ++j) {
            const int a = face[j], b = face[(j + 1) % 4];
            if (inPiece(a)) poly[count++] = corner[a];
            if (inPiece(a) != inPiece(b)) poly[count++] = crossing(a, b);
        }
        if (count >= 3 && count <= 6) AddPolygonFaces(poly, count, faces, faceCount);
    }
    // The cap: the crossing points ordered around their mean in the plane.
    V3 cap[12];
    int capCount = 0;
    for (const auto& edge : kBox.edges)
        if (inPiece(edge[0]) != inPiece(edge[1])) cap[capCount++] = crossing(edge[0], edge[1]);
    if (capCount >= 3) {
        V3 mean;
        for (int i = 0; i < capCount; ++i)
            mean = Add(mean, cap[i]);
        mean = Scale(mean, 1.0f / static_cast<float>(capCount));
        // The axis is picked away from n so that the cross product cannot vanish. As n has unit
        // length, u and v are equally long and the angles come out true without normalising.
        const V3 axis = std::fabs(n.x) < 0.9f ? V3{1, 0, 0} : V3{0, 1, 0};
        const V3 u = Cross(n, axis), v = Cross(n, u);
        float angle[12];
        for (int i = 0; i < capCount; ++i)
            angle[i] = std::atan2(Dot(Sub(cap[i], mean), v), Dot(Sub(cap[i], mean), u));
        for (int i = 1; i < capCount; ++i)
            for (int j = i; j > 0 && angle[j] < angle[j - 1]; --j)
                std::swap(angle[j], angle[j - 1]), std::swap(cap[j], cap[j - 1]);
        if (capCount <= 6) AddPolygonFaces(cap, capCount, faces, faceCount);
    }

    // Areas, centroids (corner means) and normals; the piece's centre is the area-weighted mean of the
    // face centroids, and its volume the sum of the pyramids from that centre.
    float area[16];
    V3 mid[16], normal[16];
    float areaSum = 0;
    V3 centre;
    for (int f = 0; f < faceCount; ++f) {
        const Face& face = faces[f];
        V3 cross = Cross(Sub(face.v[1], face.v[0]), Sub(face.v[2], face.v[0]));
        if (face.count == 4) cross = Add(cross, Cross(Sub(face.v[2], face.v[0]), Sub(face.v[3], face.v[0])));
        const float len = std::sqrt(Dot(cross, cross));
        area[f] = 0.5f * len;
        normal[f] = len > 0 ? Scale(cross, 1 / len) : V3{};
        V3 sum;
        for (int k = 0; k < face.count; ++k)
            sum = Add(sum, face.v[k]);
        mid[f] = Scale(sum, 1.0f / static_cast<float>(face.count));
        areaSum += area[f];
        centre = Add(centre, Scale(mid[f], area[f]));
    }
    if (areaSum > 0) centre = Scale(centre, 1 / areaSum);
    float piece = 0;
    // The absolute distance makes a face's winding irrelevant, which works because the piece is
    // convex and the centre lies within it.
    for (int f = 0; f < faceCount; ++f)
        piece += area[f] * std::fabs(Dot(normal[f], Sub(faces[f].v[0], centre))) / 3.0f;
    piece = std::min(piece, fullVolume);
    if (buildAbove) {
        volume = fullVolume - piece;
        // The whole box balances at the origin, so the other part's centre is the piece's,
        // reversed and scaled by the volumes. A quarter centred at y = 6 leaves three quarters
        // centred at y = -2.
        centroid = volume > 0 ? ToVec(Scale(centre, -piece / volume), 1) : Origin();
    } else {
        volume = piece;
        centroid = ToVec(centre, 1);
    }
    if (volume < kMinImmersedVolume) {
        volume = 0;
        centroid = Origin();
    }
}

// ---- Plane fit and dispatch

void SplitByWaterPlane(float& volume, Vec4& centroid, CSplitPrimitive& primitive, const Mat44& worldToShape,
                       const ImmersionPoint* points) {
    volume = 0;
    centroid = Origin();
    if (!points) return;
    V3 point = Of(points->surface), normal = Of(points->normal);
    const ImmersionPoint* second = points->next;
    if (second && !second->next) {
        const V3 n0 = Of(Vec4MulMat44(ToVec(Of(points->normal), 0), worldToShape));
        const V3 n1 = Of(Vec4MulMat44(ToVec(Of(second->normal), 0), worldToShape));
        const V3 meanNormal = Scale(Add(Of(points->normal), Of(second->normal)), 0.5f);
        if (Dot(n0, n1) < 0) {
            // Opposite normals: the plane tilts about the line through the two surface points.
            const V3 d = Sub(Of(second->surface), Of(points->surface));
            // The part of the mean normal at right angles to d, times d's squared length. It
            // vanishes when the points coincide, and the mean normal is then used as it is.
            const V3 tilted = Cross(d, Cross(meanNormal, d));
            normal = Dot(tilted, tilted) > 0 ? tilted : meanNormal;
        } else {
            point = Scale(Add(Of(points->surface), Of(second->surface)), 0.5f);
            normal = meanNormal;
        }
    } else if (second) {
        const ImmersionPoint* low = points;
        const ImmersionPoint* high = second;
        // From three points on, just the lowest and highest surface heights count and the normals
        // are ignored. On equal heights the point already held stays.
        if (low->surface.y > high->surface.y) std::swap(low, high);
        for (const ImmersionPoint* q = second->next; q; q = q->next) {
            if (q->surface.y < low->surface.y) {
                low = q;
            } else if (q->surface.y > high->surface.y) {
                high = q;
            }
        }
        // The plane through the lowest and highest points that is as level as it can be.
        const V3 d = Sub(Of(high->surface), Of(low->surface));
        // For d = (1, 1, 0) this gives (-1, 1, 0), the normal of a slope rising along x. With one
        // point straight above the other it is zero, and a level plane is taken.
        const V3 level = Cross(d, Cross(V3{0, 1, 0}, d));
        point = Of(low->surface);
        normal = Dot(level, level) > 0 ? level : V3{0, 1, 0};
    }
    primitive.planePoint = MatrixTransformPoint(ToVec(point, 1), worldToShape);
    primitive.planePoint.w = 1;
    // With w = 0 the translation leaves the direction alone. The normals built above have no fixed
    // length, so this one is scaled for Split. Two exactly opposite normals can cancel to zero,
    // and then nothing is reported as immersed.
    V3 local = Of(Vec4MulMat44(ToVec(normal, 0), worldToShape));
    const float len = std::sqrt(Dot(local, local));
    if (!(len > 0)) return;
    primitive.planeNormal = ToVec(Scale(local, 1 / len), 0);
    primitive.Split(volume, centroid);
    if (!(volume >= kMinImmersedVolume)) {
        volume = 0;
        centroid = Origin();
    } else {
        // Spheres and capsules return w = 0; with 1 the centroid transforms as a point.
        centroid.w = 1;
    }
}

// Halves the size of the shape's bounds under the identity transform, so it serves spheres too:
// ComputeImmersedVolume reads the radius from x. The centre of the bounds is not kept.
Vec4 BoxHalfExtents(const kit::Shape& box) {
    kit::Vector4 lo, hi;
    box.GetAabb(kit::Transform{}, lo, hi);
    return {(hi.x - lo.x) * 0.5f, (hi.y - lo.y) * 0.5f, (hi.z - lo.z) * 0.5f, 1};
}

void MakeSplitCapsule(float& volume, Vec4& centroid, const kit::Shape& capsule, const Mat44& worldToShape,
                      const ImmersionPoint* points) {
    kit::Vector4 a, b;
    capsule.GetCapsuleSegment(a, b);
    const V3 va{a.x, a.y, a.z}, vb{b.x, b.y, b.z};
    const V3 d = Sub(vb, va);
    const float length = std::sqrt(Dot(d, d));
    // The capsule's own frame: centred on its segment, the segment along y.
    const V3 y = length > 0 ? Scale(d, 1 / length) : V3{0, 1, 0};
    // A capsule is the same all round, so the choice of x is free as long as it is not along y;
    // the second axis covers a y close to x.
    const V3 x = Cross(y, std::fabs(y.x) < 0.9f ? V3{1, 0, 0} : V3{0, 0, 1});
    const V3 xn = Scale(x, 1 / std::sqrt(Dot(x, x)));
    const V3 z = Cross(xn, y);
    const Mat44 frame{{ToVec(xn, 0), ToVec(y, 0), ToVec(z, 0), ToVec(Scale(Add(va, vb), 0.5f), 1)}};
    CSplitCapsule primitive(capsule.GetConvexRadius(), length);
    SplitByWaterPlane(volume, centroid, primitive, Mat44Mul(worldToShape, Mat44InverseRigid(frame)), points);
    if (volume > 0) {
        centroid = MatrixTransformPoint(centroid, frame);
        centroid.w = 1;
    }
}

void MakeSplitBox(float& volume, Vec4& centroid, const kit::Shape& box, const Mat44& worldToShape,
                  ImmersionPoint* points) {
    const Vec4 he = BoxHalfExtents(box);
    CSplitBox primitive(he.x, he.y, he.z);
    SplitByWaterPlane(volume, centroid, primitive, worldToShape, points);
}

void ComputeImmersedVolume(float& volume, Vec4& centroid, const kit::Shape& shape, const Mat44& worldToShape,
                           ImmersionPoint* points) {
    volume = 0;
    centroid = Origin();
    switch (shape.GetType()) {
        case kit::ShapeType::kSphere: {
            CSplitSphere sphere(BoxHalfExtents(shape).x);
            SplitByWaterPlane(volume, centroid, sphere, worldToShape, points);
            return;
        }
        case kit::ShapeType::kBox:
            MakeSplitBox(volume, centroid, shape, worldToShape, points);
            return;
        case kit::ShapeType::kCapsule:
            MakeSplitCapsule(volume, centroid, shape, worldToShape, points);
            return;
        case kit::ShapeType::kConvexList: {
            // Marks from an earlier call are cleared first, as the loop below just adds them.
            for (ImmersionPoint* p = points; p; p = p->next)
                p->flags &= ~2u;
            float total = 0;
            V3 weighted;
            for (int k = 0; k < shape.GetChildCount(); ++k) {
                const kit::Shape* child = shape.GetChild(k);
                if (!child) continue;
                float v = 0;
                Vec4 c = Origin();
                if (child->GetType() == kit::ShapeType::kConvexTransform && child->GetWrapped()) {
                    const Mat44 t = PhysFromKit(child->GetWrapperTransform());
                    ComputeImmersedVolume(v, c, *child->GetWrapped(),
                                          Mat44Mul(worldToShape, Mat44InverseRigid(t)), points);
                    // Measured in the child's own frame, before t moves the centroid. A sphere or
                    // box wholly dry or wholly under has it at its origin, so a shift beyond 0.01
                    // marks the points whose shapeKey is this child's index.
                    if (Dot(Of(c), Of(c)) > 1e-4f)
                        for (ImmersionPoint* p = points; p; p = p->next)
                            if (p->shapeKey == static_cast<uint32_t>(k)) p->flags |= 2u;
                    c = MatrixTransformPoint(c, t);
                } else {
                    ComputeImmersedVolume(v, c, *child, worldToShape, points);
                    if (Dot(Of(c), Of(c)) > 1e-4f)
                        for (ImmersionPoint* p = points; p; p = p->next)
                            if (p->shapeKey == static_cast<uint32_t>(k)) p->flags |= 2u;
                }
                // Weighting by volume means a dry child does not pull the centroid. Volumes of 1
                // and 3 at x = 0 and x = 4 give x = 3.
                total += v;
                weighted = Add(weighted, Scale(Of(c), v));
            }
            if (total > 0) {
                volume = total;
                centroid = ToVec(Scale(weighted, 1 / total), 1);
            }
            return;
        }
        default:
            return;
    }
}

}  // namespace oxPhysLiquidSurfaceVolumeTools
