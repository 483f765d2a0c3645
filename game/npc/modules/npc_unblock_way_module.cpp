/*
 * Moves an NPC out of the way by writing requests onto the NPC and its AI agent, and reading the
 * answers back on later frames. Manage first copies the state of the position search into the
 * module's own flags, then runs the update of the current state, which decides on those flags, the
 * agent's push time and the move order. The stored push direction feeds both the immediate
 * give-way destination and the cost filters of the search. EnterState writes the move orders and
 * LeaveState withdraws the search, so a change of state also cleans up after the state before it.
 */
#include "game/npc/modules/npc_unblock_way_module.h"

#include "engine/platform/contract.h"
#include "engine/platform/xmb/xmb_readers.h"
#include "game/ai/link/ai_link.h"
#include "game/npc/behaviors/npc_goto_behavior.h"
#include "game/objects/registry/class_registry.h"
#include "game/objects/registry/object_host.h"

namespace {

// The locomotion module ('NPSD') moves the NPC in all three states.
const CActorBehaviorStateRecord kUnblockStates[CNpcUnblockWayModule::kStateCount] = {
    {{0, 0x400}, -2},  // 0 giving way and searching
    {{0, 0x400}, -2},  // 1 walking to the spot
    {{0, 0x400}, -2},  // 2 staying there
};

const char* UnblockNpcName(const CNpc* npc) {
    return npc && npc->name ? npc->name : "?";
}

}  // namespace

CBehaviorClassDesc CNpcUnblockWayModule::s_ClassDesc = {
    .stateRecordSize = sizeof(CActorBehaviorStateRecord),
    .code = MakeClassCode("NPUW"),
    .defaultStartState = kGiveWay,
    .parent = &CNpcBehavior::s_RootDesc,
    .entityClass = &CNpc::s_ClassDesc,
    .stateCount = kStateCount,
    .size = sizeof(CNpcUnblockWayModule),
    .factory = &ConstructIn<CBehavior, CNpcUnblockWayModule>,
    .destroy = &DestroyIn<CBehavior>,
    .stateTable = kUnblockStates,
};

CNpc* CNpcUnblockWayModule::Npc() const {
    return owner && owner->classDesc && owner->classDesc->IsKindOf(CNpc::s_ClassDesc.code)
               ? static_cast<CNpc*>(owner)
               : nullptr;
}

CAiAgent* CNpcUnblockWayModule::Agent() const {
    CNpc* npc = Npc();
    return npc ? npc->GetAiActions(0) : nullptr;
}

// An NPC without an agent counts as not pushed.
float CNpcUnblockWayModule::PushTime() const {
    const CAiAgent* agent = Agent();
    return agent ? agent->crowdPushTime : 0.0f;
}

// Without an agent the last direction is kept. The w of 0 marks a direction, not a point.
void CNpcUnblockWayModule::TakePushDirection() {
    if (const CAiAgent* agent = Agent()) {
        const Vec4& d = agent->crowdPushDirection;
        m_PushDirection = {d.x, d.y, d.z, 0.0f};
    }
}

void CNpcUnblockWayModule::SetAgentMode(int32_t mode) {
    if (CAiAgent* agent = Agent()) {
        agent->requestedMode = mode;
        agent->modeChangeRequested = 1;
    }
}

void CNpcUnblockWayModule::Load(CResourceBank* bankOwner, const oxXMBNode& node) {
    CCharacterBehavior::Load(bankOwner, node);
    m_PushDurationBeforeUnblocking = XmbReadFloat(node, "PushDurationBeforeUnblocking", 1.0f);
    m_MaximumDistance = XmbReadFloat(node, "MaximunDistanceOfUnblockingPosition", 7.0f);
    m_StayDuration = XmbReadFloat(node, "StayDurationAtUnblockingPosition", 2.0f);
    m_Speed = XmbReadFloat(node, "SpeedToReachUnblockingPosition", 2.0f);
}

