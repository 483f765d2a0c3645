/*
 * Works out angles, projections, frames, box tests, random numbers and keyed curve values in small
 * functions that build on one another. SafeAcos guards angles against dot products that rounding
 * pushes past 1, and QuatNormalizeCopy puts in a fallback for a vector too short to have a
 * direction. Frames keep their axes in rows 0 to 2 and the position in row 3, and vectors multiply
 * matrices from the left. The random functions share one generator state per thread, so seeding
 * affects only the calling thread and the order of draws decides their results.
 */
#include "engine/platform/math/gameplay_math.h"

#include <bit>
#include <cfloat>
#include <cmath>

#include "engine/platform/math/curve.h"

namespace {

constexpr Vec4 kAxisX = {1, 0, 0, 0};
constexpr Vec4 kAxisY = {0, 1, 0, 0};
constexpr Vec4 kAxisZ = {0, 0, 1, 0};

constexpr Vec4 kOrigin = {0, 0, 0, 1};
constexpr float kTurnTransformSpeed = 0.523599f;  // 30 degrees per second

thread_local uint32_t t_randState = 1;

Vec4 NormalizedOr(const Vec4& v, const Vec4& fallback) {
    Vec4 out;
    QuatNormalizeCopy(v, fallback, out);
    return out;
}

Vec4 Horizontal(const Vec4& v) {
    return {v.x, 0, v.z, 0};
}

float MoveScalarTowards(float value, float goal, float step) {
    return value < goal ? (value + step > goal ? goal : value + step)
                        : (value - step < goal ? goal : value - step);
}

// The angle about the axis that turns v onto target (for an axis perpendicular to both).
float TurnAngle(const Vec4& v, const Vec4& target, const Vec4& axis) {
    float angle = SafeAcos(Vec4Dot(v, target));
    return Vec4Dot(axis, Vec3Cross(v, target)) > 0.0f ? angle : -angle;
}

Vec4 RotateAbout(const Vec4& v, const Vec4& axis, float angle) {
    return Vec4MulMat44(v, Mat44FromAxisAngle(axis, angle));
}

// The two rows left to build once the side row is known: the kept axis and their cross product.
Mat44 FinishFrame(const Vec4& side, const Vec4& up, const Vec4& forward, const Vec4& position,
                  bool keepForward) {
    Mat44 m;
    m.r[0] = side;
    if (keepForward) {
        m.r[2] = forward;
        m.r[1] = Vec3Cross(m.r[2], m.r[0]);
    } else {
        m.r[1] = up;
        m.r[2] = Vec3Cross(m.r[0], m.r[1]);
    }
    m.r[3] = position;
    return m;
}

// 1 / sqrt(x) from the integer guess 0x5f3759df - bits / 2 and two Newton steps.
float FastInverseSqrt(float x) {
    float y = std::bit_cast<float>(0x5f3759dfu - (std::bit_cast<uint32_t>(x) >> 1));
    for (int step = 0; step < 2; ++step)
        y = y * (1.5f - 0.5f * x * y * y);
    return y;
}

}  // namespace

void SeedRand15(uint32_t seed) {
    t_randState = seed;
}

uint32_t Rand15State() {
    return t_randState;
}

// The state runs modulo 2^32 and bits 16 to 30 are returned, giving 0 to 32767. From state 1 the
// next state is 2745024 and the draw is 41.
int32_t Rand15() {
    t_randState = t_randState * 214013u + 2531011u;
    return static_cast<int32_t>((t_randState >> 16) & 0x7FFF);
}

float RemapClamped(float x, float a, float b, float c, float d) {
    // An empty range is a step: c below it, d from it on (never a division by zero).
    if (a == b) return x >= a ? d : c;
    if (c == d) return d;
    const float t = (x - a) / (b - a);
    // The negated test also sends a NaN to c. A falling range works too: x = 2 in the range 10 to
    // 0 gives t = -8 / -10 = 0.8.
    if (!(t > 0.0f)) return c;
    if (t >= 1.0f) return d;
    return c + (d - c) * t;
}

