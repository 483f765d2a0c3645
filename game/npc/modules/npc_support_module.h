// The stand-up module 'NPSS' (`CNpcSupportModule`, on the characters' get-up "CCSU"): an NPC getting back
// on its feet after it was thrown (its NPC behaviour's state 19). It adds the NPC's situations to the
// characters' get-up: 26, 71 and 76 every frame it runs, and in its Begin and End; its done byte (the NPC
// behaviour's 19 ends) is the get-up's finished byte.
//
// Threads: main thread only.
#pragma once

#include <cstdint>

#include "game/characters/body/reactions/ragdoll_reactions.h"
#include "game/npc/behaviors/npc_behavior.h"

class CNpc;

class CNpcSupportModule : public CCharSupportBehavior, public INpcModuleBehavior {
  public:
    static CBehaviorClassDesc s_ClassDesc;  // 'NPSS'
    static constexpr int32_t kStateCount = 5;

    void Begin(CBehavior* previous, int32_t& startState, int32_t (&arguments)[2]) override;
    void End(CBehavior* next) override;
    void Manage() override;
    uint8_t DoneByte() const override { return finishedFlag; }
    virtual void MarkRequested() { m_Requested = 1; }

    uint8_t m_Requested = 0;

  protected:
    CNpc* Npc() const;
    void RaiseSituations();
};

// Registers 'NPSS' (the get-up's states 0 to 3 on the animations 508 to 511, and 4 on none).
void RegisterNpcSupportModuleClass();
