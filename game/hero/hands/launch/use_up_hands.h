// The two launch-hand variants that use their object up, then discard it and take the next one:
// "HLBP" (`CHeroBloodPackHandBehavior`), the blood pack, used while its liquid is flowing (pierced) and
// tossed away once it is empty; "HLES" (`CHeroEmStickHandBehavior`), the emergency stick, cracked by the
// use release or the handle press, held while it burns and tossed away once it is spent. Main thread only.
#pragma once

#include <cstdint>

#include "game/hero/hands/launch/launch_hand.h"

class CHeroBloodPackHandBehavior : public CHeroLaunchHandBase {
  public:
    static CBehaviorClassDesc s_ClassDesc;  // "HLBP"
    static constexpr int32_t kStateCount = 16;
    static constexpr int32_t kUsing = 13, kDiscarding = 14, kRefilling = 15;
    static constexpr int32_t kType = 28;

    void Manage() override;
    int32_t GetReleaseState() const override;

    // ---- What the behaviour reads (tests replace them)
    // The held pack's liquid: whether it exists, flows (its flag bit 0) and is empty.
    virtual bool LiquidPresent() const;
    virtual bool LiquidFlowing() const;
    virtual bool LiquidEmpty() const;
};

class CHeroEmStickHandBehavior : public CHeroLaunchHandBase {
  public:
    static CBehaviorClassDesc s_ClassDesc;  // "HLES"
    static constexpr int32_t kStateCount = 18;
    static constexpr int32_t kCrackFirst = 13, kCrackSecond = 14, kBurning = 15, kThrowing = 16,
                             kRefilling = 17;
    static constexpr int32_t kType = 27;

    void Init() override;
    void Manage() override;
    void LeaveState(int32_t old, int32_t next) override;
    void OnHandEvent(int32_t event) override;
    int32_t GetReleaseState() const override;

    // ---- What the behaviour reads and does (tests replace them)
    virtual bool HeldPresent() const { return Held() != nullptr; }
    virtual bool HeldActivated() const;
    virtual bool HeldSpent() const;
    virtual int32_t HeldSubType() const;
    // Cracks the held stick: its light goes on.
    virtual void ActivateHeld();
    // The held stick leaves the pockets (used up); it stays in the hand.
    virtual void RemoveHeldFromPockets();

  private:
    // The crack starts on a stick not yet burning: the hand locks its events and plays 13.
    bool StartCrack();
};

// Registers "HLBP" and "HLES".
void RegisterHeroUseUpHandBehaviors();
