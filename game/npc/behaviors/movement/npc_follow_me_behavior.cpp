/*
 * Runs a lead on top of the goto: Manage lets the goto walk the NPC, then compares its distance to
 * the led entity with two thresholds and switches between moving and waiting. GetDestination
 * supplies the target, and along a path it also moves the waypoint on when the move order reports
 * an arrival. m_FindMode ties the parts together: while it is set, the destination is the led
 * entity, and an arrival means waiting for him, not the end of the lead.
 */
#include "game/npc/behaviors/movement/npc_follow_me_behavior.h"

#include <cmath>

#include "engine/platform/contract.h"
#include "engine/platform/xmb/xmb_readers.h"
#include "game/ai/link/ai_link.h"
#include "game/npc/base/npc.h"
#include "game/npc/behaviors/npc_behavior_classes.h"
#include "game/objects/behaviors/behavior_services.h"
#include "game/objects/messages/entity_messages.h"
#include "game/objects/registry/class_registry.h"
#include "game/objects/registry/object_host.h"
#include "game/resources/banks/finders.h"
#include "game/world/scene/anim_path.h"

namespace {

const NpcStateTable<CNpcFollowMeBehavior::kStateCount> kFollowMeStates = {
    kNpcLocomotionStateRecord,  // 29 lead (the goto's move)
    kNpcLocomotionStateRecord,  // 30 the goto's final turn
    kNpcLocomotionStateRecord,  // 31 wait, facing the led entity
};

const char* LeadNpcName(const CNpc* npc) {
    return npc && npc->name ? npc->name : "?";
}

}  // namespace

CBehaviorClassDesc CNpcFollowMeBehavior::s_ClassDesc = {
    .stateRecordSize = sizeof(CActorBehaviorStateRecord),
    .code = MakeClassCode("NPFM"),
    .defaultStartState = kMoveToDestination,
    .parent = &CNpcGotoBehavior::s_ClassDesc,
    .entityClass = &CNpc::s_ClassDesc,
    .stateCount = kFollowMeStates.Count(),
    .size = sizeof(CNpcFollowMeBehavior),
    .factory = &ConstructIn<CBehavior, CNpcFollowMeBehavior>,
    .destroy = &DestroyIn<CBehavior>,
    .stateTable = kFollowMeStates.records,
};

// Only ids are read here; Init turns them into pointers. The gap between the two default distances
// keeps the NPC from flickering between states: at 4.5 m it goes on waiting if it waits and
// walking if it walks.
void CNpcFollowMeBehavior::Load(CResourceBank* bankOwner, const oxXMBNode& node) {
    CNpcGotoBehavior::Load(bankOwner, node);
    m_LeadTargetId = ReadPropertyU64(node, "EntityToLead");
    m_PathId = ReadPropertyU64(node, "OptionnalFollowPath");
    m_WaitStartRange = XmbReadFloat(node, "DistanceToBeginWaitMode", 6.0f);
    m_WaitEndRange = XmbReadFloat(node, "DistanceToEndWaitMode", 3.0f);
    m_FindDelay = XmbReadFloat(node, "DurationInWaitModeToBeginFindMode", 5.0f);
    m_FollowMeFlags = ReadXmbInt(node, "FollowMeFlags", 0);
}

// Id 0 leaves a pointer null. Without a led entity Manage finishes the run; without a path the
// goto's own destination is used.
void CNpcFollowMeBehavior::Init() {
    m_LeadTarget = m_LeadTargetId ? BehaviorWorld().FindEntity(bank, m_LeadTargetId) : nullptr;
    m_Path = m_PathId ? static_cast<const CAnimPath*>(FindPath(bank, m_PathId)) : nullptr;
    CNpcGotoBehavior::Init();
}

void CNpcFollowMeBehavior::Term() {
    m_LeadTarget = nullptr;
    m_Path = nullptr;
    CNpcGotoBehavior::Term();
}

