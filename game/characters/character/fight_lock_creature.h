// The two sides of the hero's fight lock as the characters see them: what the lock asks of a creature that
// fights the hero (the creature entity implements it), and what such a creature asks of the lock: its
// place in front of the hero, whether it is held by the lock, and the lock's deferral of weaker attackers.
// The hero's lock puts itself in `g_HeroFightLock` at his start and takes itself away at his end, so that
// the creatures below the hero's library reach it without knowing him. Main thread only.
#pragma once

#include <cstdint>

#include "engine/platform/math/mathlib.h"

class CEntity;

class IFightLockCreature {
  public:
    virtual ~IFightLockCreature() = default;
    // The point the lock's visibility ray aims at (world).
    virtual Vec4 FightAimPoint() const = 0;
    virtual float FightTicketCost() const = 0;
    // Seconds before the creature may attack again; above 0 it may not.
    virtual float& FightAttackCoolDown() = 0;
    // When a refused attack request started (game time; 0 or less when none runs) and for how long.
    virtual float& FightRefusedSince() = 0;
    virtual float& FightRefusedDuration() = 0;
    virtual CEntity* FightTarget() const = 0;
    virtual float FightTimeSinceAttackedTarget() const = 0;
    virtual bool IsAttackingHero() const = 0;
    // A HumanZ, a Ratz, and a HumanZ in its living-dead state.
    virtual bool IsHumanZ() const = 0;
    virtual bool IsRatz() const = 0;
    virtual bool IsLivingDead() const = 0;
    virtual bool IsFightBusy() const = 0;
    // The creature's no-lock byte: it is never locked on nor seen.
    virtual bool RefusesLock() const = 0;
    // In the module state for at least the seconds (0: in it at all).
    virtual bool IsInModuleStateFor(int32_t state, float seconds) const = 0;
};

// The lock's settings for the creatures that fight the hero (radians and metres).
struct FightLockCreatureSettings {
    float angleRangeInFront = 1.5707964f;        // "NPC_Angle_Range_In_Front_Of_Voskar"
    float angleGridInFront = 0.5235988f;         // "NPC_Angle_Grid_In_Front_Of_Voskar"
    float maxAngleToAttackInLock = 0.5235988f;   // "NPC_Max_Angle_To_Attack_Voskar_In_Lock"
    float shortRangeDistanceInLock = 3.0f;       // "NPC_Short_Range_Distance_In_Lock"
    float shortRangeMaxAngleInLock = 1.134464f;  // "NPC_Short_Range_Max_Angle_To_Attack_Voskar_In_Lock"
};

class IHeroFightLock {
  public:
    virtual ~IHeroFightLock() = default;
    // The hero whose lock this is (null once he is gone).
    virtual CEntity* LockHero() const = 0;
    // The lock's enabled flag.
    virtual bool IsLockActive() const = 0;
    // A creature takes an entry (once) and gives it back.
    virtual void Register(CEntity* creature) = 0;
    virtual void Unregister(CEntity* creature) = 0;
    virtual bool Contains(const CEntity* creature) const = 0;
    // 0 for the lock's current target, 1..n for the others in list order; -1 when absent.
    virtual int32_t GetIndex(const CEntity* creature) const = 0;
    virtual int32_t CreatureCount() const = 0;
    virtual bool HasCurrentTarget() const = 0;
    virtual bool MayAttack(CEntity* creature) = 0;
    virtual void DeferWeakerAttackers(CEntity* creature, float coolDown) = 0;
    virtual FightLockCreatureSettings CreatureSettings() const = 0;
};

extern IHeroFightLock* g_HeroFightLock;

// The creature's place in front of the hero: the lock's current target takes place 0, the others 1, 2 ...
// in list order. While the lock has no current target (an unarmed hero) the places go by arrival, the
// earliest at 0: a lone attacker of an unarmed hero stands before him, where its strike angle lets it
// strike, and a later one never takes a place held. -1 when the lock does not hold it.
int32_t FightLockPlace(const IHeroFightLock& lock, const CEntity* creature);
// The heading of a place around the hero's forward axis (atan2 of its z and x, snapped down to the grid):
// place 0 the heading itself, then +1, -1, +2, -2 steps of the range shared by the lock's creatures,
// wrapped to 0..2 pi by the 16-bit angle rule.
float FightLockPlaceAngle(const Vec4& heroForward, int32_t place, int32_t count,
                          const FightLockCreatureSettings& settings);
