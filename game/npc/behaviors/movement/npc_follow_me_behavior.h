// The lead behaviour 'NPFM' (`CNpcFollowMeBehavior`, on the goto 'NPCG'): the NPC leads an entity, normally
// the hero, to the goto's destination or along a path's points. It walks while the led entity keeps up
// (state 29), stops and waits facing him once he is farther than "DistanceToBeginWaitMode" (state 31), and
// leads on once he comes nearer than "DistanceToEndWaitMode"; with "FollowMeFlags" bit 0 it goes and fetches
// him after "DurationInWaitModeToBeginFindMode" of waiting. The last point of the path (or the destination)
// finishes the behaviour as the goto's arrival does.
//
// A run without a led entity, or along a path without points, finishes at once, told once.
//
// Threads: main thread only.
#pragma once

#include <cstdint>

#include "game/npc/behaviors/npc_goto_behavior.h"

class CAnimPath;

class CNpcFollowMeBehavior : public CNpcGotoBehavior {
  public:
    static CBehaviorClassDesc s_ClassDesc;  // 'NPFM'
    enum EState : int32_t { kWait = 31, kStateCount = 32 };
    enum EFollowMeFlags : int32_t { kFlagFetch = 0x1 };

    // The goto's keys, then "EntityToLead", "OptionnalFollowPath", "DistanceToBeginWaitMode",
    // "DistanceToEndWaitMode", "DurationInWaitModeToBeginFindMode", "FollowMeFlags".
    void Load(CResourceBank* owner, const oxXMBNode& node) override;
    void Init() override;
    void Term() override;
    void Begin(CBehavior* previous, int32_t& startState, int32_t (&arguments)[2]) override;
    void End(CBehavior* next) override;
    void EnterState(int32_t state, int32_t previous) override;
    void LeaveState(int32_t state, int32_t next) override;
    void Manage() override;
    void OnDestinationReached() override;
    // Waiting or fetching: where the NPC stands, facing the led entity; along a path: the current point;
    // otherwise the goto's destination.
    void GetDestination(Mat44& out) const override;

    // The nearest point at the first call; the next once the move order has arrived at the current one
    // (the last point stays).
    void AdvancePath() const;
    float DistanceToLed() const;

    uint64_t m_LeadTargetId = 0;
    uint64_t m_PathId = 0;
    CEntity* m_LeadTarget = nullptr;
    const CAnimPath* m_Path = nullptr;
    float m_WaitStartRange = 6.0f;
    float m_WaitEndRange = 3.0f;
    float m_FindDelay = 5.0f;
    int32_t m_FollowMeFlags = 0;
    uint8_t m_FindMode = 0;
    uint8_t m_NothingToLeadTold = 0;
    float m_WaitTime = 0.0f;
    mutable int32_t m_WaypointIndex = -1;
    mutable Vec4 m_WaypointPosition = {0, 0, 0, 1};
};

// Registers 'NPFM'.
void RegisterNpcFollowMeBehaviorClass();
