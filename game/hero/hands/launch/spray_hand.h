// The spray can's hand ("HLSP", `CHeroSprayBehavior`): a launch hand (the can is aimed and thrown like any
// launchable object) that also sprays: outwards when the right-use press comes (the hero goes to his
// first-person view and the can's gas jet lets its gas out while the button is held), and on his own wounds
// while his running behaviour is the healing ("HHEL"). A can whose gas has run out is thrown aside (event 35,
// then the throw-away states) and the hand takes the next spray can from the pockets. A can without contents
// never counts as empty. Main thread only.
#pragma once

#include <cstdint>

#include "game/hero/hands/launch/launch_hand.h"

class CSprayObject;

class CHeroSprayBehavior : public CHeroLaunchHandBase {
  public:
    static CBehaviorClassDesc s_ClassDesc;  // "HLSP"
    static constexpr int32_t kStateCount = 23;
    static constexpr int32_t kRaised = 13, kSprayingWounds = 14, kSprayed = 15, kSprayingOut = 16,
                             kThrowingEmpty = 17, kAfterThrow = 18, kThrowingFromHold = 19,
                             kAfterThrowFromHold = 20, kRefilling = 21, kRefillEnd = 22;
    static constexpr int32_t kType = 14;
    static constexpr int32_t kEmptyEvent = 35;
    // The hand-action codes told to the hero: a hit of the outward spray, the outward spraying.
    static constexpr int32_t kActionSprayHit = 25, kActionSpraying = 26;
    // The hero's timer that holds back a second spray-hit action.
    static constexpr int32_t kSprayHitTimer = 31;

    void Load(CResourceBank* owner, const oxXMBNode& node) override;
    void Manage() override;
    void EnterState(int32_t next, int32_t old) override;
    void LeaveState(int32_t old, int32_t next) override;
    bool AcceptsHandEvent(int32_t event, uint8_t* flag) override;
    void OnHandEvent(int32_t event) override;
    void ResetHandState() override;
    // The hero's death puts the can back in the holding state; not handled.
    int32_t OnMsgEntDie(CEntity* sender, CMsgEntDie& message) override;
    // Notice 1 puts the can back in its hold and starts the hero's own begin behaviour; notice 2 aborts
    // the hand; others are not handled.
    static constexpr int32_t kNoticeHandBack = 1, kNoticeAbort = 2;
    int32_t OnObjectNotice(CEntity* sender, int32_t notice) override;

    // ---- What the behaviour reads and does (tests replace them)
    virtual bool HoldsObject() const { return Held() != nullptr; }
    // The hero's running behaviour is the healing ("HHEL").
    virtual bool Healing() const;
    // The held can is there (an "AOSP") and its contents have run out.
    virtual bool CanPresent() const;
    virtual bool CanEmpty() const;
    // The units of gas the held can has left (0 without gas).
    virtual int32_t GasUnits() const;
    // The can's jet on or off (its contents metered while on).
    virtual void SetCanSpraying(bool on);
    // The outward spray's gas meets an obstacle this frame (a hit holds the spraying back while
    // timer 31 is idle; the can meters that frame's gas itself). With LogHeroStates the first frame of a
    // hit logs its point.
    virtual bool SprayOutwardHit();
    // The hero's timer 31 runs.
    virtual bool SprayHitTimerRunning() const;
    // The hero enters his first-person view.
    virtual void EnterSubjectiveView();
    // The other hand holds an object of kind 1 (a firearm): the right-use press is its.
    // (Its own question, not the launch hand's firearm test for the throw, which asks other kinds.)
    virtual bool OtherHandHoldsKindOneObject() const;
    // While healing: the selected wound is gone (-1), finished (1) or still open (0).
    virtual int32_t SelectedWoundState() const;

    // The state clock: seconds managed while holding an object.
    float StateClock = 0.0f;
    // The last hand-action code told to the hero (-1 none).
    int32_t HeroHandAction = -1;
    // Tells the hero this frame's hand action: it becomes his audio action, which keys the sound
    // stimulus the AI hears of him this frame (his "AudioActionsConfig" entry of that id).
    void TellHeroHandAction(int32_t code);
    // The spray's gas met something in the last frame (its hit logged).
    bool SprayHitting = false;

  private:
    // The empty can in a holding state: event 35 and the throw from the hold.
    bool ThrowAsideWhenEmpty();
};

// Registers "HLSP".
void RegisterHeroSprayBehavior();
