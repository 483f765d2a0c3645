// The attack from a distance ('NPAR'): it keeps the NPC inside a band of distances about its target
// ("RangeMin" to "RangeMax"), optionally has the NPC's position search find a firing spot in that band,
// aims where a projectile of "ProjectileSpeed" meets the moving target and strikes, by playing a combo of
// its combo list (the shot and its blow markers), once the aim lies inside its firing cone. The shot
// leaves at the blow's start and lands on the target when he is still where it was aimed.
//
// Main thread only.
#pragma once

#include <cstdint>

#include "engine/platform/math/mathlib.h"
#include "game/effects/ribbons/ribbons.h"
#include "game/npc/base/npc_records.h"
#include "game/npc/behaviors/npc_attack_behavior.h"
#include "game/resources/descriptors.h"

class ComboDef;
class ComboList;

// One point, one radius and two factors: the record every filter of the firing-spot search holds.
class CNpcPointFilter : public CNpcPositionFilter {
  public:
    int32_t count = 1;
    Vec4 point = {0, 0, 0, 1};
    float radius = 0.0f;
    float factor1 = 1.0f;
    float factor2 = 1.0f;
};

// Rejects a candidate nearer the point than the radius; the weight takes factor 2.
class CNpcMinDistanceFilter : public CNpcPointFilter {
  public:
    bool Evaluate(float& weight, const Vec4& candidate, void* query, void* a, void* b) override;
};

// Rejects a candidate at the radius or farther; the weight takes factor 1.
class CNpcMaxDistanceFilter : public CNpcPointFilter {
  public:
    bool Evaluate(float& weight, const Vec4& candidate, void* query, void* a, void* b) override;
};

// Never rejects: a candidate that sees the point takes the radius word (the visible factor), one that
// does not factor 1 (the hidden factor).
class CNpcVisibilityFilter : public CNpcPointFilter {
  public:
    CNpcVisibilityFilter() { radius = 1.0f; }
    bool Evaluate(float& weight, const Vec4& candidate, void* query, void* a, void* b) override;
};

// Where a projectile from the shooter meets a target moving along a unit direction: false, the outputs
// untouched, when the projectile never closes on him; a target on the shooter is met at once.
bool SolveIntercept(const Vec4& shooter, const Vec4& target, const Vec4& direction, float targetSpeed,
                    float projectileSpeed, Vec4* outPoint, float* outTime);

// Whether `to` lies within the distances and between the angles (radians) of the unit axis from `from`.
bool IsInFiringCone(const Vec4& from, const Vec4& to, const Vec4& axis, float minDistance, float maxDistance,
                    float minAngle, float maxAngle);

class CNpcRangedAttack : public CNpcAttackBehavior {
  public:
    static CBehaviorClassDesc s_ClassDesc;  // 'NPAR'
    // The search's wait for a first result, in frames, before it is searched again.
    static constexpr int32_t kSearchPatience = 200;
    static constexpr int32_t kSearchBudget = 500;

    ~CNpcRangedAttack() override;
    void Load(CResourceBank* owner, const oxXMBNode& node) override;
    void Init() override;
    void Term() override;
    void Reset() override;
    void Begin(CBehavior* previous, int32_t& startState, int32_t (&arguments)[2]) override;
    void End(CBehavior* next) override;
    void Manage() override;

    const void* GetComboList() const override { return m_ComboList; }
    bool CanAttack(CEntity* entity, float& outCost) const override;
    void UpdateApproach() override;
    void UpdateFight() override;
    void GetDesiredPosition(Vec4& out) const override;
    bool CanStrike() const override;
    void FaceTarget() override;
    void UpdateStrike() override;
    void OnStrikeExit() override;

    virtual float GetLeadTime() const { return 0.0f; }
    virtual void PredictEntityPosition(const CEntity& entity, Vec4& out, float t) const;
    virtual void PredictCharacterPosition(const CEntity& character, Vec4& out, float t) const;
    virtual void OnFightEnter() {}
    // The shooter's point and the intercept; false (the aim untouched) without an intercept.
    virtual bool ComputeAimPoint(Vec4& outOrigin, Vec4& outAim) const;
    virtual void UpdateRangeMargin();
    virtual void PollPositionSearch();
    virtual void ResetPositionSearch();
    virtual void StartPositionSearch();

    // The aim to look and fire at: the intercept, or the predicted target where there is none (never an
    // aim that was not computed).
    Vec4 AimOrPredicted(Vec4& outOrigin, bool& outIntercept) const;

    // ---- Data
    float m_RangeMin = 0.0f;
    float m_RangeMax = 20.0f;
    float m_ProjectileSpeed = 1000.0f;
    float m_ProjectileMaxRange = 1000.0f;
    float m_OrientationTolerance = 18.0f * 0.01745329f;
    uint8_t m_UseGravity = 0;
    uint8_t m_UseTraversal = 1;
    float m_DistanceToTargetToLaunchTraversal = 0.5f;
    float m_RangeMargin = 0.5f;
    uint64_t m_ComboListId = 0;
    ComboList* m_ComboList = nullptr;
    ComboDef* m_StrikeComboParam = nullptr;
    CNpcMinDistanceFilter m_MinDistanceFilter;
    CNpcMaxDistanceFilter m_MaxDistanceFilter;
    CNpcVisibilityFilter m_VisibilityFilter;
    Vec4 m_SearchTargetPos = {0, 0, 0, 0};
    uint8_t m_SearchActive = 0;
    uint8_t m_SearchStarted = 0;
    uint8_t m_SearchFound = 0;
    uint8_t m_SearchDone = 0;
    Vec4 m_SearchResult = {0, 0, 0, 0};
    int32_t m_SearchFrames = 0;
    int32_t m_SearchFoundFrame = 0;

    // The shot in flight: it leaves at the strike blow's start toward the aim and arrives after the
    // intercept's time; it lands when the target's feet are then within his half width and 0.3 m of it.
    // It is drawn as a trail ("ShotRibbon", after the attack's own keys) whose head goes from the muzzle
    // to the aim over the flight; the trail is kept until the next shot or the attack's end.
    struct Shot {
        uint8_t flying = 0;
        Vec4 aim = {0, 0, 0, 1};
        float timeLeft = 0.0f;
        CDamageDesc damage;
        Vec4 from = {0, 0, 0, 1};
        Vec4 to = {0, 0, 0, 1};
        float flight = 0.0f;
        CRibbon* trail = nullptr;
    };
    Shot m_Shot;
    float m_LastBlowTime = -1.0f;
    int32_t m_ShotsFired = 0;
    int32_t m_ShotsLanded = 0;

    // The shot's flash: a light of the bank ("ShootLight", after the attack's own keys, as a firearm's
    // shoot light) put at the muzzle and lit as the shot leaves, out again after "ShootLightLifeSpan".
    CRibbonDesc m_ShotRibbon;
    uint8_t m_HasShotRibbon = 0;
    uint64_t m_ShotLightId = 0;
    float m_ShotLightLifeSpan = 0.1f;
    CEntity* m_ShotLight = nullptr;
    float m_ShotLightTime = -1.0f;  // how long the flash has been lit; negative while out

    void FireShot();
    void UpdateShot(float dt);
    void FlashShotLight(const Vec4& muzzle);
    void UpdateShotLight(float dt);
    void PutOutShotLight();
    // The trail destroyed (none after).
    void ReleaseShotTrail();
};

// Registers 'NPAR' (after 'NPAB').
void RegisterNpcRangedAttackClass();
