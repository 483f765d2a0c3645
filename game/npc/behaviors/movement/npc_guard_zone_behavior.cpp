/*
 * Makes the NPC wander: it stands for a drawn time, asks its position search for a point, walks
 * there and stands again. StartSearch fills the NPC's search request with a chain of cost filters,
 * Manage polls it, and entering the walk reads the result. Two positions, the NPC's own and the
 * start of its last walk, steer the choice away from ground just covered; a zone, if set, bounds
 * it.
 */
#include "game/npc/behaviors/movement/npc_guard_zone_behavior.h"

#include "engine/platform/contract.h"
#include "engine/platform/xmb/xmb_readers.h"
#include "game/ai/link/ai_link.h"
#include "game/npc/base/npc.h"
#include "game/npc/behaviors/movement/npc_walk.h"
#include "game/npc/behaviors/npc_behavior_classes.h"
#include "game/npc/behaviors/npc_goto_behavior.h"
#include "game/objects/registry/class_registry.h"
#include "game/objects/registry/object_host.h"
#include "game/world/zones/zone.h"

namespace {

const NpcStateTable<CNpcGuardZoneBehavior::kStateCount> kGuardZoneStates = {
    kNpcLocomotionStateRecord,  // 29 stand
    kNpcLocomotionStateRecord,  // 30 search a wander point
    kNpcLocomotionStateRecord,  // 31 walk to it
};

// The result field is left alone, because entering the walk reads it after the search has been
// dropped.
void ClearProgress(CNpcPositionSearchRequest& search) {
    search.started = search.finished = search.succeeded = 0;
}

// The running search is dropped and its progress forgotten.
void DropSearch(CNpcPositionSearchRequest& search) {
    search.restart = 1;
    ClearProgress(search);
}

const char* WanderNpcName(const CNpc* npc) {
    return npc && npc->name ? npc->name : "?";
}

}  // namespace

// A negative factor rejects the candidate, any other scales its cost: with 0.25, a cost of 8
// becomes 2. Without a zone this filter leaves the cost as it is.
bool CZoneCostFilter::Evaluate(float& cost, const Vec4& candidate, void* query, void* a, void* b) {
    if (zone) {
        const float factor = zone->ContainsPoint(candidate) ? insideFactor : outsideFactor;
        if (factor < 0.0f) return false;
        cost *= factor;
    }
    return CNpcPositionFilter::Evaluate(cost, candidate, query, a, b);
}

// Scales the cost by the mean factor over the points and rejects nothing itself. With two points,
// inside one (1.0) and outside the other (0.25), a cost of 8 becomes 8 x 0.625 = 5. Squared
// lengths are compared, and the edge counts as inside.
bool CDistanceCostFilter::Evaluate(float& cost, const Vec4& candidate, void* query, void* a, void* b) {
    float sum = 0.0f;
    for (const Point& p : points) {
        const float x = candidate.x - p.point.x, y = candidate.y - p.point.y, z = candidate.z - p.point.z;
        sum += x * x + y * y + z * z <= p.radius * p.radius ? p.insideFactor : p.outsideFactor;
    }
    cost *= sum / static_cast<float>(kPointCount);
    return CNpcPositionFilter::Evaluate(cost, candidate, query, a, b);
}

CBehaviorClassDesc CNpcGuardZoneBehavior::s_ClassDesc = {
    .stateRecordSize = sizeof(CActorBehaviorStateRecord),
    .code = MakeClassCode("NPGZ"),
    .defaultStartState = kStand,
    .parent = &CNpcGuardBehavior::s_ClassDesc,
    .entityClass = &CNpc::s_ClassDesc,
    .stateCount = kGuardZoneStates.Count(),
    .size = sizeof(CNpcGuardZoneBehavior),
    .factory = &ConstructIn<CBehavior, CNpcGuardZoneBehavior>,
    .destroy = &DestroyIn<CBehavior>,
    .stateTable = kGuardZoneStates.records,
};

void CNpcGuardZoneBehavior::Load(CResourceBank* bankOwner, const oxXMBNode& node) {
    CNpcGuardBehavior::Load(bankOwner, node);
    m_ZoneId = ReadPropertyU64(node, "GuardZone");
    ReadNpcRange(m_StandDuration, node.GetChildByName("StandDurationConfig"));
    ReadNpcRange(m_WanderDistance, node.GetChildByName("WanderDistanceConfig"));
    ReadNpcRange(m_WanderSpeed, node.GetChildByName("WanderSpeedConfig"));
}

void CNpcGuardZoneBehavior::Init() {
    CNpcGuardBehavior::Init();
    m_Zone = m_ZoneId ? FindZone(bank, m_ZoneId) : nullptr;
}

void CNpcGuardZoneBehavior::Term() {
    m_Zone = nullptr;
    // The filter holds its own copy of the zone pointer, so both are cleared.
    m_ZoneFilter.zone = nullptr;
    CNpcGuardBehavior::Term();
}

void CNpcGuardZoneBehavior::Begin(CBehavior* previous, int32_t& startState, int32_t (&arguments)[2]) {
    CNpcGuardBehavior::Begin(previous, startState, arguments);
    CNpc* npc = Npc();
    if (!npc) return;
    SetNpcLocomotionMode(*npc, 1);
    m_WanderTarget = m_ReferencePosition = npc->WorldPosition();
}

