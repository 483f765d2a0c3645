// A bone's local transform (rotation, translation, scale: 48 bytes, in memory and in stored data alike)
// and the helpers that turn transforms into matrices and blend them. Row-vector convention: a point is
// scaled, then rotated, then translated, and q1 (x) q2 turns by q1 first, like M1 x M2.
#pragma once

#include <cstdint>

#include "engine/platform/math/mathlib.h"

struct alignas(16) oxAnmTransform {
    Quat rotation = {0, 0, 0, 1};
    Vec4 translation = {0, 0, 0, 0};
    Vec4 scale = {1, 1, 1, 0};
};
static_assert(sizeof(oxAnmTransform) == 48, "stored transforms are 48 bytes");

inline constexpr oxAnmTransform kAnmTransformIdentity{};

// The scale matrix diag(sx, sy, sz, 1) times the rotation's matrix, with the translation in row 3.
Mat44 oxAnmBoneToMatrix(const oxAnmTransform& transform);
// The matrix of the rotation times diag(sx, sy, sz, 1) (the scale applies after the rotation), with the
// translation in row 3: how root-motion and directly applied channels build their matrices.
Mat44 oxAnmChannelMatrix(const oxAnmTransform& transform);
// The child's axes (x, y, z components of rows 0 to 2) divided by the lengths of the parent world
// matrix's rows 0 to 2 (a length whose square is at most 1e-6 counts as 1); scales gets the three
// inverse lengths and 1.
Mat44 oxAnmRemoveParentScale(const Mat44& child, const Mat44& parentWorld, Vec4* scales);
// out = a blended toward b by t: rotation along the shorter arc, translation and scale linearly.
void oxAnmTransformInterpolate(oxAnmTransform& out, const oxAnmTransform& a, const oxAnmTransform& b,
                               float t);
void oxAnmTransformBlend(oxAnmTransform& inOut, const oxAnmTransform& target, float t);
// An additive transform weighted by w: rotation to the power w, translation times w, scale (s - 1)w + 1.
void oxAnmAdditiveScale(oxAnmTransform& additive, float w);
// target's rotation then the additive one; translations add; scale += additive scale - 1.
void oxAnmAdditiveApply(oxAnmTransform& target, const oxAnmTransform& additive);
// v rotated by q (v x the matrix of q); w = 0.
Vec4 oxAnmRotateVector(const Quat& q, const Vec4& v);
// The rotation that takes the unit direction `from` onto the unit direction `to` (as rotated by
// oxAnmRotateVector); identity for equal directions, a half turn about a perpendicular for opposite ones.
Quat oxAnmShortestArc(const Vec4& from, const Vec4& to);
// x rounded up to a multiple of 16.
inline uint32_t oxAnmAlign16(uint32_t x) {
    return (x + 15u) & ~15u;
}
