/*
 * Keeps an NPC at its post in the formation of a leader character. Begin joins the formation and
 * End leaves it, each sharing out the posts anew. While state 29 runs, Manage calls UpdateEscort,
 * which gathers positions, speeds and the post into a StepInput, has Step compute target, facing
 * and speed, and turns the result into a move order, a facing request and a walk. Step touches no
 * NPC, but it keeps the random variations and their next draw times in members between frames. The
 * vehicle states lead straight back to 29.
 */
#include "game/npc/behaviors/movement/npc_escort_behavior.h"

#include <cmath>

#include "engine/physics/controllers/phys_controller.h"
#include "engine/platform/contract.h"
#include "engine/platform/math/gameplay_math.h"
#include "engine/platform/math/mathlib.h"
#include "engine/platform/xmb/xmb_readers.h"
#include "game/ai/link/ai_link.h"
#include "game/characters/character/character.h"
#include "game/characters/character/escort/escort.h"
#include "game/npc/base/npc.h"
#include "game/npc/behaviors/movement/npc_walk.h"
#include "game/npc/behaviors/npc_behavior_classes.h"
#include "game/npc/behaviors/npc_goto_behavior.h"
#include "game/npc/behaviors/npc_standard_behavior.h"
#include "game/objects/behaviors/actor_behavior.h"
#include "game/objects/behaviors/behavior_services.h"
#include "game/objects/registry/class_registry.h"
#include "game/objects/registry/object_host.h"

namespace {

// The vehicle states run the in-vehicle module 'NPIN'.
constexpr CActorBehaviorStateRecord kEscortInVehicleStateRecord = {{0, kNpcStoredFlagBit | 0x10000},
                                                                   kKeepAnim};

const NpcStateTable<CNpcEscortBehavior::kStateCount> kEscortStates = {
    kNpcLocomotionStateRecord,    // 29 escort
    kNpcLocomotionStateRecord,    // 30 go to a seat of the leader's vehicle
    kEscortInVehicleStateRecord,  // 31 in the vehicle
    kEscortInVehicleStateRecord,  // 32 leave the vehicle
};

constexpr float kEscortDegrees = 3.14159265f / 180.0f;
constexpr float kEscortPi = 3.14159265f;
// Used per component by EscortSame and as the shortest length that EscortNormalised will divide
// by.
constexpr float kEscortTolerance = 0.00001f;
// UpdateEscort replaces a facing request of this priority or lower and leaves a higher one alone.
constexpr int32_t kEscortOrientPriority = 2;
// The top speed of an NPC without a locomotion configuration.
constexpr float kEscortFallbackTopSpeed = 7.0f;

// Gives "?" for a null NPC or name, so the log's %s never receives a null pointer.
const char* EscortNpcName(const CEntity* npc) {
    return npc && npc->name ? npc->name : "?";
}

// Compares w as well, so (0, 0, 0, 0) and (0, 0, 0, 1) are different values. Step depends on this:
// the first marks a missing place, the second a missing front.
bool EscortSame(const Vec4& a, const Vec4& b) {
    return std::fabs(a.x - b.x) <= kEscortTolerance && std::fabs(a.y - b.y) <= kEscortTolerance &&
           std::fabs(a.z - b.z) <= kEscortTolerance && std::fabs(a.w - b.w) <= kEscortTolerance;
}

bool EscortZero(const Vec4& a) {
    return EscortSame(a, {0, 0, 0, 0});
}

// rand() x (1 / 32767) x (high - low) + low, the bounds ordered first.
float EscortDraw(float a, float b) {
    // Swapped bounds are put in order, so a minimum above its maximum still draws from the range
    // between them, and equal bounds give that one value.
    const float low = a < b ? a : b, high = a < b ? b : a;
    return static_cast<float>(NpcRand15()) * (1.0f / 32767.0f) * (high - low) + low;
}

Vec4 EscortFlat(const Vec4& v) {
    return {v.x, 0.0f, v.z, 0.0f};
}

// A vector no longer than the tolerance yields the fallback instead of a division by almost zero.
// Callers pass a zero vector as fallback when they want to detect that case.
Vec4 EscortNormalised(const Vec4& v, const Vec4& fallback) {
    const float length = Vec4LengthXYZ(v);
    if (length <= kEscortTolerance) return fallback;
    return {v.x / length, v.y / length, v.z / length, 0.0f};
}

// v turned about the vertical axis by the angle: the angle SignedAngleAroundAxis(v, w, up) turns v onto w.
Vec4 EscortTurn(const Vec4& v, float angle) {
    // A positive angle turns +Z towards +X: (0, 0, 1) turned by 90 degrees gives (1, 0, 0). Height
    // is kept and w becomes 0.
    const float c = std::cos(angle), s = std::sin(angle);
    return {v.x * c + v.z * s, v.y, -v.x * s + v.z * c, 0.0f};
}

// The signed angle in the horizontal plane that turns `from` onto `to`.
float EscortAngle(const Vec4& from, const Vec4& to) {
    const Vec4 a = EscortNormalised(EscortFlat(from), {0, 0, 1, 0});
    // With `a` as fallback, a target direction without a horizontal part gives the angle 0, so
    // nothing turns. From +Z to +X the cross term is 1 and the dot 0, which gives +90 degrees and
    // matches EscortTurn.
    const Vec4 b = EscortNormalised(EscortFlat(to), a);
    const float cross = a.z * b.x - a.x * b.z;  // up . (a x b)
    const float dot = a.x * b.x + a.z * b.z;
    return std::atan2(cross, dot);
}

}  // namespace

