// The hero's fight lock: the creatures that fight the hero, scored every frame by distance, angle and
// what they do, from which the hero's current lock target is chosen; it also grants or refuses the
// creatures the right to attack now, by a maximum number of attackers and a budget of ticket costs.
// Entries hold weak references: an entry whose creature is gone is dropped at the next Update, never
// read. Main thread only.
#pragma once

#include <cstdint>

#include "engine/platform/math/mathlib.h"
#include "game/characters/character/fight_lock_creature.h"
#include "game/objects/weak_ref.h"

class CDynPoolBase;
class CEntity;
class VoskarEntity;
struct FightLockTuning;

struct CFightLockEntry {
    CWeakRef entity;
    float score = 0.0f;
    uint8_t rejected = 0;
    float hiddenTime = 1000.0f;  // seconds not seen
    float invalidation = 0.0f;   // 0 to 1
    int32_t index = 0;           // 0 for the current target, 1..n for the others in list order
    CFightLockEntry* next = nullptr;

    // The reference leaves its bank's list before the entry's memory goes back to the pool.
    ~CFightLockEntry() { entity.Reset(); }
    CEntity* Entity() const { return static_cast<CEntity*>(entity.value); }
};

// The global lock-target handle: the creature the hero locks on, for whoever shows it.
extern CWeakRef g_FightLockTarget;

class CFightLock final : public IHeroFightLock {
  public:
    static constexpr const char* kPoolName = "FightLock Pool";
    static constexpr float kNewHiddenTime = 1000.0f;

    CFightLock() = default;
    ~CFightLock() override;
    CFightLock(const CFightLock&) = delete;
    CFightLock& operator=(const CFightLock&) = delete;

    // Starts empty for the hero; the pool is made on the first Init (without it nothing registers). With a
    // hero the lock becomes `g_HeroFightLock` until its Term.
    void Init(VoskarEntity* hero);
    // Returns every entry to the pool and lets go of the pool.
    void Term();
    // The scenario's limits ("Hero fight lock: at most N attackers, ticket sum S" is logged).
    void SetLimits(int32_t attackers, float costSum);
    // Back to the global data's "Maximum_Attackers_On_Voskar" and "Maximum_Fight_Ticket_Cost_Sum_On_Voskar".
    void RestoreLimits();

    void Register(CEntity* creature) override;
    void Unregister(CEntity* creature) override;
    void Update(bool armed);
    void ChooseCurrent();
    bool IsEligible(const CFightLockEntry& entry) const;
    bool IsVisible(CEntity* creature) const;
    bool Contains(const CEntity* creature) const override { return Find(creature) != nullptr; }
    int32_t GetIndex(const CEntity* creature) const override;
    CEntity* GetCurrentEntity() const { return Current ? Current->Entity() : nullptr; }
    bool IsLocking() const { return Armed && Current; }
    bool MayAttack(CEntity* creature) override;
    void DeferWeakerAttackers(CEntity* creature, float coolDown) override;
    // What the creatures that fight the hero ask of it.
    CEntity* LockHero() const override;
    bool IsLockActive() const override { return Active != 0; }
    int32_t CreatureCount() const override { return Count; }
    bool HasCurrentTarget() const override { return Current != nullptr; }
    FightLockCreatureSettings CreatureSettings() const override;
    void InvalidateCurrentTarget();
    void UpdateTargetFx();
    void StartTargetFx();

    CFightLockEntry* Find(const CEntity* creature) const;
    // The tuning the lock reads (the global data's "FightLock" node unless a test gives its own).
    const FightLockTuning& Tuning() const;
    void SetTuning(const FightLockTuning* tuning) { tuning_ = tuning; }
    // The visibility ray (null: the physics world's); a test's counts the casts and answers.
    using RayFunction = bool (*)(const Vec4& from, const Vec4& to, const CEntity* hero,
                                 const CEntity* creature);
    void SetRay(RayFunction ray) { ray_ = ray; }

    int32_t Count = 0;
    uint8_t Armed = 0;
    VoskarEntity* Hero = nullptr;
    CFightLockEntry* Current = nullptr;
    int32_t MaxAttackers = 1;
    float MaxTicketCostSum = 4.0f;
    CDynPoolBase* Pool = nullptr;
    CFightLockEntry* First = nullptr;
    float FxTimer = 0.0f;
    uint8_t Active = 0;
    uint8_t FxWanted = 0;
    // What the target-change effect shows: its two intensities (t squared, half of it) while the effect
    // points at the target.
    float FxIntensity[2] = {0.0f, 0.0f};
    uint8_t FxTargetSet = 0;

  private:
    void Renumber();
    void Remove(CFightLockEntry* entry);
    void FreeAll();
    void SetCurrentAndTell(CFightLockEntry* entry);
    float StayDuration() const;
    bool TargetsHeroRecently(IFightLockCreature& creature) const;

    const FightLockTuning* tuning_ = nullptr;
    RayFunction ray_ = nullptr;
    bool ownsPool_ = false;
};

IFightLockCreature* FightCreature(CEntity* entity);
