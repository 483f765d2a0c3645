// "DORS" (`CDoorBehavior`, family "_DOR"): the one-state behaviour of a door entity ("ADOR"). While the door
// is shut on a working latch and nobody handles it, it offers the hero "Action_Open"; "Action_Close" is kept
// for whoever closes the door. "Param1" to "Param3" travel with it for its users.
// Main thread only.
#pragma once

#include "game/objects/behaviors/actor_behavior.h"
#include "game/objects/doors/door_entity.h"

class CHeroActionOffer;

class CDoorBehavior final : public CAnimGraphComponent {
  public:
    static CBehaviorClassDesc s_FamilyDesc;  // "_DOR"
    static CBehaviorClassDesc s_ClassDesc;   // "DORS"

    void Load(CResourceBank* owner, const oxXMBNode& node) override;
    void ClearRuntime() override;
    void Init() override;
    void Term() override;
    // The actions' possible-action cameras go at once.
    void End(CBehavior* next) override;
    // Unhandled, in state 0: OfferOpenAction.
    void Manage() override;
    // The open action offered while the door's first leaf can latch.
    void OfferOpenAction();
    // Whether the open action would be offered now.
    bool OffersOpen() const;

    CDoor* Door() const;

    float param1 = 0.0f, param2 = 0.0f, param3 = 0.0f;
    CHeroActionOffer* actionOpen = nullptr;
    CHeroActionOffer* actionClose = nullptr;
};

// Registers "_DOR" and "DORS" (once).
void RegisterDoorBehaviorClasses();
