// The launch hand's base ("HLLU") as far as its hand variants need it: the munition box
// ("HLAB"), the blood pack ("HLBP") and the emergency stick ("HLES"). This base keeps the launch family's
// states 10-12 (aiming, launching, recovering), its aim press and release with the "release armed" byte and
// `SelectHoldState`, the state the release goes back to. The aiming itself, the charge and the throw are
// not here: "HLLU" is not registered, and its states only play their nodes. The variants that use their
// object up share the discard (the object leaves the inventory and is tossed away) and the refill (the
// hand empties and the inventory brings the next object of the same kind). Main thread only.
#pragma once

#include <cstdint>

#include "engine/platform/math/mathlib.h"
#include "game/hero/hands/hero_hand.h"

class CInventoryObject;

// One entry of a refill filter: an inventory object type and subtype.
struct CRefillEntry {
    int32_t type = -1;
    int32_t subType = -1;
};

// The pocket the refill takes: an object matching the first entry ends the search; otherwise the earliest
// entry wins and a later pocket replaces an earlier one only for a strictly earlier entry. `pockets` holds
// each pocket's {type, subtype} ({-1, -1} when empty). -1 when nothing matches.
int32_t ChooseRefillPocket(const CRefillEntry* pockets, int32_t pocketCount, const CRefillEntry* filter,
                           int32_t filterCount);

// The toss given to a discarded object: its mass times 100 along the mean of the hero's first and third
// axis rows.
Vec4 DiscardImpulse(float mass, const Vec4& row0, const Vec4& row2);

class CHeroLaunchHandBase : public CHeroHandBehavior {
  public:
    static CBehaviorClassDesc s_ClassDesc;  // "HLLU" (not registered)
    static constexpr int32_t kStateCount = 13;
    static constexpr int32_t kHold = 2;
    static constexpr int32_t kAiming = 10, kLaunching = 11, kRecovering = 12;
    static constexpr int64_t kAimEnterNode = 4300, kReleaseNode = 4302;

    bool AcceptsHandEvent(int32_t event, uint8_t* flag) override;
    void OnHandEvent(int32_t event) override;
    void LeaveState(int32_t old, int32_t next) override;
    void ResetHandState() override;
    // The state the aim release goes back to.
    virtual int32_t SelectHoldState() const { return kHold; }

    // Fills a table of `count` states: the common ones, the hold on `holdNode` and the launch states.
    static void FillLaunchStates(CActorBehaviorStateRecord* states, int32_t count, int64_t holdNode);

    // ---- What the behaviour reads and does (tests replace them)
    virtual bool InSubjectiveView() const;
    virtual CInventoryObject* HeldInventoryObject() const;
    // The discard: the held object leaves the inventory, its hand entry is cleared and it is tossed.
    virtual void DiscardHeld();
    // The pockets' {type, subtype} for the refill; false when the hero has no inventory.
    virtual bool ReadPockets(CRefillEntry (&pockets)[12]) const;
    // Empties this hand (at once for a two-handed or missing object, else after this frame).
    virtual void EmptyHand();
    // Asks the inventory to take the pocket's object into a hand.
    virtual void RequestTakePocket(int32_t pocket);

    // The refill with the filter: the hand empties and the chosen pocket's object is asked for.
    void Refill(const CRefillEntry* filter, int32_t filterCount);

    // Set when an aim release was refused once; cleared by the aim press.
    uint8_t ReleaseArmed = 0;
};

// The munition box's hand: the launch hand under its own code, its hold on node 5300.
extern CBehaviorClassDesc g_HeroHandClassHLAB;

// Registers "HLAB" (the launch base's descriptor gets its table, for its variants' parent).
void RegisterHeroLaunchHandVariants();
