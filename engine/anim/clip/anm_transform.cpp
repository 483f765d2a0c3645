/*
 * Builds matrices from bone transforms, blends and layers those transforms, and derives rotations
 * between directions. The two matrix builders differ only in the side the scale is multiplied on.
 * An additive transform is weighted first and then applied, since applying takes no weight.
 */
#include "engine/anim/clip/anm_transform.h"

Mat44 oxAnmBoneToMatrix(const oxAnmTransform& transform) {
    Mat44 m = Mat44FromQuat(transform.rotation);
    const float s[3] = {transform.scale.x, transform.scale.y, transform.scale.z};
    // Scaling whole rows puts the scale before the rotation, along the bone's own axes.
    for (int row = 0; row < 3; ++row)
        m.r[row] = Vec4Scale(m.r[row], s[row]);
    m.r[3] = {transform.translation.x, transform.translation.y, transform.translation.z, 1};
    return m;
}

Mat44 oxAnmChannelMatrix(const oxAnmTransform& transform) {
    Mat44 m = Mat44FromQuat(transform.rotation);
    for (int row = 0; row < 3; ++row) {
        // Each column gets one factor here, so the scale acts after the rotation, along the
        // parent's axes.
        m.r[row].x *= transform.scale.x;
        m.r[row].y *= transform.scale.y;
        m.r[row].z *= transform.scale.z;
    }
    m.r[3] = {transform.translation.x, transform.translation.y, transform.translation.z, 1};
    return m;
}

Mat44 oxAnmRemoveParentScale(const Mat44& child, const Mat44& parentWorld, Vec4* scales) {
    float factor[3];
    for (int row = 0; row < 3; ++row) {
        const float lengthSq = Vec4Dot(parentWorld.r[row], parentWorld.r[row]);
        // The threshold keeps a collapsed parent axis from causing a division by zero.
        factor[row] = lengthSq <= 1e-6f ? 1.0f : 1.0f / SqrtF(lengthSq);
    }
    Mat44 out = child;
    for (int row = 0; row < 3; ++row) {
        // Factors go by column because the parent's matrix multiplies on the right; the child's
        // translation row stays unchanged.
        out.r[row].x *= factor[0];
        out.r[row].y *= factor[1];
        out.r[row].z *= factor[2];
    }
    if (scales) *scales = {factor[0], factor[1], factor[2], 1.0f};
    return out;
}

void oxAnmTransformInterpolate(oxAnmTransform& out, const oxAnmTransform& a, const oxAnmTransform& b,
                               float t) {
    out.rotation = QuatSlerp(a.rotation, b.rotation, t);
    out.translation = Vec4Lerp(b.translation, a.translation, t);
    out.scale = Vec4Lerp(b.scale, a.scale, t);
}

void oxAnmTransformBlend(oxAnmTransform& inOut, const oxAnmTransform& target, float t) {
    // The copy keeps the start values apart from the output, which is written field by field.
    const oxAnmTransform a = inOut;
    oxAnmTransformInterpolate(inOut, a, target, t);
}

void oxAnmAdditiveScale(oxAnmTransform& additive, float w) {
    additive.rotation = QuatPow(additive.rotation, w);
    additive.translation = Vec4Scale(additive.translation, w);
    additive.translation.w = 0;
    // Scale is neutral at 1, so only its distance from 1 is weighted: 1.5 at w = 0.5 gives 1.25.
    additive.scale = {(additive.scale.x - 1) * w + 1, (additive.scale.y - 1) * w + 1,
                      (additive.scale.z - 1) * w + 1, 0};
}

void oxAnmAdditiveApply(oxAnmTransform& target, const oxAnmTransform& additive) {
    target.rotation = QuatMul(target.rotation, additive.rotation);
    target.translation = Vec4AddXYZ(target.translation, additive.translation);
    // Subtracting 1 makes a neutral additive scale change nothing: 2 with 1.25 gives 2.25.
    target.scale = {target.scale.x + additive.scale.x - 1, target.scale.y + additive.scale.y - 1,
                    target.scale.z + additive.scale.z - 1, 0};
}

Vec4 oxAnmRotateVector(const Quat& q, const Vec4& v) {
    const Vec4 r = Vec4MulMat44({v.x, v.y, v.z, 0}, Mat44FromQuat(q));
    return {r.x, r.y, r.z, 0};
}

Quat oxAnmShortestArc(const Vec4& from, const Vec4& to) {
    const float d = Vec4DotXYZ(from, to);
    if (d >= 1.0f - 1e-7f) return kQuatIdentity;
    // Row vectors turn the opposite way to the axis-angle sense: the axis is to x from.
    Vec4 axis = Vec3Cross(to, from);
    // Nearly equal directions have already returned, so a vanishing cross product means opposite
    // ones. The x axis serves unless `from` lies close to it, where that cross product would
    // shrink too.
    if (Vec4DotXYZ(axis, axis) < 1e-12f) {
        // Opposite directions: any axis perpendicular to `from` serves.
        axis = Vec3Cross(from, FabsF(from.x) < 0.9f ? Vec4{1, 0, 0, 0} : Vec4{0, 1, 0, 0});
    }
    // Rounding can push d just below -1, outside the arc cosine's domain; the early return covers
    // the upper end.
    return QuatFromAxisAngle(axis, ArcCos(d < -1.0f ? -1.0f : d));
}
