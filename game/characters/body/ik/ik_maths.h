// The small vector and rotation helpers the IK code shares (x, y, z of four-float vectors, w 0).
#pragma once

#include <cmath>

#include "engine/platform/math/mathlib.h"

namespace ik {

inline constexpr float kIkPi = 3.14159265358979f;
inline constexpr float kDegrees = kIkPi / 180.0f;

// acos with its argument clamped: 0 for 1 or more, pi for -1 or less.
inline float SafeAcos(float x) {
    if (x >= 1.0f) return 0.0f;
    if (x <= -1.0f) return kIkPi;
    return std::acos(x);
}
inline float Length3(const Vec4& v) {
    return std::sqrt(Vec4DotXYZ(v, v));
}
inline Vec4 Add3(const Vec4& a, const Vec4& b) {
    return {a.x + b.x, a.y + b.y, a.z + b.z, 0};
}
inline Vec4 Sub3(const Vec4& a, const Vec4& b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z, 0};
}
inline Vec4 Scale3(const Vec4& v, float s) {
    return {v.x * s, v.y * s, v.z * s, 0};
}
// The unit vector, or zero for a vector of no length.
inline Vec4 Normalised3(const Vec4& v) {
    const float length = Length3(v);
    return length > 0.0f ? Scale3(v, 1.0f / length) : Vec4{0, 0, 0, 0};
}
// A point (w 1) through a matrix, w 0 again.
inline Vec4 TransformPoint(const Vec4& p, const Mat44& m) {
    Vec4 r = MatrixTransformPoint({p.x, p.y, p.z, 1.0f}, m);
    r.w = 0.0f;
    return r;
}
inline Vec4 TransformDirection(const Vec4& d, const Mat44& m) {
    Vec4 r = Vec4MulMat44({d.x, d.y, d.z, 0.0f}, m);
    r.w = 0.0f;
    return r;
}
// The rotation of a matrix's axes (their scale removed).
inline Quat MatrixRotation(const Mat44& m) {
    Mat44 axes = m;
    axes.r[3] = {0, 0, 0, 1};
    Mat44NormalizeAxes(axes);
    return QuatNormalizedCopy(QuatFromMat44(axes));
}
// The same rotation with w not negative (the shorter arc).
inline Quat Shorter(const Quat& q) {
    return q.w < 0.0f ? QuatNegate(q) : q;
}

}  // namespace ik
