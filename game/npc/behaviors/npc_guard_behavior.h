// The guard behaviour 'NPGD' (`CNpcGuardBehavior`, on 'NPCB'): the NPC stands guard where it is. In its
// guard state (29, the locomotion module standing it) an NPC with an enabled "LookAround" capacity keeps
// its body turned to the point 10 m ahead and its head looking 10 m ahead along the head's yaw; an NPC with
// an "AttackActing" capacity asks it every frame for an idle act of kind 0 (the capacity draws the act,
// sends it to the NPC as 'NMAA' and then waits its delays before the next one).
//
// Threads: main thread only.
#pragma once

#include <cstdint>

#include "game/npc/base/reactions/npc_wounded_module.h"
#include "game/npc/behaviors/npc_behavior.h"

class CNpcGuardBehavior : public CNpcBehavior {
  public:
    static CBehaviorClassDesc s_ClassDesc;  // 'NPGD'
    enum EState : int32_t { kGuard = 29, kStateCount = 30 };
    // The look-at and orient order's priority the guard writes at.
    static constexpr int32_t kGuardPriority = 2;
    static constexpr float kLookParameter = 0.2f;

    void Begin(CBehavior* previous, int32_t& startState, int32_t (&arguments)[2]) override;
    void EnterState(int32_t state, int32_t previous) override;
    void LeaveState(int32_t state, int32_t next) override;
    void Manage() override;
    int32_t GetEntryState(int32_t requested) const override {
        (void)requested;
        return kGuard;
    }

    // The capacities in force whose enabled word is 1 (null otherwise).
    static CNpcModule* FindLookAroundCapacity(const CNpc& npc);
    static CNpcAttackActingModule* FindAttackActingCapacity(const CNpc& npc);
    // The idle act's kind: the condition the NPC's acting descriptions answer while it guards.
    static constexpr int32_t kIdleActing = 0;
};

// Registers 'NPGD'.
void RegisterNpcGuardBehaviorClass();