float RemapToUnit(float x, float a, float b) {
    return RemapClamped(x, a, b, 0.0f, 1.0f);
}

float SafeAsin(float x) {
    if (x >= 1.0f) return kPi * 0.5f;
    if (x <= -1.0f) return -kPi * 0.5f;
    return std::asin(x);
}

double CeilF(float x) {
    return std::ceil(static_cast<double>(x));
}

bool SolveQuadratic(float a, float b, float c, float& root1, float& root2) {
    // Without a quadratic term the one linear root fills both outputs. When b is zero too, the
    // outputs are not written, unlike the negative discriminant below, which zeroes them.
    if (a == 0.0f) {
        if (b == 0.0f) return false;
        root1 = root2 = -c / b;
        return true;
    }
    float discriminant = b * b - 4.0f * a * c;
    if (discriminant < 0.0f) {
        root1 = root2 = 0.0f;
        return false;
    }
    float root = SqrtF(discriminant);
    root1 = (-b - root) / (2.0f * a);
    root2 = (-b + root) / (2.0f * a);
    return true;
}

// Shifting x by s removes the square term and leaves y^3 + p y + q = 0; the sign of delta then
// tells how many distinct real roots there are. a must not be zero. All three entries are written
// whatever the count returned.
int SolveCubic(float a, float b, float c, float d, float roots[3]) {
    float s = b / (3.0f * a);
    float p = c / a - b * b / (3.0f * a * a);
    float q = 2.0f * b * b * b / (27.0f * a * a * a) - b * c / (3.0f * a * a) + d / a;
    float delta = q * q + (4.0f / 27.0f) * p * p * p;
    if (delta > 0.0f) {
        float root = SqrtF(delta);
        roots[0] = roots[1] = roots[2] = std::cbrt((root - q) * 0.5f) + std::cbrt((-q - root) * 0.5f) - s;
        return 1;
    }
    if (delta < 0.0f) {
        // A negative delta needs p < 0, so both square roots have positive arguments. The angles
        // put the roots in ascending order: for coefficients 1, -6, 11, -6, p is -1, q is 0, phi
        // is pi / 2 and the roots come out as 1, 2, 3.
        float phi = ArcCos(-(q * 0.5f) * SqrtF(-27.0f / (p * p * p)));
        float m = 2.0f * SqrtF(-p / 3.0f);
        for (int k = 0; k < 3; ++k)
            roots[k] = m * CosF((phi + 2.0f * kPi * float(k + 1)) / 3.0f) - s;
        return 3;
    }
    // One root is 2u and the other, -u, counts double, so entries 1 and 2 are equal: p = -3 and q
    // = 2 give -2, 1, 1 before the shift. A triple root also returns 2.
    float u = std::cbrt(-q * 0.5f);
    roots[0] = 2.0f * u - s;
    roots[1] = roots[2] = -u - s;
    return 2;
}

float RandomGaussian(float mean, float sigma) {
    // Box-Muller: two uniform draws make one normal value, so each call moves the generator on by
    // two. r1 / 32768 stays below 1, so the logarithm never gets 0, and the largest r1 limits the
    // result to about 4.56 sigma from the mean.
    float r1 = static_cast<float>(Rand15());
    float r2 = static_cast<float>(Rand15());
    // A first draw of 0 gives a radius of exactly 0, which the inverse square root cannot take.
    float squared = -2.0f * std::log(1.0f - r1 / 32768.0f);
    float radius = squared > 0.0f ? 1.0f / FastInverseSqrt(squared) : 0.0f;
    return mean + sigma * CosF(2.0f * kPi * r2 / 32767.0f) * radius;
}

void MoveValueWithAcceleration(float& value, float& speed, float target, float maxSpeed, float acceleration,
                               float braking, float dt) {
    float remaining = target - value;
    // Signed v^2 / (2 x braking): a speed of 4 with a braking of 2 gives a distance of 4. braking
    // must not be zero.
    float brakingDistance = 0.5f * speed * FabsF(speed) / braking;
    bool brake = speed * remaining > 0.0f && FabsF(remaining) <= FabsF(brakingDistance);
    float goal = brake ? 0.0f : (remaining >= 0.0f ? maxSpeed : -maxSpeed);
    speed = MoveScalarTowards(speed, goal, acceleration * dt);
    float step = speed * dt;
    // The comparison follows the sign of the remaining way, so a step that would reach or pass the
    // target lands on it and stops.
    if (remaining >= 0.0f ? step >= remaining : step <= remaining) {
        value = target;
        speed = 0.0f;
    } else {
        value += step;
    }
}