// ---- The search

void CNpcUnblockWayModule::LinkFilters() {
    // A search request carries just the head of this chain, so a filter takes part only if it is
    // linked here, and the null ends the chain. The links point at members of this object, which
    // is why Begin sets them before a search can start.
    m_HalfSpace.next = &m_Standable;
    m_Standable.next = &m_DistanceBand;
    m_DistanceBand.next = &m_Proximity;
    m_Proximity.next = &m_LineOfSight;
    m_LineOfSight.next = nullptr;
}

void CNpcUnblockWayModule::SetUpFilters(const Vec4& origin) {
    const Vec4 p = {origin.x, origin.y, origin.z, 1.0f};
    const Vec4& d = m_PushDirection;
    // The plane goes through the origin, square to the push. With the origin at (10, 0, 5) and a
    // push of (1, 0, 0) its distance is 10: a spot at x = 12 gives 12 and lies ahead, one at x = 8
    // gives 8 and lies behind. A zero push direction makes normal and distance both zero, so no
    // side is favoured.
    m_HalfSpace.point = p;
    m_HalfSpace.normal = {d.x, d.y, d.z, 0.0f};
    m_HalfSpace.planeDistance = d.x * p.x + d.y * p.y + d.z * p.z;
    // Spots ahead along the push cost a fifteenth of those behind.
    m_HalfSpace.factorAbove = 0.1f;
    m_HalfSpace.factorAtOrBelow = 1.5f;
    m_DistanceBand.count = 1;
    // Both distances follow from the maximum: the default 7.0 gives 3.5 and 7.0.
    m_DistanceBand.centres[0] = {p, m_MaximumDistance * 0.5f, m_MaximumDistance, 1.0f, 0.5f};
    m_Proximity.nearFactor = 1.5f;
    m_Proximity.farFactor = 0.5f;
    m_Proximity.margin = 0.3f;
    m_Proximity.excluded = nullptr;
    m_LineOfSight.count = 1;
    m_LineOfSight.points[0] = {p, 0.5f, 1.5f};
}

void CNpcUnblockWayModule::StartSearch() {
    CNpc* npc = Npc();
    if (!npc) return;
    // The search stays centred on where the NPC stands now, although the NPC goes on giving way
    // while it runs.
    const Vec4 origin = npc->WorldPosition();
    SetUpFilters(origin);
    CNpcPositionSearchRequest& search = npc->positionSearch;
    // The candidate set is a member used again by each search, so it is emptied first.
    m_Candidates.count = 0;
    search.selector = &m_Candidates;
    search.filters = &m_HalfSpace;
    search.radius = m_MaximumDistance;
    search.budget = kCandidateLimit;
    search.thirdValue = -1.0f;
    search.origin = origin;
    search.request = 1;
    // Flags left over from an earlier search would make PollSearch take the old result for the
    // answer to this one.
    search.started = search.finished = search.succeeded = 0;
    m_SearchStarted = 1;
}

// The flags only go up here, and one call can raise them all when the search has started and
// finished between two frames. They come down in DropSearch and Begin.
void CNpcUnblockWayModule::PollSearch() {
    CNpc* npc = Npc();
    if (!npc || !m_SearchStarted) return;
    const CNpcPositionSearchRequest& search = npc->positionSearch;
    if (search.started || search.finished) m_SearchAnswered = 1;
    if (m_SearchAnswered && search.finished) m_SearchCompleted = 1;
    if (m_SearchCompleted && search.succeeded) {
        m_SearchFound = 1;
        m_FoundPosition = search.result;
    }
}