void CNpcFollowMeBehavior::Begin(CBehavior* previous, int32_t& startState, int32_t (&arguments)[2]) {
    m_FindMode = 0;
    m_WaypointIndex = -1;
    m_WaitTime = 0.0f;
    m_NothingToLeadTold = 0;
    CNpcGotoBehavior::Begin(previous, startState, arguments);
}

void CNpcFollowMeBehavior::End(CBehavior* next) {
    m_FindMode = 0;
    if (CNpc* npc = Npc()) {
        SetAgentMode(0);
        SetFaceTarget(false);
        npc->ReleaseLook(6);
    }
    CNpcGotoBehavior::End(next);
}

// Height counts: 3 m away on the ground and 4 m up gives 5 m. The 0 for a missing NPC or led
// entity never reaches the thresholds, because Manage returns before measuring in both cases.
float CNpcFollowMeBehavior::DistanceToLed() const {
    const CNpc* npc = Npc();
    if (!npc || !m_LeadTarget) return 0.0f;
    const Vec4 a = npc->WorldPosition(), b = m_LeadTarget->worldMatrix.r[3];
    return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) + (a.z - b.z) * (a.z - b.z));
}

// Called from the const GetDestination, so the waypoint fields are mutable and merely asking for
// the destination can step the path.
void CNpcFollowMeBehavior::AdvancePath() const {
    const CNpc* npc = Npc();
    if (!m_Path || !npc) return;
    const int32_t count = m_Path->PositionKeyCount();
    if (count < 1) return;
    CNpc* mutableNpc = const_cast<CNpc*>(npc);
    if (m_WaypointIndex < 0) {
        m_WaypointIndex = m_Path->FindNearestKey(npc->WorldPosition());
    } else if (!npc->moveOrder.busy && npc->moveOrder.reached) {
        // Setting busy uses up the arrival, so further calls do not skip points before the next
        // one is reached. With 4 points, index 2 becomes 3 and busy is set; at the next arrival 4
        // is out of range and goes back to 3.
        if (++m_WaypointIndex < count)
            mutableNpc->moveOrder.busy = 1;
        else
            m_WaypointIndex = count - 1;
    }
    const Vec4 key = m_Path->PositionKey(m_WaypointIndex);
    m_WaypointPosition = m_Path->TransformPoint({key.x, key.y, key.z, 1.0f});
}

void CNpcFollowMeBehavior::GetDestination(Mat44& out) const {
    const CNpc* npc = Npc();
    if (npc && m_LeadTarget && (state == kWait || m_FindMode)) {
        const Vec4 at = npc->WorldPosition();
        const Vec4 led = m_LeadTarget->worldMatrix.r[3];
        // Turned to the led entity, on its own level so that it turns upright: where it stands while it
        // waits, at the led entity while it fetches him.
        const float apart = std::hypot(led.x - at.x, led.z - at.z);
        // At 1 mm or less of level distance there is no direction to look along, so the NPC's
        // present orientation is kept.
        out = apart > 0.001f ? Mat44LookAt(at, {led.x, at.y, led.z, 1.0f}, {0, 1, 0, 0}) : npc->worldMatrix;
        out.r[3] = {at.x, at.y, at.z, 1.0f};
        if (state != kWait) out.r[3] = {led.x, led.y, led.z, 1.0f};
        return;
    }
    if (!m_Path) {
        CNpcGotoBehavior::GetDestination(out);
        return;
    }
    AdvancePath();
    out = kMat44Identity;
    out.r[3] = m_WaypointPosition;
}

void CNpcFollowMeBehavior::EnterState(int32_t entered, int32_t previous) {
    CNpcGotoBehavior::EnterState(entered, previous);
    CNpc* npc = Npc();
    if (!npc) return;
    if (entered == kMoveToDestination) {
        // Each start of moving, also after a wait, picks the nearest point afresh instead of the
        // old index. m_FindMode is left alone because Manage sets it just before entering this
        // state to fetch.
        m_WaypointIndex = -1;
    } else if (entered == kWait) {
        npc->facingRecord.busy = 1;
        SetFaceTarget(true);
        SetAgentMode(1);
        npc->wantedSpeed = npc->aiWalkSpeed = 0.0f;
        m_FindMode = 0;
        m_WaitTime = 0.0f;
    }
}

