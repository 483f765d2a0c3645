/*
 * Keeps an NPC at a set distance from another entity, by a loop run each frame from Manage.
 * UpdateFollow derives a direction from the followed entity, turns it into a follow point, has the
 * NPC's position search look for a place near it, and walks the NPC to the last result found. The
 * search runs across frames, so its result lags the point asked for. A vector near zero stands for
 * "none" in the follow point, search result and danger point alike. Begin must reset this state
 * before Manage uses it, and End undoes the count, look and walk that were started.
 */
#include "game/npc/behaviors/movement/npc_follow_behavior.h"

#include <cmath>

#include "engine/platform/contract.h"
#include "engine/platform/math/gameplay_math.h"
#include "engine/platform/xmb/xmb_readers.h"
#include "game/ai/link/ai_link.h"
#include "game/characters/character/character.h"
#include "game/npc/base/npc.h"
#include "game/npc/base/npc_messages.h"
#include "game/npc/behaviors/movement/npc_walk.h"
#include "game/npc/behaviors/npc_behavior_classes.h"
#include "game/npc/behaviors/npc_goto_behavior.h"
#include "game/npc/behaviors/npc_standard_behavior.h"
#include "game/objects/behaviors/actor_behavior.h"
#include "game/objects/behaviors/behavior_services.h"
#include "game/objects/messages/entity_messages.h"
#include "game/objects/registry/class_registry.h"
#include "game/objects/registry/object_host.h"

namespace {

// The vehicle states run the in-vehicle module 'NPIN'.
constexpr CActorBehaviorStateRecord kNpcInVehicleStateRecord = {{0, kNpcStoredFlagBit | 0x10000}, kKeepAnim};

// Records are matched to states by position, so this order has to follow the state numbers
// beginning at 29.
const NpcStateTable<CNpcFollowBehavior::kStateCount> kFollowStates = {
    kNpcLocomotionStateRecord,  // 29 follow
    kNpcLocomotionStateRecord,  // 30 go to a seat
    kNpcInVehicleStateRecord,   // 31 in the vehicle
    kNpcInVehicleStateRecord,   // 32 leave the vehicle
};

// LeaveState, End and the look cycle release the look with this same priority, so what is set and
// what is released must stay paired.
constexpr int32_t kFollowLookPriority = 2;
constexpr float kFollowLookParameter = 0.5f;
const Vec4 kFollowUp = {0, 1, 0, 0};

float FollowLength(const Vec4& v) {
    return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
}

// v / |v| when longer than 0.001, else the fallback.
Vec4 NormalisedOr(const Vec4& v, const Vec4& fallback) {
    const float length = FollowLength(v);
    if (length <= 0.001f) return fallback;
    return {v.x / length, v.y / length, v.z / length, 0.0f};
}

Vec4 Cross(const Vec4& a, const Vec4& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x, 0.0f};
}

// v turned about the up axis by the angle (radians).
Vec4 TurnAboutUp(const Vec4& v, float angle) {
    Vec4 turned = Vec4MulMat44({v.x, v.y, v.z, 0.0f}, Mat44RotationY(angle));
    turned.w = 0.0f;
    return turned;
}

// Ignores w, so both {0, 0, 0, 0} and {0, 0, 0, 1} count as "none". A real point within 0.00001 of
// the world origin on all three axes counts as none too.
bool NonZero(const Vec4& v) {
    return std::fabs(v.x) > 0.00001f || std::fabs(v.y) > 0.00001f || std::fabs(v.z) > 0.00001f;
}

const char* FollowNpcName(const CNpc* npc) {
    return npc && npc->name ? npc->name : "?";
}

// Stands the NPC its follow distance behind the followed entity, on his level.
bool PlaceBehind(CNpc& npc, const CEntity& followed, float distance) {
    const Vec4 at = followed.worldMatrix.r[3];
    // A degenerate front axis falls back to +Z, so the NPC still lands at a defined place. The
    // front's height is dropped below, so a tilted entity gives a shorter horizontal gap than the
    // distance asked for.
    const Vec4 front = NormalisedOr(followed.worldMatrix.r[2], {0, 0, 1, 0});
    Mat44 m = npc.worldMatrix;
    m.r[3] = {at.x - front.x * distance, at.y, at.z - front.z * distance, 1.0f};
    npc.SetWorldMatrix(m, true);
    return true;
}

}  // namespace

