/*
 * Alternates standing and walking along a path: Manage waits out a drawn standing time, then
 * steers the NPC to the current waypoint until its move order reports arrival, and stands again.
 * UpdateWaypoint chooses the point, and the next one is chosen in the frame of arrival, before the
 * stand begins. Each state entry resets the move order, so the arrival has to be used before the
 * state changes.
 */
#include "game/npc/behaviors/movement/npc_guard_path_behavior.h"

#include "engine/platform/contract.h"
#include "engine/platform/xmb/xmb_readers.h"
#include "game/ai/link/ai_link.h"
#include "game/npc/base/npc.h"
#include "game/npc/behaviors/movement/npc_walk.h"
#include "game/npc/behaviors/npc_behavior_classes.h"
#include "game/npc/behaviors/npc_goto_behavior.h"
#include "game/objects/registry/class_registry.h"
#include "game/objects/registry/object_host.h"
#include "game/resources/banks/finders.h"
#include "game/world/scene/anim_path.h"

namespace {

const NpcStateTable<CNpcGuardPathBehavior::kStateCount> kGuardPathStates = {
    kNpcLocomotionStateRecord,  // 29 stand at the waypoint
    kNpcLocomotionStateRecord,  // 30 walk to the waypoint
};

const char* PatrolNpcName(const CNpc* npc) {
    return npc && npc->name ? npc->name : "?";
}

}  // namespace

CBehaviorClassDesc CNpcGuardPathBehavior::s_ClassDesc = {
    .stateRecordSize = sizeof(CActorBehaviorStateRecord),
    .code = MakeClassCode("NPGW"),
    .defaultStartState = kStand,
    .parent = &CNpcGuardBehavior::s_ClassDesc,
    .entityClass = &CNpc::s_ClassDesc,
    .stateCount = kGuardPathStates.Count(),
    .size = sizeof(CNpcGuardPathBehavior),
    .factory = &ConstructIn<CBehavior, CNpcGuardPathBehavior>,
    .destroy = &DestroyIn<CBehavior>,
    .stateTable = kGuardPathStates.records,
};

void CNpcGuardPathBehavior::Load(CResourceBank* bankOwner, const oxXMBNode& node) {
    CNpcGuardBehavior::Load(bankOwner, node);
    m_PathId = ReadPropertyU64(node, "GuardPath");
    // No value is drawn here; EnterState draws a new one for each stand and each walk.
    ReadNpcRange(m_StandDuration, node.GetChildByName("StandDurationConfig"));
    ReadNpcRange(m_WaypointSpeed, node.GetChildByName("WayPointSpeedConfig"));
}

void CNpcGuardPathBehavior::Init() {
    // Id 0 means no path; PathUsable then fails and the NPC stands guard. The path is only
    // borrowed: Term drops the pointer without freeing anything.
    m_Path = m_PathId ? static_cast<const CAnimPath*>(FindPath(bank, m_PathId)) : nullptr;
    CNpcGuardBehavior::Init();
}

void CNpcGuardPathBehavior::Term() {
    m_Path = nullptr;
    CNpcGuardBehavior::Term();
}

void CNpcGuardPathBehavior::Begin(CBehavior* previous, int32_t& startState, int32_t (&arguments)[2]) {
    CNpcGuardBehavior::Begin(previous, startState, arguments);
    if (CNpc* npc = Npc()) SetNpcLocomotionMode(*npc, 1);
    m_WaypointIndex = -1;
    m_Reversing = 0;
    m_UnusableTold = 0;
}

bool CNpcGuardPathBehavior::PathUsable() const {
    if (!m_Path) return false;
    const int32_t count = m_Path->PositionKeyCount();
    // Going back and forth needs two points: with one, stepping past the end would give index 1 -
    // 2 = -1.
    return count >= (m_Path->wrapMode == kBackAndForth ? 2 : 1);
}

void CNpcGuardPathBehavior::EnterState(int32_t entered, int32_t previous) {
    CNpcGuardBehavior::EnterState(entered, previous);
    CNpc* npc = Npc();
    if (!npc) return;
    // An arrival reported for the previous waypoint must not be seen again.
    npc->moveOrder.Reset();
    if (entered == kStand) {
        DrawNpcRange(m_StandDuration);
        SetNpcLocomotionMode(*npc, 1);
    } else if (entered == kWalkToWaypoint) {
        DrawNpcRange(m_WaypointSpeed);
        SetNpcLocomotionMode(*npc, 2);
    }
}

void CNpcGuardPathBehavior::UpdateWaypoint() {
    CNpc* npc = Npc();
    if (!npc || !PathUsable()) return;
    const int32_t count = m_Path->PositionKeyCount();
    if (m_WaypointIndex < 0) {
        m_WaypointIndex = m_Path->FindNearestKey(npc->WorldPosition());
    } else {
        // While the walk is still under way, the waypoint and the target point stay as they are.
        if (npc->moveOrder.busy || !npc->moveOrder.reached) return;
        if (m_Path->wrapMode == kBackAndForth) {
            // The end points are not visited twice in a row: with 4 points, index 3 steps to 4 and
            // turns to 2, then 1 and 0 follow, and -1 turns to 1, giving 0 1 2 3 2 1 0 1.
            if (!m_Reversing) {
                if (++m_WaypointIndex >= count) {
                    m_WaypointIndex = count - 2;
                    m_Reversing = 1;
                }
            } else if (--m_WaypointIndex < 0) {
                m_WaypointIndex = 1;
                m_Reversing = 0;
            }
        } else if (++m_WaypointIndex >= count) {
            // With 4 points, index 3 steps to 4 and wraps to 0.
            m_WaypointIndex -= count;
        }
    }
    const Vec4 key = m_Path->PositionKey(m_WaypointIndex);
    m_TargetPoint = m_Path->TransformPoint({key.x, key.y, key.z, 1.0f});
    if (NpcMoveLogging())
        ObjectLog().Message("NPC %s: patrol waypoint %d\n", PatrolNpcName(npc), m_WaypointIndex);
}

void CNpcGuardPathBehavior::Manage() {
    ZORVA_ASSERT_MAIN_THREAD();
    CNpcGuardBehavior::Manage();
    CNpc* npc = Npc();
    if (!npc) return;
    if (!PathUsable()) {
        // Nothing to patrol: the NPC keeps standing guard.
        if (!m_UnusableTold) {
            m_UnusableTold = 1;
            ObjectLog().Message("NPC %s: guard path %016llx has no points to patrol; standing guard\n",
                                PatrolNpcName(npc), static_cast<unsigned long long>(m_PathId));
        }
        if (state != kStand) SetState(kStand);
        return;
    }
    if (state == kStand) {
        if (stateTime > m_StandDuration.value) SetState(kWalkToWaypoint);
    } else if (state == kWalkToWaypoint) {
        // Must come before the arrival test: entering kStand resets the move order, so a waypoint
        // update after it would not see the arrival and the NPC would keep the same point.
        UpdateWaypoint();
        if (!npc->moveOrder.busy && npc->moveOrder.reached) {
            SetState(kStand);
            StopNpcWalk(*npc);
        } else {
            // Set again on each frame of the walk, because the reset on entering the state has
            // cleared the order; the target point was picked earlier, at the last arrival, or just
            // above on the first walk.
            npc->moveOrder.Set(m_TargetPoint, nullptr);
            WalkNpcToMoveOrder(*npc, m_WaypointSpeed.value);
        }
    }
}

void RegisterNpcGuardPathBehaviorClass() {
    ZORVA_ASSERT_MAIN_THREAD();
    RegisterBehaviorClass(CNpcGuardPathBehavior::s_ClassDesc);
}
