// The character's limb rig, look-at chain and head watch: made from its descriptor in its bank's arena,
// bound to its skeleton at Init, and run each frame on its pose in the management pass (before the
// ragdoll's step, which works on the bone matrices): the watch turns its angles, the head bone takes them,
// the character's own look-at requests reach the chain, the chain solves while its fade is not off, the
// rig's body pass runs, and the bone matrices are made again from the changed local pose.
#include <cmath>
#include <cstdio>
#include <new>
#include <string>

#include "engine/anim/skeleton/anm_skeleton.h"
#include "engine/platform/contract.h"
#include "engine/platform/xmb/xmb_node.h"
#include "game/camera/camera_manager.h"
#include "game/characters/animation/pose/anim_pose.h"
#include "game/characters/body/ik/eye_watch.h"
#include "game/characters/body/ik/limb_rig.h"
#include "game/characters/body/ik/look_at_chain.h"
#include "game/characters/character/character.h"
#include "game/objects/actors/actor_world.h"
#include "game/objects/behaviors/actor_behavior.h"
#include "game/objects/hashes.h"
#include "game/objects/registry/object_banks.h"
#include "game/objects/registry/object_host.h"
#include "game/world/scene/position.h"

namespace {

constexpr float kRadiansToDegrees = 57.2957795f;

template <typename T>
T* MakeInArena(CResourceBank* bank) {
    void* memory = ArenaAllocAligned(bank, sizeof(T), alignof(T));
    return memory ? new (memory) T() : nullptr;
}

uint32_t BoneId(const char* name) {
    return static_cast<uint32_t>(HashName64(name));
}

// The pose this frame as local transforms, or null (no animation, or no pose this frame).
CAnimPose* FramePose(oxAnimComponent* animation) {
    auto* pose = dynamic_cast<CAnimPose*>(animation);
    if (!pose || !pose->localTransforms || !pose->matrices || !pose->skeleton) return nullptr;
    return pose;
}

Vec4 ModelPosition(const oxAnmTransform* local, const int32_t* parents, int32_t bone) {
    oxAnmTransform t;
    ModelSpaceTransform(t, local, parents, bone);
    return t.translation;
}

// The default target and the named set-ups as Init found them.
void ReportLookAtTargets(const char* who, const CLookAtChain& chain) {
    if (chain.defaultTarget) {
        const auto* target = static_cast<const CEntity*>(chain.defaultTargetEntity);
        if (target) {
            const Vec4& at = target->worldMatrix.r[3];
            ObjectLog().Message("Look-at %s: default target %s at (%.2f, %.2f, %.2f)\n", who,
                                target->name ? target->name : "?", at.x, at.y, at.z);
        } else {
            ObjectLog().Error("Look-at %s: no entity 0x%016llX for its \"DefaultTarget\"\n", who,
                              static_cast<unsigned long long>(chain.defaultTarget));
        }
    }
    if (chain.setups.lost)
        ObjectLog().Error("Look-at %s: no memory for %d of its set-ups\n", who, chain.setups.lost);
    for (int32_t i = 0; i < chain.setups.count; ++i) {
        const char* setup = chain.setups.entries[i].name;
        Vec4 point;
        if (!chain.setups.PointOf(setup, point)) continue;
        // The entity a following position found (none for a fixed one, or an id that names nothing).
        const auto* follows =
            dynamic_cast<const CPositionWithEntity*>(chain.setups.entries[i].position->position);
        const CEntity* entity = follows ? follows->Entity() : nullptr;
        ObjectLog().Message("Look-at %s: set-up \"%s\" at (%.2f, %.2f, %.2f), following %s\n", who, setup,
                            point.x, point.y, point.z, entity && entity->name ? entity->name : "nothing");
    }
}

}  // namespace

