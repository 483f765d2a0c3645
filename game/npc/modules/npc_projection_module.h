// The projection module 'NPPR' (`CNpcProjectionModule`, on the characters' projection "CCPR"): an NPC
// thrown, blown away or knocked over (its NPC behaviour's state 18). It adds the NPC's situations to the
// characters' projection: 25 and 71 every frame it runs; while the NPC's life record says it is knocked
// down, 75 and 77, and the first time only (a latch the NPC's getting up clears) the ragdoll's mode 1 when
// the projection holds a saved ragdoll state.
//
// Threads: main thread only.
#pragma once

#include <cstdint>

#include "game/characters/body/reactions/char_projection_behavior.h"
#include "game/npc/behaviors/npc_behavior.h"

class CNpc;

class CNpcProjectionModule : public CCharProjectionBehavior, public INpcModuleBehavior {
  public:
    static CBehaviorClassDesc s_ClassDesc;  // 'NPPR'
    static constexpr int32_t kKnockedOutBodyMode = 1;

    void Begin(CBehavior* previous, int32_t& startState, int32_t (&arguments)[2]) override;
    void End(CBehavior* next) override;
    void Manage() override;
    // The NPC behaviour leaves its state 18 for the recovery once the projection has handed over.
    uint8_t DoneByte() const override { return exiting; }
    virtual void MarkRequested() { m_Requested = 1; }

    // Asks the ragdoll for the knocked-out body mode; tests count the requests.
    virtual void RequestKnockedOutBodyMode();

    uint8_t m_KnockOutHandled = 0;
    uint8_t m_Requested = 0;
    int32_t m_BodyModeRequests = 0;

  protected:
    CNpc* Npc() const;
    void RaiseSituations();
};

// Registers 'NPPR' (its states are the characters' projection's seven).
void RegisterNpcProjectionModuleClass();
