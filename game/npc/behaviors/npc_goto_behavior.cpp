/*
 * Runs an NPC's trip to a destination in two states, the move and an optional final turn. Each
 * frame Manage first calls the state's update, which refreshes the order and reads the last
 * result, then DriveNpc, which turns the order into wanted speeds and directions and writes back
 * `reached` or `done`. The `busy` flags join the halves: entering a state sets them, DriveNpc
 * clears them, and an update accepts a result only while they are clear. A measured arrival is
 * therefore acted on in the next Manage, while a teleport counts at once.
 */
#include "game/npc/behaviors/npc_goto_behavior.h"

#include <cmath>

#include "engine/platform/contract.h"
#include "engine/platform/xmb/xmb_readers.h"
#include "game/ai/link/ai_link.h"
#include "game/npc/base/npc.h"
#include "game/npc/behaviors/npc_behavior_classes.h"
#include "game/objects/entities/entity_world.h"
#include "game/objects/messages/entity_messages.h"
#include "game/objects/registry/class_registry.h"
#include "game/objects/registry/object_host.h"

namespace {

bool g_LogMoves = false;  // [Debug] "LogNpcMoves"

// Turned means within 4 degrees of the point's direction (cos 4 degrees). A standing NPC's locomotion
// starts no turn under 4 degrees and ends its small turns as soon as it is under them, so a tighter end test
// would leave a final turn of a few degrees waiting for good just short of it.
constexpr float kTurnedCosine = 0.997564f;

// The two records land at indices 29 and 30, behind the base's 29, so their order must match
// EState and kStateCount must grow with any record added.
const NpcStateTable<CNpcGotoBehavior::kStateCount> kGotoStates = {
    kNpcLocomotionStateRecord,  // 29 move to the destination
    kNpcLocomotionStateRecord,  // 30 final turn to the destination's front
};

// The w difference counts too; it adds nothing as long as both points have the same w.
float Distance4(const Vec4& a, const Vec4& b) {
    const float x = a.x - b.x, y = a.y - b.y, z = a.z - b.z, w = a.w - b.w;
    return std::sqrt(x * x + y * y + z * z + w * w);
}

bool ActorDrawn(const CNpc& npc) {
    return npc.IsAnyCellInstanceVisible();
}

bool PlaceNpc(CNpc& npc, const Mat44& at) {
    npc.SetWorldMatrix(at, true);
    return true;
}

const char* GotoNpcName(const CNpc* npc) {
    return npc && npc->name ? npc->name : "?";
}

}  // namespace

void SetNpcMoveLogging(bool on) {
    g_LogMoves = on;
}

bool NpcMoveLogging() {
    return g_LogMoves;
}

bool (*CNpcGotoBehavior::s_IsDrawn)(const CNpc& npc) = &ActorDrawn;
// Null counts as "not in view", so without a camera test the drawn test alone can hold back the
// teleport in UpdateMove.
bool (*CNpcGotoBehavior::s_SphereInView)(const Vec4& centre, float radius) = nullptr;
bool (*CNpcGotoBehavior::s_TryTeleport)(CNpc& npc, const Mat44& at) = &PlaceNpc;

CBehaviorClassDesc CNpcGotoBehavior::s_ClassDesc = {
    .stateRecordSize = sizeof(CActorBehaviorStateRecord),
    .code = MakeClassCode("NPCG"),
    .defaultStartState = kMoveToDestination,
    .parent = &CNpcBehavior::s_ClassDesc,
    .entityClass = &CNpc::s_ClassDesc,
    .stateCount = kGotoStates.Count(),
    .size = sizeof(CNpcGotoBehavior),
    .factory = &ConstructIn<CBehavior, CNpcGotoBehavior>,
    .destroy = &DestroyIn<CBehavior>,
    .stateTable = kGotoStates.records,
};

// ---- Life cycle