void CNpcEscortParams::Read(const oxXMBNode& node) {
    leaderCharacter = ReadPropertyU64(node, "LeaderCharacter");
    leaderNoVelMaxEscortSpeed = XmbReadFloat(node, "LeaderNoVelMaxEscortSpeed", 1.4f);
    useLeaderSpeedNearTargetPos = ReadPropertyBool(node, "UseLeaderSpeedNearTargetPos", 0) != 0;
    leaderMaxSpeedToMatchOrient = XmbReadFloat(node, "LeaderMaxSpeedToMatchOrient", 1.0f);
    maxDistanceToTargetPosToMatchOrient = XmbReadFloat(node, "MaxDistanceToTargetPosToMatchOrient", 2.0f);
    // Angles are authored in degrees and kept in radians: 25 becomes about 0.436. The two aim
    // variation angles below are converted the same way, so Step can use them directly.
    leaderWatchMeAngle = XmbReadFloat(node, "LeaderWatchMeAngle", 25.0f) * kEscortDegrees;
    variationPosMinDist = XmbReadFloat(node, "VariationPosMinDist", 0.0f);
    variationPosMaxDist = XmbReadFloat(node, "VariationPosMaxDist", 0.0f);
    variationPosRadius = XmbReadFloat(node, "VariationPosRadius", 0.0f);
    variationPosMinTime = XmbReadFloat(node, "VariationPosMinTime", 0.0f);
    // Step wants a maximum time above 0 before it varies the position, so the default of 0 leaves
    // that variation off. The maximum aim time works alike.
    variationPosMaxTime = XmbReadFloat(node, "VariationPosMaxTime", 0.0f);
    variationAimMinAngle = XmbReadFloat(node, "VariationAimMinAngle", 0.0f) * kEscortDegrees;
    variationAimMaxAngle = XmbReadFloat(node, "VariationAimMaxAngle", 0.0f) * kEscortDegrees;
    variationAimMinTime = XmbReadFloat(node, "VariationAimMinTime", 0.0f);
    variationAimMaxTime = XmbReadFloat(node, "VariationAimMaxTime", 0.0f);
    variationAimUseLeader = ReadPropertyBool(node, "VariationAimUseLeader", 0) != 0;
    variationAimUseLeaderFrequency = XmbReadFloat(node, "VariationAimUseLeaderFrequency", 0.0f);
    maxDistanceToLeaderInAttack = XmbReadFloat(node, "MaxDistanceToLeaderInAttack", -1.0f);
}

CBehaviorClassDesc CNpcEscortBehavior::s_ClassDesc = {
    .stateRecordSize = sizeof(CActorBehaviorStateRecord),
    .code = MakeClassCode("NPGE"),
    .defaultStartState = kEscort,
    .parent = &CNpcBehavior::s_ClassDesc,
    .entityClass = &CNpc::s_ClassDesc,
    .stateCount = kEscortStates.Count(),
    .size = sizeof(CNpcEscortBehavior),
    .factory = &ConstructIn<CBehavior, CNpcEscortBehavior>,
    .destroy = &DestroyIn<CBehavior>,
    .stateTable = kEscortStates.records,
};

// ---- The escort step

