// The blood-spray melee attack ('NPBS'): a melee attack whose blows throw blood. While a blow's window is
// open it sprays drops from its blood start toward the target every frame, and after every strike it drips
// from that start for about 3.3 s. The drops go to the shared drop list, which flies, lands and draws them.
//
// Main thread only.
#pragma once

#include <cstdint>

#include "engine/platform/math/mathlib.h"
#include "game/characters/character/character.h"
#include "game/npc/behaviors/npc_melee_attack.h"
#include "game/objects/messages/damage_desc.h"
#include "game/world/scene/position.h"

struct CNpcDropList;
struct CRibbonDesc;

// What one spray or drip frame throws: where from, where to, the trail's ribbon and decal, who throws at
// whom and the damage a hitting drop carries. `random` gives 0..32767 (rand() by default).
struct CBloodSprayShot {
    Vec4 start = kVec4Zero;
    Vec4 end = kVec4Zero;
    const CRibbonDesc* ribbon = nullptr;
    uint32_t decal = 0;
    CEntity* thrower = nullptr;
    CEntity* target = nullptr;
    const CDamageDesc* hit = nullptr;
    int (*random)() = nullptr;
};
// One frame of spray: n = dt × 200 (1..6) drops toward the end, 3 in 10 of them able to hit, and one
// slower drop spread wider. Returns the drops added (fewer when the pool runs out).
int32_t SprayBlood(CNpcDropList& list, const CBloodSprayShot& shot, float dt);
// One frame of drip: 1 in 10 frames a drop falls from the start. Returns the drops added.
int32_t DripBlood(CNpcDropList& list, const CBloodSprayShot& shot);

class CNpcBloodSprayAttack : public CNpcMeleeAttack {
  public:
    static CBehaviorClassDesc s_ClassDesc;  // 'NPBS'

    ~CNpcBloodSprayAttack() override;
    void Load(CResourceBank* owner, const oxXMBNode& node) override;
    void ClearRuntime() override;
    void Init() override;
    void Term() override;
    void Begin(CBehavior* previous, int32_t& startState, int32_t (&arguments)[2]) override;
    void Manage() override;
    void FaceTarget() override;
    void UpdateStrike() override;
    void OnStrikeExit() override;

    // The trail the spray uses: the set's first entry when it has its ribbon, else null.
    const CBloodTrail* Trail() const;
    // The spray of this frame when the current blow's window is open (drops added, 0 otherwise).
    int32_t Spray(float dt);
    // The drip of this frame while its timer runs; the timer runs down by dt × 0.3.
    int32_t Drip(float dt);
    // The ribbons of its trails go before the trails do: drops and fading trails would draw freed types.
    void ForgetRibbons();

    CBloodTrailSet m_BloodTrails;
    CPositionChoice m_BloodStart;
    CDamageDesc m_HitInfo;
    CDamageDesc m_HitInfoRead;
    uint8_t m_SprayDone = 0;
    float m_DripTimer = 0.0f;
    int32_t m_SprayedTotal = 0;  // drops thrown since Init, for the log
};

// Registers 'NPBS' (after 'NPAM').
void RegisterNpcBloodSprayAttackClass();