void CNpcGotoBehavior::Load(CResourceBank* bankOwner, const oxXMBNode& node) {
    CNpcBehavior::Load(bankOwner, node);
    m_FollowUpBehaviorId = ReadPropertyU64(node, "SwitchToBehaviorIfDestinationReached");
    m_Destination.ReadChoice(bankOwner, node.GetChildByName("DestinationToReach"));
    m_OrientTarget.ReadChoice(bankOwner, node.GetChildByName("PositionToOrientTo"));
    m_ReorientDistance = XmbReadFloat(node, "DistanceActivatingReorient", 5.0f);
    m_SlowDownDistance = XmbReadFloat(node, "DistanceActivatingDecreasingSpeed", 10.0f);
    m_SlowSpeed = XmbReadFloat(node, "DecreasingSpeed", 2.0f);
    float low = XmbReadFloat(node, "MinSpeedToReach", 2.0f);
    float high = XmbReadFloat(node, "MaxSpeedToReach", 7.0f);
    // The draw below needs low <= high. A pair given as 7 and 2 becomes 2 to 7, and a roll halfway
    // through the range then gives about 4.5.
    if (low > high) {
        const float swap = low;
        low = high;
        high = swap;
    }
    // Drawn once: each loaded goto keeps its own speed.
    m_TravelSpeed = low + (static_cast<float>(NpcRand15()) / 32767.0f) * (high - low);
    m_GotoFlags = ReadXmbInt(node, "Flags", 0);
    m_Speed = m_TravelSpeed;
}

void CNpcGotoBehavior::ClearRuntime() {
    m_Destination.Release();
    m_OrientTarget.Release();
    CNpcBehavior::ClearRuntime();
}

void CNpcGotoBehavior::Init() {
    CNpcBehavior::Init();
    // Id 0 means no follow-up: the NPC then stays in the goto after arriving, until something else
    // replaces it.
    m_FollowUpBehavior =
        m_FollowUpBehaviorId ? EntityWorld().FindBehavior(bank, m_FollowUpBehaviorId) : nullptr;
    m_Destination.Resolve(bank);
    m_OrientTarget.Resolve(bank);
}

void CNpcGotoBehavior::Term() {
    m_FollowUpBehavior = nullptr;
    m_Destination.Unresolve();
    m_OrientTarget.Unresolve();
    CNpcBehavior::Term();
}

void CNpcGotoBehavior::Begin(CBehavior* previous, int32_t& startState, int32_t (&arguments)[2]) {
    CNpcBehavior::Begin(previous, startState, arguments);
    // These flags belong to one run. Clearing them here lets a goto that is begun again send its
    // arrival message again.
    m_ArrivalNotified = 0;
    m_TeleportedThisRun = 0;
    m_TargetLogged = 0;
    m_Speed = m_TravelSpeed;
}

void CNpcGotoBehavior::End(CBehavior* next) {
    // Both speeds are cleared, the direct one and the one for the AI, so the NPC does not walk on
    // at the speed this behaviour last set.
    if (CNpc* npc = Npc()) npc->wantedSpeed = npc->aiWalkSpeed = 0.0f;
    CNpcBehavior::End(next);
}

// ---- The agent

CAiAgent* CNpcGotoBehavior::Agent() const {
    CNpc* npc = Npc();
    return npc ? npc->GetAiActions(0) : nullptr;
}

void CNpcGotoBehavior::SetAgentMode(int32_t mode) {
    if (CAiAgent* agent = Agent()) {
        agent->requestedMode = mode;
        agent->modeChangeRequested = 1;
    }
}

void CNpcGotoBehavior::SetFaceTarget(bool on) {
    if (CAiAgent* agent = Agent()) agent->SetOrientRequested(on ? 1 : 0);
}

void CNpcGotoBehavior::WriteOrientOrder(const Vec4& point) {
    CNpc* npc = Npc();
    // An order of priority 3 or more is left alone. Otherwise the point is replaced, and `pending`
    // makes DriveNpc turn toward it even during the move.
    if (!npc || npc->facingRecord.priority > 2) return;
    npc->facingRecord.priority = 2;
    npc->facingRecord.point = {point.x, point.y, point.z, 1.0f};
    npc->facingRecord.pending = 1;
}

