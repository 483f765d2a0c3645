// The small arithmetic the character body code shares (ragdoll blend-back, hit zones, bone chains), kept in
// one place so that every caller gets the same results. Vectors are (x, y, z, w), quaternions (x, y, z, w),
// matrices rows of four; a bone transform is rotation, translation with W and scale with W.
#pragma once

#include <cstdint>

#include "engine/anim/clip/anm_transform.h"
#include "engine/platform/math/geometry.h"
#include "engine/platform/math/mathlib.h"

// exp(t x log q): the rotation about q's axis by t times its angle.
Quat QuatScaleAngle(const Quat& q, float t);
// max - min on all four components of a (min, max) pair.
Vec4 Vec4Difference(const Vec4 pair[2]);
// a x (1 - t) + b x t on x, y, z; W 0.
Vec4 LerpVec3(const Vec4& a, const Vec4& b, float t);
// Moves transform towards other by t: rotation by slerp, translation and scale by LerpVec3. t = 0 keeps
// transform, t = 1 gives other.
void BlendBoneTransform(oxAnmTransform& transform, const oxAnmTransform& other, float t);
void CopyBoneTransform(oxAnmTransform& destination, const oxAnmTransform& source);
// The W of the translation and of the scale set to 0: the element initialiser of bone-transform arrays.
void ClearTransformW(oxAnmTransform& transform);
void Mat44Zero(Mat44& m);
// 0.5 - 0.5 cos(pi x): 0 at 0, 0.5 at 0.5, 1 at 1.
float SmoothStep01(float x);
// The box of an axis-aligned box carried by m: the translation to its centre times m, half its size.
void BoxFromAabb(Obb& out, const Aabb& box, const Mat44& m);
void CopyOrientedBox(Obb& destination, const Obb& source);

// A list entry whose first word names it (the rest is the entry's own).
struct CNamedEntry {
    const char* name;
    uint32_t words[3];
};
// The first entry whose name equals the given one (case-sensitive), or null; null for a count below 1.
const CNamedEntry* FindEntryByName(int32_t count, const CNamedEntry* entries, const char* name);

// An actor's hit information record of 32 words cleared: all 0 but word 23 = 1.0 and the vector at words
// 24 to 27 = (0, 0, 0, 1).
void ClearHitInfo(uint32_t record[32]);
