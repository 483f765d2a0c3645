// The guard zone behaviour 'NPGZ' (`CNpcGuardZoneBehavior`, on 'NPGD'): the NPC wanders inside a zone. It
// stands for a drawn time (state 29, the guard's: look-ahead kept), asks its position search for a point
// about a drawn distance away inside its zone (state 30), walks there at a drawn speed (state 31) and
// stands again. Outside its zone the search reaches 200 m and takes only points inside it, so the NPC walks
// back in. Without a zone the search is neither scaled nor limited by one.
//
// Threads: main thread only.
#pragma once

#include <cstdint>

#include "game/npc/behaviors/npc_guard_behavior.h"
#include "game/npc/behaviors/npc_position_filters.h"
#include "game/objects/motions/fades.h"

class CZone;

// The inside factor for a candidate in the zone, the outside factor otherwise; a factor below 0 rejects.
// Without a zone the candidate passes unchanged.
class CZoneCostFilter : public CNpcPositionFilter {
  public:
    bool Evaluate(float& cost, const Vec4& candidate, void* query, void* a, void* b) override;
    float insideFactor = 1.0f;
    float outsideFactor = 1.0f;
    const CZone* zone = nullptr;
};

// The mean over its points of the inside factor (the candidate within the point's radius, by squared
// three-dimensional distances) or the outside factor.
class CDistanceCostFilter : public CNpcPositionFilter {
  public:
    static constexpr int32_t kPointCount = 2;
    struct Point {
        Vec4 point = {0, 0, 0, 1};
        float radius = 0.0f;
        float insideFactor = 1.0f;
        float outsideFactor = 1.0f;
    };
    bool Evaluate(float& cost, const Vec4& candidate, void* query, void* a, void* b) override;
    Point points[kPointCount];
};

class CNpcGuardZoneBehavior : public CNpcGuardBehavior {
  public:
    static CBehaviorClassDesc s_ClassDesc;  // 'NPGZ'
    enum EState : int32_t { kStand = 29, kSearch = 30, kWalk = 31, kStateCount = 32 };
    static constexpr int32_t kSearchBudget = 500;
    static constexpr float kOutsideRadius = 200.0f;
    static constexpr float kBlockedTime = 8.0f;
    static constexpr float kStatusThreeTime = 10.0f;

    // "GuardZone", "StandDurationConfig", "WanderDistanceConfig", "WanderSpeedConfig".
    void Load(CResourceBank* owner, const oxXMBNode& node) override;
    void Init() override;
    void Term() override;
    void Begin(CBehavior* previous, int32_t& startState, int32_t (&arguments)[2]) override;
    void EnterState(int32_t state, int32_t previous) override;
    void LeaveState(int32_t state, int32_t next) override;
    void Manage() override;

    // Posts the NPC's position search for the next wander point.
    void StartSearch();

    uint64_t m_ZoneId = 0;
    const CZone* m_Zone = nullptr;
    CRandomRange m_WanderDistance;
    CRandomRange m_WanderSpeed;
    CRandomRange m_StandDuration;
    CStandableCostFilter m_StandableFilter;
    CCharacterProximityCostFilter m_ProximityFilter;
    CZoneCostFilter m_ZoneFilter;
    CDistanceCostFilter m_DistanceFilter;
    Vec4 m_WanderTarget = {0, 0, 0, 1};
    Vec4 m_ReferencePosition = {0, 0, 0, 1};
    // The radius the last search reached (logged with its result).
    float m_SearchRadius = 0.0f;
};

// Registers 'NPGZ'.
void RegisterNpcGuardZoneBehaviorClass();