// ---- States

void CNpcGotoBehavior::EnterState(int32_t entered, int32_t previous) {
    CNpcBehavior::EnterState(entered, previous);
    CNpc* npc = Npc();
    if (!npc) return;
    if (entered == kMoveToDestination) {
        // Keeps UpdateMove from taking a `reached` left by an earlier move as this one's arrival;
        // DriveNpc clears it once it has measured the distance.
        npc->moveOrder.busy = 1;
        SetAgentMode(2);
        m_Speed = m_TravelSpeed;
    } else if (entered == kFinalReorient) {
        // Likewise, a `done` left from the approach does not count until DriveNpc has compared the
        // NPC's front with the new point.
        npc->facingRecord.busy = 1;
        SetFaceTarget(true);
        SetAgentMode(1);
    }
}

void CNpcGotoBehavior::LeaveState(int32_t left, int32_t next) {
    if (left == kMoveToDestination) {
        SetAgentMode(1);
    } else if (left == kFinalReorient) {
        SetFaceTarget(false);
        SetAgentMode(1);
    }
    CNpcBehavior::LeaveState(left, next);
}

void CNpcGotoBehavior::Manage() {
    ZORVA_ASSERT_MAIN_THREAD();
    CNpcBehavior::Manage();
    if (state == kMoveToDestination)
        UpdateMove();
    else if (state == kFinalReorient)
        UpdateFinalReorient();
    // The state is tested again because the update above may have changed it, by starting the
    // final turn or by switching to the follow-up.
    if (state == kMoveToDestination || state == kFinalReorient) DriveNpc();
}

void CNpcGotoBehavior::GetDestination(Mat44& out) const {
    m_Destination.GetMatrix(out);
}

bool CNpcGotoBehavior::TeleportToDestination() {
    CNpc* npc = Npc();
    if (!npc || !npc->IsSituationOn(CNpc::kSituationIgnoresHitReaction, 0.0f)) return false;
    Mat44 at;
    GetDestination(at);
    return s_TryTeleport && s_TryTeleport(*npc, at);
}

void CNpcGotoBehavior::UpdateMove() {
    CNpc* npc = Npc();
    if (!npc) return;
    Mat44 m;
    GetDestination(m);
    // 1. The destination goes out every frame.
    npc->moveOrder.Set(m.r[3], nullptr);
    // 2. Stuck for long and seen by nobody: put it on the ground under its destination.
    bool teleported = false;
    const CAiAgent* agent = Agent();
    // The NPC must not be drawn, and a sphere half its width in radius around the destination must
    // be out of view, so neither its vanishing nor its appearing is seen.
    if (agent && agent->offTrackTime > kBlockedTeleportTime && !(s_IsDrawn && s_IsDrawn(*npc)) &&
        !(s_SphereInView && s_SphereInView(m.r[3], npc->GetEntityWidth() * 0.5f))) {
        Mat44 at = m;
        Vec4 hit;
        // A ground hit replaces the position but keeps the destination's rotation. Without a ray
        // function or a hit, the NPC goes to the destination itself.
        if (g_NpcGroundRay && g_NpcGroundRay(m.r[3], kGroundRayLength, kGroundRayLayer, hit))
            at.r[3] = {hit.x, hit.y, hit.z, 1.0f};
        teleported = s_TryTeleport && s_TryTeleport(*npc, at);
        if (teleported) m_TeleportedThisRun = 1;
    }
    // 3. Speed and approach orientation.
    UpdateApproachSpeed();
    UpdateApproachOrientation();
    // 4. and 5. Arrival.
    const bool reached = (!npc->moveOrder.busy && npc->moveOrder.reached) || teleported;
    if (!reached) return;
    // Without the final turn the state stays kMoveToDestination, so OnDestinationReached may be
    // called again on later frames; it has to cope with repeated calls.
    if (m_GotoFlags & kFlagFinalReorient)
        SetState(kFinalReorient);
    else
        OnDestinationReached();
}