float SafeAcos(float x) {
    if (x >= 1.0f) return 0.0f;
    if (x <= -1.0f) return kPi;
    return ArcCos(x);
}

float Vec4AngleBetween(const Vec4& a, const Vec4& b) {
    return SafeAcos(Vec4Dot(a, b));
}

// Positive when turning b onto a is positive about the axis; TurnAngle and SignedAngleInPlane
// measure the other way, from the first vector to the second.
float SignedAngleAroundAxis(const Vec4& a, const Vec4& b, const Vec4& axis) {
    float angle = SafeAcos(Vec4Dot(a, b));
    return Vec4Dot(axis, Vec3Cross(b, a)) > 0.0f ? angle : -angle;
}

// Returns the length before scaling, or 0 when the fallback was used, and callers test for that 0.
// Lengths up to kEps4, and a NaN length, count as no direction.
float QuatNormalizeCopy(const Vec4& v, const Vec4& fallback, Vec4& out) {
    float length = Vec4LengthXYZW(v);
    if (length > kEps4) {
        out = Vec4DivScalar(v, length);
        return length;
    }
    out = fallback;
    return 0.0f;
}

float SignedAngleInPlane(const Vec4& a, const Vec4& b, const Vec4& n) {
    Vec4 pa, pb;
    ProjectPointOnPlane(a, n, false, pa);
    ProjectPointOnPlane(b, n, false, pb);
    pa = NormalizedOr(pa, kAxisZ);
    pb = NormalizedOr(pb, kAxisZ);
    float angle = SafeAcos(Vec4Dot(pa, pb));
    return Vec4Dot(n, Vec3Cross(pa, pb)) > 0.0f ? angle : -angle;
}

float HorizontalAngleBetween(const Vec4& a, const Vec4& b) {
    // Only a vector with some height is rescaled after flattening; a level one must already be
    // unit length.
    Vec4 ha = a.y != 0.0f ? NormalizedOr(Horizontal(a), kAxisZ) : Horizontal(a);
    Vec4 hb = b.y != 0.0f ? NormalizedOr(Horizontal(b), kAxisZ) : Horizontal(b);
    return SafeAcos(Vec4Dot(ha, hb));
}

float SignedHorizontalAngleToPoint(const Vec4& point, const Mat44& frame) {
    Vec4 toPoint = Vec4Sub(point, frame.r[3]);
    toPoint.y = 0.0f;
    Vec4 direction = NormalizedOr(toPoint, kAxisZ);
    Vec4 forward = frame.r[2];
    if (forward.y != 0.0f) {
        forward.y = 0.0f;
        float length = SqrtF(forward.x * forward.x + forward.z * forward.z);
        forward = length > 0.0f ? Vec4DivScalar(forward, length) : kAxisZ;  // a vertical forward looks ahead
    }
    float angle = SafeAcos(Vec4Dot(direction, forward));
    // With forward (0, 0, 1), a point towards +x gives +pi / 2 and one towards -x gives -pi / 2.
    return forward.z * direction.x - direction.z * forward.x < 0.0f ? -angle : angle;
}

Vec4 HorizontalPerpendicularLeft(const Vec4& v) {
    return NormalizedOr({-v.z, 0, v.x, 0}, kAxisZ);
}

Vec4 HorizontalPerpendicularRight(const Vec4& v) {
    return NormalizedOr({v.z, 0, -v.x, 0}, kAxisZ);
}

float DistanceToPoint(const Vec4& a, const Vec4& b) {
    return Vec4LengthXYZW(Vec4Sub(a, b));
}