CNpcEscortBehavior::StepOutput CNpcEscortBehavior::Step(const StepInput& in) {
    // Both early returns below leave `out` before valid is set, and UpdateEscort then stops the
    // walk.
    StepOutput out;
    const CNpcEscortParams& k = m_Params;
    // The place: the post's, else the NPC's own.
    Vec4 p = in.hasPlace ? in.place : Vec4{0, 0, 0, 0};
    Vec4 f = in.placeFront;
    // Without a place the NPC's own position stands in. If that is zero too, or the place is the
    // bare origin (0, 0, 0, 1), there is nothing to walk to.
    if (EscortZero(p)) p = in.npc;
    if (EscortZero(p) || EscortSame(p, {0, 0, 0, 1})) return out;
    if (EscortSame(f, {0, 0, 0, 1})) f = in.npcFront;
    // The fallbacks are nested: the place's front, then the NPC's, then world Z. After this f is a
    // horizontal unit vector, which the angle and turn helpers below count on.
    f = EscortNormalised(EscortFlat(f), EscortNormalised(EscortFlat(in.npcFront), {0, 0, 1, 0}));
    const Vec4 l = in.leader;
    float d = Vec4LengthXYZ({p.x - l.x, p.y - l.y, p.z - l.z, 0.0f});

    // Both variations need a leader slower than this limit; with a moving leader the NPC holds the
    // plain post.
    const bool standing = in.leaderSpeed < in.noVelMaxSpeed;
    const bool posVaries = k.variationPosMaxTime > 0.0f && m_VarOffsetLength >= 0.0f &&
                           k.variationPosMaxTime >= k.variationPosMinTime &&
                           k.variationPosMaxDist >= k.variationPosMinDist && standing;
    const bool aimVaries = k.variationAimMaxTime > 0.0f && k.variationAimMaxTime >= k.variationAimMinTime &&
                           k.variationAimMaxAngle >= k.variationAimMinAngle && standing;
    if (posVaries) {
        // The draw time keeps passing while the leader walks, so after a long walk the first
        // standing step draws anew. Init sets it to the current time, which makes the first draw
        // come early.
        if (in.now > m_NextPosVariationTime) {
            const float radius = k.variationPosRadius;
            m_VarOffsetLength = EscortDraw(radius < 0.0f ? radius : 0.0f, radius > 0.0f ? radius : 0.0f);
            m_VarOffsetAngle =
                static_cast<float>(NpcRand15()) * (1.0f / 32767.0f) * 2.0f * kEscortPi - kEscortPi;
            // The extra distance lies along the leader's bearing, while the offset length and
            // angle above shift the target in any horizontal direction. Both hold until the next
            // draw.
            m_VarExtraDistance = EscortDraw(k.variationPosMinDist, k.variationPosMaxDist);
            m_NextPosVariationTime = in.now + EscortDraw(k.variationPosMinTime, k.variationPosMaxTime);
        }
        // A place 2 m from the leader with an extra distance of 0.5 puts the target 2.5 m out.
        d += m_VarExtraDistance;
    }

    float aim = 0.0f;
    // Facing matters only when the leader is slow and the NPC is near its goal; this value also
    // becomes the request to the agent to orient itself.
    const bool slowNear = in.leaderSpeed < k.leaderMaxSpeedToMatchOrient &&
                          in.distanceToGoal < k.maxDistanceToTargetPosToMatchOrient;
    bool watched = false;
    if (slowNear) {
        // The zero fallback marks an NPC standing on the leader, where no direction exists; the
        // test below then refuses to call it watched.
        const Vec4 toNpc =
            EscortNormalised({in.npc.x - l.x, in.npc.y - l.y, in.npc.z - l.z, 0.0f}, {0, 0, 0, 0});
        const Vec4 front = EscortNormalised(in.leaderFront, {0, 0, 1, 0});
        const float cosine = toNpc.x * front.x + toNpc.y * front.y + toNpc.z * front.z;
        // Rounding can push the cosine of two unit vectors just past 1, for which acos returns
        // NaN, so it is clamped first.
        const float angle = std::acos(cosine > 1.0f ? 1.0f : (cosine < -1.0f ? -1.0f : cosine));
        // The angle is measured from the leader's front to one side, so the default 25 degrees
        // covers a cone 50 degrees wide. An NPC inside it turns to face the leader.
        if (!EscortZero(toNpc) && angle < k.leaderWatchMeAngle) {
            watched = true;
            aim = EscortAngle(f, {l.x - in.npc.x, 0.0f, l.z - in.npc.z, 0.0f});
        }
    }
    // Being watched takes precedence over the aim variation; no new aim is drawn meanwhile and the
    // old one stays stored.
    if (!watched && aimVaries) {
        if (in.now > m_NextAimVariationTime) {
            // The factor 0.999 keeps the draw below 1, so a frequency of 1 picks the leader's
            // front each time, while 0 never picks it.
            if (k.variationAimUseLeader && static_cast<float>(NpcRand15()) * (1.0f / 32767.0f) * 0.999f <
                                               k.variationAimUseLeaderFrequency)
                m_VarAim = EscortAngle(f, in.leaderFront);
            else
                m_VarAim = EscortDraw(k.variationAimMinAngle, k.variationAimMaxAngle);
            m_NextAimVariationTime = in.now + EscortDraw(k.variationAimMinTime, k.variationAimMaxTime);
        }
        aim = m_VarAim;
    }

    // The target: on the leader's bearing to the place, at the place's distance (and its variation).
    const Vec4 bearing = EscortNormalised(EscortFlat({p.x - l.x, p.y - l.y, p.z - l.z, 0.0f}), {0, 0, 0, 0});
    // A place directly on, above or below the leader has no horizontal bearing; the place itself
    // is then the target and d is not used.
    Vec4 t = EscortZero(bearing) ? Vec4{p.x, p.y, p.z, 1.0f}
                                 : Vec4{l.x + bearing.x * d, l.y + bearing.y * d, l.z + bearing.z * d, 1.0f};
    if (posVaries) {
        const Vec4 offset = EscortTurn({0, 0, 1, 0}, m_VarOffsetAngle);
        t.x += offset.x * m_VarOffsetLength;
        t.z += offset.z * m_VarOffsetLength;
    }
    const Vec4 front = aim != 0.0f ? EscortTurn(f, aim) : f;
    out.valid = true;
    out.target = t;
    // The front is a unit vector, so this point lies one metre from the NPC in the direction it
    // should look.
    out.facePoint = {in.npc.x + front.x, in.npc.y + front.y, in.npc.z + front.z, 1.0f};
    out.faceTarget = slowNear;
    out.facesLeader = watched;
    // Within three tolerances of the goal the speed falls with the distance: tolerance 0.2, leader
    // at 2 m/s and 0.3 m to go give 0.3 x 2 / 0.6 = 1 m/s. The tolerance must be above 0 because
    // it divides. A standing leader fails the 0.001 test, since the formula would give no speed at
    // all, and falls to the next case.
    if (k.useLeaderSpeedNearTargetPos && in.leaderSpeed > 0.001f && in.goalTolerance > 0.0f &&
        in.distanceToGoal < 3.0f * in.goalTolerance)
        out.speed = in.distanceToGoal * in.leaderSpeed / (3.0f * in.goalTolerance);
    else if (in.leaderSpeed < in.noVelMaxSpeed && in.distanceToGoal < in.noVelDistToRun)
        out.speed = k.leaderNoVelMaxEscortSpeed;
    else
        out.speed = kNoLimitSpeed;
    return out;
}

