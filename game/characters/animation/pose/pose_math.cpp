// The pose's conversions between local transforms and world matrices, in one pass over the bones in
// index order (parents come before their children), with masks and work arrays on the stack.
#include <cstring>

#include "game/characters/animation/pose/anim_pose.h"

namespace {

constexpr float kRebuildEps = 0.0001f;

float LengthSq3(const Vec4& v) {
    return v.x * v.x + v.y * v.y + v.z * v.z;
}

// The world transform of a bone from its local one and its parent's world one (null for a root).
oxAnmTransform Compose(const oxAnmTransform& local, const oxAnmTransform* parent, bool parentCollapsed) {
    oxAnmTransform w = local;
    if (!parent) return w;
    w.rotation = QuatMul(local.rotation, parent->rotation);
    const Vec4 moved = oxAnmRotateVector(parent->rotation, local.translation);
    w.translation = {parent->translation.x + moved.x, parent->translation.y + moved.y,
                     parent->translation.z + moved.z, 0.0f};
    if (parentCollapsed) w.scale = {0, 0, 0, 0};
    return w;
}

// The world pass over the bones that `process` selects; `process` sees the collapse mask built so far.
template <typename Select>
void WorldPass(CAnimPose& pose, Select&& process) {
    const oxAnmSkeleton skeleton{pose.skeleton};
    const uint32_t n = skeleton.BoneCount();
    const int32_t* parents = skeleton.Parents();
    // Every bone the pass processes has its parent processed before it (a changed bone's ancestors are
    // needed, a changed bone's children follow it), so a parent's world transform is always at hand.
    oxAnmTransform world[kPoseMaxBones];
    CBoneMask collapsed;
    for (uint32_t i = 0; i < n && i < kPoseMaxBones; ++i) {
        const int32_t p = parents[i];
        const bool hasParent = p >= 0 && static_cast<uint32_t>(p) < i;
        if (!process(i, hasParent ? static_cast<uint32_t>(p) : ~0u)) continue;
        const oxAnmTransform* parent = hasParent ? &world[p] : nullptr;
        world[i] = Compose(pose.localTransforms[i], parent, hasParent && collapsed.Test(p));
        pose.matrices[i] = oxAnmBoneToMatrix(world[i]);
        if (LengthSq3(world[i].scale) == 0.0f) collapsed.Set(i);
    }
}

// The local transform of bone i from its world matrix and its parent's (null for a root).
oxAnmTransform Decompose(const Mat44& w, const Mat44* parent) {
    oxAnmTransform local;
    const float s[3] = {SqrtF(LengthSq3(w.r[0])), SqrtF(LengthSq3(w.r[1])), SqrtF(LengthSq3(w.r[2]))};
    local.scale = {s[0], s[1], s[2], 0.0f};
    auto near1 = [](float v) { return FabsF(v - 1.0f) <= kRebuildEps; };
    const bool unitW = near1(s[0]) && near1(s[1]) && near1(s[2]);
    const bool solidW = s[0] > kRebuildEps && s[1] > kRebuildEps && s[2] > kRebuildEps;
    auto unitRows = [](const Mat44& m, const float* lengths) {
        Mat44 out = m;
        for (int r = 0; r < 3; ++r)
            out.r[r] = Vec4Scale(m.r[r], 1.0f / lengths[r]);
        out.r[3] = {0, 0, 0, 1};
        return out;
    };
    if (!parent) {
        local.translation = {w.r[3].x, w.r[3].y, w.r[3].z, 0.0f};
        if (unitW)
            local.rotation = QuatNormalizedCopy(QuatFromMat44(w));
        else if (solidW)
            local.rotation = QuatNormalizedCopy(QuatFromMat44(unitRows(w, s)));
        else
            local.rotation = {0, 0, 0, 1};
        return local;
    }
    const Mat44& p = *parent;
    const float ps[3] = {LengthSq3(p.r[0]), LengthSq3(p.r[1]), LengthSq3(p.r[2])};
    if (unitW && near1(ps[0]) && near1(ps[1]) && near1(ps[2])) {
        const Mat44 l = Mat44Mul(w, Mat44InverseRigid(p));
        local.translation = {l.r[3].x, l.r[3].y, l.r[3].z, 0.0f};
        local.rotation = QuatNormalizedCopy(QuatFromMat44(l));
    } else if (solidW) {
        const float pl[3] = {SqrtF(ps[0]), SqrtF(ps[1]), SqrtF(ps[2])};
        const bool solidP = pl[0] > 0.0f && pl[1] > 0.0f && pl[2] > 0.0f;
        Mat44 pu = p;
        if (solidP) {
            pu = unitRows(p, pl);
            pu.r[3] = p.r[3];
        }
        Mat44 wu = unitRows(w, s);
        wu.r[3] = w.r[3];
        const Mat44 l = Mat44Mul(wu, Mat44InverseRigid(pu));
        local.rotation = QuatNormalizedCopy(QuatFromMat44(l));
        // The world pass does not scale a child's offset by its parent's scale, so the offset read back is
        // not divided by it either: a pose read back and recomputed lands where it was.
        local.translation = {l.r[3].x, l.r[3].y, l.r[3].z, 0.0f};
    } else {
        local.translation = {w.r[3].x - p.r[3].x, w.r[3].y - p.r[3].y, w.r[3].z - p.r[3].z, 0.0f};
        local.rotation = {0, 0, 0, 1};
    }
    return local;
}

template <typename Select>
void LocalPass(CAnimPose& pose, Select&& select) {
    if (!pose.localTransforms || !pose.matrices || !pose.skeleton) return;
    const oxAnmSkeleton skeleton{pose.skeleton};
    const uint32_t n = skeleton.BoneCount();
    const int32_t* parents = skeleton.Parents();
    for (uint32_t i = 0; i < n && i < kPoseMaxBones; ++i) {
        if (!select(i)) continue;
        const int32_t p = parents[i];
        const Mat44* parent = p >= 0 && static_cast<uint32_t>(p) < n ? &pose.matrices[p] : nullptr;
        pose.localTransforms[i] = Decompose(pose.matrices[i], parent);
    }
}

}  // namespace