// Replaceable hook: Manage tests it for null, and a false result leaves the NPC where it is, to be
// tried again on a later frame.
bool (*CNpcFollowBehavior::s_TryTeleportNear)(CNpc& npc, const CEntity& followed,
                                              float distance) = &PlaceBehind;

void CNpcFollowParams::Read(const oxXMBNode& node) {
    entityToFollow = ReadPropertyU64(node, "EntityToFollow");
    holdPositionFirstChoice = ReadXmbInt(node, "HoldPositionPropsFirstChoice", 0);
    holdPositionSecondChoice = ReadXmbInt(node, "HoldPositionPropsSecondChoice", 0);
    distanceToEntity = XmbReadFloat(node, "DistanceToEntity", 4.0f);
    // Stays in degrees and is converted in FollowDirection, whereas angleRange below is converted
    // here. Mixing the two units would break the comparison in mode 3.
    angleFromEntity = XmbReadFloat(node, "AngleFromEntity", 180.0f);
    minimalImportantMove = XmbReadFloat(node, "MinimalImportantMove", 3.0f);
    distFromTargetToTeleport = XmbReadFloat(node, "DistFromTargetToTeleport", 50.0f);
    minSpeedToReach = XmbReadFloat(node, "MinSpeedToReach", 2.0f);
    maxSpeedToReach = XmbReadFloat(node, "MaxSpeedToReach", 7.0f);
    teleportFlags = ReadXmbInt(node, "TeleportFlags", 0);
    followPosition = ReadXmbInt(node, "FollowPosition", 0);
    useEntityVelocity = ReadPropertyBool(node, "UseEntityVelocity", 1) != 0;
    useDangerPositionning = ReadPropertyBool(node, "UseDangerPositionning", 1) != 0;
    orientNearStandingTarget = ReadPropertyBool(node, "OrientNearStandingTarget", 1) != 0;
    orientNearStrafeDistance = XmbReadFloat(node, "OrientNearStrafeDistance", 3.0f);
    angleRange = XmbReadFloat(node, "AngleRange", 30.0f) * 0.0174532924f;
    lookAtCycleHero = XmbReadFloat(node, "LookAtCycleVoskar", 2.0f);
    lookAtCycleSomething = XmbReadFloat(node, "LookAtCycleSomething", 2.0f);
    lookAtMemoryDuration = XmbReadFloat(node, "LookAtMemoryDuration", 10.0f);
}

// Scales the cost by how far the candidate is from each point's preferred distance, then passes it
// down the filter chain. Each point adds at least 1, so three perfectly met points still multiply
// the cost by 3.
bool CDistanceTargetCostFilter::Evaluate(float& cost, const Vec4& candidate, void* query, void* a, void* b) {
    float sum = 0.0f;
    for (int32_t i = 0; i < count && i < kCapacity; ++i) {
        const Point& p = points[i];
        const float d =
            FollowLength({candidate.x - p.point.x, candidate.y - p.point.y, candidate.z - p.point.z, 0});
        // The division applies to the penalty alone, not to the 1. With weight 2, preferred
        // distance 0, d = 3 and three points, this adds 1 + 2 * 3 / 3 = 3.
        sum += 1.0f + p.weight * std::fabs(p.distance - d) / static_cast<float>(count);
    }
    // With no points the sum is 0 and the cost is wiped out, so count has to be set before the
    // filter is used.
    cost *= sum;
    return CNpcPositionFilter::Evaluate(cost, candidate, query, a, b);
}

CBehaviorClassDesc CNpcFollowBehavior::s_ClassDesc = {
    .stateRecordSize = sizeof(CActorBehaviorStateRecord),
    .code = MakeClassCode("NPCF"),
    .defaultStartState = kFollow,
    .parent = &CNpcBehavior::s_ClassDesc,
    .entityClass = &CNpc::s_ClassDesc,
    .stateCount = kFollowStates.Count(),
    .size = sizeof(CNpcFollowBehavior),
    .factory = &ConstructIn<CBehavior, CNpcFollowBehavior>,
    .destroy = &DestroyIn<CBehavior>,
    .stateTable = kFollowStates.records,
};

// ---- Geometry

