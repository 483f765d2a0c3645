/*
 * Lets a combo player act through an NPC's body: it plays blows on layer 0 of the animation
 * player, samples clips to learn where the hit zones will be, and switches strikes on and off on
 * the ragdoll. PoseAt has to succeed before ZoneBounds can answer, since the two share the `pose`
 * array. The `armed` list mirrors the strikes set on the ragdoll, so that disarming touches only
 * those. The character is borrowed, and its animation, ragdoll and skeleton may each be absent.
 */
#include "game/npc/base/fight/npc_melee_fighter.h"

#include "engine/anim/anim_component.h"
#include "engine/anim/anm_player.h"
#include "engine/anim/clip/anm_transform.h"
#include "engine/anim/skeleton/anm_pose.h"
#include "engine/anim/skeleton/anm_skeleton.h"
#include "engine/platform/contract.h"
#include "game/characters/animation/player/anim_player.h"
#include "game/characters/body/ragdoll/character_ragdoll.h"
#include "game/characters/character/character.h"

// Gives null for a character without an animation component or with one of another kind, so the
// callers here test the result.
CAnimPlayer* CNpcMeleeFighter::Player() const {
    oxAnimComponent* animation = owner_.animation;
    if (!animation || animation->kind != kAnimPlayer) return nullptr;
    return dynamic_cast<CAnimPlayer*>(animation);
}

bool CNpcMeleeFighter::CanSampleBlows() const {
    return owner_.ragDoll && owner_.ragDoll->hitZones.zones.Count() > 0 && Player() != nullptr;
}

int32_t CNpcMeleeFighter::HitZoneCount() const {
    return owner_.ragDoll ? owner_.ragDoll->hitZones.zones.Count() : 0;
}

uint64_t CNpcMeleeFighter::HitZoneHash(int32_t zone) const {
    // Without a ragdoll the count is 0, so this range test also keeps the null ragdoll from being
    // read below.
    if (zone < 0 || zone >= HitZoneCount()) return 0;
    return owner_.ragDoll->hitZones.zones.zones[static_cast<size_t>(zone)].physBone;
}

bool CNpcMeleeFighter::PoseAt(const CAnimRef& animation, float t) {
    // Cleared before anything can fail, so that after a failed sample ZoneBounds returns false and
    // does not use the bones of an earlier pose.
    pose.clear();
    if (!animation.animation || !owner_.skeletonBlock) return false;
    oxAnmPose* sampled =
        oxAnmSamplePose(owner_.skeletonBlock, static_cast<const uint8_t*>(animation.animation), t);
    if (!sampled) return false;
    const oxAnmSkeleton skeleton{owner_.skeletonBlock};
    const uint32_t n = skeleton.BoneCount();
    std::vector<Mat44> local(n);
    for (uint32_t i = 0; i < n; ++i)
        local[i] = oxAnmBoneToMatrix(sampled->bones[i]);
    // The sampled pose is ours to free, and the local matrices already hold all that is needed
    // from it.
    oxAnmFreePose(sampled);
    // Sized before the call, because LocalToWorld writes through a raw pointer.
    pose.assign(n, kMat44Identity);
    skeleton.LocalToWorld(local.data(), pose.data());
    return true;
}

bool CNpcMeleeFighter::ZoneBounds(int32_t zone, Vec4& min, Vec4& max) const {
    if (pose.empty() || !owner_.skeletonBlock) return false;
    const oxAnmSkeleton skeleton{owner_.skeletonBlock};
    // A zone's body names its bone by the (low, high) pair of its 64-bit id, as the ragdoll binds its
    // bodies: the low word alone is shared by a left and a right limb.
    const uint64_t body = HitZoneHash(zone);
    const int32_t bone =
        skeleton.FindBonePair(static_cast<uint32_t>(body), static_cast<uint32_t>(body >> 32));
    if (bone < 0 || static_cast<size_t>(bone) >= pose.size()) return false;
    // Row 3 is the bone's translation. A bone at (1, 1.5, 0) gives a box from (0.9, 1.4, -0.1) to
    // (1.1, 1.6, 0.1), not turned with the bone.
    const Vec4 at = pose[static_cast<size_t>(bone)].r[3];
    min = {at.x - kZoneHalfSize, at.y - kZoneHalfSize, at.z - kZoneHalfSize, 1};
    max = {at.x + kZoneHalfSize, at.y + kZoneHalfSize, at.z + kZoneHalfSize, 1};
    return true;
}

bool CNpcMeleeFighter::RootOffsetAt(const CAnimRef& animation, float t, Vec4& offset) const {
    Vec4 start, at;
    float length = 0.0f;
    if (!BlowRootPositionAt(animation.animation, 0.0f, start, length) ||
        !BlowRootPositionAt(animation.animation, t, at, length))
        return false;
    // Subtracting the start removes any offset authored into the clip: a root at z 0.2 at the
    // start and 1.1 at t has moved 0.9.
    offset = {at.x - start.x, at.y - start.y, at.z - start.z, 0};
    return true;
}

const void* CNpcMeleeFighter::CurrentAnimation() const {
    const CAnimPlayer* player = Player();
    if (!player || player->LayerCount() == 0) return nullptr;
    const CAnimRef* current = player->layers[0].current;
    return current ? current->animation : nullptr;
}

void CNpcMeleeFighter::RestartAnimation() {
    if (CAnimPlayer* player = Player()) player->SetLayerTime(0, 0.0f);
}

void CNpcMeleeFighter::PlayBlow(const CAnimRef& animation, float blendIn, bool wholeAnimation) {
    ZORVA_ASSERT_MAIN_THREAD();
    CAnimPlayer* player = Player();
    if (!player || player->LayerCount() == 0) return;
    CAnimLayer& layer = player->layers[0];
    layer.blendInTime = wholeAnimation ? 0.0f : blendIn;
    player->PlayLayerAnim(&animation, 0, nullptr);
}

bool CNpcMeleeFighter::AnimationStarted() const {
    const CAnimPlayer* player = Player();
    return player && player->LayerCount() > 0 && player->layers[0].current != nullptr;
}

void CNpcMeleeFighter::ArmZone(uint64_t hash, const CDamageDesc& damage) {
    if (!owner_.ragDoll || !owner_.ragDoll->hitZones.FindZone(hash)) return;
    for (int32_t i = 0; i < armedCount; ++i)
        if (armed[i] == hash) return;  // armed already: the running contact keeps its cool-down
    // A zone that cannot be recorded is not armed at all, since DisarmZone could not find it later
    // to clear its strike.
    if (armedCount >= kArmedCapacity) return;
    armed[armedCount++] = hash;
    owner_.ragDoll->hitZones.SetStrike(hash, damage);
}

void CNpcMeleeFighter::DisarmZone(uint64_t hash) {
    for (int32_t i = 0; i < armedCount; ++i) {
        if (armed[i] != hash) continue;
        // The last entry fills the gap, so order is not kept: disarming A in {A, B, C} leaves {C,
        // B}. The entry goes even if the ragdoll is gone, which lets DisarmAllZones finish.
        armed[i] = armed[--armedCount];
        if (owner_.ragDoll) owner_.ragDoll->hitZones.ClearStrike(hash);
        return;
    }
}

void CNpcMeleeFighter::DisarmAllZones() {
    while (armedCount > 0)
        DisarmZone(armed[armedCount - 1]);
}

Mat44 CNpcMeleeFighter::WorldFrame() const {
    return owner_.worldMatrix;
}