void ComputeWorldPose(CAnimPose& pose) {
    if (!pose.localTransforms || !pose.matrices || !pose.skeleton) return;
    WorldPass(pose, [](uint32_t, uint32_t) { return true; });
}

void ComputeWorldPoseSubset(CAnimPose& pose, const CBoneMask& changedIn) {
    if (!pose.localTransforms || !pose.matrices || !pose.skeleton) return;
    const oxAnmSkeleton skeleton{pose.skeleton};
    const uint32_t n = skeleton.BoneCount();
    const int32_t* parents = skeleton.Parents();
    CBoneMask needed;
    for (uint32_t i = 0; i < n && i < kPoseMaxBones; ++i) {
        if (!changedIn.Test(i)) continue;
        for (int32_t a = parents[i]; a >= 0 && static_cast<uint32_t>(a) < n && !needed.Test(a);
             a = parents[a])
            needed.Set(static_cast<uint32_t>(a));
    }
    CBoneMask changed = changedIn;
    WorldPass(pose, [&](uint32_t i, uint32_t parent) {
        if (changed.Test(i) || needed.Test(i)) return true;
        if (parent != ~0u && changed.Test(parent)) {
            changed.Set(i);
            return true;
        }
        return false;
    });
}

void RebuildLocalPose(CAnimPose& pose) {
    LocalPass(pose, [](uint32_t) { return true; });
}

void RebuildLocalPoseMasked(CAnimPose& pose, const CBoneMask& mask) {
    LocalPass(pose, [&](uint32_t i) { return mask.Test(i); });
}