Vec4 CNpcFollowBehavior::FollowDirection(const FollowGeometry& g) {
    const Vec4 p = g.followed;
    const Vec4 f = g.followedFront;
    if (g.danger) {
        // Away from the danger, taken at the followed entity's height.
        const Vec4 away = {p.x - g.dangerPoint.x, 0.0f, p.z - g.dangerPoint.z, 0.0f};
        // Puts the followed entity between the NPC and the danger. When the danger lies on top of
        // him there is no direction to take, and the place behind him is used.
        return NormalisedOr(away, {-f.x, -f.y, -f.z, 0.0f});
    }
    const Vec4 fromFollowed = {g.npc.x - p.x, g.npc.y - p.y, g.npc.z - p.z, 0.0f};
    switch (g.mode) {
        case 1: {
            // Mode 1 takes whichever side of the followed entity is nearer to the NPC now, so it
            // need not cross his path; a tie goes to the left. A vertical front makes both cross
            // products zero, and the NPC's own front is returned.
            const Vec4 right = Cross(f, kFollowUp);  // F x up
            const Vec4 left = Cross(kFollowUp, f);   // up x F
            const auto far = [&](const Vec4& side) {
                const Vec4 d = {p.x + side.x - g.npc.x, p.y + side.y - g.npc.y, p.z + side.z - g.npc.z, 0};
                return d.x * d.x + d.y * d.y + d.z * d.z;
            };
            return NormalisedOr(far(right) < far(left) ? right : left, g.npcFront);
        }
        case 2:
            // Keeps the bearing the NPC already has, so it moves straight towards or away from the
            // followed entity. Standing exactly on him, it uses its own front.
            return NormalisedOr(fromFollowed, g.npcFront);
        case 3: {
            // Mode 3 allows a sector around the wanted bearing. With 180 degrees and a range of
            // 30, an NPC 10 degrees off straight behind keeps its bearing, while one 90 degrees
            // off is given a direction 30 degrees from straight behind. A range of 0 gives the
            // wanted bearing itself.
            const Vec4 wanted = TurnAboutUp(f, g.angleFromEntity * 0.0174532924f);
            const Vec4 current = NormalisedOr(fromFollowed, f);
            const float a = SignedAngleAroundAxis(wanted, current, kFollowUp);
            if (std::fabs(a) <= g.angleRange) return current;
            return TurnAboutUp(wanted, g.angleRange * (a > 0.0f ? -1.0f : 1.0f));
        }
        default:
            return NormalisedOr(fromFollowed, g.npcFront);
    }
}

// Shifts the point half a metre along the motion whatever the speed: velocity (3, 0, 4) has length
// 5 and adds (0.3, 0, 0.4). A zero velocity returns the point untouched, which also avoids
// dividing by zero.
Vec4 CNpcFollowBehavior::LeadAlongVelocity(const Vec4& q, const Vec4& velocity) {
    const float length = FollowLength(velocity);
    if (length <= 0.0f) return q;
    return {q.x + 0.5f * velocity.x / length, q.y + 0.5f * velocity.y / length,
            q.z + 0.5f * velocity.z / length, 1.0f};
}

// ---- Life cycle

void CNpcFollowBehavior::Load(CResourceBank* bankOwner, const oxXMBNode& node) {
    CNpcBehavior::Load(bankOwner, node);
    m_Params.Read(node);
    // The bounds may be given in either order; they are sorted in local copies and the parameters
    // stay as read.
    float low = m_Params.minSpeedToReach, high = m_Params.maxSpeedToReach;
    if (low > high) {
        const float swap = low;
        low = high;
        high = swap;
    }
    // Drawn once: each loaded follow keeps its own speed.
    m_TravelSpeed = low + (static_cast<float>(NpcRand15()) / 32767.0f) * (high - low);
    // With bounds 2 and 7, a draw halfway through its range gives 4.5.
    m_Speed = m_TravelSpeed;
}

void CNpcFollowBehavior::Init() {
    CNpcBehavior::Init();
    // Looked up once and kept as a plain pointer. With no key, or nothing found, it is null, and
    // the follow step then does nothing.
    m_Followed =
        m_Params.entityToFollow ? BehaviorWorld().FindEntity(bank, m_Params.entityToFollow) : nullptr;
    m_DistanceTargetFilter.next = &m_ProximityFilter;
    m_ProximityFilter.next = &m_SightFilter;
    m_SightFilter.next = nullptr;
    m_SeatWait = m_VehicleWait = 0.0f;
}