// Resets the module's flags even without an NPC, then withdraws the request on the NPC.
// m_FoundPosition is left alone: leaving kGiveWay comes through here, and entering kWalkToSpot
// still needs the position.
void CNpcUnblockWayModule::DropSearch() {
    m_SearchStarted = m_SearchAnswered = m_SearchCompleted = m_SearchFound = 0;
    CNpc* npc = Npc();
    if (!npc) return;
    CNpcPositionSearchRequest& search = npc->positionSearch;
    search.started = search.finished = search.succeeded = 0;
    search.request = 0;
    search.restart = 1;
}

// Measured from the NPC's place at each call, so while the push lasts the target keeps ahead of
// it: at (10, 0, 5) with a push of (1, 0, 0) it is (13, 0, 5). Once the push time is back to zero
// the NPC's own place is returned, which ends the movement.
Vec4 CNpcUnblockWayModule::GiveWayDestination() const {
    CNpc* npc = Npc();
    if (!npc) return {0, 0, 0, 1};
    const Vec4 at = npc->WorldPosition();
    if (!(PushTime() > 0.0f)) return at;
    return {at.x + kPushLead * m_PushDirection.x, at.y + kPushLead * m_PushDirection.y,
            at.z + kPushLead * m_PushDirection.z, at.w};
}

// ---- Frame

void CNpcUnblockWayModule::Begin(CBehavior* previous, int32_t& startState, int32_t (&arguments)[2]) {
    ZORVA_ASSERT_MAIN_THREAD();
    CNpc* npc = Npc();
    CNpcBehavior::BeginModule(npc, *this, nullptr);
    if (npc) npc->RaiseSituation(kCondition);
    // The flags, the push direction and the filter links are ready before the base Begin runs,
    // since EnterState and the first update depend on them.
    m_SearchStarted = m_SearchAnswered = m_SearchCompleted = m_SearchFound = 0;
    TakePushDirection();
    LinkFilters();
    m_GiveWayTime = 0.0f;
    // A start state outside 0 to 2, such as -1 or 3, becomes kGiveWay.
    if (startState < 0 || startState >= kStateCount) startState = kGiveWay;
    CCharacterBehavior::Begin(previous, startState, arguments);
    finished = 0;
}

void CNpcUnblockWayModule::End(CBehavior* next) {
    ZORVA_ASSERT_MAIN_THREAD();
    finished = 1;
    CNpcBehavior::EndModule(Npc(), *this);
    CCharacterBehavior::End(next);
}

void CNpcUnblockWayModule::EnterState(int32_t entered, int32_t previous) {
    CCharacterBehavior::EnterState(entered, previous);
    CNpc* npc = Npc();
    if (NpcMoveLogging()) ObjectLog().Message("NPC %s: unblock state %d\n", UnblockNpcName(npc), entered);
    if (!npc) return;
    CNpcMoveOrder& order = npc->moveOrder;
    switch (entered) {
        case kGiveWay:
            SetAgentMode(2);
            npc->wantedSpeed = m_Speed;
            order.busy = 1;
            // When the push has already ended, the last known direction is kept for the coming
            // search.
            if (PushTime() > 0.0f) TakePushDirection();
            order.destination = GiveWayDestination();
            order.secondVector = {0, 0, 0, 0};
            order.pending = 1;
            // Clearing the started flag is what makes the next UpdateGiveWay begin a new search.
            DropSearch();
            break;
        case kWalkToSpot:
            SetAgentMode(2);
            npc->wantedSpeed = m_Speed;
            order.busy = 1;
            order.destination = {m_FoundPosition.x, m_FoundPosition.y, m_FoundPosition.z, 1.0f};
            order.secondVector = {0, 0, 0, 0};
            order.pending = 1;
            if (CAiAgent* agent = Agent()) agent->SetOrientRequested(0);
            break;
        case kStay:
            // No new move order is given for staying; only the agent's mode changes.
            SetAgentMode(1);
            break;
        default:
            break;
    }
}