void CNpcGuardZoneBehavior::StartSearch() {
    CNpc* npc = Npc();
    if (!npc) return;
    const Vec4 p = npc->WorldPosition();
    const float d = m_WanderDistance.value;
    const bool outside = m_Zone && !m_Zone->ContainsPoint(p);
    // Linked again at each start, with a null at the end of the chain. The request points at these
    // members, so a search must not outlive the behaviour; LeaveState drops it.
    m_StandableFilter.next = &m_ProximityFilter;
    m_ProximityFilter.next = &m_ZoneFilter;
    m_ZoneFilter.next = &m_DistanceFilter;
    m_DistanceFilter.next = nullptr;
    m_ZoneFilter.zone = m_Zone;
    // With a zone set, points outside it are rejected even when the NPC itself stands outside, so
    // a successful search brings it back in.
    m_ZoneFilter.insideFactor = m_Zone ? 0.25f : 1.0f;
    m_ZoneFilter.outsideFactor = m_Zone ? -1.0f : 1.0f;
    const Vec4 centres[CDistanceCostFilter::kPointCount] = {p, m_ReferencePosition};
    for (int32_t i = 0; i < CDistanceCostFilter::kPointCount; ++i) {
        CDistanceCostFilter::Point& point = m_DistanceFilter.points[i];
        point.point = centres[i];
        point.radius = d;
        point.insideFactor = 1.0f;
        // Points beyond the drawn distance get a quarter of the cost, which favours going well
        // away from both centres. When the NPC is outside its zone, distance does not matter and
        // both factors are 1.
        point.outsideFactor = outside ? 1.0f : 0.25f;
    }
    CNpcPositionSearchRequest& search = npc->positionSearch;
    DropSearch(search);
    search.request = 1;
    ClearProgress(search);
    search.origin = p;
    search.budget = kSearchBudget;
    // Twice the distance leaves room for cheap points: a drawn 4 m searches 8 m around, and points
    // more than 4 m from the NPC get the lower factor for its own centre.
    m_SearchRadius = search.radius = outside ? kOutsideRadius : 2.0f * d;
    search.thirdValue = -1.0f;
    search.filters = &m_StandableFilter;
    search.selector = nullptr;
    ClearProgress(search);
}

void CNpcGuardZoneBehavior::EnterState(int32_t entered, int32_t previous) {
    CNpcGuardBehavior::EnterState(entered, previous);
    CNpc* npc = Npc();
    if (!npc) return;
    if (entered == kStand) {
        // Drawn on standing, so a search that has to be repeated in the same round keeps the same
        // distance.
        DrawNpcRange(m_WanderDistance);
        DrawNpcRange(m_WanderSpeed);
        DrawNpcRange(m_StandDuration);
        npc->moveOrder.Reset();
        SetNpcLocomotionMode(*npc, 1);
    } else if (entered == kSearch) {
        npc->moveOrder.Reset();
        SetNpcLocomotionMode(*npc, 1);
        StartSearch();
    } else if (entered == kWalk) {
        npc->moveOrder.Reset();
        // Taken before the NPC walks off, so the next search knows where it came from.
        m_ReferencePosition = npc->WorldPosition();
        m_WanderTarget = npc->positionSearch.result;
        m_WanderTarget.w = 1.0f;
        npc->moveOrder.Set(m_WanderTarget, nullptr);
        SetNpcLocomotionMode(*npc, 2);
        if (NpcMoveLogging())
            ObjectLog().Message("NPC %s: wander to (%.2f, %.2f, %.2f) radius %.1f\n", WanderNpcName(npc),
                                m_WanderTarget.x, m_WanderTarget.y, m_WanderTarget.z, m_SearchRadius);
    }
}

void CNpcGuardZoneBehavior::LeaveState(int32_t left, int32_t next) {
    if (CNpc* npc = Npc()) DropSearch(npc->positionSearch);
    CNpcGuardBehavior::LeaveState(left, next);
}

void CNpcGuardZoneBehavior::Manage() {
    ZORVA_ASSERT_MAIN_THREAD();
    CNpcGuardBehavior::Manage();
    CNpc* npc = Npc();
    if (!npc) return;
    if (state == kStand) {
        if (stateTime > m_StandDuration.value) SetState(kSearch);
    } else if (state == kSearch) {
        // Acting: the "AttackActing" capacity's idle acts of kind 0 need the act player, which no NPC has
        // yet; none starts here, so a finished search is read this frame.
        CNpcPositionSearchRequest& search = npc->positionSearch;
        if (!search.finished) return;
        if (search.succeeded) {
            DropSearch(search);
            SetState(kWalk);
        } else {
            // A failed search is started again at once, from where the NPC stands, without leaving
            // the state.
            StartSearch();
        }
    } else if (state == kWalk) {
        // Without an agent only an arrival ends the walk. With one, being off the track too long,
        // or path state 3 once the walk has lasted past its limit, ends it too; the NPC then
        // stands where it is before searching again.
        const CAiAgent* agent = npc->GetAiActions(0);
        const bool arrived = !npc->moveOrder.busy && npc->moveOrder.reached;
        const bool blocked = agent && agent->offTrackTime > kBlockedTime;
        const bool stalled = agent && agent->pathState == 3 && stateTime > kStatusThreeTime;
        if (arrived || blocked || stalled) {
            StopNpcWalk(*npc);
            SetState(kStand);
        } else {
            WalkNpcToMoveOrder(*npc, m_WanderSpeed.value);
        }
    }
}

void RegisterNpcGuardZoneBehaviorClass() {
    ZORVA_ASSERT_MAIN_THREAD();
    RegisterBehaviorClass(CNpcGuardZoneBehavior::s_ClassDesc);
}