void CCharacter::ReadBodyIk(const oxXMBNode& node) {
    const char* who = name ? name : "?";
    const oxXMBNode limbs = node.GetChildByName("IK_Limb");
    if (limbs.GetArraySize() >= 1) {
        limbRig = MakeInArena<CLimbRig>(bank);
        if (limbRig) {
            limbRig->Read(limbs.GetArrayItem(0));
            if (limbRig->lostLimbs)
                ObjectLog().Error("Limb rig %s: no memory for %d of its limbs\n", who, limbRig->lostLimbs);
        } else {
            ObjectLog().Error("Character %s: no memory for its limb rig\n", who);
        }
    }
    const oxXMBNode look = node.GetChildByName("LookAt");
    if (look.GetArraySize() >= 1) {
        lookAtChain = MakeInArena<CLookAtChain>(bank);
        if (lookAtChain)
            lookAtChain->Read(look.GetArrayItem(0), bank);
        else
            ObjectLog().Error("Character %s: no memory for its look-at chain\n", who);
    }
    const oxXMBNode eye = node.GetChildByName("Eye");
    if (eye.GetArraySize() >= 1) {
        eyeWatch = MakeInArena<CEyeWatch>(bank);
        if (eyeWatch)
            eyeWatch->Read(eye.GetArrayItem(0));
        else
            ObjectLog().Error("Character %s: no memory for its head watch\n", who);
    }
}

void CCharacter::InitBodyIk() {
    if (!limbRig && !lookAtChain && !eyeWatch) return;
    if (!skeletonBlock) skeletonBlock = static_cast<const uint8_t*>(ActorWorld().FindSkeleton(*this));
    const char* who = name ? name : "?";
    if (limbRig) {
        limbRig->Bind(this, skeletonBlock, BoneId("PELVIS"));
        std::string reaches;
        for (const CIKLimb* limb = limbRig->firstLimb; limb; limb = limb->next) {
            char text[48];
            std::snprintf(text, sizeof text, " %d:%.3f", limb->limbId, limb->MaxReach());
            reaches += text;
        }
        ObjectLog().Message("Limb rig %s: %d limbs, reaches%s\n", who, limbRig->LimbCount(),
                            reaches.empty() ? " none" : reaches.c_str());
    }
    if (lookAtChain) {
        lookAtChain->Init(skeletonBlock, bank);
        std::string weights;
        for (int32_t i = 0; i < lookAtChain->chainLength; ++i) {
            char text[24];
            std::snprintf(text, sizeof text, " %.3f", lookAtChain->chainWeights[i]);
            weights += text;
        }
        ObjectLog().Message("Look-at %s: %d bones, weights%s\n", who, lookAtChain->chainLength,
                            weights.empty() ? " none" : weights.c_str());
        ReportLookAtTargets(who, *lookAtChain);
    }
    if (eyeWatch) eyeWatch->Reset();
    eyeWatchLogged_ = false;
}

void CCharacter::ResetBodyIk() {
    lookAtTarget.Reset();
    if (lookAtChain) lookAtChain->Reset();
    if (eyeWatch) eyeWatch->Reset();
    for (CLookAtRequest& request : lookAtRequests)
        request = CLookAtRequest{};
}

void CCharacter::TermBodyIk() {
    lookAtTarget.Reset();
    if (lookAtChain) lookAtChain->Term();
}

void CCharacter::ReleaseBodyIk() {
    lookAtTarget.Reset();
    if (limbRig) {
        limbRig->~CLimbRig();  // the bank's arena keeps the memory
        limbRig = nullptr;
    }
    if (lookAtChain) {
        lookAtChain->~CLookAtChain();
        lookAtChain = nullptr;
    }
    if (eyeWatch) {
        eyeWatch->~CEyeWatch();
        eyeWatch = nullptr;
    }
}

void CCharacter::LookAtEntity(CEntity* entity) {
    if (!lookAtChain || !entity) return;
    lookAtChain->LookAtEntity(entity);
    lookAtTarget.Assign(entity);
}

Vec4 CCharacter::LookAtTargetWorld() const {
    if (!lookAtChain) return {0, 0, 0, 1};
    if (!lookAtChain->targetEntity || lookAtTarget.value != lookAtChain->targetEntity)
        return lookAtChain->GetTargetPoint();
    const auto* entity = static_cast<const CEntity*>(lookAtTarget.value);
    const auto* actor = dynamic_cast<const CActorEntity*>(entity);
    if (actor && lookAtChain->boneToTargetId != 0 && actor->GetSkeletonIfAnimated() && actor->skeletonBlock) {
        Vec4 bone;
        actor->GetBonePositionById(lookAtChain->boneToTargetId, bone);
        return {bone.x, bone.y, bone.z, 1.0f};
    }
    Mat44 at;
    entity->GetWorldMatrix(at, 0);
    return {at.r[3].x, at.r[3].y, at.r[3].z, 1.0f};
}

