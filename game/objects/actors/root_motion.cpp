/*
 * Turns the root motion of an actor's animation into velocities for its physical body, and holds
 * small helpers for bones, animation weights and name lookup. ComputeRootMotionVelocities builds
 * the frame's motion as a matrix and converts it to velocities without changing the actor;
 * ApplyRootMotionToBody calls it, records in the actor's flags which velocities come from the
 * animation, and hands them to the body. The helpers that need the animation player fetch it from
 * the actor at each call and cope with its absence.
 */
#include "game/objects/actors/root_motion.h"

#include "engine/physics/controllers/phys_controller.h"
#include "game/objects/actors/actor_anim_driver.h"
#include "game/objects/actors/actor_entity.h"
#include "game/objects/behaviors/actor_behavior.h"
#include "game/objects/hashes.h"
#include "game/objects/registry/object_host.h"

namespace {

Mat44 WithoutPosition(Mat44 m) {
    m.r[3] = {0.0f, 0.0f, 0.0f, 1.0f};
    return m;
}

}  // namespace

bool ComputeRootMotionVelocities(const CActorEntity& actor, Vec4* linear, Vec4* angular, bool flat,
                                 const Mat44* reference) {
    const CActorAnimDriver* player = actor.AnimDriver();
    const float dt = GameFrameTime();
    // A zero frame time leaves no interval to spread the motion over, so it is handled like
    // missing root motion.
    if (!player || !player->RootMotionValid() || dt == 0.0f) {
        if (linear) *linear = kVec4Zero;
        if (angular) *angular = kVec4Zero;
        return false;
    }
    Mat44 delta;
    if (!reference) {
        GetRootMotionMatrix(*player, delta);
    } else {
        // Positions are stripped from both matrices, so delta is a pure rotation and the linear
        // target below keeps the present position.
        const Mat44 animated = WithoutPosition(Mat44Mul(player->RootMatrix(), *reference));
        delta = Mat44Mul(Mat44InverseRigid(WithoutPosition(actor.WorldMatrix())), animated);
    }
    const Vec4 origin = {0.0f, 0.0f, 0.0f, 1.0f};
    // Measured from identity, so the turn depends on delta alone and not on where the actor
    // stands.
    if (angular) PhysComputeVelocityToTarget(origin, delta, kMat44Identity, dt, nullptr, angular);
    if (linear) {
        Mat44 present = actor.WorldMatrix();
        if (actor.body && actor.body->GetType() == kPhysKindCharacter) actor.body->GetTransform(present);
        // Delta is in the actor's own space, and multiplying by the present transform turns it
        // into a world target. A step of 0.05 units in a frame of 0.02 seconds becomes a speed of
        // 2.5 units per second.
        PhysComputeVelocityToTarget(origin, Mat44Mul(delta, present), present, dt, linear, nullptr);
        if (flat) linear->y = 0.0f;
    }
    return true;
}

bool ApplyRootMotionToBody(CActorEntity& actor, bool noLinear, bool noAngular, bool flat,
                           const Mat44* reference, bool keepAngular) {
    // Cleared before the early return, so a frame without root motion does not keep the flags of
    // the last one.
    actor.actorFlags &= ~(kActorRootMotionLinear | kActorRootMotionAngular);
    Vec4 linear = kVec4Zero, angular = kVec4Zero;
    if (!ComputeRootMotionVelocities(actor, noLinear ? nullptr : &linear, noAngular ? nullptr : &angular,
                                     flat, reference))
        return false;
    bool useAngular = !noAngular;
    // The player can't be null here, because ComputeRootMotionVelocities returned true.
    if (actor.AnimDriver()->IsLayerFinishing(0, 0.0f)) {
        linear = kVec4Zero;
        useAngular = false;
    } else if (!noLinear) {
        actor.actorFlags |= kActorRootMotionLinear;
    }
    if (!actor.body) return true;
    // With noLinear the vector still holds its initial zero, so the body's linear velocity is set
    // to zero and not left as it was.
    actor.body->SetLinearVelocity(linear);
    if (useAngular) {
        actor.actorFlags |= kActorRootMotionAngular;
        actor.body->SetAngularVelocity(angular);
    } else if (!keepAngular) {
        actor.body->SetAngularVelocity(kVec4Zero);
    }
    return true;
}

Mat44 GetNamedBoneMatrix(const CActorEntity& actor, uint32_t boneId) {
    const CActorAnimDriver* player = actor.AnimDriver();
    return actor.GetBoneMatrix(player ? player->BoneIndexOf(boneId) : 0);
}

void ApplyAnimWeightList(CActorEntity& actor, const CAnimWeightList& list) {
    CActorAnimDriver* player = actor.AnimDriver();
    if (!player) return;
    for (int32_t i = 0; i < list.count; ++i) {
        const float w = list.entries[i].weight;
        // A weight of 1.7 is sent as 1 and one of -0.2 as 0; the list keeps its own value.
        player->SetFrameFloat(list.entries[i].name, w < 0.0f ? 0.0f : (w > 1.0f ? 1.0f : w));
    }
}

// Changes the list alone; the player gets the zeros at the next ApplyAnimWeightList.
void ZeroAnimWeightList(CAnimWeightList& list) {
    for (int32_t i = 0; i < list.count; ++i)
        list.entries[i].weight = 0.0f;
}

void CHiddenBoneHandle::Release(CActorEntity& actor) {
    if (hidden)
        if (CActorAnimDriver* player = actor.AnimDriver()) player->RemoveHiddenBone(bone);
    // Cleared even when there is no player, so a second Release does nothing.
    hidden = 0;
}

// The order of the keys matters: (1, 2) does not match an entry (2, 1). An empty table gives the
// not-found value.
uint64_t FindPairName(const CPairNameEntry* entries, uint32_t count, uint64_t a, uint64_t b) {
    for (uint32_t i = 0; i < count; ++i)
        if (entries[i].a == a && entries[i].b == b) return HashString(entries[i].name);
    return 0x00000000FFFFFFFFull;
}
