// "ACST" (`CActorIdleBehavior`): an actor that waits. It runs its waiting animations, offers the hero the
// action of its "Actionable" block every frame and, when the hero performs action 0 on it, hands its owner
// over to the behaviour named by "SwitchToBehaviorIfAction".
// Main thread only.
#pragma once

#include <cstdint>

#include "game/characters/actor/wait_anims.h"
#include "game/objects/behaviors/actor_behavior.h"

class CHeroActionOffer;

class CActorIdleBehavior : public CActorBehavior {
  public:
    static CBehaviorClassDesc s_ClassDesc;

    // The actor behaviour's keys, then "WaitingAnimations", "Actionable" (its first element) and
    // "SwitchToBehaviorIfAction".
    void Load(CResourceBank* owner, const oxXMBNode& node) override;
    // Forgets the set and the offered action (their memory is the bank's), then the actor behaviour's
    // runtime.
    void ClearRuntime() override;
    // The actor behaviour's Init, the set prepared, the offered action resolved, the switch behaviour looked
    // up by id.
    void Init() override;
    void Term() override;
    void Begin(CBehavior* previous, int32_t& startState, int32_t (&arguments)[2]) override;
    // The offered action's possible-action camera dropped at once; with a set and an animated owner, the
    // owner's speed factor back to 1.0.
    void End(CBehavior* next) override;
    // The set's update, then the offered action's.
    void Manage() override;
    // Action 0 switches the owner to the switch behaviour (none when it is unknown); others are not
    // handled.
    int32_t OnMsgAHPA(CEntity* sender, CMsgAHPA& message) override;

    CWaitAnims* waitAnims = nullptr;     // "WaitingAnimations"; null when absent
    CHeroActionOffer* action = nullptr;  // "Actionable"; null when absent or when no hero side makes one
    uint64_t switchBehaviorId = 0;       // "SwitchToBehaviorIfAction"
    CBehavior* switchBehavior = nullptr;
};

// Registers "ACST".
void RegisterActorIdleBehaviorClass();