void GetInverseBindMatrix(const uint8_t* block, uint32_t bone, Mat44* out) {
    *out = Mat44SetIdentity();
    const oxAnmSkeleton skeleton{block};
    if (!block || bone >= skeleton.BoneCount()) return;
    const uint8_t* records = skeleton.InverseBinds();
    if (skeleton.Flags() & kAnmSkeletonCompactInverseBind) {
        Vec4 offset;
        std::memcpy(&offset, records + 16 * bone, 16);
        out->r[3] = {offset.x, offset.y, offset.z, 1.0f};
    } else {
        std::memcpy(out, records + 64 * bone, 64);
    }
}

void GetBindMatrix(const uint8_t* block, uint32_t bone, Mat44* out) {
    Mat44 inverse;
    GetInverseBindMatrix(block, bone, &inverse);
    if (block && (oxAnmSkeleton{block}.Flags() & kAnmSkeletonCompactInverseBind)) {
        *out = Mat44SetIdentity();
        out->r[3] = {-inverse.r[3].x, -inverse.r[3].y, -inverse.r[3].z, 1.0f};
        return;
    }
    *out = Mat44InverseRigid(inverse);
}

void GetInverseBindMatrix(const CAnimPose& pose, uint32_t bone, Mat44* out) {
    GetInverseBindMatrix(pose.skeleton, bone, out);
}

void GetBindMatrix(const CAnimPose& pose, uint32_t bone, Mat44* out) {
    GetBindMatrix(pose.skeleton, bone, out);
}

Vec4 GetBonePosition(const CAnimPose& pose, uint32_t bone) {
    if (!pose.matrices || bone >= pose.BoneCount()) return {0, 0, 0, 1};
    return pose.matrices[bone].r[3];
}

bool ComputePoseBoneMatrix(int32_t bone, const CAnimPose& pose, const Mat44& entityWorld, Mat44& out) {
    // The published pose stays readable until the frame memory is dropped, after the matrices the world
    // pass fills have been handed to the skinned instances.
    if (bone < 0 || !pose.pose || static_cast<uint32_t>(bone) >= pose.boneCount) return false;
    out = Mat44Mul(pose.pose[bone], entityWorld);
    return true;
}

bool ComputePoseBoneMatrixById(const CAnimPose& pose, uint64_t boneName, const Mat44& entityWorld,
                               Mat44& out) {
    if (!pose.skeleton) return false;
    const int32_t bone = oxAnmSkeleton{pose.skeleton}.FindBoneIndex(static_cast<uint32_t>(boneName));
    return ComputePoseBoneMatrix(bone, pose, entityWorld, out);
}

uint32_t FindBoneIndexOrZero(const uint8_t* skeleton, uint32_t boneId) {
    if (!skeleton) return 0;
    const int32_t index = oxAnmSkeleton{skeleton}.FindBoneIndex(boneId);
    return index < 0 ? 0 : static_cast<uint32_t>(index);
}

void ApplyHiddenBones(const CHiddenBoneList& hidden, const uint8_t* skeleton, Mat44* matrices) {
    if (!hidden.head || !skeleton || !matrices) return;
    const oxAnmSkeleton s{skeleton};
    const uint32_t n = s.BoneCount();
    const int32_t* parents = s.Parents();
    CBoneMask marked;
    for (const CHiddenBone* h = hidden.head; h; h = h->next)
        if (h->boneIndex >= 0 && static_cast<uint32_t>(h->boneIndex) < n) marked.Set(h->boneIndex);
    for (uint32_t i = 0; i < n && i < kPoseMaxBones; ++i)
        if (parents[i] >= 0 && marked.Test(parents[i])) marked.Set(i);
    for (uint32_t i = 0; i < n && i < kPoseMaxBones; ++i) {
        if (!marked.Test(i)) continue;
        for (int r = 0; r < 3; ++r)
            matrices[i].r[r] = {0, 0, 0, 0};
        const int32_t p = parents[i];
        matrices[i].r[3] = p >= 0 && static_cast<uint32_t>(p) < n ? matrices[p].r[3] : Vec4{0, 0, 0, 1};
    }
}
