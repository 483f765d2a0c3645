// The fall module 'NPFA' (`CNpcFallModule`, under '_NPC'): carries an NPC through a fall from the moment
// its fall check puts its NPC behaviour in state 24. It keeps the falling animation going, watches for the
// ground, and ends the fall with a small landing, a heavy landing, a projection (`CMsgActProjected`) or,
// for a dead NPC that fell more than 50 m, its death (`CMsgEntDie`).
//
// While falling, the character controller's movement flags gain 0x4a1 (gravity curve, one-sided ceilings,
// air damping) and its air damping is 10.0, so the NPC drops almost straight down; both come back when the
// fall ends.
//
// Threads: main thread only.
#pragma once

#include <cstdint>

#include "game/characters/character/character.h"
#include "game/npc/base/npc.h"
#include "game/npc/behaviors/npc_behavior.h"

class CCharacterPhysController;
class oxPhysController;

class CNpcFallModule : public CCharacterBehavior, public INpcModuleBehavior, public INpcFallModule {
  public:
    static CBehaviorClassDesc s_ClassDesc;  // 'NPFA'
    enum EState : int32_t {
        kFallToSmall = 0,
        kSmallLanding = 1,
        kFallToHeavy = 2,
        kHeavyLandingInAir = 3,
        kHeavyLandingOnGround = 4,
        kStateCount = 5
    };
    static constexpr uint32_t kFallingControllerBits = 0x4a1;
    static constexpr float kFallingAirDamping = 10.0f;
    static constexpr float kContactProbe = 0.05f;
    static constexpr float kBeginProbeMargin = 0.1f;
    static constexpr float kDeathFallHeight = 50.0f;

    // The actor behaviour's keys, then "MinimumHeight", "HeightMaxSmallLanding", "HeightMaxHeavyLanding".
    void Load(CResourceBank* owner, const oxXMBNode& node) override;
    // The owner's body (type 0 or the character controller), the landing sets its animations hold, the
    // landing lead time.
    void Init() override;
    void Begin(CBehavior* previous, int32_t& startState, int32_t (&arguments)[2]) override;
    void End(CBehavior* next) override;
    void EnterState(int32_t state, int32_t previous) override;
    void LeaveState(int32_t state, int32_t next) override;
    void Manage() override;

    // The fall check's questions: the free height above which a fall starts, and whether none of the
    // owner's situations 3, 4, 25, 65, 70, 12, 18 and 27 is on.
    float FallMinimumHeight() const override { return m_MinimumHeight; }
    bool CanFall() const override;

    // The fall so far: |height now - height at the start|.
    float FallHeight() const;

    float m_MinimumHeight = 0.4f;
    float m_HeightMaxSmallLanding = 1.0f;
    float m_HeightMaxHeavyLanding = 2.5f;
    uint8_t m_HasSmallLanding = 0;
    uint8_t m_HasHeavyLanding = 0;
    // Seconds: how far ahead of touching the ground the landing must start (0: only the contact probe).
    float m_LandingLeadTime = 0.0f;
    float m_StartHeight = 0.0f;
    oxPhysController* m_Body = nullptr;
    CCharacterPhysController* m_Controller = nullptr;
    uint32_t m_SavedControllerFlags = 0;
    float m_SavedControllerParameter = 0.0f;
    uint8_t m_ControllerSaved = 0;

    // The ground below the NPC within `maxDistance` (more than that when there is none). Tests replace it.
    static float (*s_ProbeGround)(CNpc& npc, float maxDistance);

  protected:
    CNpc* Npc() const;
    void UpdateFalling();
    void UpdateHeavyLandingInAir();
    void UpdateLanded();
    void SaveController();
    void RestoreController();
    void StopBody(bool angularToo);
    bool LayerFinished() const;
};

// Registers 'NPFA'.
void RegisterNpcFallModuleClass();
