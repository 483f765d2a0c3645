// The fissure-ride attack ('NPAF'): the melee attack an NPC makes on the hero while he rides a burning
// fissure. The NPC's team hands it an attack frame (`StartFissureAttack`); the NPC walks to where the
// chosen combo's first blow reaches the frame, waits there facing along it, and strikes once the fissure's
// ride can wait for the blow, the hero's ride being told when the blow lands. Until its strike it ignores
// attack, inspect and guard orders and dodge requests.
//
// Main thread only.
#pragma once

#include <cstdint>

#include "engine/platform/math/mathlib.h"
#include "game/npc/behaviors/npc_melee_attack.h"
#include "game/objects/weak_ref.h"

class CNpc;

// What the attack asks of a fissure's ride behaviour ('FRID'), the one that carries the hero.
class IFissureRideLink {
  public:
    virtual ~IFissureRideLink() = default;
    // Whether the ride still accepts the NPC as its attacker.
    virtual bool Accepts(const CNpc& npc) const = 0;
    // Whether the ride lets the NPC strike now.
    virtual bool AllowsStrike(const CNpc& npc) const = 0;
    // Whether the ride can wait t seconds for a blow.
    virtual bool CanWait(float t) const = 0;
    virtual void SetMode(int32_t mode) = 0;
    // The ride lets the NPC go.
    virtual void Release(CNpc& npc) = 0;
};

class CNpcFissureRideAttack : public CNpcMeleeAttack {
  public:
    static CBehaviorClassDesc s_ClassDesc;  // 'NPAF'

    // The ride behaviour a fissure entity runs; null when it runs none. Unset: no fissure runs one.
    static IFissureRideLink* (*s_RideOf)(CEntity* fissure);

    ~CNpcFissureRideAttack() override;
    void Init() override;
    void Begin(CBehavior* previous, int32_t& startState, int32_t (&arguments)[2]) override;
    void End(CBehavior* next) override;
    void Manage() override;

    int32_t OnMsgNPCAttack(CEntity* sender, CMsgNPCAttack& message) override;
    int32_t OnMsgNPCInspect(CEntity* sender, CMsgNPCInspect& message) override;
    int32_t OnMsgNPCGuard(CEntity* sender, CMsgNPCGuard& message) override;
    int32_t OnMsgNpcDodge(CEntity* sender, CMsgNpcDodge& message) override;

    bool IsValidTarget(const CEntity* entity) const override;
    void UpdateApproach() override;
    void UpdateFight() override;
    void GetDesiredPosition(Vec4& out) const override;
    void FaceTarget() override;
    void UpdateStrike() override;

    // Refused in the fight and strike states (the first frame stays); otherwise the frame is kept, the hero
    // becomes the target and the fight state begins.
    bool StartFissureAttack(const Mat44& frame);
    // In the fight or strike state, the NPC has reached his spot and his facing is settled.
    bool IsReadyToStrike() const;
    // The ride behaviour of the fissure the team set; null without one.
    IFissureRideLink* Ride() const;

    CWeakRef m_Fissure;
    uint8_t m_Engaged = 0;
    Mat44 m_AttackFrame = kMat44Identity;  // rows: side, up, the direction to face, the position
    int32_t m_EffectId = -1;

  private:
    // Orders that come before the strike while the target is a character are swallowed.
    bool SwallowsOrders() const;
    void ReleaseRide();
};

// Registers 'NPAF' (after 'NPAM').
void RegisterNpcFissureRideAttackClass();