void CNpcFollowBehavior::Term() {
    m_Followed = nullptr;
    // The handles are let go before the base class ends, so no remembered NPC stays referenced by
    // a terminated behaviour.
    for (RememberedNpc& r : m_Remembered)
        r.entity.Reset();
    m_SeatWait = m_VehicleWait = 0.0f;
    CNpcBehavior::Term();
}

bool CNpcFollowBehavior::FollowsHero() const {
    return m_Followed && g_Hero && m_Followed == static_cast<CEntity*>(g_Hero);
}

CEntity* CNpcFollowBehavior::GetFollowedCharacter() const {
    return m_Followed && m_Followed->IsKindOf(CCharacter::s_ClassDesc.code) ? m_Followed : nullptr;
}

void CNpcFollowBehavior::Begin(CBehavior* previous, int32_t& startState, int32_t (&arguments)[2]) {
    CNpcBehavior::Begin(previous, startState, arguments);
    // m_Counted records that this behaviour has added itself, so a repeated Begin cannot count
    // twice and End takes off exactly what was added, even if the hero has changed since. Both do
    // this before looking at the NPC, so the count stays balanced without one.
    if (FollowsHero() && !m_Counted) {
        ++g_NbFollowingNpc;
        m_Counted = 1;
    }
    CNpc* npc = Npc();
    if (!npc) return;
    SetNpcLocomotionMode(*npc, 3);
    if (m_LookCycleActive) npc->ReleaseLook(kFollowLookPriority);
    m_LookCycleActive = 0;
    m_LookingAtHero = 0;
    m_LookTimeLeft = 0.0f;
    // The zero point reads as "none", which forces the first UpdateFollow to take a fresh one.
    m_FollowPoint = m_Followed ? Vec4{0, 0, 0, 1} : npc->WorldPosition();
    m_Anchor = {0, 0, 0, 1};
    m_SearchResult = {0, 0, 0, 0};
    m_DangerPoint = {0, 0, 0, 0};
    // EnterState and UpdateFollow overwrite m_Speed, so each start goes back to the speed drawn at
    // load.
    m_Speed = m_TravelSpeed;
    m_DangerMode = 0;
    m_DangerSubState = 0;
    for (RememberedNpc& r : m_Remembered) {
        r.entity.Reset();
        r.age = 0.0f;
    }
}

void CNpcFollowBehavior::End(CBehavior* next) {
    if (m_Counted) {
        --g_NbFollowingNpc;
        m_Counted = 0;
    }
    if (CNpc* npc = Npc()) {
        if (m_LookCycleActive) npc->ReleaseLook(kFollowLookPriority);
        StopNpcWalk(*npc);
    }
    m_LookCycleActive = m_LookingAtHero = 0;
    m_SeatWait = m_VehicleWait = 0.0f;
    CNpcBehavior::End(next);
}

void CNpcFollowBehavior::EnterState(int32_t entered, int32_t previous) {
    CNpcBehavior::EnterState(entered, previous);
    CNpc* npc = Npc();
    if (!npc) return;
    if (entered == kFollow) {
        SetNpcLocomotionMode(*npc, 3);
        // Clearing the flags together with m_SearchIssued keeps a search from before this state
        // from being read as ours. m_SearchResult is kept, so on re-entry the NPC can head for the
        // last place while the new search runs.
        npc->positionSearch.started = npc->positionSearch.finished = npc->positionSearch.succeeded = 0;
        m_SearchIssued = 0;
    } else if (entered == kGoToSeat) {
        npc->moveOrder.busy = 1;
        SetNpcLocomotionMode(*npc, 2);
        m_Speed = 3.0f;
    } else if (entered == kInVehicle) {
        m_SeatWait = 0.0f;
    }
}

