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

// Parameters of the closest points of segments p1 + s d1 and p2 + t d2.
void ClosestOfSegments(const D3& p1, const D3& d1, const D3& p2, const D3& d2, double& s, double& t) {
    const D3 r = Sub(p1, p2);
    const double a = Dot(d1, d1), e = Dot(d2, d2), f = Dot(d2, r);
    constexpr double kTiny = 1e-18;
    if (a <= kTiny && e <= kTiny) {
        s = t = 0;
        return;
    }
    if (a <= kTiny) {
        s = 0;
        t = std::clamp(f / e, 0.0, 1.0);
        return;
    }
    const double c = Dot(d1, r);
    if (e <= kTiny) {
        t = 0;
        s = std::clamp(-c / a, 0.0, 1.0);
        return;
    }
    const double b = Dot(d1, d2);
    const double denom = a * e - b * b;
    s = denom > 1e-12 * a * e ? std::clamp((b * f - c * e) / denom, 0.0, 1.0) : 0.0;
    t = (b * s + f) / e;
    if (t < 0) {
        t = 0;
        s = std::clamp(-c / a, 0.0, 1.0);
    } else if (t > 1) {
        t = 1;
        s = std::clamp((b - c) / a, 0.0, 1.0);
    }
}

struct SegmentBoxPoints {
    D3 onSegment, onBox;
    double distance = 0;
};

// Closest points of the segment p0 + t d (t in [0, 1]) and the box of half extents h about the origin, when
// the segment stays outside the box: the nearest of the box's points to either end, or of the segment's
// points to one of the box's twelve edges. Where a whole stretch of the segment is nearest (beside a face
// it runs along) the middle of that stretch is taken. False when the segment touches or enters the box.
bool SegmentBoxClosest(const D3& p0, const D3& d, const D3& h, SegmentBoxPoints& out) {
    if (SegmentMeetsBox(p0, d, h)) return false;
    struct Candidate {
        double t, distance;
    };
    Candidate candidates[14];
    int count = 0;
    auto add = [&](double t, const D3& onBox) {
        const D3 gap = Sub(Mad(p0, d, t), onBox);
        candidates[count++] = {t, std::sqrt(Dot(gap, gap))};
    };
    add(0, ClampToBox(p0, h));
    add(1, ClampToBox(Mad(p0, d, 1), h));
    for (int axis = 0; axis < 3; ++axis) {
        const int u = (axis + 1) % 3, v = (axis + 2) % 3;
        for (int corner = 0; corner < 4; ++corner) {
            D3 start;
            start[axis] = -h[axis];
            start[u] = corner & 1 ? h[u] : -h[u];
            start[v] = corner & 2 ? h[v] : -h[v];
            D3 along;
            along[axis] = 2 * h[axis];
            double s = 0, t = 0;
            ClosestOfSegments(p0, d, start, along, s, t);
            add(s, Mad(start, along, t));
        }
    }
    double best = candidates[0].distance;
    for (int i = 1; i < count; ++i)
        best = std::min(best, candidates[i].distance);
    const double tie = best + 1e-6 + 1e-6 * best;
    double lo = 1, hi = 0;
    for (int i = 0; i < count; ++i) {
        if (candidates[i].distance > tie) continue;
        lo = std::min(lo, candidates[i].t);
        hi = std::max(hi, candidates[i].t);
    }
    out.onSegment = Mad(p0, d, 0.5 * (lo + hi));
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
    const btTransform toBox = pair.box.inverse() * capsuleAt;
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