// Leaving kWalkToSpot needs no undoing here, because entering either of the other states sets the
// agent mode itself.
void CNpcUnblockWayModule::LeaveState(int32_t left, int32_t next) {
    if (left == kGiveWay) {
        SetAgentMode(1);
        if (CAiAgent* agent = Agent()) agent->SetOrientRequested(0);
        DropSearch();
    } else if (left == kStay) {
        SetAgentMode(1);
    }
    CCharacterBehavior::LeaveState(left, next);
}

void CNpcUnblockWayModule::UpdateGiveWay() {
    CNpc* npc = Npc();
    if (!npc) return;
    if (!m_SearchStarted) {
        StartSearch();
    } else if (m_SearchAnswered && m_SearchCompleted) {
        // PollSearch has already run this frame, so a spot found is acted on without a frame's
        // delay.
        if (m_SearchFound) {
            if (NpcMoveLogging())
                ObjectLog().Message("NPC %s: unblocking spot (%.2f, %.2f, %.2f)\n", UnblockNpcName(npc),
                                    m_FoundPosition.x, m_FoundPosition.y, m_FoundPosition.z);
            SetState(kWalkToSpot);
            // Going on would write the give-way destination into the move order after the change
            // to walking.
            return;
        }
        // Nothing found: the search starts again next frame.
        DropSearch();
    }
    // This time is reset only in Begin, so it adds up over several visits to the state: 3.0 s in
    // one and 2.1 s in a later one pass the 5.0 s limit. The module still does not finish while a
    // push is reported.
    m_GiveWayTime += GameFrameTime();
    if (m_GiveWayTime > kIdleFinishTime && PushTime() <= kIdlePushTolerance) finished = 1;
    if (PushTime() > 0.0f) TakePushDirection();
    npc->moveOrder.destination = GiveWayDestination();
    npc->moveOrder.pending = 1;
}

void CNpcUnblockWayModule::UpdateWalk() {
    CNpc* npc = Npc();
    const CAiAgent* agent = Agent();
    if (!npc) return;
    // An agent off its track for more than 8 s is taken as blocked, and a new spot is looked for.
    if (agent && agent->offTrackTime > kBlockedTime) {
        SetState(kGiveWay);
        return;
    }
    // The push that started the walk may still be reported, so it is ignored for the first 3 s.
    // With the default threshold of 1.0, a push time of 1.2 changes nothing at 2 s but sends the
    // NPC back to giving way at 3.1 s.
    if (stateTime > kPushGraceTime && PushTime() > m_PushDurationBeforeUnblocking) {
        SetState(kGiveWay);
        return;
    }
    // The time limit ends the walk in kStay as well, so a spot that cannot be reached does not
    // hold the module up.
    if ((!npc->moveOrder.busy && npc->moveOrder.reached) || stateTime > kWalkTimeLimit) SetState(kStay);
}

void CNpcUnblockWayModule::UpdateStay() {
    if (stateTime > m_StayDuration) finished = 1;
    // There is no grace time here: a push time above the threshold sends the NPC back to giving
    // way even just after it has arrived.
    if (PushTime() > m_PushDurationBeforeUnblocking) SetState(kGiveWay);
}

void CNpcUnblockWayModule::Manage() {
    ZORVA_ASSERT_MAIN_THREAD();
    CNpc* npc = Npc();
    CNpcBehavior::ManageModule(npc);
    CCharacterBehavior::Manage();
    // Raised before the finished check, so the situation also holds on frames where the module is
    // done but has not ended yet.
    if (npc) npc->RaiseSituation(kCondition);
    if (finished) return;
    PollSearch();
    switch (state) {
        case kGiveWay:
            UpdateGiveWay();
            break;
        case kWalkToSpot:
            UpdateWalk();
            break;
        case kStay:
            UpdateStay();
            break;
        default:
            break;
    }
}

void RegisterNpcUnblockWayModuleClass() {
    ZORVA_ASSERT_MAIN_THREAD();
    RegisterBehaviorClass(CNpcUnblockWayModule::s_ClassDesc);
}
