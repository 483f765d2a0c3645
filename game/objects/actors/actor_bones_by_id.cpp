/*
 * Answers bone queries by bone id: the id becomes an index through the skeleton block, and the
 * index then reads the pose directly or goes through GetBoneWorldMatrix. An unknown id becomes
 * index 0, so callers get that bone's data and no sign of failure.
 */
#include "engine/anim/skeleton/anm_skeleton.h"
#include "game/objects/actors/actor_entity.h"

uint32_t CActorEntity::BoneIndexOfId(uint32_t boneId) const {
    if (!skeletonBlock) return 0;
    const int32_t index = oxAnmSkeleton{skeletonBlock}.FindBoneIndex(boneId);
    return index < 0 ? 0u : uint32_t(index);
}

void CActorEntity::GetBonePositionById(uint32_t boneId, Vec4& out) const {
    const uint32_t bone = BoneIndexOfId(boneId);
    const bool posed = animation && animation->pose && bone < animation->boneCount;
    // Without a pose the model origin stands in, which the world matrix turns into the actor's own
    // position.
    Vec4 v = posed ? animation->pose[bone].r[3] : Vec4{0, 0, 0, 1};
    v.x *= currentScale.x;
    v.y *= currentScale.y;
    v.z *= currentScale.z;
    const Mat44& world = WorldMatrix();
    out = {v.x * world.r[0].x + v.y * world.r[1].x + v.z * world.r[2].x + v.w * world.r[3].x,
           v.x * world.r[0].y + v.y * world.r[1].y + v.z * world.r[2].y + v.w * world.r[3].y,
           v.x * world.r[0].z + v.y * world.r[1].z + v.z * world.r[2].z + v.w * world.r[3].z,
           v.x * world.r[0].w + v.y * world.r[1].w + v.z * world.r[2].w + v.w * world.r[3].w};
}

void CActorEntity::GetBoneWorldMatrixById(uint32_t boneId, Mat44& out, bool scaleAndNormalize) const {
    out = GetBoneWorldMatrix(BoneIndexOfId(boneId), scaleAndNormalize);
}

void CActorEntity::GetBoneZAxisById(uint32_t boneId, Vec4& out) const {
    Mat44 world;
    // The scaled path normalises the axes, so the result has unit length.
    GetBoneWorldMatrixById(boneId, world, true);
    out = world.r[2];
}