void CNpcFollowMeBehavior::LeaveState(int32_t left, int32_t next) {
    if (left == kWait) {
        SetFaceTarget(false);
        SetAgentMode(1);
        m_WaitTime = 0.0f;
    }
    CNpcGotoBehavior::LeaveState(left, next);
}

void CNpcFollowMeBehavior::Manage() {
    ZORVA_ASSERT_MAIN_THREAD();
    CNpc* npc = Npc();
    const bool pathEmpty = m_Path && m_Path->PositionKeyCount() < 1;
    if (npc && (!m_LeadTarget || pathEmpty)) {
        // Nothing to lead, or nowhere to lead him: finished at once.
        CNpcBehavior::Manage();
        // This branch runs on every Manage while the condition lasts; the flag, cleared in Begin,
        // limits the log line, the finished message and the follow-up behaviour to once a run.
        if (!m_NothingToLeadTold) {
            m_NothingToLeadTold = 1;
            ObjectLog().Message("NPC %s: lead has %s; finished\n", LeadNpcName(npc),
                                m_LeadTarget ? "an empty path" : "no entity to lead");
            if (!m_ArrivalNotified) {
                m_ArrivalNotified = 1;
                CMsgEntBehaviorFinished().Dispatch(npc, npc);
            }
            if (m_FollowUpBehavior) npc->SetBehaviorEx(m_FollowUpBehavior, -1, -1, -1);
        }
        return;
    }
    CNpcGotoBehavior::Manage();
    if (!npc || state < 0) return;
    const float d = DistanceToLed();
    const auto log = [&](const char* what) {
        if (NpcMoveLogging())
            ObjectLog().Message("NPC %s: lead %s at %.2f m (waypoint %d)\n", LeadNpcName(npc), what, d,
                                m_WaypointIndex);
    };
    if (state == kMoveToDestination || state == kFinalReorient) {
        // A fetch ignores the start distance, since it begins with the led entity far off and
        // would otherwise turn back into a wait at once.
        if (!m_FindMode && d > m_WaitStartRange) {
            log("wait");
            SetState(kWait);
        } else if (m_FindMode && d <= m_WaitEndRange) {
            log("wait");
            SetState(kWait);
        }
    } else if (state == kWait) {
        m_WaitTime += GameFrameTime();
        UpdateFinalReorient();
        if (state != kWait) return;
        if (d < m_WaitEndRange) {
            log("lead");
            SetState(kMoveToDestination);
        } else if (m_WaitTime > m_FindDelay && (m_FollowMeFlags & kFlagFetch)) {
            log("fetch");
            // Set before SetState so that the destination is already the led entity. With the
            // default values, if he stays 10 m away the NPC walks to him after more than 5 s,
            // waits again at 3 m or less, and leads on below 3 m.
            m_FindMode = 1;
            SetState(kMoveToDestination);
        }
        if (state == kWait) DriveNpc();
    }
}

void CNpcFollowMeBehavior::OnDestinationReached() {
    CNpc* npc = Npc();
    if (!npc) return;
    if (m_FindMode) {
        if (state != kWait) SetState(kWait);
        return;
    }
    if (state == kWait) return;
    // Only the last point ends a lead along a path: with 4 points, an arrival at index 0 to 2 is
    // ignored here.
    if (m_Path && m_WaypointIndex != m_Path->PositionKeyCount() - 1) return;
    if (!m_ArrivalNotified && NpcMoveLogging())
        ObjectLog().Message("NPC %s: lead finished at %.2f m (waypoint %d)\n", LeadNpcName(npc),
                            DistanceToLed(), m_WaypointIndex);
    CNpcGotoBehavior::OnDestinationReached();
}

void RegisterNpcFollowMeBehaviorClass() {
    ZORVA_ASSERT_MAIN_THREAD();
    RegisterBehaviorClass(CNpcFollowMeBehavior::s_ClassDesc);
}