void CNpcGotoBehavior::UpdateApproachSpeed() {
    if (!(m_GotoFlags & kFlagSlowDown)) return;
    CNpc* npc = Npc();
    if (!npc) return;
    Mat44 m;
    GetDestination(m);
    // The speed switches in one step and can switch back: with the default 10 and 2, an NPC 9.9
    // away gets 2, and at 10 or more it gets its travel speed.
    m_Speed = Distance4(m.r[3], npc->WorldPosition()) < m_SlowDownDistance ? m_SlowSpeed : m_TravelSpeed;
}

void CNpcGotoBehavior::UpdateApproachOrientation() {
    if (!(m_GotoFlags & kFlagApproachOrient)) return;
    CNpc* npc = Npc();
    CAiAgent* agent = Agent();
    if (!npc) return;
    const bool facing = agent && agent->orientRequestedOut;
    Mat44 m;
    GetDestination(m);
    const float d = Distance4(m.r[3], npc->WorldPosition());
    if (d < m_ReorientDistance) {
        Vec4 point;
        if (m_OrientTarget.kind != 0) {
            Mat44 target;
            m_OrientTarget.GetMatrix(target);
            point = target.r[3];
        } else {
            // With no orient target the NPC looks at a point 10 units along the destination's
            // front: from (5, 0, 5) facing +z that is (5, 0, 15). So far out, standing 0.2 to the
            // side shifts the direction by only about 1 degree, well inside the 4 degrees allowed.
            point = {m.r[3].x + 10.0f * m.r[2].x, m.r[3].y + 10.0f * m.r[2].y, m.r[3].z + 10.0f * m.r[2].z,
                     m.r[3].w + 10.0f * m.r[2].w};
        }
        // Face-target is requested just on the change, while the agent does not yet report it; the
        // same holds for switching it off once the NPC is outside the distance.
        if (!facing) {
            npc->facingRecord.busy = 1;
            SetFaceTarget(true);
        }
        if (subBehavior && subBehavior->state == 4) WriteOrientOrder(point);
    } else if (facing) {
        npc->facingRecord.busy = 1;
        SetFaceTarget(false);
    }
}

void CNpcGotoBehavior::UpdateFinalReorient() {
    CNpc* npc = Npc();
    if (!npc) return;
    Mat44 m;
    GetDestination(m);
    // The final turn uses the destination's own front even when an orient target is set. The point
    // is written every frame, and the test below reads what DriveNpc found on the frame before.
    WriteOrientOrder(
        {m.r[3].x + 10.0f * m.r[2].x, m.r[3].y + 10.0f * m.r[2].y, m.r[3].z + 10.0f * m.r[2].z, 1.0f});
    if (!npc->facingRecord.busy && npc->facingRecord.done) OnDestinationReached();
}

void CNpcGotoBehavior::OnDestinationReached() {
    CNpc* npc = Npc();
    if (!npc) return;
    if (!m_ArrivalNotified) {
        // Set before the message goes out, so a handler that leads back here does not send it
        // twice.
        m_ArrivalNotified = 1;
        if (g_LogMoves) {
            const Vec4 at = npc->WorldPosition();
            const Vec4& front = npc->worldMatrix.r[2];
            // Yaw in degrees about the vertical axis: a front along +z gives 0, along +x 90.
            const float yaw = std::atan2(front.x, front.z) * 57.2957795f;
            ObjectLog().Message("NPC %s: goto arrived at (%.2f, %.2f, %.2f) yaw %.1f (teleport %d)\n",
                                GotoNpcName(npc), at.x, at.y, at.z, yaw, m_TeleportedThisRun ? 1 : 0);
        }
        CMsgEntBehaviorFinished().Dispatch(npc, npc);
    }
    // Every call: a follow-up normally replaces the goto at once.
    if (m_FollowUpBehavior) npc->SetBehaviorEx(m_FollowUpBehavior, -1, -1, -1);
}