void CNpcFollowBehavior::LeaveState(int32_t left, int32_t next) {
    CNpc* npc = Npc();
    if (npc && left == kFollow) {
        // The look is released here as well as in End, because a state change does not end the
        // behaviour. Clearing the flag stops End from releasing it a second time.
        if (m_LookCycleActive) npc->ReleaseLook(kFollowLookPriority);
        m_LookCycleActive = 0;
        SetNpcLocomotionMode(*npc, 1);
        StopNpcWalk(*npc);
    } else if (npc && left == kGoToSeat) {
        SetNpcLocomotionMode(*npc, 1);
    } else if (left == kInVehicle) {
        m_VehicleWait = 0.0f;
    }
    CNpcBehavior::LeaveState(left, next);
}

void CNpcFollowBehavior::Manage() {
    ZORVA_ASSERT_MAIN_THREAD();
    CNpcBehavior::Manage();
    CNpc* npc = Npc();
    if (!npc) return;
    // 5 asks for a teleport, and it is the one non-zero answer DecideVehicleAction gives. It is
    // settled before the state is handled, so a follow step on the same frame starts from the new
    // place.
    if (DecideVehicleAction() == 5) {
        if (s_TryTeleportNear && m_Followed &&
            s_TryTeleportNear(*npc, *m_Followed, m_Params.distanceToEntity)) {
            ObjectLog().Message("NPC %s: follow teleport next to the followed entity\n", FollowNpcName(npc));
            SetState(kFollow);
        }
    }
    if (state == kFollow) {
        UpdateFollow();
    } else if (state == kGoToSeat || state == kInVehicle || state == kLeaveVehicle) {
        // No seat is ever remembered and no in-vehicle module runs: back to following.
        SetState(kFollow);
    }
}

int32_t CNpcFollowBehavior::DecideVehicleAction() {
    // Steps 1 and 2 need a followed character or an NPC in a vehicle holder: none can sit in one yet.
    CNpc* npc = Npc();
    // Bit 0 of teleportFlags switches the teleport on; it is off by default.
    if (!npc || !m_Followed || !(m_Params.teleportFlags & 1) || state == 28) return 0;
    const Vec4 at = npc->WorldPosition();
    const Vec4 to = m_Followed->worldMatrix.r[3];
    const float distance = FollowLength({to.x - at.x, to.y - at.y, to.z - at.z, 0});
    const CAiAgent* agent = npc->GetAiActions(0);
    // Being off its track for too long counts like being too far away, so a stuck NPC can be moved
    // even when close.
    const bool blocked = agent && agent->offTrackTime > kBlockedTeleportTime;
    if (distance <= m_Params.distFromTargetToTeleport && !blocked) return 0;
    // The NPC must not vanish in plain sight: being drawn, or having a sphere of half its width in
    // view, holds the teleport back. A hook that is not set counts as "not seen".
    const bool seen = (CNpcGotoBehavior::s_IsDrawn && CNpcGotoBehavior::s_IsDrawn(*npc)) ||
                      (CNpcGotoBehavior::s_SphereInView &&
                       CNpcGotoBehavior::s_SphereInView(at, npc->GetEntityWidth() * 0.5f));
    return seen ? 0 : 5;
}

// ---- The follow state