float Vec4DistanceSquared(const Vec4& a, const Vec4& b) {
    Vec4 d = Vec4Sub(a, b);
    return Vec4Dot(d, d);
}

float HorizontalDistance(const Vec4& a, const Vec4& b) {
    Vec4 d = Vec4Sub(a, b);
    return SqrtF(d.x * d.x + d.z * d.z + d.w * d.w);
}

float ComputeDistanceAngleFalloff(const Vec4& point, const Mat44& frame, bool useAngle, float scale,
                                  float nearDistance, float farDistance, float nearAngle, float farAngle,
                                  Vec4* direction, float* distance) {
    Vec4 d = Vec4Sub(point, frame.r[3]);
    float length = Vec4LengthXYZW(d);
    if (distance) *distance = length;
    // At the frame's own position there is no direction: the full scale is returned, *distance has
    // been set and *direction is left as it was.
    if (length <= kEps4) return scale;
    Vec4 unit = Vec4Scale(d, 1.0f / length);
    if (direction) *direction = unit;
    float distanceFactor = 1.0f - (length - nearDistance) / (farDistance - nearDistance + kEps2);
    float angleFactor = 1.0f;
    // The angle is skipped once the distance factor is used up, since two negative factors would
    // multiply to a positive falloff.
    if (distanceFactor > kEps2 && useAngle)
        angleFactor =
            1.0f - (Vec4AngleBetween(unit, frame.r[2]) - nearAngle) / (farAngle - nearAngle + kEps2);
    return angleFactor * distanceFactor * scale;
}

bool ProjectPointOnPlane(const Vec4& v, const Vec4& plane, bool oneSided, Vec4& out) {
    // Taken before out is written, so out may be the same object as v, as it is in
    // PickNonParallelAxis.
    float d = Vec4Dot(v, plane);
    if (oneSided && d > 0.0f) {
        out = v;
        return false;
    }
    out = Vec4Sub(v, Vec4Scale({plane.x, plane.y, plane.z, 0}, d));
    return true;
}

bool ProjectOnPlaneThroughPoint(const Vec4& v, const Vec4& normal, const Vec4& point, bool oneSided,
                                Vec4& out) {
    return ProjectPointOnPlane(v, PlaneAsVec4(PlaneFromPointNormal(point, normal)), oneSided, out);
}

Vec4 ProjectPointOnLine(const Vec4& point, const Vec4& base, const Vec4& direction) {
    return Vec4Add(base, Vec4Scale(direction, Vec4Dot(direction, Vec4Sub(point, base))));
}

float ProjectionParameter(const Vec4& a, const Vec4& b, const Vec4& p) {
    Vec4 ab = Vec4Sub(b, a);
    // 0 at a, 1 at b and not clamped: a point 6 along a segment of length 4 gives 1.5. a and b
    // must differ.
    return Vec4Dot(Vec4Sub(p, a), ab) / Vec4Dot(ab, ab);
}

bool ProjectOnPlanesIntersection(const Vec4& point, const Vec4& normal1, const Vec4& point1,
                                 const Vec4& normal2, const Vec4& point2, Vec4& out) {
    Vec4 direction, linePoint;
    if (!PlaneIntersectPlane(PlaneFromPointNormal(point1, normal1), PlaneFromPointNormal(point2, normal2),
                             direction, &linePoint))
        return false;
    out = ProjectPointOnLine(point, linePoint, direction);
    return true;
}

bool AreDirectionsDistinct(const Vec4& p, const Vec4& a, const Vec4& b) {
    Vec4 da, db;
    if (QuatNormalizeCopy(Vec4Sub(a, p), kAxisZ, da) == 0.0f) return false;
    if (QuatNormalizeCopy(Vec4Sub(b, p), kAxisZ, db) == 0.0f) return false;
    // The absolute value makes opposite directions count as alike; the limit is about 2.6 degrees.
    return FabsF(Vec4Dot(da, db)) < 0.999f;
}