// ---- Life cycle

void CNpcEscortBehavior::Load(CResourceBank* bankOwner, const oxXMBNode& node) {
    CNpcBehavior::Load(bankOwner, node);
    m_Params.Read(node);
}

void CNpcEscortBehavior::Init() {
    CNpcBehavior::Init();
    // An id of 0 skips the search. Anything found that is not a CCharacter is dropped, which is
    // what makes the cast below valid.
    CEntity* leader =
        m_Params.leaderCharacter ? BehaviorWorld().FindEntity(bank, m_Params.leaderCharacter) : nullptr;
    m_Leader =
        leader && leader->IsKindOf(CCharacter::s_ClassDesc.code) ? static_cast<CCharacter*>(leader) : nullptr;
    m_NextPosVariationTime = m_NextAimVariationTime = GameAbsoluteTime();
    m_VarExtraDistance = m_VarOffsetLength = m_VarOffsetAngle = m_VarAim = 0.0f;
    m_SeatReservation = nullptr;
}

void CNpcEscortBehavior::Term() {
    if (m_Member) {
        // The formation is reached through m_Leader, so the NPC must be taken out before that
        // pointer is cleared. m_Member says whether End has already done it.
        if (CEscortLeader* formation = Formation()) formation->RemoveFollower(Npc());
        m_Member = 0;
    }
    m_Leader = nullptr;
    // With the id cleared, a later Init finds no leader until Load has read the parameters again.
    m_Params.leaderCharacter = 0;
    CNpcBehavior::Term();
}

