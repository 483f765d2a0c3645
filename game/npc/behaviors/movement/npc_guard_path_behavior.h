// The guard path behaviour 'NPGW' (`CNpcGuardPathBehavior`, on 'NPGD'): the NPC patrols the points of a
// path. It stands at a point for a drawn time (state 29, the guard's: look-ahead kept), walks to the next
// point at a drawn speed (state 30) and stands again; a path of "OfType" 3 is walked back and forth, any
// other kind round and round. The first walk goes to the point nearest the NPC.
//
// A path that cannot be patrolled (none, no points, or a back-and-forth path of one point) keeps the NPC
// standing guard, told once a run.
//
// Threads: main thread only.
#pragma once

#include <cstdint>

#include "game/npc/behaviors/npc_guard_behavior.h"
#include "game/objects/motions/fades.h"

class CAnimPath;

class CNpcGuardPathBehavior : public CNpcGuardBehavior {
  public:
    static CBehaviorClassDesc s_ClassDesc;  // 'NPGW'
    enum EState : int32_t { kStand = 29, kWalkToWaypoint = 30, kStateCount = 31 };
    static constexpr int32_t kBackAndForth = 3;

    // "GuardPath", "StandDurationConfig", "WayPointSpeedConfig".
    void Load(CResourceBank* owner, const oxXMBNode& node) override;
    void Init() override;
    void Term() override;
    void Begin(CBehavior* previous, int32_t& startState, int32_t (&arguments)[2]) override;
    void EnterState(int32_t state, int32_t previous) override;
    void Manage() override;

    // Picks the waypoint of this frame: the nearest at the first walk, the next once the move order has
    // reported the current one reached; the target point follows.
    void UpdateWaypoint();
    // Whether the path can be patrolled at all.
    bool PathUsable() const;

    uint64_t m_PathId = 0;
    const CAnimPath* m_Path = nullptr;
    CRandomRange m_WaypointSpeed;
    CRandomRange m_StandDuration;
    uint8_t m_Reversing = 0;
    uint8_t m_UnusableTold = 0;
    int32_t m_WaypointIndex = -1;
    Vec4 m_TargetPoint = {0, 0, 0, 1};
};

// Registers 'NPGW'.
void RegisterNpcGuardPathBehaviorClass();
