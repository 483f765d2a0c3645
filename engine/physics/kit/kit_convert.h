// Conversions between the engine's vectors and matrices and the physics kit's (the same layout).
#pragma once

#include "compat/physics/kit.h"
#include "engine/platform/math/mathlib.h"

inline kit::Vector4 PhysToKit(const Vec4& v) {
    return {v.x, v.y, v.z, v.w};
}
inline Vec4 PhysFromKit(const kit::Vector4& v, float w) {
    return {v.x, v.y, v.z, w};
}
inline kit::Transform PhysToKit(const Mat44& m) {
    kit::Transform t;
    for (int i = 0; i < 4; ++i)
        t.rows[i] = PhysToKit(m.r[i]);
    return t;
}
inline Mat44 PhysFromKit(const kit::Transform& t) {
    Mat44 m;
    for (int i = 0; i < 4; ++i)
        m.r[i] = {t.rows[i].x, t.rows[i].y, t.rows[i].z, t.rows[i].w};
    return m;
}