bool PickNonParallelAxis(const Vec4& a, const Vec4& b, Vec4& out) {
    bool usable = FabsF(Vec4Dot(a, b)) < 0.999f;
    // When a is nearly parallel to b, a world axis takes its place. Testing a against x serves for
    // b as well, since both then lie along nearly the same line.
    Vec4 choice = usable ? a : (FabsF(Vec4Dot(a, kAxisX)) >= 0.999f ? kAxisZ : kAxisX);
    ProjectPointOnPlane(choice, b, false, choice);
    out = NormalizedOr(choice, kAxisZ);
    return usable;
}

bool RotateTowardsByAngle(const Vec4& v, const Vec4& target, const Vec4& axis, float factor, Vec4& out) {
    float d = Vec4Dot(v, target);
    // A dot product of 1 or more must be caught first, as it is outside the range of ArcCos.
    // factor is a share of the remaining angle, so even a factor of 1 reports arrival only on the
    // next call.
    if (d >= 1.0f || ArcCos(d) < kEps4) {
        out = target;
        return true;
    }
    out = RotateAbout(v, axis, TurnAngle(v, target, axis) * factor);
    return false;
}

Vec4 RotateVectorAroundAxisClamped(const Vec4& v, const Vec4& target, const Vec4& axis, float maxAngle) {
    float angle = TurnAngle(v, target, axis);
    if (angle > maxAngle) angle = maxAngle;
    if (angle < -maxAngle) angle = -maxAngle;
    return RotateAbout(v, axis, angle);
}

bool IntersectSegmentSphere(const Vec4& start, const Vec4& end, const Vec4& centre, float radius, Vec4& first,
                            Vec4& second) {
    first = second = Vec4{};
    Vec4 fromCentre = Vec4Sub(start, centre);
    float length = DistanceToPoint(end, start);
    if (length == 0.0f) {
        if (!(FabsF(Vec4LengthXYZW(fromCentre) - radius) < kEps4)) return false;
        first = start;
        return true;
    }
    Vec4 u = Vec4Scale(Vec4Sub(end, start), 1.0f / length);
    // With u of unit length the crossings solve t^2 + 2bt + c = 0, as distances from start. For x
    // from -3 to 3 and a radius of 1 at the origin, b is -3 and c is 8, so they are 2 and 4, at x
    // = -1 and x = 1.
    float b = Vec4Dot(fromCentre, u);
    float c = Vec4Dot(fromCentre, fromCentre) - radius * radius;
    float discriminant = b * b - c;
    if (discriminant < 0.0f) return false;
    float root = SqrtF(discriminant);
    float entry = -b - root, exit = -b + root;
    bool entryOn = entry >= 0.0f && entry <= length;
    // A grazing line counts once, and an exit exactly at the end is dropped when start is outside.
    // A segment wholly inside the sphere has neither crossing and returns false; one that starts
    // inside and leaves has its exit in first.
    bool exitOn = exit >= 0.0f && exit <= length && exit != entry && !(exit == length && c > 0.0f);
    if (!entryOn && !exitOn) return false;
    first = Vec4Add(start, Vec4Scale(u, entryOn ? entry : exit));
    if (entryOn && exitOn) second = Vec4Add(start, Vec4Scale(u, exit));
    return true;
}

int CompareVector4Tolerance(const Vec4& a, const Vec4& b, float tolerance) {
    const float* pa = &a.x;
    const float* pb = &b.x;
    for (int i = 0; i < 4; ++i) {
        float difference = pb[i] - pa[i];
        if (!(FabsF(difference) < tolerance)) return difference >= 0.0f ? 1 : -1;
    }
    return 0;
}

bool IsOnNegativeSide(const Vec4& a, const Vec4& b, const Vec4& c) {
    return Vec4Dot(a, Vec3Cross(c, b)) <= 0.0f;
}