// Null when there is no leader or the leader has no formation, so callers test the result each
// time.
CEscortLeader* CNpcEscortBehavior::Formation() const {
    return m_Leader ? m_Leader->m_EscortLeader : nullptr;
}

void CNpcEscortBehavior::Begin(CBehavior* previous, int32_t& startState, int32_t (&arguments)[2]) {
    CNpcBehavior::Begin(previous, startState, arguments);
    CNpc* npc = Npc();
    CEscortLeader* formation = Formation();
    // m_Member prevents joining twice. When all posts are taken the NPC stays outside, and the
    // behaviour still runs without a post.
    if (npc && formation && !m_Member && formation->m_FollowerCount < CEscortLeader::kPosts) {
        if (formation->AddFollower(npc)) {
            m_Member = 1;
            formation->AssignPosts();
        }
    }
    if (npc && !formation && !m_NoLeaderTold) {
        m_NoLeaderTold = 1;
        ObjectLog().Message(
            "NPC %s: escort leader %016llx is no character with an escort formation; standing\n",
            EscortNpcName(npc), static_cast<unsigned long long>(m_Params.leaderCharacter));
    }
    m_SeatReservation = nullptr;
}

void CNpcEscortBehavior::End(CBehavior* next) {
    if (m_Member) {
        if (CEscortLeader* formation = Formation()) {
            formation->RemoveFollower(Npc());
            // The remaining followers get their posts shared out again, as one has become free.
            formation->AssignPosts();
        }
        m_Member = 0;
    }
    if (CNpc* npc = Npc()) StopNpcWalk(*npc);
    CNpcBehavior::End(next);
}

void CNpcEscortBehavior::EnterState(int32_t entered, int32_t previous) {
    CNpcBehavior::EnterState(entered, previous);
    CNpc* npc = Npc();
    if (!npc) return;
    CAiAgent* agent = npc->GetAiActions(0);
    if (entered == kEscort) {
        // Orders left from the previous behaviour are dropped, so the NPC neither walks nor turns
        // towards an old goal before the first UpdateEscort.
        npc->moveOrder.Reset();
        npc->facingRecord.pending = 0;
        SetNpcLocomotionMode(*npc, 2);
        npc->aiWalkSpeed = kEnterSpeed;
        if (agent && agent->orientRequestedOut) agent->SetOrientRequested(0);
    } else if (entered == kGoToSeat) {
        npc->moveOrder.Reset();
        SetNpcLocomotionMode(*npc, 2);
        npc->aiWalkSpeed = kSeatSpeed;
    }
}

void CNpcEscortBehavior::LeaveState(int32_t left, int32_t next) {
    CNpc* npc = Npc();
    if (npc && (left == kEscort || left == kGoToSeat)) {
        CAiAgent* agent = npc->GetAiActions(0);
        // Undoes EnterState: locomotion mode back to 1, the orient request withdrawn and the walk
        // stopped, before the base leaves the state.
        SetNpcLocomotionMode(*npc, 1);
        if (agent && agent->orientRequestedOut) agent->SetOrientRequested(0);
        StopNpcWalk(*npc);
        if (left == kGoToSeat) m_SeatReservation = nullptr;
    }
    CNpcBehavior::LeaveState(left, next);
}

void CNpcEscortBehavior::Manage() {
    ZORVA_ASSERT_MAIN_THREAD();
    CNpcBehavior::Manage();
    if (!Npc()) return;
    // No seat of a leader's vehicle can be found yet: nothing is reserved and the vehicle states go back to
    // escorting.
    if (state == kEscort) {
        UpdateEscort();
    } else if (state == kGoToSeat || state == kInVehicle || state == kLeaveVehicle) {
        SetState(kEscort);
    }
}