bool CCharacter::EyeWatchTarget(Vec4& point) const {
    if (!eyeWatch) return false;
    if (eyeWatch->mode == kEyeWatchCamera && g_CameraManager.CurrentCamera()) {
        const Vec4& eye = g_CurrentCameraMatrix.r[3];
        point = {eye.x, eye.y, eye.z, 1.0f};
        return true;
    }
    if (eyeWatch->mode != kEyeWatchHero || !g_Hero) return false;
    const Vec4& hero = g_Hero->WorldMatrix().r[3];
    point = {hero.x, hero.y + 1.0f, hero.z, 1.0f};
    return true;
}

void CCharacter::UpdateBodyIk() {
    ZORVA_ASSERT_MAIN_THREAD();
    if (!limbRig && !lookAtChain && !eyeWatch) return;
    const float dt = GameFrameTime();
    CAnimPose* pose = FramePose(animation);
    oxAnmTransform* local = pose ? pose->localTransforms : nullptr;
    const int32_t* parents = pose ? oxAnmSkeleton{pose->skeleton}.Parents() : nullptr;
    const Mat44& world = WorldMatrix();
    bool changed = false;

    // The head watch: its head frame from the pose's head and eye bones, else the world matrix.
    int32_t headBone = -1, left = -1, right = -1;
    Mat44 headFrame = world;
    if (eyeWatch && pose) {
        const oxAnmSkeleton s{pose->skeleton};
        headBone = s.FindBoneIndex(eyeWatch->headBoneId);
        left = s.FindBoneIndex(eyeWatch->leftEyeBoneId);
        right = s.FindBoneIndex(eyeWatch->rightEyeBoneId);
        if (headBone >= 0 && left >= 0 && right >= 0)
            headFrame = EyeWatchHeadFrame(ModelPosition(local, parents, headBone),
                                          ModelPosition(local, parents, left),
                                          ModelPosition(local, parents, right), world);
    }
    if (eyeWatch) {
        Vec4 watched;
        const bool any = EyeWatchTarget(watched);
        const int32_t before = eyeWatch->Update(headFrame, any ? &watched : nullptr, dt);
        const char* who = name ? name : "?";
        if (eyeWatch->state == kEyeWatching && before != kEyeWatching) {
            ObjectLog().Message("Eye watch %s: watching, yaw %.1f pitch %.1f\n", who,
                                eyeWatch->yaw * kRadiansToDegrees, eyeWatch->pitch * kRadiansToDegrees);
            eyeWatchLogged_ = true;
        } else if (eyeWatch->state == kEyeAtRest && eyeWatchLogged_) {
            ObjectLog().Message("Eye watch %s: at rest\n", who);
            eyeWatchLogged_ = false;
        }
        // The head bone turns by the yaw about the head frame's up axis, then by the pitch about its side.
        if (headBone > 0 && (eyeWatch->yaw != 0.0f || eyeWatch->pitch != 0.0f)) {
            const Mat44 toModel = Mat44InverseRigid(world);
            const Vec4 side = Vec4NormalizedCopy(
                Vec4MulMat44({headFrame.r[0].x, headFrame.r[0].y, headFrame.r[0].z, 0}, toModel));
            const Vec4 up = Vec4NormalizedCopy(
                Vec4MulMat44({headFrame.r[1].x, headFrame.r[1].y, headFrame.r[1].z, 0}, toModel));
            oxAnmTransform head, parent;
            ModelSpaceTransform(head, local, parents, headBone);
            ModelSpaceTransform(parent, local, parents, parents[headBone]);
            Quat turned = QuatMul(head.rotation, RotationAboutAxis(up, -eyeWatch->yaw));
            turned = QuatMul(turned, RotationAboutAxis(side, -eyeWatch->pitch));
            local[headBone].rotation = QuatNormalizedCopy(QuatMul(turned, QuatConjugate(parent.rotation)));
            changed = true;
        }
    }
    if (!pose) return;

    // The look-at: the character's own requests, then the solve while it is not off.
    if (lookAtChain) {
        // A followed entity that went leaves the chain on its stored point.
        if (lookAtChain->targetEntity && lookAtTarget.value != lookAtChain->targetEntity)
            lookAtChain->targetEntity = nullptr;
        for (const CLookAtRequest& request : lookAtRequests) {
            if (!request.used) continue;
            if (request.hasTarget) {
                lookAtChain->LookAtPoint(request.point, request.fadeIn);
                lookAtChain->distanceCheck = 0;
            } else {
                lookAtChain->distanceCheck = 1;
                lookAtChain->Release(request.fadeOut);
            }
        }
        if (lookAtChain->fadeState != kLookAtOff) {
            lookAtChain->Solve(local, world, LookAtTargetWorld(), limbRig, dt);
            changed = true;
        }
    }
    if (limbRig && limbRig->firstLimb && limbRig->SolveBody(world, local, parents, dt)) changed = true;
    if (changed) ComputeWorldPose(*pose);
    if (eyeWatch) ReportHeadTurn(headFrame, headBone, left, right);
}