int ClassifyDirectionSector(const Vec4& direction, const Vec4& reference, float frontAngle, float backAngle,
                            const Vec4& up) {
    if (frontAngle < 0.0f) frontAngle = kPi * 0.25f;
    if (backAngle < 0.0f) backAngle = kPi * 0.75f;
    float d = Vec4Dot(direction, reference);
    // Cosines fall as angles grow, so a larger dot product means a smaller angle. A direction
    // exactly on a limit goes to a side sector.
    if (d > CosF(frontAngle)) return kSectorFront;
    if (d < CosF(backAngle)) return kSectorBack;
    bool sideA;
    if (CompareVector4Tolerance(up, kAxisY, kEps2) == 0) {
        // The y component of the cross product used by IsOnNegativeSide, written out for a
        // vertical up. With reference (0, 0, 1), direction (1, 0, 0) gives 1 and so side B.
        sideA = direction.x * reference.z - reference.x * direction.z <= 0.0f;
    } else {
        sideA = IsOnNegativeSide(up, direction, reference);
    }
    return sideA ? kSectorSideA : kSectorSideB;
}

int ClassifyDirectionSectorDefault(const Vec4& direction, const Vec4& reference, const Vec4& up) {
    // The sector depends on the direction only: a half-pushed stick pointing ahead is still in front.
    Vec4 unit;
    if (QuatNormalizeCopy(direction, Vec4{}, unit) == 0.0f) return kSectorNone;
    return ClassifyDirectionSector(unit, reference, -1.0f, -1.0f, up);
}

bool MoveTowards(Vec4& point, const Vec4& target, float speed, float dt) {
    Vec4 delta = Vec4Sub(target, point);
    float distance = Vec4LengthXYZW(delta);
    float step = speed * dt;
    // With a step of 0 or more this also catches a distance of 0, which the division below could
    // not take.
    if (distance <= step) {
        point = target;
        return true;
    }
    point = Vec4Add(point, Vec4Scale(delta, step / distance));
    return false;
}

bool RotateTowardsByAngleInPlane(Vec4& v, const Vec4& target, const Vec4& normal, float speed, int mode,
                                 float dt) {
    float angle = SafeAcos(Vec4Dot(v, target));
    bool targetAhead = Vec4Dot(normal, Vec3Cross(v, target)) > 0.0f;  // reached by turning positively
    if (mode == 1 && !targetAhead) angle += kPi;
    if (angle < kEps4) return true;
    float step = speed * dt;
    if (angle <= step + kEps4 || speed < 0.0f) {
        v = target;
        return true;
    }
    // Mode 1 turns positively whichever side the target is on; otherwise the turn goes towards the
    // target.
    bool positive = mode == 1 || targetAhead;
    v = Vec4MulMat44(v, Mat44FromAxisAngle(normal, positive ? step : -step));
    return false;
}

Mat44 BuildFrameFromAxes(const Vec4& up, const Vec4& forward, const Vec4& position, bool keepForward) {
    return FinishFrame(NormalizedOr(Vec3Cross(up, forward), kAxisX), up, forward, position, keepForward);
}

Mat44 BuildFrameFromAxesRobust(const Vec4& up, const Vec4& forward, const Vec4& position, bool keepForward) {
    Vec4 side;
    // Makes the side perpendicular to the kept axis even when the cross product vanishes: with up
    // and forward both along x, the fallback +x would be parallel to the kept axis, and +z takes
    // its place.
    PickNonParallelAxis(NormalizedOr(Vec3Cross(up, forward), kAxisX), keepForward ? forward : up, side);
    return FinishFrame(side, up, forward, position, keepForward);
}

Mat44 BuildLookAtFrame(const Vec4& eye, const Vec4& target, const Vec4& up) {
    return BuildFrameFromAxes(up, NormalizedOr(Vec4Sub(target, eye), kAxisZ), eye, true);
}

Mat44 BuildFrameFromVector(const Vec4& v, const Vec4& position) {
    return BuildFrameFromAxes(kAxisY, v, position, false);
}

Mat44 BuildFrameFromForwardAndHint(const Vec4& forward, const Vec4& hint) {
    Mat44 m;
    m.r[2] = forward;
    // hint plays the part of the side: forward z and hint x give up y and then side x.
    m.r[1] = NormalizedOr(Vec3Cross(forward, hint), kAxisY);
    m.r[0] = Vec3Cross(m.r[1], m.r[2]);
    m.r[3] = kOrigin;
    return m;
}