void CNpcEscortBehavior::UpdateEscort() {
    CNpc* npc = Npc();
    // Without a leader no order is given at all, and the NPC stands.
    if (!npc || !m_Leader) return;
    CEscortLeader* formation = Formation();
    CAiAgent* agent = npc->GetAiActions(0);
    StepInput in;
    // A leader without a body leaves leaderSpeed at the initial value of StepInput.
    if (m_Leader->body) {
        Vec4 v = {0, 0, 0, 0};
        m_Leader->body->GetLinearVelocity(v);
        in.leaderSpeed = Vec4LengthXYZ(v);
    }
    in.leader = m_Leader->WorldPosition();
    in.leaderFront = EscortNormalised(m_Leader->worldMatrix.r[2], {0, 0, 1, 0});
    in.npc = npc->WorldPosition();
    in.npcFront = EscortNormalised(npc->worldMatrix.r[2], {0, 0, 1, 0});
    in.goalTolerance = agent ? agent->arrivalRadiusOut : 0.2f;
    // The new order is set further down, so this is the distance to the destination of the
    // previous update. Height is left out.
    in.distanceToGoal = Vec4LengthXYZ(EscortFlat(
        {npc->moveOrder.destination.x - in.npc.x, 0.0f, npc->moveOrder.destination.z - in.npc.z, 0.0f}));
    in.now = GameAbsoluteTime();
    if (formation) {
        in.noVelMaxSpeed = formation->GetNoVelMaxSpeed(npc);
        in.noVelDistToRun = formation->GetNoVelDistToRun(npc);
        const int32_t post = formation->PostOf(npc);
        if (post >= 0) {
            in.hasPlace = true;
            formation->ComputeTarget(post, in.place, in.placeFront);
            // The w components are put into the form Step tests: a missing place becomes all zero
            // and a real one gets 1, while a real front gets 0 and only the marker (0, 0, 0, 1)
            // keeps its 1.
            in.place.w = EscortZero(in.place) ? 0.0f : 1.0f;
            in.placeFront.w = EscortSame(in.placeFront, {0, 0, 0, 1}) ? 1.0f : 0.0f;
        }
    }
    // Asks for mode 2 again if something else has changed it since EnterState.
    if (agent && agent->requestedMode != 2) SetNpcLocomotionMode(*npc, 2);
    const StepOutput out = Step(in);
    if (!out.valid) {
        StopNpcWalk(*npc);
        return;
    }
    // The order has to be in place before WalkNpcToMoveOrder below, which walks to it.
    npc->moveOrder.Set(out.target, nullptr);
    if (npc->facingRecord.priority <= kEscortOrientPriority) {
        npc->facingRecord.SetPoint(out.facePoint, kEscortOrientPriority);
        npc->facingRecord.pending = 1;
    }
    // The agent is told only when the wish differs from what it already has.
    if (agent && agent->orientRequestedOut != (out.faceTarget ? 1 : 0))
        agent->SetOrientRequested(out.faceTarget ? 1 : 0);
    // "No limit" is the NPC's own top speed.
    float speed = out.speed > kEscortFallbackTopSpeed ? kEscortFallbackTopSpeed : out.speed;
    // The cast gives null when no sub-behaviour runs or it is of another type, and the speed then
    // stays capped at 7. With a configuration the cap is its own top speed, taken from out.speed
    // afresh, so a top of 9 allows 9 and one of 4.5 limits to 4.5.
    if (const auto* module = dynamic_cast<const CNpcStandardBehavior*>(subBehavior))
        if (const CNpcLocomotionConfig* config = module->Config()) {
            const float top = config->BlendedMaxSpeed(npc->worldMatrix.r[2], npc->worldMatrix);
            if (top > 0.0f) speed = out.speed > top ? top : out.speed;
        }
    const bool walking = WalkNpcToMoveOrder(*npc, speed);
    if (!walking) {
        // An NPC that is not walking is turned on the spot towards the face point, and keeps its
        // present front if that point gives no horizontal direction.
        const Vec4 to = {out.facePoint.x - in.npc.x, 0.0f, out.facePoint.z - in.npc.z, 0.0f};
        npc->wantedFaceDirection = EscortNormalised(to, in.npcFront);
    }
    // m_Logged holds the last reported condition, so a line is written only when walking changes
    // to standing or back, not every frame.
    if (NpcMoveLogging() && walking != (m_Logged != 0)) {
        m_Logged = walking ? 1 : 0;
        ObjectLog().Message("NPC %s: escort %s (%.2f, %.2f, %.2f) at %.2f m\n", EscortNpcName(npc),
                            walking ? "walks to" : "stands at", double(out.target.x), double(out.target.y),
                            double(out.target.z), double(in.distanceToGoal));
    }
}

void RegisterNpcEscortBehaviorClass() {
    ZORVA_ASSERT_MAIN_THREAD();
    RegisterBehaviorClass(CNpcEscortBehavior::s_ClassDesc);
}
