// Ready-made behaviours that level data attaches to plain entities: CBhvETST ("ETST"), a behaviour
// without logic of its own, and CBhvAskNPCAttack ("EANA"), which asks an NPC to attack a target and then
// switches its owner to one of two behaviours depending on the answer. Both read "BaseFlags", whose bit 0
// asks to stop the owner's body when they begin; that stop needs the entity's physics body.
#pragma once

#include <cstdint>

#include "game/objects/entity_behavior.h"

// "BaseFlags" of the node, 0 when absent. Bit 0: stop the owner's body when the behaviour begins.
uint32_t ReadBaseFlags(const oxXMBNode& node);

class CBhvETST : public CEntityBehavior {
  public:
    static constexpr uint32_t kStopBodyOnBegin = 0x1;
    static CBehaviorClassDesc s_ClassDesc;

    void Load(CResourceBank* owner, const oxXMBNode& node) override;

    uint32_t baseFlags = 0;
};

class CBhvAskNPCAttack : public CEntityBehavior {
  public:
    enum EState : int32_t { kAsking = 0, kAccepted = 1, kRefused = 2 };
    static CBehaviorClassDesc s_ClassDesc;

    void Load(CResourceBank* owner, const oxXMBNode& node) override;
    // Clears the three options, then the base's.
    void ClearRuntime() override;
    // Resolves the NPC, the target and the three behaviours in the bank.
    void Init() override;
    void Term() override;
    // Asking: sends the request once (a missing NPC counts as a refusal). Accepted or refused: switches
    // the owner to the matching behaviour, every frame until that happens.
    void Manage() override;

    uint32_t baseFlags = 0;
    uint8_t ignoreAiPerception = 0;         // "MustIgnoreAiPerception"
    uint8_t cheatUntilFirstPerception = 0;  // "MustCheatUntilFirstPerception"
    uint8_t lockedByScript = 0;             // "MustBeLockedByScript"
    uint64_t npcId = 0;                     // "NPCToAsk"
    uint64_t attackBehaviorId = 0;          // "NPCAttackBehavior"
    uint64_t targetId = 0;                  // "TargetToAttack"
    uint64_t acceptedExitId = 0;            // "ExitBehaviorIfMsgAccepted"
    uint64_t refusedExitId = 0;             // "ExitBehaviorIfMsgUnaccepted"
    CEntity* npc = nullptr;
    CBehavior* attackBehavior = nullptr;
    CEntity* target = nullptr;
    CBehavior* acceptedExit = nullptr;
    CBehavior* refusedExit = nullptr;
};