void CNpcFollowBehavior::UpdateFollow() {
    CNpc* npc = Npc();
    if (!npc || !m_Followed) return;
    const Vec4 velocity = m_Followed->GetLinearVelocity();
    const float speed2 = velocity.x * velocity.x + velocity.y * velocity.y + velocity.z * velocity.z;
    // Compares squares to spare the root: 0.25 means a speed of 0.5.
    const bool moving = speed2 > 0.25f;
    // The danger point from the NPCs remembered while in danger mode; zero outside it.
    m_DangerPoint = m_Params.useDangerPositionning && m_DangerMode ? AverageRememberedNpcs(GameFrameTime())
                                                                   : Vec4{0, 0, 0, 0};
    UpdateLookAtCycle();
    // Runs before the follow point is renewed below, so it measures against the point kept from
    // the previous frame.
    UpdateOrientation(moving);
    if (m_Params.followPosition < 1 || m_Params.followPosition > 3) {
        // Mode 0 hands the follow to the AI's follow agent, which no NPC is linked to: it walks to the
        // point its distance behind.
        FollowGeometry g;
        g.mode = 3;
        // With no range, mode 3 yields exactly angleFromEntity: 180 degrees puts the NPC straight
        // behind. The danger is not passed on here, so it does not bend the direction in this
        // case.
        g.angleRange = 0.0f;
        g.followed = m_Followed->worldMatrix.r[3];
        g.followedFront = NormalisedOr(m_Followed->worldMatrix.r[2], {0, 0, 1, 0});
        g.npc = npc->WorldPosition();
        g.angleFromEntity = m_Params.angleFromEntity;
        m_Direction = FollowDirection(g);
    }
    const Vec4 p = m_Followed->worldMatrix.r[3];
    const Vec4 f = NormalisedOr(m_Followed->worldMatrix.r[2], {0, 0, 1, 0});
    const float d = m_Params.distanceToEntity;
    const bool danger = m_Params.useDangerPositionning && NonZero(m_DangerPoint);
    if (m_Params.followPosition >= 1 && m_Params.followPosition <= 3) {
        FollowGeometry g;
        g.mode = m_Params.followPosition;
        g.followed = p;
        g.followedFront = f;
        g.npc = npc->WorldPosition();
        g.npcFront = NormalisedOr(npc->worldMatrix.r[2], {0, 0, 1, 0});
        g.distance = d;
        g.angleFromEntity = m_Params.angleFromEntity;
        g.angleRange = m_Params.angleRange;
        g.danger = danger;
        g.dangerPoint = m_DangerPoint;
        m_Direction = FollowDirection(g);
    }
    // For p = (10, 0, 5), d = 4 and direction (0, 0, -1) this gives (10, 0, 1).
    Vec4 q = {p.x + d * m_Direction.x, p.y + d * m_Direction.y, p.z + d * m_Direction.z, 1.0f};
    if (m_Params.useEntityVelocity) q = LeadAlongVelocity(q, velocity);
    // The follow point is renewed while the followed entity walks on, or once he has gone far enough.
    const bool cruising = subBehavior && subBehavior->state == CNpcStandardBehavior::kMove;
    const Vec4 moved = {p.x - m_Anchor.x, p.y - m_Anchor.y, p.z - m_Anchor.z, 0};
    // Holding the point still keeps the NPC from shuffling after small moves. With the default of
    // 3, a followed entity who shifts by 2 while the NPC is not cruising leaves it alone. The
    // anchor is his position at the last renewal, so several small moves in one direction add up
    // until they pass the limit.
    if ((cruising && moving) || FollowLength(moved) > m_Params.minimalImportantMove || danger ||
        !NonZero(m_FollowPoint)) {
        m_Anchor = p;
        m_FollowPoint = q;
    }
    // The position search: a new one as soon as the last has completed.
    CNpcPositionSearchRequest& search = npc->positionSearch;
    if (!m_SearchIssued || search.finished) {
        // The result has to be taken before the next request, which clears these flags. A failed
        // search gives zero, and the NPC then stops until one succeeds.
        if (m_SearchIssued) m_SearchResult = search.succeeded ? search.result : Vec4{0, 0, 0, 0};
        RequestPositionSearch(m_FollowPoint, nullptr, p);
        m_SearchIssued = 1;
    }
    if (!NonZero(m_SearchResult)) {
        StopNpcWalk(*npc);
        return;
    }
    // The speed grows with the distance left: over 4 m while he walks, over 1 m while he stands.
    const Vec4 at = npc->WorldPosition();
    // Height is left out, so a result on a slope or step does not keep the speed up once the NPC
    // is under or over it.
    const float left = FollowLength({m_SearchResult.x - at.x, 0, m_SearchResult.z - at.z, 0});
    float low = 0.0f, high = m_TravelSpeed;
    // The module's own speed range replaces the drawn travel speed; that one applies when there is
    // no standard module or it has no configuration.
    if (const auto* module = dynamic_cast<const CNpcStandardBehavior*>(subBehavior))
        if (const CNpcLocomotionConfig* config = module->Config()) {
            low = config->BlendedMinSpeed(npc->worldMatrix.r[2], npc->worldMatrix);
            high = config->BlendedMaxSpeed(npc->worldMatrix.r[2], npc->worldMatrix);
        }
    // With speeds 0 to 5 and 2 m left, a walking target gives 2.5 and a standing one the full 5,
    // since 2 is beyond his 1 m band.
    m_Speed = RemapClamped(left, 0.0f, moving ? 4.0f : 1.0f, low, high);
    npc->moveOrder.Set({m_SearchResult.x, m_SearchResult.y, m_SearchResult.z, 1.0f}, nullptr);
    WalkNpcToMoveOrder(*npc, m_Speed);
}

