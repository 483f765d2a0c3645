/*
 * Stateless float maths on four-component vectors, plus the look-up of a keyed curve. Angles come
 * out of SafeAcos, and the frames and the default sector call normalise through QuatNormalizeCopy,
 * whose fallback covers vectors too short to divide by. The curve first finds the segment that
 * holds x, then searches that segment's parameter for the point with this x and returns its y.
 */
#include "engine/platform/gameplay_math.h"

#include "engine/platform/curve.h"

namespace {

constexpr Vec4 kAxisX = {1, 0, 0, 0};
constexpr Vec4 kAxisY = {0, 1, 0, 0};
constexpr Vec4 kAxisZ = {0, 0, 1, 0};

Vec4 NormalizedOr(const Vec4& v, const Vec4& fallback) {
    Vec4 out;
    QuatNormalizeCopy(v, fallback, out);
    return out;
}

}  // namespace

float RemapClamped(float x, float a, float b, float c, float d) {
    if (a == b || c == d) return d;
    // Dividing by the signed range makes a reversed range work: x = 7.5 in [10, 5] gives -2.5 / -5
    // = 0.5. The exit above keeps the divisor from being zero.
    float t = (x - a) / (b - a);
    if (t <= 0.0f) return c;
    if (t >= 1.0f) return d;
    return c + (d - c) * t;
}

float SafeAcos(float x) {
    // Rounding can push the dot product of two unit vectors a little past 1, where an arc cosine
    // has no value.
    if (x >= 1.0f) return 0.0f;
    if (x <= -1.0f) return kPi;
    return ArcCos(x);
}

float Vec4AngleBetween(const Vec4& a, const Vec4& b) {
    return SafeAcos(Vec4Dot(a, b));
}

float SignedAngleAroundAxis(const Vec4& a, const Vec4& b, const Vec4& axis) {
    float angle = SafeAcos(Vec4Dot(a, b));
    return Vec4Dot(axis, Vec3Cross(b, a)) > 0.0f ? angle : -angle;
}

float QuatNormalizeCopy(const Vec4& v, const Vec4& fallback, Vec4& out) {
    float length = Vec4LengthXYZW(v);
    if (length > kEps4) {
        out = Vec4DivScalar(v, length);
        return length;
    }
    out = fallback;
    return 0.0f;
}

int CompareVector4Tolerance(const Vec4& a, const Vec4& b, float tolerance) {
    const float* pa = &a.x;
    const float* pb = &b.x;
    for (int i = 0; i < 4; ++i) {
        float difference = pb[i] - pa[i];
        // Written as a negated less-than so that a NaN difference counts as outside the tolerance;
        // the answer is then -1.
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
    // The cosine falls as the angle grows, so a larger dot product means a smaller angle: by
    // default front is above about 0.707 and back below about -0.707.
    if (d > CosF(frontAngle)) return kSectorFront;
    if (d < CosF(backAngle)) return kSectorBack;
    bool sideA;
    if (CompareVector4Tolerance(up, kAxisY, kEps2) == 0) {
        // With up along +Y the triple product shrinks to this one term. Reference (0,0,1) and
        // direction (1,0,0) give 1, which is side B.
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
    bool positive = mode == 1 || targetAhead;
    v = Vec4MulMat44(v, Mat44FromAxisAngle(normal, positive ? step : -step));
    return false;
}

Mat44 BuildFrameFromAxes(const Vec4& up, const Vec4& forward, const Vec4& position, bool keepForward) {
    Mat44 m;
    // When up and forward are parallel their cross product has no length to normalise, hence the
    // fallback axis.
    m.r[0] = NormalizedOr(Vec3Cross(up, forward), kAxisX);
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

// ---- Keyed curve ------------------------------------------------------------------------------------

namespace {

Vec4 PointAt(const CurvePointArray& array, int index) {
    // An index outside the array, or an array without points, yields a zero point, so absent
    // tangents act as zero tangents.
    if (!array.points || index < 0 || uint32_t(index) >= array.count) return {0, 0, 0, 0};
    return {array.points[index].x, array.points[index].y, 0, 0};
}

}  // namespace

int CCurveKeys::FindSegment(float x) const {
    if (!keys.points || keys.count == 0) return -1;
    int last = int(keys.count) - 1;
    int i = 0;
    // The strict test puts an x equal to a key in the segment that ends there: with keys at 0, 1
    // and 2, x = 1 returns 0, x = 1.5 returns 1 and x = 5 also returns 1.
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
    float low = 0.0f, high = 1.0f;
    for (int step = 0; step < 32; ++step) {
        float mid = (low + high) * 0.5f;
        // Keeps x(low) < x <= x(high) while the interval halves; this relies on x(t) rising over
        // the segment.
        if (SegmentHermite(h, mid).x >= x) {
            high = mid;
        } else {
            low = mid;
        }
    }
    return SegmentHermite(h, low).y;
}
