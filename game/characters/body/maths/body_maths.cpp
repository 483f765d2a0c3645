/*
 * Stateless helpers on quaternions, bone transforms, boxes and flat records. They keep nothing
 * between calls; BlendBoneTransform builds on LerpVec3, so a blended translation or scale also
 * comes out with W 0.
 */
#include "game/characters/body/maths/body_maths.h"

#include <cmath>
#include <cstring>

// A turn of 90 degrees with t = 0.5 comes out as 45 degrees.
Quat QuatScaleAngle(const Quat& q, float t) {
    const Quat log = QuatLog(q);
    return QuatExp({log.x * t, log.y * t, log.z * t, log.w * t});
}

Vec4 Vec4Difference(const Vec4 pair[2]) {
    return Vec4Sub(pair[1], pair[0]);
}

Vec4 LerpVec3(const Vec4& a, const Vec4& b, float t) {
    return {a.x * (1.0f - t) + b.x * t, a.y * (1.0f - t) + b.y * t, a.z * (1.0f - t) + b.z * t, 0.0f};
}

void BlendBoneTransform(oxAnmTransform& transform, const oxAnmTransform& other, float t) {
    transform.rotation = QuatSlerp(transform.rotation, other.rotation, t);
    transform.translation = LerpVec3(transform.translation, other.translation, t);
    transform.scale = LerpVec3(transform.scale, other.scale, t);
}

void CopyBoneTransform(oxAnmTransform& destination, const oxAnmTransform& source) {
    destination = source;
}

void ClearTransformW(oxAnmTransform& transform) {
    transform.translation.w = 0.0f;
    transform.scale.w = 0.0f;
}

void Mat44Zero(Mat44& m) {
    m = kMat44Zero;
}

// x is not clamped: beyond 1 the curve falls again, back to 0 at x = 2.
float SmoothStep01(float x) {
    return 0.5f - 0.5f * std::cos(3.14159265358979f * x);
}

void BoxFromAabb(Obb& out, const Aabb& box, const Mat44& m) {
    const Vec4 centre = Vec4Scale(Vec4Add(box.min, box.max), 0.5f);
    // The centre is moved first and m applied after. A box from (0, 0, 0) to (2, 4, 6) has its
    // centre and its half size both at (1, 2, 3).
    out.frame = Mat44Mul(Mat44SetTranslation({centre.x, centre.y, centre.z, 1.0f}), m);
    out.halfExtents = Vec4Scale(Vec4Sub(box.max, box.min), 0.5f);
}

void CopyOrientedBox(Obb& destination, const Obb& source) {
    destination = source;
}

// Entries with a null name are skipped, not treated as the end of the list.
const CNamedEntry* FindEntryByName(int32_t count, const CNamedEntry* entries, const char* name) {
    if (count < 1 || !entries || !name) return nullptr;
    for (int32_t i = 0; i < count; ++i)
        if (entries[i].name && std::strcmp(entries[i].name, name) == 0) return &entries[i];
    return nullptr;
}

void ClearHitInfo(uint32_t record[32]) {
    std::memset(record, 0, 32 * sizeof(uint32_t));
    const float one = 1.0f;
    // Copied as bytes because the record holds integers: an assignment would store the integer 1
    // instead of the float's bits.
    std::memcpy(&record[23], &one, sizeof(one));
    std::memcpy(&record[27], &one, sizeof(one));
}