bool TurnFrameUpTowards(Mat44& frame, const Vec4& target, float speed, float dt) {
    bool reached = RotateTowardsByAngleInPlane(frame.r[1], target, frame.r[2], speed, 0, dt);
    frame.r[0] = Vec3Cross(frame.r[1], frame.r[2]);
    return reached;
}

Mat44 BlendTransforms(const Mat44& a, const Mat44& b, float t) {
    if (t <= 0.0f) return a;
    if (t >= 1.0f) return b;
    Quat rotation = QuatSlerp(QuatFromMat44(a), QuatFromMat44(b), t);
    // Vec4Lerp weighs its first argument by t: the position goes from a to b as the rotation does.
    return MatrixFromQuatPos(rotation, Vec4Lerp(b.r[3], a.r[3], t));
}

Mat44 TurnTransformTowards(const Mat44& current, const Mat44& target, float dt) {
    // q and -q are one rotation, hence the absolute value; the angle between quaternions is half
    // the turn.
    float angle = 2.0f * SafeAcos(FabsF(QuatDot(QuatFromMat44(current), QuatFromMat44(target))));
    float step = kTurnTransformSpeed * dt;
    // Share of the turn covered in this step: 90 degrees apart with dt = 1 gives 1 - 60 / 90 =
    // 1/3.
    float t = angle <= kEps4 ? 1.0f : 1.0f - (angle - step > 0.0f ? angle - step : 0.0f) / angle;
    Mat44 out = BlendTransforms(current, target, t);
    // BlendTransforms has moved the position as well, so the current one is put back.
    out.r[3] = current.r[3];
    return out;
}

void FrameAngles(const Mat44& frame, float* yaw, float* pitch, float* roll) {
    const Vec4& side = frame.r[0];
    const Vec4& forward = frame.r[2];
    // A vertical forward leaves no level side, so the frame's own side is used and roll is 0. The
    // flip below keeps roll within a quarter turn either way.
    Vec4 level = NormalizedOr(Vec3Cross(kAxisY, forward), side);
    if (Vec4Dot(level, side) < 0.0f) Vec4NegateInPlace(level);
    float frameRoll = -SignedAngleAroundAxis(level, side, forward);
    if (roll) *roll = frameRoll;
    // The order matters: roll is taken out before yaw is read, and yaw before pitch.
    Mat44 unrolled = frame;
    MatrixPreRotateZ(unrolled, -frameRoll);
    float frameYaw = SignedAngleAroundAxis(unrolled.r[0], kAxisX, kAxisY);
    if (yaw) *yaw = frameYaw;
    if (!pitch) return;
    MatrixPostRotateY(unrolled, -frameYaw);
    *pitch = SignedAngleAroundAxis(unrolled.r[1], kAxisY, kAxisX);
}

Mat44 BuildFrameFromAxesExt(const Vec4& direction, const Vec4& up, const Vec4& position, bool keepUp) {
    Mat44 m;
    m.r[2] = NormalizedOr(Vec3Cross(direction, up), kAxisZ);
    if (keepUp) {
        m.r[1] = up;
        m.r[0] = NormalizedOr(Vec3Cross(m.r[1], m.r[2]), kAxisX);
    } else {
        m.r[0] = direction;
        m.r[1] = NormalizedOr(Vec3Cross(m.r[2], m.r[0]), kAxisY);
    }
    m.r[3] = position;
    return m;
}

// ---- Boxes ------------------------------------------------------------------------------------------

Aabb ComputeWorldAabb(const Mat44& matrix, const Aabb& box) {
    Aabb out = {{FLT_MAX, FLT_MAX, FLT_MAX, 1}, {-FLT_MAX, -FLT_MAX, -FLT_MAX, 1}};
    // Bits 0, 1 and 2 of corner choose max for x, y and z, so 5 is max x, min y, max z. All eight
    // are needed because a rotation can make any of them the extreme.
    for (int corner = 0; corner < 8; ++corner) {
        Vec4 p = MatrixTransformPoint({corner & 1 ? box.max.x : box.min.x, corner & 2 ? box.max.y : box.min.y,
                                       corner & 4 ? box.max.z : box.min.z, 1},
                                      matrix);
        out.min = {std::fmin(out.min.x, p.x), std::fmin(out.min.y, p.y), std::fmin(out.min.z, p.z), 1};
        out.max = {std::fmax(out.max.x, p.x), std::fmax(out.max.y, p.y), std::fmax(out.max.z, p.z), 1};
    }
    return out;
}

