// The NPC's side of its combo player: the player plays a blow's animation on the NPC's animation player
// (layer 0, direct), arms the blow's hit zones on the NPC's ragdoll (the zone becomes a striking bone, so a
// touch of the target's body becomes a hit through the ragdoll's contact rules) and reads the NPC's frame.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "game/npc/combat/melee_combo.h"

class CCharacter;
class CAnimPlayer;

class CNpcMeleeFighter final : public IMeleeFighter {
  public:
    explicit CNpcMeleeFighter(CCharacter& owner) : owner_(owner) {}

    bool CanSampleBlows() const override;
    int32_t HitZoneCount() const override;
    uint64_t HitZoneHash(int32_t zone) const override;
    // The skeleton posed at time t of the animation alone, sampled with the library's own player, the
    // bones' matrices in the NPC's frame; false without a skeleton or an animation.
    bool PoseAt(const CAnimRef& animation, float t) override;
    // A zone's bounds in the last pose: a box of kZoneHalfSize about the bone its body follows (the
    // (low, high) words of the body's id, as the ragdoll binds it); false when the skeleton has no such
    // bone or nothing was posed.
    bool ZoneBounds(int32_t zone, Vec4& min, Vec4& max) const override;
    // The clip's root channel at t less its value at the clip's start.
    bool RootOffsetAt(const CAnimRef& animation, float t, Vec4& offset) const override;
    static constexpr float kZoneHalfSize = 0.1f;

    bool HasAnimPlayer() const override { return Player() != nullptr; }
    const void* CurrentAnimation() const override;
    void RestartAnimation() override;
    void PlayBlow(const CAnimRef& animation, float blendIn, bool wholeAnimation) override;
    bool AnimationStarted() const override;
    float PlaybackSpeed() const override { return 1.0f; }
    void ArmZone(uint64_t hash, const CDamageDesc& damage) override;
    void DisarmZone(uint64_t hash) override;
    void DisarmAllZones() override;
    void SetCombatState(int32_t state) override { combatState = state; }
    void SetCombatRecord(const BlowDef* blow) override { combatRecord = blow; }
    Mat44 WorldFrame() const override;

    int32_t combatState = 0;
    const BlowDef* combatRecord = nullptr;
    // The zones armed now (bone ids), so that a disarm touches only those.
    static constexpr int32_t kArmedCapacity = 8;
    uint64_t armed[kArmedCapacity] = {};
    int32_t armedCount = 0;

    // The bones of the last pose, in the NPC's frame.
    std::vector<Mat44> pose;

  private:
    CAnimPlayer* Player() const;
    CCharacter& owner_;
};
