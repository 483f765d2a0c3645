// The way-unblocking module 'NPUW' (`CNpcUnblockWayModule`, under '_NPC'): makes an NPC that stands in
// someone's way step aside while its NPC behaviour is in state 26. While the AI agent reports a push it
// gives way along the push, it asks the NPC's position search for a free spot ahead in the push direction,
// walks there, waits and finishes.
//
// The agent's crowd push time and direction are the push; its off-track time is how long it has been
// blocked. The spot is weighed by a chain of five cost filters the module owns: half-space (ahead 0.1,
// behind 1.5), standable, distance band, character proximity and line of sight.
//
// States: 0 giving way and searching, 1 walking to the spot, 2 staying there.
//
// Threads: main thread only.
#pragma once

#include <cstdint>

#include "game/characters/character/character.h"
#include "game/npc/base/npc.h"
#include "game/npc/behaviors/npc_behavior.h"
#include "game/npc/behaviors/npc_position_filters.h"

class CAiAgent;

class CNpcUnblockWayModule : public CCharacterBehavior, public INpcModuleBehavior {
  public:
    static CBehaviorClassDesc s_ClassDesc;  // 'NPUW'
    enum EState : int32_t { kGiveWay = 0, kWalkToSpot = 1, kStay = 2, kStateCount = 3 };
    static constexpr int32_t kCondition = 83;
    static constexpr float kPushLead = 3.0f;
    static constexpr int32_t kCandidateLimit = 100;
    static constexpr float kIdleFinishTime = 5.0f;
    static constexpr float kIdlePushTolerance = 0.001f;
    static constexpr float kBlockedTime = 8.0f;
    static constexpr float kPushGraceTime = 3.0f;
    static constexpr float kWalkTimeLimit = 5.0f;

    // The actor behaviour's keys, then "PushDurationBeforeUnblocking", "MaximunDistanceOfUnblockingPosition",
    // "StayDurationAtUnblockingPosition", "SpeedToReachUnblockingPosition".
    void Load(CResourceBank* owner, const oxXMBNode& node) override;
    void Begin(CBehavior* previous, int32_t& startState, int32_t (&arguments)[2]) override;
    void End(CBehavior* next) override;
    void EnterState(int32_t state, int32_t previous) override;
    void LeaveState(int32_t state, int32_t next) override;
    void Manage() override;

    // Sets the five filters for a search around `origin` with the push direction.
    void SetUpFilters(const Vec4& origin);
    // Where the NPC gives way to now: its own place when not pushed, else 3.0 m along the push.
    Vec4 GiveWayDestination() const;

    float m_PushDurationBeforeUnblocking = 1.0f;
    float m_MaximumDistance = 7.0f;
    float m_StayDuration = 2.0f;
    float m_Speed = 2.0f;

    uint8_t m_SearchStarted = 0;
    uint8_t m_SearchAnswered = 0;
    uint8_t m_SearchCompleted = 0;
    uint8_t m_SearchFound = 0;
    Vec4 m_FoundPosition = {0, 0, 0, 1};
    Vec4 m_PushDirection = {0, 0, 0, 0};
    float m_GiveWayTime = 0.0f;

    CCandidatePointSet m_Candidates;
    CHalfSpaceCostFilter m_HalfSpace;
    CStandableCostFilter m_Standable;
    CDistanceBandCostFilter m_DistanceBand;
    CCharacterProximityCostFilter m_Proximity;
    CClearLineCostFilter24 m_LineOfSight;

  protected:
    CNpc* Npc() const;
    CAiAgent* Agent() const;
    float PushTime() const;
    void TakePushDirection();
    void SetAgentMode(int32_t mode);
    void LinkFilters();
    void StartSearch();
    void PollSearch();
    void DropSearch();
    void UpdateGiveWay();
    void UpdateWalk();
    void UpdateStay();
};

// Registers 'NPUW'.
void RegisterNpcUnblockWayModuleClass();