// ---- Danger

void CNpcFollowBehavior::RememberNpc(CEntity* seen) {
    if (!seen) return;
    RememberedNpc* slot = nullptr;
    // An NPC already known just has its age reset, so it takes one slot and is not weighed twice
    // in the average.
    for (RememberedNpc& r : m_Remembered)
        if (r.entity.value == seen) {
            r.age = 0.0f;
            return;
        }
    for (RememberedNpc& r : m_Remembered)
        if (!r.entity.value) {
            slot = &r;
            break;
        }
    // With all slots taken, the oldest memory is replaced: of ages 3, 9 and 5, the 9 goes. Equal
    // ages keep the earlier slot as the choice.
    if (!slot) {
        slot = &m_Remembered[0];
        for (RememberedNpc& r : m_Remembered)
            if (r.age > slot->age) slot = &r;
    }
    slot->entity.Assign(seen);
    slot->age = 0.0f;
}

// Gives the weighted centre of the remembered NPCs at their present positions, and ages them as it
// goes. It must run once a frame at most, or memories would expire too soon.
Vec4 CNpcFollowBehavior::AverageRememberedNpcs(float elapsed) {
    Vec4 sum = {0, 0, 0, 0};
    float weights = 0.0f;
    for (RememberedNpc& r : m_Remembered) {
        auto* seen = static_cast<CEntity*>(r.entity.value);
        if (!seen) continue;
        if (r.age > kRememberedNpcLife) {
            r.entity.Reset();
            r.age = 0.0f;
            continue;
        }
        // Recent sightings pull harder: age 0 weighs 4, age 2 weighs 3, age 4 weighs 2.
        const float weight = r.age <= 0.0f ? 4.0f : 4.0f - 0.5f * r.age;
        const Vec4 at = seen->worldMatrix.r[3];
        sum = {sum.x + at.x * weight, sum.y + at.y * weight, sum.z + at.z * weight, 0.0f};
        weights += weight;
        r.age += elapsed;
    }
    // Nothing remembered gives the zero vector, which UpdateFollow reads as no danger, and the
    // division is avoided.
    if (weights <= 0.0f) return {0, 0, 0, 0};
    return {sum.x / weights, sum.y / weights, sum.z / weights, 1.0f};
}

// The mode follows whether an 'NPHF' module is present at the moment of the call. The message
// handler below makes that call, so the mode holds from one message to the next, and Begin clears
// it.
void CNpcFollowBehavior::UpdateDangerMode() {
    if (FindModule(MakeClassCode("NPHF"))) {
        m_DangerMode = 1;
        m_DangerSubState = 1;
    } else {
        m_DangerMode = 0;
        m_DangerSubState = 0;
    }
}

int32_t CNpcFollowBehavior::OnMsgNpcHideAndFlee(CEntity* sender, CMsgNpcHideAndFlee& message) {
    // Without danger positioning the base class answers the message. With it, the message is
    // consumed here and the base class does not see it.
    if (!m_Params.useDangerPositionning) return CNpcBehavior::OnMsgNpcHideAndFlee(sender, message);
    UpdateDangerMode();
    return 1;
}

int32_t CNpcFollowBehavior::OnMsgVehicleExit(CEntity*, CMsgVehicleExit&) {
    if (state == kInVehicle) SetState(kLeaveVehicle);
    return 0;
}

