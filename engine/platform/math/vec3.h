// A plain three-float vector for geometry kernels that work on points and directions without a w
// (triangle tests, plane cuts, volume sums), where carrying Vec4's fourth lane through every step would
// only add work. The operations live in their own namespace so that their short names stay local.
#pragma once

#include "engine/platform/math/mathlib.h"

namespace vec3 {

struct V3 {
    float x = 0, y = 0, z = 0;
};

inline V3 Sub(const V3& a, const V3& b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
inline V3 Add(const V3& a, const V3& b) {
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}
inline V3 Scale(const V3& a, float s) {
    return {a.x * s, a.y * s, a.z * s};
}
inline float Dot(const V3& a, const V3& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
inline V3 Cross(const V3& a, const V3& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
inline V3 Of(const Vec4& v) {
    return {v.x, v.y, v.z};
}

}  // namespace vec3
