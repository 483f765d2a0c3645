// Small three-component helpers of the Fissure's geometry: directions carry w 0, points w 1.
#pragma once

#include <cmath>

#include "engine/platform/math/mathlib.h"

namespace fissure_math {

inline Vec4 Dir(float x, float y, float z) {
    return {x, y, z, 0};
}
inline Vec4 Dir(const Vec4& v) {
    return {v.x, v.y, v.z, 0};
}
inline Vec4 Point(const Vec4& v) {
    return {v.x, v.y, v.z, 1};
}
// The result has w 0 even when `a` is a point, so a moved point must go through `Point` again.
inline Vec4 Add(const Vec4& a, const Vec4& b) {
    return Dir(a.x + b.x, a.y + b.y, a.z + b.z);
}
inline Vec4 Sub(const Vec4& a, const Vec4& b) {
    return Dir(a.x - b.x, a.y - b.y, a.z - b.z);
}
inline Vec4 Mul(const Vec4& a, float s) {
    return Dir(a.x * s, a.y * s, a.z * s);
}
inline float Dot(const Vec4& a, const Vec4& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
// The order of the operands sets the sign: x cross y gives +z, y cross x gives -z.
inline Vec4 Cross(const Vec4& a, const Vec4& b) {
    return Dir(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x);
}
inline float Length(const Vec4& a) {
    return std::sqrt(Dot(a, a));
}
// A vector of length 1e-6 or less yields the zero vector instead of a division by almost nothing,
// so callers cannot count on unit length.
inline Vec4 Normalised(const Vec4& a) {
    const float l = Length(a);
    return l > 1e-6f ? Mul(a, 1.0f / l) : Dir(0, 0, 0);
}

}  // namespace fissure_math
