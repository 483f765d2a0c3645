// The combo player of one fighter: behaviours push the combo list they fight with, choose a combo that
// can reach the target, start it and update it every frame; the player plays the combo's blows one after
// the other on the fighter's animation player, keeps the playback time, arms the blow's hit zones while
// its window is open and answers the behaviours' questions about the current blow's windows.
//
// Main thread only.
#pragma once

#include <cstdint>

#include "engine/platform/math/geometry.h"
#include "game/npc/combat/melee_combo_data.h"

// The box a blow's bounds (min, max in a frame's space) make in that frame.
Obb BoxInFrame(const Vec4& min, const Vec4& max, const Mat44& frame);

// What the player and the sampling need of the fighter's body. The fighter's class owns the adapter.
class IMeleeFighter {
  public:
    virtual ~IMeleeFighter() = default;

    // ---- Sampling: hit zones, an animation layer and a skeleton are all needed.
    virtual bool CanSampleBlows() const = 0;
    virtual int32_t HitZoneCount() const = 0;
    virtual uint64_t HitZoneHash(int32_t zone) const = 0;
    // Poses the skeleton at time t of the animation alone, in the fighter's own frame; false: no pose.
    virtual bool PoseAt(const CAnimRef& animation, float t) = 0;
    // A zone's bounds in the fighter's frame in the last pose; false when it cannot be placed.
    virtual bool ZoneBounds(int32_t zone, Vec4& min, Vec4& max) const = 0;
    // How far the animation's root motion has carried the fighter by time t, in his frame at its start:
    // a blow that steps in reaches that much further. False (offset untouched): no root motion.
    virtual bool RootOffsetAt(const CAnimRef& animation, float t, Vec4& offset) const {
        (void)animation;
        (void)t;
        (void)offset;
        return false;
    }
    // The time of the animation's track's last key read without and with its end flag.
    virtual void TrackTimes(const CAnimRef& animation, float& t0, float& t1) const {
        t0 = t1 = animation.length;
    }

    // ---- Playing: the animation player of kind 1.
    virtual bool HasAnimPlayer() const = 0;
    // The player's current animation (counted only with its override flag set or without override).
    virtual const void* CurrentAnimation() const = 0;
    virtual void RestartAnimation() = 0;
    // The two blend-time fields, then the blow's animation on the layer (whole: the short transition).
    virtual void PlayBlow(const CAnimRef& animation, float blendIn, bool wholeAnimation) = 0;
    // The layer queries: true once the requested animation runs.
    virtual bool AnimationStarted() const = 0;
    virtual float PlaybackSpeed() const = 0;
    virtual void ArmZone(uint64_t hash, const CDamageDesc& damage) = 0;
    virtual void DisarmZone(uint64_t hash) = 0;
    virtual void DisarmAllZones() = 0;
    // The fighter's combat-state (0, 1, 2) and its combat record (null clears it).
    virtual void SetCombatState(int32_t state) = 0;
    virtual void SetCombatRecord(const BlowDef* blow) = 0;

    // ---- Choosing
    virtual Mat44 WorldFrame() const = 0;
    virtual bool IsNpc() const { return true; }
    virtual bool AcceptsCombo(const ComboDef& combo) const {
        (void)combo;
        return true;
    }
};

// A combo the choice leaves out (a linked list).
struct CExcludedCombo {
    const ComboDef* combo = nullptr;
    const CExcludedCombo* next = nullptr;
};

class CMeleeCombo {
  public:
    static constexpr int32_t kStackCapacity = 8;
    static constexpr int32_t kCandidateCapacity = 16;

    explicit CMeleeCombo(IMeleeFighter* fighter);

    void Reset();
    void Stop();
    void PushComboList(ComboList* list, const void* ownerKey);
    void PopComboList(const void* ownerKey);
    ComboList* GetComboList() const;
    void Begin(ComboDef* combo);
    void Update(float dt);
    // True when the combo is finished.
    bool NextBlow();
    void Step();

    bool IsInBlowWindow() const;
    bool IsInNoDodgeWindow() const;
    bool CanBreak() const;

    // A combo of the current list that can reach the target (D > B > C > A > R, a random member of the first
    // non-empty list), else the one whose reference box comes nearest the predicted target; null when every
    // combo was left out.
    ComboDef* ChooseCombo(const Vec4& targetPoint, const Vec4& targetVelocity, float predictionFactor,
                          const Obb& targetBox, float targetHalfHeight, const CExcludedCombo* excluded,
                          int32_t mode);
    // A combo of the current list drawn uniformly; null on an empty list.
    ComboDef* RandomCombo() const;

    IMeleeFighter* Fighter() const { return fighter_; }
    int32_t State() const { return state_; }
    int32_t BlowIndex() const { return blowIndex_; }
    bool Changed() const { return changed_; }
    ComboDef* Combo() const { return combo_; }
    const BlowDef* CurrentBlow() const { return current_; }
    const BlowDef* PreviousBlow() const { return previous_; }
    const BlowDef* NextBlowDef() const { return next_; }
    float Time() const { return time_; }
    float EndTime() const { return endTime_; }
    int32_t Status() const { return status_; }
    float LastBlendIn() const { return lastBlendIn_; }
    int32_t StackCount() const { return stackCount_; }

  private:
    void StartBlow();
    void UpdateStatus();
    void ArmVolumes();
    void SetState(int32_t state);

    IMeleeFighter* fighter_ = nullptr;
    int32_t state_ = 0;
    ComboDef* combo_ = nullptr;
    int32_t blowIndex_ = -1;
    bool changed_ = false;
    // The run: the blow being played.
    int32_t status_ = 0;  // 0 waiting for the animation, 1 on the player, 2 replaced
    float time_ = 0.0f;
    float endTime_ = 0.0f;
    float lastBlendIn_ = 0.0f;
    BlowDef* previous_ = nullptr;
    BlowDef* current_ = nullptr;
    BlowDef* next_ = nullptr;
    struct Pair {
        ComboList* list = nullptr;
        const void* owner = nullptr;
    };
    Pair stack_[kStackCapacity];
    int32_t stackCount_ = 0;
};