// Once per watch, when the watch holds its angles: the posed head's turn about the vertical from where the
// animation held it, and the watched point's direction from the same forward axis, both in degrees (positive
// towards +x of a character facing +z).
void CCharacter::ReportHeadTurn(const Mat44& before, int32_t headBone, int32_t left, int32_t right) {
    const bool held = eyeWatch->yaw == eyeWatchLastYaw_ && eyeWatch->pitch == eyeWatchLastPitch_;
    eyeWatchLastYaw_ = eyeWatch->yaw;
    eyeWatchLastPitch_ = eyeWatch->pitch;
    if (eyeWatch->state != kEyeWatching) {
        eyeWatchHeadLogged_ = false;
        return;
    }
    if (eyeWatchHeadLogged_ || !held || eyeWatch->yaw == 0.0f) return;
    CAnimPose* pose = FramePose(animation);
    Vec4 watched;
    if (!pose || headBone < 0 || left < 0 || right < 0 || !EyeWatchTarget(watched)) return;
    const int32_t* parents = oxAnmSkeleton{pose->skeleton}.Parents();
    const oxAnmTransform* local = pose->localTransforms;
    const Mat44 after =
        EyeWatchHeadFrame(ModelPosition(local, parents, headBone), ModelPosition(local, parents, left),
                          ModelPosition(local, parents, right), WorldMatrix());
    // Signed angles about the head's up axis as the animation held it (the watch's own yaw axis), from its
    // forward axis: positive the way the watch's yaw is.
    const Vec4 up = Vec4NormalizedCopy({before.r[1].x, before.r[1].y, before.r[1].z, 0});
    const auto flat = [&up](const Vec4& v) {
        const Vec4 d = {v.x, v.y, v.z, 0};
        return Vec4NormalizedCopy(Vec4Sub(d, Vec4Scale(up, Vec4DotXYZ(d, up))));
    };
    const auto angleTo = [&](const Vec4& v) {
        const Vec4 f = flat(before.r[2]);
        const Vec4 d = flat(v);
        const float c = std::fmax(-1.0f, std::fmin(1.0f, Vec4DotXYZ(f, d)));
        const float a = std::acos(c);
        return Vec4DotXYZ(up, Vec3Cross(d, f)) >= 0.0f ? a : -a;
    };
    const float turned = angleTo(after.r[2]);
    const float toward = angleTo(Vec4Sub(watched, before.r[3]));
    eyeWatchHeadLogged_ = true;
    ObjectLog().Message("Eye watch %s: head bone turned %.1f, the watched point at %.1f (watch yaw %.1f)\n",
                        name ? name : "?", turned * kRadiansToDegrees, toward * kRadiansToDegrees,
                        eyeWatch->yaw * kRadiansToDegrees);
}
