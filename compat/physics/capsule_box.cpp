// A capsule whose core is its segment against a box: closest points and sweeps worked out exactly, in place
// of the library's general convex algorithms (characters meet boxes in every query of every step).
#include <BulletCollision/CollisionShapes/btBoxShape.h>
#include <BulletCollision/CollisionShapes/btCompoundShape.h>
#include <BulletCollision/CollisionShapes/btMultiSphereShape.h>

#include <algorithm>
#include <cmath>

#include "compat/physics/internal.h"

namespace kit {
namespace {

struct D3 {
    double x = 0, y = 0, z = 0;
    double operator[](int i) const { return i == 0 ? x : i == 1 ? y : z; }
    double& operator[](int i) { return i == 0 ? x : i == 1 ? y : z; }
};
D3 Sub(const D3& a, const D3& b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
D3 Mad(const D3& a, const D3& d, double s) {
    return {a.x + d.x * s, a.y + d.y * s, a.z + d.z * s};
}
double Dot(const D3& a, const D3& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
D3 FromBtD(const btVector3& v) {
    return {v.x(), v.y(), v.z()};
}
btVector3 ToBtD(const D3& v) {
    return btVector3(static_cast<btScalar>(v.x), static_cast<btScalar>(v.y), static_cast<btScalar>(v.z));
}
D3 ClampToBox(const D3& p, const D3& h) {
    return {std::clamp(p.x, -h.x, h.x), std::clamp(p.y, -h.y, h.y), std::clamp(p.z, -h.z, h.z)};
}

// Whether the segment p0 + t d (t in [0, 1]) touches the closed box.
bool SegmentMeetsBox(const D3& p0, const D3& d, const D3& h) {
    double lo = 0, hi = 1;
    for (int i = 0; i < 3; ++i) {
        if (std::fabs(d[i]) < 1e-12) {
            if (std::fabs(p0[i]) > h[i]) return false;
            continue;
        }
        double t0 = (-h[i] - p0[i]) / d[i], t1 = (h[i] - p0[i]) / d[i];
        if (t0 > t1) std::swap(t0, t1);
        lo = std::max(lo, t0);
        hi = std::min(hi, t1);
        if (lo > hi) return false;
    }
    return true;
}

struct SegmentBoxPoints {
    D3 onSegment, onBox;
    double distance = 0;
};

// Closest points of the segment p0 + t d (t in [0, 1]) and the box of half extents h about the origin, when
// the segment stays outside the box. The squared distance of the segment's point to the box, g(t), is
// convex and piecewise quadratic, so its slope g'(t) = 2 (x - clamp(x)) . d rises piecewise linearly
// between the places where the point crosses one of the box's slabs: the nearest point is where the slope
// passes 0. Where a whole stretch of the segment is nearest (beside a face it runs along) the slope stays 0
// along it and the middle of the stretch is taken; a slope within a millionth of the segment's length and
// distance counts as 0, so that rounding in the segment's placement does not make the point jump between
// the stretch's ends. False when the segment touches or enters the box.
bool SegmentBoxClosest(const D3& p0, const D3& d, const D3& h, SegmentBoxPoints& out) {
    if (SegmentMeetsBox(p0, d, h)) return false;
    auto slope = [&](double t) {
        const D3 x = Mad(p0, d, t);
        return 2 * Dot(Sub(x, ClampToBox(x, h)), d);
    };
    double knots[8];
    int count = 0;
    knots[count++] = 0;
    for (int i = 0; i < 3; ++i) {
        if (d[i] == 0) continue;
        for (const double wall : {-h[i], h[i]}) {
            const double t = (wall - p0[i]) / d[i];
            if (t > 0 && t < 1) knots[count++] = t;
        }
    }
    for (int k = 2; k < count; ++k)  // at most six crossings, in order
        for (int j = k; j > 1 && knots[j] < knots[j - 1]; --j)
            std::swap(knots[j], knots[j - 1]);
    knots[count++] = 1;
    double slopes[8];
    for (int k = 0; k < count; ++k)
        slopes[k] = slope(knots[k]);
    const D3 end = Mad(p0, d, 1);
    const D3 gap0 = Sub(p0, ClampToBox(p0, h)), gap1 = Sub(end, ClampToBox(end, h));
    const double nearer = std::sqrt(std::min(Dot(gap0, gap0), Dot(gap1, gap1)));
    const double level = 2e-6 * std::sqrt(Dot(d, d)) * nearer;
    // The first place where the slope reaches -level, and the last where it is still at most +level.
    double lo = 1, hi = 0;
    for (int k = 0; k < count; ++k) {
        if (slopes[k] < -level) continue;
        lo = k == 0 ? 0
                    : knots[k - 1] +
                          (knots[k] - knots[k - 1]) * (-level - slopes[k - 1]) / (slopes[k] - slopes[k - 1]);
        break;
    }
    for (int k = count - 1; k >= 0; --k) {
        if (slopes[k] > level) continue;
        hi = k == count - 1
                 ? 1
                 : knots[k] + (knots[k + 1] - knots[k]) * (level - slopes[k]) / (slopes[k + 1] - slopes[k]);
        break;
    }
    const double t = lo <= hi ? 0.5 * (lo + hi) : (slopes[0] >= 0 ? 0.0 : 1.0);
    out.onSegment = Mad(p0, d, std::clamp(t, 0.0, 1.0));
    out.onBox = ClampToBox(out.onSegment, h);
    const D3 gap = Sub(out.onSegment, out.onBox);
    out.distance = std::sqrt(Dot(gap, gap));
    // Too close for a direction between them: the library settles it.
    return out.distance > 1e-7;
}

// The capsule's segment and radius when its library shape has the segment as its core.
bool SegmentCoreOf(const btCollisionShape* shape, btVector3& a, btVector3& b, btScalar& radius) {
    if (!shape || shape->getShapeType() != MULTI_SPHERE_SHAPE_PROXYTYPE) return false;
    const Shape* kitShape = KitShapeOf(shape);
    if (!kitShape || kitShape->GetType() != ShapeType::kCapsule || kitShape->impl()->queryShape != shape)
        return false;
    const auto* spheres = static_cast<const btMultiSphereShape*>(shape);
    if (spheres->getSphereCount() != 2 || spheres->getLocalScaling() != btVector3(1, 1, 1)) return false;
    radius = spheres->getSphereRadius(0);
    if (spheres->getSphereRadius(1) != radius || spheres->getMargin() != radius) return false;
    a = spheres->getSpherePosition(0);
    b = spheres->getSpherePosition(1);
    return true;
}

// A box body's core half extents, margin and placement (through the wrapper that moves a body's centre of
// mass, when it has one).
bool BoxOf(const btCollisionObject& object, D3& halfExtents, double& margin, btTransform& at) {
    const btCollisionShape* shape = object.getCollisionShape();
    at = object.getWorldTransform();
    if (shape && shape->isCompound()) {
        const auto* compound = static_cast<const btCompoundShape*>(shape);
        if (compound->getNumChildShapes() != 1) return false;
        at = at * compound->getChildTransform(0);
        shape = compound->getChildShape(0);
    }
    if (!shape || shape->getShapeType() != BOX_SHAPE_PROXYTYPE) return false;
    const auto* box = static_cast<const btBoxShape*>(shape);
    halfExtents = FromBtD(box->getHalfExtentsWithoutMargin());
    margin = box->getMargin();
    return true;
}

// The pair in the box's space.
struct Pair {
    D3 p0, d;  // the segment
    D3 h;
    double radius = 0, margin = 0;
    btTransform box;
};

bool MakePair(const btCollisionShape* capsule, const btTransform& capsuleAt, const btCollisionObject& other,
              Pair& pair) {
    btVector3 a, b;
    btScalar radius = 0;
    if (!SegmentCoreOf(capsule, a, b, radius) || !BoxOf(other, pair.h, pair.margin, pair.box)) return false;
    const btTransform toBox = pair.box.inverseTimes(capsuleAt);
    pair.p0 = FromBtD(toBox(a));
    pair.d = Sub(FromBtD(toBox(b)), pair.p0);
    pair.radius = radius;
    return true;
}

// The pair's point as the library reports it: on the box's rounded surface, the normal from the box towards
// the capsule, the distance between the surfaces (negative inside).
void Report(const Pair& pair, const SegmentBoxPoints& points, CapsuleBoxPoint& out) {
    const D3 n = Sub(points.onSegment, points.onBox);
    const double length = points.distance;
    const D3 unit{n.x / length, n.y / length, n.z / length};
    out.normal = pair.box.getBasis() * ToBtD(unit);
    out.onBox = pair.box(ToBtD(Mad(points.onBox, unit, pair.margin)));
    out.distance = static_cast<btScalar>(length - pair.radius - pair.margin);
}

}  // namespace

bool CapsuleBoxClosest(const btCollisionShape* capsule, const btTransform& capsuleAt,
                       const btCollisionObject& other, CapsuleBoxPoint& out) {
    Pair pair;
    if (!MakePair(capsule, capsuleAt, other, pair)) return false;
    SegmentBoxPoints points;
    if (!SegmentBoxClosest(pair.p0, pair.d, pair.h, points)) return false;
    Report(pair, points, out);
    return true;
}

// The library's conservative advancement (advance by the gap over the closing speed until within a
// millimetre; no hit when moving apart, past the end or after too many steps), each step's gap exact.
CapsuleBoxSweep SweepCapsuleAgainstBox(const btCollisionShape* capsule, const btTransform& from,
                                       const btVector3& to, const btCollisionObject& other,
                                       CapsuleBoxPoint& hit, btScalar& fraction) {
    Pair pair;
    if (!MakePair(capsule, from, other, pair)) return CapsuleBoxSweep::kAskTheLibrary;
    const D3 move = FromBtD(pair.box.getBasis().transpose() * (to - from.getOrigin()));
    if (!std::isfinite(move.x + move.y + move.z)) return CapsuleBoxSweep::kAskTheLibrary;
    constexpr double kNear = 0.001;
    constexpr int kMaxSteps = 64;
    constexpr double kEpsilon = 1.1920928955078125e-07;  // the library's SIMD_EPSILON
    SegmentBoxPoints points;
    if (!SegmentBoxClosest(pair.p0, pair.d, pair.h, points)) return CapsuleBoxSweep::kAskTheLibrary;
    auto closing = [&] { return -Dot(move, Sub(points.onSegment, points.onBox)) / points.distance; };
    auto gap = [&] { return points.distance - pair.radius - pair.margin; };
    if (closing() <= kEpsilon) return CapsuleBoxSweep::kMiss;
    double lambda = 0, last = 0;
    int steps = 0;
    while (gap() > kNear) {
        const double speed = closing();
        if (speed <= kEpsilon) return CapsuleBoxSweep::kMiss;
        lambda += gap() / speed;
        if (lambda > 1 || lambda < 0 || lambda <= last) return CapsuleBoxSweep::kMiss;
        last = lambda;
        if (!SegmentBoxClosest(Mad(pair.p0, move, lambda), pair.d, pair.h, points))
            return CapsuleBoxSweep::kAskTheLibrary;
        if (++steps > kMaxSteps) return CapsuleBoxSweep::kMiss;
    }
    Report(pair, points, hit);
    fraction = static_cast<btScalar>(lambda);
    return CapsuleBoxSweep::kHit;
}

}  // namespace kit