void CNpcFollowBehavior::RequestPositionSearch(const Vec4& followPoint, const CAiEntity* followedAi,
                                               const Vec4& followedAt) {
    CNpc* npc = Npc();
    if (!npc) return;
    const Vec4 own = npc->WorldPosition();
    m_DistanceTargetFilter.next = &m_ProximityFilter;
    m_ProximityFilter.next = &m_SightFilter;
    m_SightFilter.next = nullptr;
    // Emptied first, since the list is a member reused by each search and old candidates would
    // pile up.
    m_Candidates.count = 0;
    m_Candidates.Add(followPoint, 0.1f);
    m_Candidates.Add(own, 100.0f);
    // The count must match the points filled in below; Evaluate uses it both as the loop limit and
    // as the divisor.
    m_DistanceTargetFilter.count = 3;
    m_DistanceTargetFilter.points[0] = {followPoint, 0.0f, 2.0f};
    m_DistanceTargetFilter.points[1] = {followedAt, 2.0f, 10.0f};
    m_DistanceTargetFilter.points[2] = {own, 0.0f, 1.0f};
    m_ProximityFilter.nearFactor = 5.0f;
    m_ProximityFilter.farFactor = 1.0f;
    m_ProximityFilter.margin = 0.5f;
    m_ProximityFilter.excluded = followedAi;
    m_SightFilter.count = 1;
    m_SightFilter.points[0] = {followedAt, 1.0f, 1000.0f};
    CNpcPositionSearchRequest& search = npc->positionSearch;
    search.restart = 1;
    search.started = search.finished = search.succeeded = 0;
    search.origin = own;
    search.budget = kSearchBudget;
    search.radius = kSearchRadius;
    // The request keeps pointers to members of this behaviour, so they must stay alive and
    // unchanged while the search runs. UpdateFollow respects this by waiting for the search to
    // finish before it calls again.
    search.filters = &m_DistanceTargetFilter;
    search.selector = &m_Candidates;
    search.started = search.finished = search.succeeded = 0;
    // Raised last, when the origin, limits, filters and candidates are all in place.
    search.request = 1;
}

void CNpcFollowBehavior::UpdateLookAtCycle() {
    CNpc* npc = Npc();
    if (!npc) return;
    m_LookCycleActive = 1;
    m_LookTimeLeft -= GameFrameTime();
    if (m_LookTimeLeft <= 0.0f) {
        // Begin leaves the flag at 0 and no time, so the first pass flips to the hero. The phases
        // then alternate, and in the other one the look is released rather than aimed at
        // something.
        m_LookingAtHero = m_LookingAtHero ? 0 : 1;
        m_LookTimeLeft = m_LookingAtHero ? m_Params.lookAtCycleHero : m_Params.lookAtCycleSomething;
        if (!m_LookingAtHero) npc->ReleaseLook(kFollowLookPriority);
    }
    // Set again on each frame of the hero phase, not just when it begins.
    if (m_LookingAtHero && g_Hero) npc->SetTargetEntity(g_Hero, kFollowLookPriority, kFollowLookParameter);
}

void CNpcFollowBehavior::UpdateOrientation(bool moving) {
    CNpc* npc = Npc();
    CAiAgent* agent = npc ? npc->GetAiActions(0) : nullptr;
    // Gives way to facing orders of priority 3 and above; its own order below has priority 2.
    if (!npc || !m_Followed || npc->facingRecord.priority >= 3) return;
    // No sub-behaviour counts as cruising here, unlike in UpdateFollow.
    const bool cruising = !subBehavior || subBehavior->state == CNpcStandardBehavior::kMove;
    bool face = false;
    if (cruising && m_Params.orientNearStandingTarget && !moving) {
        const Vec4 at = npc->WorldPosition();
        const float near = FollowLength({m_FollowPoint.x - at.x, 0, m_FollowPoint.z - at.z, 0});
        // While cruising, the NPC turns to a standing target once it is close to its follow point:
        // 2 m away with the default of 3 it faces him, 4 m away it does not. When it is not
        // cruising, the distance and the orientNearStandingTarget setting play no part.
        face = near < m_Params.orientNearStrafeDistance;
    } else if (!cruising) {
        face = !moving;
    }
    if (face) {
        const Vec4 target = m_Followed->worldMatrix.r[3];
        npc->facingRecord.SetPoint(target, 2);
        npc->facingRecord.pending = 1;
        const Vec4 at = npc->WorldPosition();
        // Directly above or below the target there is no horizontal direction, so the NPC keeps
        // its present front.
        npc->wantedFaceDirection =
            NormalisedOr({target.x - at.x, 0, target.z - at.z, 0}, npc->worldMatrix.r[2]);
    }
    // The agent is told of changes alone, not on each frame.
    if (agent && agent->orientRequestedOut != (face ? 1 : 0)) agent->SetOrientRequested(face ? 1 : 0);
}

void RegisterNpcFollowBehaviorClass() {
    ZORVA_ASSERT_MAIN_THREAD();
    RegisterBehaviorClass(CNpcFollowBehavior::s_ClassDesc);
}