Vec4 Vector4Midpoint(const Aabb& box) {
    return Vec4Scale(Vec4Add(box.min, box.max), 0.5f);
}

float AabbHalfDiagonal(const Aabb& box) {
    return 0.5f * Vec4LengthXYZW(Vec4Sub(box.max, box.min));
}

void ShrinkAabbByTenPercent(Aabb& box) {
    // Minus 5% of the size, so subtracting it raises min and adding it lowers max: 0 to 10 becomes
    // 0.5 to 9.5.
    Vec4 half = Vec4Scale(Vec4Sub(box.max, box.min), -0.1f * 0.5f);
    box.min = Vec4Sub(box.min, half);
    box.max = Vec4Add(box.max, half);
}

bool AabbInsideAabb(const Vec4& low, const Vec4& high, const Aabb& box) {
    return low.x >= box.min.x && low.y >= box.min.y && low.z >= box.min.z && high.x <= box.max.x &&
           high.y <= box.max.y && high.z <= box.max.z;
}

bool AabbIntersect(const Aabb& a, const Aabb& b, Aabb& out) {
    // The swapped corners turn the inside test into an overlap test: a.max must reach b.min and
    // a.min must not pass b.max. Boxes that only touch count, with zero thickness; on false, out
    // is not written.
    if (!AabbInsideAabb(a.max, a.min, b)) return false;
    out.min = {std::fmax(a.min.x, b.min.x), std::fmax(a.min.y, b.min.y), std::fmax(a.min.z, b.min.z),
               out.min.w};
    out.max = {std::fmin(a.max.x, b.max.x), std::fmin(a.max.y, b.max.y), std::fmin(a.max.z, b.max.z),
               out.max.w};
    return true;
}

bool PointInAabb(const Vec4& point, const Aabb& box) {
    return AabbInsideAabb(point, point, box);
}

// ---- Keyed curve ------------------------------------------------------------------------------------

namespace {

Vec4 PointAt(const CurvePointArray& array, int index) {
    // A missing entry reads as zero, so a key without a stored tangent gets a zero one.
    if (!array.points || index < 0 || uint32_t(index) >= array.count) return {0, 0, 0, 0};
    return {array.points[index].x, array.points[index].y, 0, 0};
}

}  // namespace

int CCurveKeys::FindSegment(float x) const {
    if (!keys.points || keys.count == 0) return -1;
    int last = int(keys.count) - 1;
    int i = 0;
    // Keys must ascend in x. With keys at 0, 10 and 20, an x of 10 stays in segment 0, and 25
    // gives segment 1, the last one.
    while (i < last && x > keys.points[i].x)
        ++i;
    return i > 0 ? i - 1 : 0;
}

float CCurveKeys::EvaluateAt(float x) const {
    int segment = FindSegment(x);
    if (segment < 0) return 0.0f;
    Vec4 p0 = PointAt(keys, segment);
    if (x <= p0.x || uint32_t(segment) + 1 >= keys.count) return p0.y;
    Vec4 p1 = PointAt(keys, segment + 1);
    if (x >= p1.x) return p1.y;
    HermiteSegment h = {p0, p1, PointAt(tangentsOut, segment), PointAt(tangentsIn, segment + 1)};
    // x is itself a cubic in u, so u is found by bisection. The checks above put x strictly
    // between the two keys, so a crossing stays between low and high; it is the only one when x
    // rises all along the segment.
    float low = 0.0f, high = 1.0f;
    for (int step = 0; step < 32; ++step) {
        float mid = (low + high) * 0.5f;
        if (SegmentHermite(h, mid).x >= x) {
            high = mid;
        } else {
            low = mid;
        }
    }
    return SegmentHermite(h, low).y;
}