// [Debug] LogNpcMoves: each new point of the AI's path the NPC heads for (one 0.5 m from the last told).
void CNpcGotoBehavior::LogSteeringTarget(const CNpc& npc, const Vec4& target) {
    const float dx = target.x - m_LoggedTarget.x, dz = target.z - m_LoggedTarget.z;
    // Compared with the last point logged, not the last one seen, so small shifts add up: two of
    // 0.3 m in the same direction are logged at the second. Height is ignored.
    if (m_TargetLogged && dx * dx + dz * dz < 0.25f) return;
    m_TargetLogged = 1;
    m_LoggedTarget = target;
    const Vec4 at = npc.WorldPosition();
    ObjectLog().Message("NPC %s: goto steers for (%.2f, %.2f, %.2f) from (%.2f, %.2f, %.2f)\n",
                        GotoNpcName(&npc), target.x, target.y, target.z, at.x, at.y, at.z);
}

void CNpcGotoBehavior::DriveNpc() {
    CNpc* npc = Npc();
    if (!npc) return;
    const CAiAgent* agent = Agent();
    const float arrival = agent ? agent->arrivalRadiusOut : 0.2f;
    const Vec4 at = npc->WorldPosition();
    if (state == kMoveToDestination) {
        // Height is left out, so an NPC standing above or below the destination can still arrive.
        const Vec4 to = {npc->moveOrder.destination.x - at.x, 0, npc->moveOrder.destination.z - at.z, 0};
        const float left = std::sqrt(to.x * to.x + to.z * to.z);
        // An NPC the AI steers walks its path (the NPC's frame has taken the steering already); one without
        // AI walks the straight line.
        const CAiSteeringRecord* steering = npc->GetAiSteering();
        // Either test ends the walk: being within the arrival radius, or the AI reporting arrival,
        // even if that is farther from the destination.
        if (left > arrival && !(steering && steering->arrived)) {
            npc->aiWalkSpeed = m_Speed;
            if (steering && steering->targetSet && g_LogMoves) LogSteeringTarget(*npc, steering->target);
            if (!steering) {
                npc->wantedMoveDirection = {to.x / left, 0, to.z / left, 0};
                npc->wantedSpeed = m_Speed;
            }
            // By default the NPC faces the way it walks; the orient block below overrides this
            // when a point is pending.
            npc->wantedFaceDirection = npc->wantedMoveDirection;
            npc->moveOrder.reached = 0;
        } else {
            npc->wantedSpeed = 0.0f;
            npc->aiWalkSpeed = 0.0f;
            npc->moveOrder.reached = 1;
        }
        // The result is now valid, so the next UpdateMove may act on it.
        npc->moveOrder.busy = 0;
    } else {
        npc->wantedSpeed = 0.0f;
        npc->aiWalkSpeed = 0.0f;
    }
    // The orient order's point, when one is pending or the final turn runs.
    if (state == kFinalReorient || npc->facingRecord.pending) {
        const Vec4 p = npc->facingRecord.point;
        Vec4 face = {p.x - at.x, 0, p.z - at.z, 0};
        const float length = std::sqrt(face.x * face.x + face.z * face.z);
        // A point directly above, below or at the NPC gives no direction to turn to. The turn then
        // counts as done, since otherwise the final state would never finish.
        if (length > 1e-3f) {
            face = {face.x / length, 0, face.z / length, 0};
            npc->wantedFaceDirection = face;
            const Vec4& forward = npc->worldMatrix.r[2];
            // The dot product is the cosine of the angle left when the NPC stands upright: 3
            // degrees gives 0.9986 and is done, 5 degrees gives 0.9962 and is not.
            npc->facingRecord.done = forward.x * face.x + forward.z * face.z > kTurnedCosine ? 1 : 0;
        } else {
            npc->facingRecord.done = 1;
        }
        npc->facingRecord.busy = 0;
    }
}

void RegisterNpcGotoBehaviorClass() {
    ZORVA_ASSERT_MAIN_THREAD();
    RegisterBehaviorClass(CNpcGotoBehavior::s_ClassDesc);
}
