/*
 * Runs the hero's ride along a fissure as a machine of fifteen states, from mounting through
 * riding, dodging, grips, hits and deaths to the exits. Manage drives it each frame: it settles
 * the proposals collected since its last run, resets the speed asked of the fissure, updates the
 * prompts and runs the current state. Most movement goes through body velocities, while the two
 * exit states take root motion from Update. EnterState and LeaveState set up and undo what belongs
 * to a state, and stateNode remembers which clip variant plays. Other code feeds the ride through
 * ProposeAction, SetGripPoint, SetAttackFrame and the message handlers. Track can return null, so
 * its result is tested before use.
 */
#include "game/hero/behaviors/hero_fissure_ride.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "engine/physics/controllers/phys_controller.h"
#include "engine/platform/contract.h"
#include "engine/platform/xmb/xmb_node.h"
#include "engine/platform/xmb/xmb_readers.h"
#include "game/core/config/game_config.h"
#include "game/core/input/input_config.h"
#include "game/hero/entity/hero_entity.h"
#include "game/objects/actors/actor_anim_driver.h"
#include "game/objects/actors/root_motion.h"
#include "game/objects/hashes.h"
#include "game/objects/messages/entity_messages.h"
#include "game/objects/registry/class_registry.h"
#include "game/objects/registry/object_host.h"
#include "game/resources/banks/resource_bank.h"

namespace {

constexpr uint64_t kRideFirstMask = 0x4000000000000001ull;
constexpr uint64_t kRideHeldMask = 0x8000000020000000ull;
// The held mask plus bit 0x8. The Halted and Riding rows carry it, and Manage tests that bit to
// decide whether a dodge may start.
constexpr uint64_t kRideDodgeMask = 0x8000000020000008ull;
constexpr uint64_t kRideDeathMask = 0x8000000020000004ull;
constexpr uint64_t kRideDodgeBit = 0x8;

// Indexed by state, so the rows must keep the order of the state values and of kRideStateNames.
// The last number is the node EnterState records when a state is set without one. Variants such as
// 1501, 1504, 1506, 1508 and 1511 have no row and are reached through SetStateWithNode.
constexpr CActorBehaviorStateRecord kRideStates[15] = {
    {{0, kRideHeldMask}, 1500},
    {{kRideFirstMask, kRideDodgeMask}, 1502},
    {{kRideFirstMask, kRideDodgeMask}, 1502},
    {{kRideFirstMask, kRideHeldMask}, 1505},
    {{kRideFirstMask, kRideHeldMask}, 1503},
    {{kRideFirstMask, kRideHeldMask}, 1503},
    {{0, 0}, 1507},
    {{0, kRideHeldMask}, 1509},
    {{0, kRideHeldMask}, 1510},
    {{0, kRideHeldMask}, 1512},
    {{0, kRideDeathMask}, 1513},
    {{0, kRideHeldMask}, 1514},
    {{0, kRideHeldMask}, 1515},
    {{0, kRideDeathMask}, 1516},
    {{0, kRideHeldMask}, 1517},
};

constexpr const char* kRideStateNames[15] = {
    "Mounting",      "Halted",        "Riding",     "Dodging",        "ReachingGrip",
    "PullingToGrip", "LeavingToGrip", "ThrownBack", "ThrownSideways", "Hit",
    "Dying",         "Held",          "Struggle",   "DyingOnRequest", "SecurityExit",
};

constexpr const char* kRideStand = "$_MainBlendOutRideStand";
constexpr const char* kRideLeft = "$_MainBlendOutRideLeft";
constexpr const char* kRideRight = "$_MainBlendOutRideRight";
constexpr const char* kRideGrab = "$_MainBlendInGrab";
constexpr const char* kRideQteUpDown = "$_MainBlendInQTEUpDown";
constexpr uint32_t kRideHeroDying = 0x200;
constexpr uint32_t kHitSoftened =
    0x2;  // the hit's flag of a hit the ride softened  // the hero's view flag of a death on request

// Input actions of the lean (indices into the player's action records).
constexpr int32_t kLeanLeftInput = 2;
constexpr int32_t kLeanRightInput = 3;

float RideDot(const Vec4& a, const Vec4& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
Vec4 RideSub(const Vec4& a, const Vec4& b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z, 0.0f};
}
Vec4 RideScale(const Vec4& v, float s) {
    return {v.x * s, v.y * s, v.z * s, 0.0f};
}
// Keeps a's w, so a point plus a direction remains a point; the other helpers return w 0, which
// makes their results directions.
Vec4 RideAdd(const Vec4& a, const Vec4& b) {
    return {a.x + b.x, a.y + b.y, a.z + b.z, a.w};
}
float RideLength(const Vec4& v) {
    return std::sqrt(RideDot(v, v));
}
// A zero vector comes back as zero instead of being divided by its length, so callers can test the
// result's length for a missing direction.
Vec4 RideNormalised(const Vec4& v) {
    const float l = RideLength(v);
    return l > 0.0f ? RideScale(v, 1.0f / l) : Vec4{0, 0, 0, 0};
}
Vec4 RideCross(const Vec4& a, const Vec4& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x, 0.0f};
}
Vec4 RidePoint(const Vec4& v) {
    return {v.x, v.y, v.z, 1.0f};
}
// Rotates v toward target about their common perpendicular by at most `angle` radians.
Vec4 RideRotateToward(const Vec4& v, const Vec4& target, float angle) {
    // Rounding can push the dot product of two unit vectors slightly past 1, where acos gives no
    // number; the clamp prevents that.
    const float between =
        std::acos(std::clamp(RideDot(RideNormalised(v), RideNormalised(target)), -1.0f, 1.0f));
    // Within reach the target itself is returned, so the turn cannot overshoot. Vectors 30 degrees
    // apart with an allowance of 10 turn by 10; vectors 8 apart land on the target.
    if (between <= angle || between <= 0.0f) return RideNormalised(target);
    const Vec4 axis = RideNormalised(RideCross(v, target));
    // Opposite vectors have no common perpendicular, so there is no axis to turn about and the
    // target is taken at once.
    if (RideLength(axis) <= 0.0f) return RideNormalised(target);
    const float c = std::cos(angle), s = std::sin(angle);
    const Vec4 n = RideNormalised(v);
    // Rodrigues' rotation; n is perpendicular to the axis.
    return RideNormalised(RideAdd(RideScale(n, c), RideScale(RideCross(axis, n), s)));
}

// The angular velocity that turns `from`'s orientation into `to`'s within the time (rows are the axes).
Vec4 RideAngularVelocityBetween(const Mat44& from, const Mat44& to, float time) {
    // The relative rotation W with from x W = to: W = from^T x to for orthonormal axes.
    float w[3][3];
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            // Entry i, j sums from[k][i] * to[k][j] over the three axes k, which is the transpose
            // of from times to. The transpose is the inverse only while the axes are orthonormal.
            w[i][j] = (&from.r[0].x)[i] * (&to.r[0].x)[j] + (&from.r[1].x)[i] * (&to.r[1].x)[j] +
                      (&from.r[2].x)[i] * (&to.r[2].x)[j];
        }
    // A rotation's trace is 1 + 2 cos(angle): 3 means no turn, 1 a quarter turn and -1 a half
    // turn.
    const float trace = w[0][0] + w[1][1] + w[2][2];
    const float angle = std::acos(std::clamp((trace - 1.0f) * 0.5f, -1.0f, 1.0f));
    if (angle <= 1e-6f || time <= 0.0f) return {0, 0, 0, 0};
    // The differences across the diagonal point along the axis with length 2 sin(angle). At a half
    // turn they vanish, so the up axis of from stands in.
    Vec4 axis = {w[1][2] - w[2][1], w[2][0] - w[0][2], w[0][1] - w[1][0], 0.0f};
    if (RideLength(axis) <= 1e-6f) axis = {from.r[1].x, from.r[1].y, from.r[1].z, 0.0f};
    return RideScale(RideNormalised(axis), angle / time);
}

Mat44 RideMatrixFromAxes(const Vec4& right, const Vec4& up, const Vec4& forward, const Vec4& position) {
    Mat44 m = kMat44Identity;
    m.r[0] = {right.x, right.y, right.z, 0.0f};
    m.r[1] = {up.x, up.y, up.z, 0.0f};
    m.r[2] = {forward.x, forward.y, forward.z, 0.0f};
    m.r[3] = RidePoint(position);
    return m;
}

void RideZeroVelocities(VoskarEntity* hero) {
    if (!hero || !hero->body) return;
    hero->body->SetLinearVelocity({0, 0, 0, 0});
    hero->body->SetAngularVelocity({0, 0, 0, 0});
}

}  // namespace

// ---- Parameters and proposals

void CFissureRideParams::Read(const oxXMBNode& node) {
    distToAnticipateTurn = XmbReadFloat(node, "DistToAnticipateTurn", distToAnticipateTurn);
    distToDetectHookPoint = XmbReadFloat(node, "DistToDetectHookPoint", distToDetectHookPoint);
    distToForgetHookPoint = XmbReadFloat(node, "DistToForgetHookPoint", distToForgetHookPoint);
    durationOfAction = XmbReadFloat(node, "DurationOfAction", durationOfAction);
    // The hands are points in the hero's space, hence w 1: they are transformed with a frame's
    // position. The difference of two of them goes through RideSub, which makes it a direction.
    const auto hand = [&node](const char* key, Vec4& out) {
        const oxXMBNode child = node.GetChildByName(key);
        out = {XmbReadFloat(child, "X", out.x), XmbReadFloat(child, "Y", out.y),
               XmbReadFloat(child, "Z", out.z), 1.0f};
    };
    hand("LeftHandPosOnBeginGripPoint", leftHandBegin);
    hand("LeftHandPosOnEndGripPoint", leftHandEnd);
    hand("RightHandPosOnBeginGripPoint", rightHandBegin);
    hand("RightHandPosOnEndGripPoint", rightHandEnd);
    const oxXMBNode qte = node.GetChildByName("EndRideQTE");
    qteDurationToEmpty = XmbReadFloat(qte, "DurationToEmpty", qteDurationToEmpty);
    qteDurationToFill = XmbReadFloat(qte, "DurationToFill", qteDurationToFill);
    qteMinPressFreq = XmbReadFloat(qte, "MinPressFreq", qteMinPressFreq);
    qtePercentToBeValid = XmbReadFloat(qte, "PercentToBeValid", qtePercentToBeValid);
    qtePercentToBeInvalid = XmbReadFloat(qte, "PercentToBeInvalid", qtePercentToBeInvalid);
    endRideTimeBeforeDie = XmbReadFloat(node, "EndRideTimeBeforeDie", endRideTimeBeforeDie);
    maxRideSecurityDuration = XmbReadFloat(node, "MaxRideSecurityDuration", maxRideSecurityDuration);
}

// Speed that covers the stretch between the detect and forget distances in the action's duration:
// 10 and 1 over 3 seconds give 3 units per second. It is negative when the forget distance is the
// larger one, which the riding and dodging states test for.
float CFissureRideParams::ApproachSpeed() const {
    // A duration of 0 would divide by zero: no approach at all then.
    return durationOfAction > 0.0f ? (distToDetectHookPoint - distToForgetHookPoint) / durationOfAction
                                   : 0.0f;
}

// Kind -1 marks an empty proposal, which lets ProposeAction accept the next one at whatever
// distance from 0 up. Distance -1 keeps FixedSpeedRule false.
void CFissureActionProposal::Clear() {
    kind = -1;
    distance = -1.0f;
    available = 0;
    entity.Reset();
}

void CFissureActionProposal::CopyFrom(const CFissureActionProposal& other) {
    kind = other.kind;
    distance = other.distance;
    available = other.available;
    entity.Set(other.entity.anchor, other.entity.value);
}

// ---- Registration

CBehaviorClassDesc CHeroFissureRideBehavior::s_ClassDesc = {
    .stateRecordSize = sizeof(CActorBehaviorStateRecord),
    .code = MakeClassCode("HMFI"),
    .categoryMask = 0x82,
    .defaultStartState = 0,
    .parent = &CHeroMainBehavior::s_ClassDesc,
    .entityClass = &VoskarEntity::s_ClassDesc,
    .stateCount = 15,
    .size = sizeof(CHeroFissureRideBehavior),
    .factory = &ConstructIn<CBehavior, CHeroFissureRideBehavior>,
    .destroy = &DestroyIn<CBehavior>,
    .stateTable = kRideStates,
};

void RegisterHeroFissureRideBehavior() {
    ZORVA_ASSERT_MAIN_THREAD();
    RegisterBehaviorClass(CHeroFissureRideBehavior::s_ClassDesc);
}

// ---- Life cycle

VoskarEntity* CHeroFissureRideBehavior::RideHero() const {
    return dynamic_cast<VoskarEntity*>(owner);
}

IFissure* CHeroFissureRideBehavior::Track() const {
    // Null when the handle holds no entity or the entity is not an IFissure. It is looked up again
    // at each call, so a fissure that goes away is noticed by the next test.
    return dynamic_cast<IFissure*>(static_cast<CEntity*>(fissure.value));
}

const char* CHeroFissureRideBehavior::HeroStateName(int32_t s) const {
    return s >= 0 && s < 15 ? kRideStateNames[s] : nullptr;
}

void CHeroFissureRideBehavior::Load(CResourceBank* bankOwner, const oxXMBNode& node) {
    CHeroMainBehavior::Load(bankOwner, node);
    params.Read(node);
}

void CHeroFissureRideBehavior::Init() {
    ZORVA_ASSERT_MAIN_THREAD();
    CHeroMainBehavior::Init();
    ResetRide();
}

void CHeroFissureRideBehavior::Reset() {
    ZORVA_ASSERT_MAIN_THREAD();
    CHeroMainBehavior::Reset();
    ResetRide();
}

// Shared by Init, Reset and End. rideSpeed -1 means no speed yet, so UpdateRideSpeed jumps to its
// first target instead of accelerating toward it. The node goes through SetCurrentNode so that the
// track hears that this rider left its segment.
void CHeroFissureRideBehavior::ResetRide() {
    rideSpeed = -1.0f;
    SetCurrentNode(-1);
    proposal.Clear();
    lastProposal.Clear();
    gripValid = 0;
    orientationMode = 0;
    turnSide = -1;
    leanTarget = lean = 0.0f;
    mountFrame = startMatrix = kMat44Identity;
    attackFrames[0] = attackFrames[1] = kMat44Identity;
    attackCountdown = -1.0f;
    leanPrompt = grabPrompt = 0;
    gripFrame = gripMatrix = kMat44Identity;
}

void CHeroFissureRideBehavior::SetCurrentNode(int32_t node) {
    if (node == currentNode) return;
    // The track is told of the old and the new segment together, so currentNode must still hold
    // the old one here. Assigning currentNode directly elsewhere would leave the track's riders
    // out of step.
    if (IFissure* track = Track()) track->MoveSegmentRider(currentNode, node, this);
    currentNode = node;
}

// Manage writes -1 at the start of each run, so a state that wants a speed has to ask again in
// every frame. The pointer may be null for a track that takes no request.
void CHeroFissureRideBehavior::RequestFissureSpeed(float speed) {
    if (IFissure* track = Track())
        if (float* requested = track->RequestedRideSpeed()) *requested = speed;
}

// Tests each segment in turn and returns -1 when there is no track or it has no segments. On equal
// distances the lower index wins.
int32_t CHeroFissureRideBehavior::NearestSegment(const Vec4& point) const {
    const IFissure* track = Track();
    if (!track) return -1;
    int32_t best = -1;
    float bestDistance = 0.0f;
    for (int32_t node = 0; node < track->SegmentCount(); ++node) {
        const float d = track->SegmentDistance(node, point);
        if (best < 0 || d < bestDistance) best = node, bestDistance = d;
    }
    return best;
}

void CHeroFissureRideBehavior::Begin(CBehavior* previous, int32_t& startState, int32_t (&arguments)[2]) {
    ZORVA_ASSERT_MAIN_THREAD();
    RequestFissureSpeed(-1.0f);
    // The ride pose starts standing.
    poseCount = 0;
    // The order matters: Lean writes the weights by index, with stand at 0, left at 1 and right at
    // 2. The pointer comparison works because the list holds the same constants.
    for (const char* name : {kRideStand, kRideLeft, kRideRight})
        if (poseCount < kPoseCapacity) pose[poseCount++] = {name, name == kRideStand ? 1.0f : 0.0f};
    if (CActorAnimDriver* driver = OwnerDriver())
        for (int32_t i = 0; i < poseCount; ++i)
            driver->SetFrameFloat(pose[i].name, pose[i].weight);
    // The mount node: backwards when the hero faces against the fissure where he stands.
    mountNode = 1500;
    // Settled before the base Begin, because EnterState reads mountNode to decide whether the
    // mount frame is turned round.
    if (VoskarEntity* hero = RideHero(); hero && Track()) {
        const int32_t node = NearestSegment(hero->worldMatrix.r[3]);
        if (node >= 0) {
            const Mat44 frame = Track()->GetFrameAtPoint(node, hero->worldMatrix.r[3]);
            if (RideDot(frame.r[2], hero->worldMatrix.r[2]) < 0.0f) mountNode = 1501;
        }
    }
    CHeroMainBehavior::Begin(previous, startState, arguments);
    // The mounting state's record plays 1500; backwards it plays 1501 instead.
    if (state == kMounting && mountNode != 1500) {
        SetStateWithNode(kMounting, mountNode);
        stateNode = mountNode;  // a replay of the running state enters nothing
    }
}

void CHeroFissureRideBehavior::End(CBehavior* next) {
    ZORVA_ASSERT_MAIN_THREAD();
    // The base End goes first, while the ride's data is still whole; ResetRide goes last and gives
    // up the segment.
    CHeroMainBehavior::End(next);
    if (promptScreen && promptScreen->Running()) promptScreen->Hide();
    RequestFissureSpeed(-1.0f);
    ResetRide();
}

void CHeroFissureRideBehavior::SetStateWithNode(int32_t next, int64_t node) {
    // EnterState takes the node from pendingNode, so it must be set before the state change. It is
    // cleared afterwards, or a later plain SetState would pick up this variant instead of its own
    // row.
    pendingNode = node;
    SetStateWithAnim(next, node, kNoAnim);
    pendingNode = -1;
}

void CHeroFissureRideBehavior::EnterState(int32_t entered, int32_t previous) {
    CHeroMainBehavior::EnterState(entered, previous);
    // stateNode is set ahead of the state handling so that it names the variant actually entered.
    // A state outside the table gets -1.
    stateNode =
        pendingNode >= 0 ? pendingNode : (entered >= 0 && entered < 15 ? kRideStates[entered].value : -1);
    VoskarEntity* hero = RideHero();
    if (entered == kMounting) {
        startMatrix = kMat44Identity;
        if (hero && Track()) {
            const int32_t node = NearestSegment(hero->worldMatrix.r[3]);
            if (node >= 0) {
                mountFrame = Track()->GetFrameAtPoint(node, hero->worldMatrix.r[3]);
                mountPosition = RidePoint(mountFrame.r[3]);
                if (mountNode == 1501) {
                    // Negating both right and forward is a half turn about up, so the frame stays
                    // a rotation; negating forward alone would mirror it.
                    mountFrame.r[0] = RideScale(mountFrame.r[0], -1.0f);
                    mountFrame.r[2] = RideScale(mountFrame.r[2], -1.0f);
                }
                SetCurrentNode(node);
            }
        }
        // Mounting needs none of the steps below; its velocities are left alone and its clip moves
        // on to mountFrame when done.
        return;
    }
    switch (entered) {
        case kPullingToGrip:
        case kLeavingToGrip:
            RideZeroVelocities(hero);
            break;
        case kThrownBack:
        case kHit:
        case kDying:
        case kHeld:
            // Stops fissure and hero at once. The next Manage resets the request to -1, so Hit and
            // Dying repeat the 0 there.
            RequestFissureSpeed(0.0f);
            RideZeroVelocities(hero);
            break;
        case kStruggle:
            // The struggle's prompt goes up where the hero has a quick-time screen to show it on.
            strugglePromptActive = promptScreen != nullptr;
            break;
        case kDyingOnRequest:
            if (hero) hero->heroFlags |= kRideHeroDying;
            break;
        default:
            break;
    }
    // The grip and struggle poses start from 0.
    if (CActorAnimDriver* driver = OwnerDriver()) {
        // Manage raises the grab pose from here through GripBlend while the hero is pulled in;
        // without the reset a value from an earlier grip would show.
        if (entered == kReachingGrip || entered == kPullingToGrip) driver->SetFrameFloat(kRideGrab, 0.0f);
        if (entered == kStruggle) driver->SetFrameFloat(kRideQteUpDown, 0.0f);
    }
}

void CHeroFissureRideBehavior::LeaveState(int32_t left, int32_t next) {
    CHeroMainBehavior::LeaveState(left, next);
    VoskarEntity* hero = RideHero();
    if (left == kPullingToGrip && hero && hero->body) hero->body->SetLinearVelocity({0, 0, 0, 0});
    if (left == kStruggle) {
        strugglePromptActive = false;
        if (promptScreen && promptScreen->Running()) promptScreen->Hide();
    }
    if (left == kDyingOnRequest && hero) hero->heroFlags &= ~kRideHeroDying;
}

bool CHeroFissureRideBehavior::LayerDone() const {
    const CActorAnimDriver* driver = OwnerDriver();
    // With no driver the clip counts as finished, so the states that wait for it still move on.
    return !driver || driver->IsLayerFinishing(0, 0.0f);
}

bool CHeroFissureRideBehavior::HandBlocked(const Vec4& from, const Vec4& to) const {
    (void)from, (void)to;
    return false;
}

void CHeroFissureRideBehavior::Update() {
    ZORVA_ASSERT_MAIN_THREAD();
    CHeroMainBehavior::Update();
    // Tested after the base Update, so a state change made there is respected. The other states
    // get no root motion here.
    if (state == kLeavingToGrip || state == kSecurityExit) RootMotion();
}

void CHeroFissureRideBehavior::Manage() {
    ZORVA_ASSERT_MAIN_THREAD();
    orientationMode = 0;
    // Proposals arrive between two runs of Manage. This hands the finished set to lastProposal and
    // opens an empty one, so the readers see one settled result however the calls are ordered
    // within the frame.
    lastProposal.CopyFrom(proposal);
    proposal.Clear();
    RequestFissureSpeed(-1.0f);
    CHeroMainBehavior::Manage();
    VoskarEntity* hero = RideHero();
    if (!hero) return;
    if (CurrentStateHasFlags(kRideDodgeBit)) {
        // Kinds 10 and 11 are the left and right actions: a wish to go left dodges with 1505
        // unless action 10 is already active, and right does the same with 1506 and 11. Left is
        // tested first.
        const int32_t kind = hero->activeAction.kind;
        if (hero->WantsLeaveFissureLeft() && kind != 10)
            SetStateWithNode(kDodging, 1505);
        else if (hero->WantsLeaveFissureRight() && kind != 11)
            SetStateWithNode(kDodging, 1506);
    }
    StickPrompts();
    // Without a segment he is put on segment 0. The two pull states are left out because they
    // steer toward a grip rather than along the track.
    if (IFissure* track = Track();
        track && currentNode < 0 && state != kPullingToGrip && state != kLeavingToGrip)
        SetCurrentNode(track->SegmentCount() > 0 ? 0 : -1);
    // Asked once: setting the running state again would restart its clip, and the exit would never end.
    if ((!Track() || hero->behaviorTime > params.maxRideSecurityDuration) && state != kSecurityExit)
        SetState(kSecurityExit);

    const float dt = GameFrameTime();
    // Reads the state after the checks above, so a dodge or security exit started in this frame is
    // already run here.
    switch (state) {
        case kMounting: {
            RequestFissureSpeed(0.0f);
            if (LayerDone()) {
                // Entity and body are placed on the same frame; moving only one would leave the
                // two apart as riding begins.
                hero->SetWorldMatrix(mountFrame, false);
                if (hero->body) hero->body->SetTransform(mountFrame);
                SetState(kRiding);
            }
            break;
        }
        case kHalted:
            // Halted and Riding swap on RideMovement's result: true means there is a way to go,
            // false that he has stopped. The velocities are cleared at the swap, so a ride that
            // resumes gathers speed from the next frame.
            if (RideMovement()) {
                RideZeroVelocities(hero);
                SetState(kRiding);
            }
            Lean();
            break;
        case kRiding: {
            const float approach = params.ApproachSpeed();
            // A negative approach speed is not passed on; the -1 written at the start of Manage
            // then stands.
            if (approach >= 0.0f) RequestFissureSpeed(approach);
            if (!RideMovement()) {
                RideZeroVelocities(hero);
                SetState(kHalted);
            }
            Lean();
            break;
        }
        case kDodging: {
            const float approach = params.ApproachSpeed();
            if (approach >= 0.0f) RequestFissureSpeed(approach);
            // The result is ignored: a dodge runs until its clip ends, and Riding then finds out
            // whether he can go on.
            RideMovement();
            if (LayerDone()) SetState(kRiding);
            break;
        }
        case kReachingGrip: {
            float speed = params.ApproachSpeed();
            const bool arrived = GripApproach(gripFrame.r[3], speed);
            if (CActorAnimDriver* driver = OwnerDriver()) driver->SetFrameFloat(kRideGrab, 0.0f);
            RequestFissureSpeed(speed);
            // Passes the running node on so that the side survives. A plain SetState would take
            // the table's 1503 even for a grip entered with 1504.
            if (arrived) SetStateWithNode(kPullingToGrip, stateNode);
            break;
        }
        case kPullingToGrip: {
            float speed = params.ApproachSpeed();
            const bool arrived = GripApproach(anchorPoint, speed);
            if (CActorAnimDriver* driver = OwnerDriver()) driver->SetFrameFloat(kRideGrab, GripBlend());
            RequestFissureSpeed(speed);
            // Keeps the side into the exit: 1504 leaves with 1508, and 1503 with 1507.
            if (arrived) SetStateWithNode(kLeavingToGrip, stateNode == 1504 ? 1508 : 1507);
            break;
        }
        case kLeavingToGrip:
        case kSecurityExit:
            if (state == kLeavingToGrip) RequestFissureSpeed(0.0f);
            if (LayerDone()) {
                // He must stand upright before the switch, as his up axis may still follow the
                // fissure and the next behaviour takes over from this pose.
                StandUpright();
                hero->SwitchBehavior(MakeClassCode("HMOV"), -1);
            }
            break;
        case kThrownBack:
        case kThrownSideways:
            if (LayerDone()) {
                // Thrown off: the hero's own hit reaction takes over from the next behaviour.
                Vec4 velocity = {0, 0, 0, 0};
                if (hero->body) hero->body->GetLinearVelocity(velocity);
                // The impulse strength is five times his present speed, so 4 units per second
                // become 20. The direction is against his facing, except for the sideways variant
                // 1511, which goes along it.
                velocity = RideScale(velocity, 5.0f);
                const bool back = state == kThrownBack || stateNode != 1511;
                const Vec4 dir = RideNormalised(RideScale(hero->worldMatrix.r[2], back ? -1.0f : 1.0f));
                CMsgEntHit hit(1, 4, 0, 0.0f);
                hit.hitPoint = RidePoint(hero->worldMatrix.r[3]);
                hit.impulse = {dir.x, dir.y, dir.z, RideLength(velocity)};
                hit.spare = velocity;
                hit.hitBody = hero->body;
                // Sent by the hero to himself. OnMsgHit sees a thrown state with a finished clip
                // and lets this hit through without softening it.
                hit.Send(hero, hero);
            }
            break;
        case kHit:
            RequestFissureSpeed(0.0f);
            RideZeroVelocities(hero);
            if (LayerDone()) SetState(kHalted);
            break;
        case kDying:
            RequestFissureSpeed(0.0f);
            RideZeroVelocities(hero);
            break;
        case kStruggle:
            // No quick-time object on the hero yet: no gauge to blend; the prompt is still withdrawn in time.
            if (strugglePromptActive && stateTime > params.endRideTimeBeforeDie) strugglePromptActive = false;
            break;
        case kDyingOnRequest:
            // The flag is held for 0.3 seconds of the state; LeaveState clears it too when the
            // state ends earlier.
            if (stateTime > 0.3f) hero->heroFlags &= ~kRideHeroDying;
            break;
        default:
            break;
    }
    (void)dt;
    if (attackCountdown > 0.0f) attackCountdown -= GameFrameTime();
}

// ---- Messages

int32_t CHeroFissureRideBehavior::OnMsgHit(CEntity* sender, CMsgEntHit& message) {
    // Hits are weakened during the ride: a hit type above 3 drops by 3, so 5 becomes 2, and its
    // effect intensity becomes -1. The exception is the hit a finished throw sends, which has to
    // arrive in full.
    if (!((state == kThrownBack || state == kThrownSideways) && LayerDone())) {
        if (message.damage.hitType > 3) {
            message.damage.hitType -= 3;
            message.damage.effectIntensity = -1.0f;
        }
        message.flags |= kHitSoftened;
    }
    if (IsRiding()) {
        // The reaction state is set before the base handler runs, so that handler already sees the
        // hero as hit or thrown. Damage type 3 throws him only when the sender is an "AHZ4".
        if (message.damage.damageType == 1)
            SetState(kHit);
        else if (message.damage.damageType == 3 && sender && sender->IsKindOf(MakeClassCode("AHZ4")))
            SetState(kThrownBack);
    }
    return CHeroMainBehavior::OnMsgHit(sender, message);
}

int32_t CHeroFissureRideBehavior::OnMsgFissureRelease(CEntity* sender, CMsgEntFissureRelease& message) {
    (void)sender, (void)message;
    // Goes straight to locomotion without waiting for a clip or calling StandUpright; End still
    // cleans up the ride.
    if (VoskarEntity* hero = RideHero()) hero->SwitchBehavior(MakeClassCode("HMOV"), -1);
    return 1;
}

int32_t CHeroFissureRideBehavior::OnMsgEntDie(CEntity* sender, CMsgEntDie& message) {
    (void)sender, (void)message;
    // The message counts as handled in both cases; with the invincible cheat on, the ride simply
    // continues.
    if (!g_GameConfig.Cheat.HeroInvincible) SetState(kDying);
    return 1;
}

bool CHeroFissureRideBehavior::AcceptsHeroAction(int32_t actionKind) const {
    // Both tests must pass: the ride narrows the base rule to the two side actions and does not
    // widen it.
    return (actionKind == 10 || actionKind == 11) && CHeroMainBehavior::AcceptsHeroAction(actionKind);
}

CFissureCatchRequest& CHeroFissureRideBehavior::CopyRecord(CFissureCatchRequest& result,
                                                           const CFissureCatchRequest& source) {
    result = source;
    // The copy's two unset words become -1 whatever the source held.
    result.unset[0] = result.unset[1] = -1;
    return result;
}

// ---- Outside calls

void CHeroFissureRideBehavior::ProposeAction(int32_t kind, bool available, CEntity* entity, float distance) {
    // The nearest proposal wins and a tie keeps the earlier one: distances 4, 2.5 and 3 in one
    // frame leave 2.5. Negative distances are refused, as -1 stands for no proposal.
    if (distance < 0.0f || (proposal.kind != -1 && distance >= proposal.distance)) return;
    proposal.kind = kind;
    proposal.distance = distance;
    proposal.available = available ? 1 : 0;
    proposal.entity.Assign(entity);
}

void CHeroFissureRideBehavior::CopyProposal(CFissureActionProposal& destination) const {
    destination.CopyFrom(lastProposal);
}

void CHeroFissureRideBehavior::ThrowOffSideways(bool variant) {
    // 1511 is the variant whose finishing hit pushes him forward; 1510 pushes him back.
    if (IsOnFissure()) SetStateWithNode(kThrownSideways, variant ? 1511 : 1510);
}

void CHeroFissureRideBehavior::SetAttackFrame(const Mat44& attack, float countdown) {
    VoskarEntity* hero = RideHero();
    IFissure* track = Track();
    // Without hero, track or segment nothing is stored, so an earlier attack frame and countdown
    // stay in force.
    if (!hero || !track) return;
    const int32_t node = NearestSegment(hero->worldMatrix.r[3]);
    if (node < 0) return;
    attackFrames[0] = attackFrames[1] = attack;
    attackCountdown = countdown;
    attackPosition = RidePoint(track->GetFrameAtPoint(node, hero->worldMatrix.r[3]).r[3]);
}

bool CHeroFissureRideBehavior::IsWithinRideDistance(float limit) const {
    VoskarEntity* hero = RideHero();
    IFissure* track = Track();
    if (!hero || !track) return false;
    const int32_t node = NearestSegment(hero->worldMatrix.r[3]);
    if (node < 0) return false;
    const Mat44 frame = track->GetFrameAtPoint(node, hero->worldMatrix.r[3]);
    const float d = RideLength(RideSub(hero->worldMatrix.r[3], frame.r[3]));
    // The distance to the track is divided by 3 before the test, so a limit of 2 accepts anything
    // nearer than 6 units.
    return d >= 0.0f && d / 3.0f < limit;
}

void CHeroFissureRideBehavior::GetCameraFrame(Mat44& out) const {
    const VoskarEntity* hero = RideHero();
    if (state == kMounting) {
        // While mounting, the frame looks along the track and stays level with world up, so the
        // turning of the hero's clip does not shake it. The position is replaced by the hero's own
        // at the end.
        const Vec4 up = {0, 1, 0, 0};
        const Vec4 forward = RideNormalised(mountFrame.r[2]);
        const Vec4 right = RideNormalised(RideCross(up, forward));
        out = RideMatrixFromAxes(right, RideCross(forward, right), forward, mountPosition);
    } else {
        out = hero ? hero->worldMatrix : kMat44Identity;
    }
    if (hero) out.r[3] = RidePoint(hero->worldMatrix.r[3]);
}

bool CHeroFissureRideBehavior::GetCameraLookAhead(Mat44& out, float distance) const {
    const VoskarEntity* hero = RideHero();
    const IFissure* track = Track();
    if (!hero || !track || currentNode < 0) return false;
    // WalkAlong may change the direction it is given; the copy keeps a look ahead from turning the
    // ride itself.
    uint8_t walkDirection = direction;
    track->WalkAlong(hero->worldMatrix, currentNode, distance, walkDirection, out);
    return true;
}

int32_t CHeroFissureRideBehavior::LayerAnimation() const {
    return static_cast<int32_t>(stateNode);
}

float CHeroFissureRideBehavior::ActiveLayerProgress() const {
    // Not a fraction of the clip: it is 0 until the layer finishes and 1 from then on.
    return LayerDone() ? 1.0f : 0.0f;
}

bool CHeroFissureRideBehavior::PointAlong(float distance, Vec4& point) const {
    Mat44 frame;
    if (!GetCameraLookAhead(frame, distance)) return false;
    point = RidePoint(frame.r[3]);
    return true;
}

Mat44 CHeroFissureRideBehavior::Frame() const {
    Mat44 frame;
    GetCameraFrame(frame);
    return frame;
}

// ---- Ride movement

void CHeroFissureRideBehavior::UpdateRideSpeed(float base, float share, bool fixed) {
    ZORVA_ASSERT_MAIN_THREAD();
    // Near a proposed action the speed is set outright from the approach, with no acceleration, so
    // he comes in at the pace the action was laid out for.
    if (fixed) {
        rideSpeed = params.ApproachSpeed();
        return;
    }
    // The speed table: factor and acceleration by the share of the fissure left ahead (-1: at once).
    float factor = 0.0f, acceleration = -1.0f;
    // The bands meet at their edges, so the target has no jumps: the factor is 0 at a share of
    // 0.2, then 0.4 at 0.4, 0.9 at 0.6, 1.1 at 0.8 and 3 from 0.9 up. With base 10 and share 0.5
    // it is 0.65, a target of 6.5.
    if (share < 0.2f) {
        factor = 0.0f, acceleration = -1.0f;
    } else if (share < 0.4f) {
        factor = (share - 0.2f) * 2.0f, acceleration = 30.0f;
    } else if (share < 0.6f) {
        factor = 0.4f + (share - 0.4f) * 2.5f, acceleration = 10.0f;
    } else if (share < 0.8f) {
        factor = 0.9f + (share - 0.6f) * 1.0f, acceleration = 10.0f;
    } else if (share < 0.9f) {
        factor = 1.1f + (share - 0.8f) * 19.0f, acceleration = -1.0f;
    } else {
        factor = 3.0f, acceleration = -1.0f;
    }
    const float target = factor * base;
    // Bands without an acceleration jump to the target, and so does a ride that has no speed yet.
    if (acceleration < 0.0f || rideSpeed == -1.0f) {
        rideSpeed = target;
        return;
    }
    const float step = acceleration * GameFrameTime();
    // Min and max stop the step at the target. From 4 toward 9 with acceleration 10 and a frame of
    // 0.02 seconds the speed becomes 4.2.
    rideSpeed = rideSpeed < target ? std::min(target, rideSpeed + step) : std::max(target, rideSpeed - step);
}

bool CHeroFissureRideBehavior::FixedSpeedRule() const {
    // Reads lastProposal because Manage has already emptied proposal. With forget distance 1 and
    // detect distance 10, proposals between 1 and 30 fix the speed.
    return lastProposal.distance > 0.0f && lastProposal.distance > params.distToForgetHookPoint &&
           lastProposal.distance < 3.0f * params.distToDetectHookPoint;
}

bool CHeroFissureRideBehavior::RideMovement() {
    VoskarEntity* hero = RideHero();
    IFissure* track = Track();
    if (!hero) return false;
    if (!track || currentNode < 0) {
        rideSpeed = 0.0f;
        RideZeroVelocities(hero);
        return false;
    }
    const float base = state == kDodging ? track->RideSpeed(3) : track->RideSpeed(state);
    const float total = track->TotalLength();
    // A track of no length gives share 0, which means a target of 0 and a halt unless the fixed
    // speed applies.
    const float share = total > 0.0f ? track->RemainingLength(hero->worldMatrix.r[3]) / total : 0.0f;
    UpdateRideSpeed(base, share, FixedSpeedRule());

    const float dt = GameFrameTime();
    Mat44 reached;
    // The direction goes in by reference here, so a change the walk makes is kept for the next
    // frame. The segment reached is reported through SetCurrentNode.
    SetCurrentNode(track->WalkAlong(hero->worldMatrix, currentNode, rideSpeed * dt, direction, reached));
    Mat44 ahead;
    uint8_t aheadDirection = direction;
    // A second walk from the reached frame looks for a turn, on a copied direction so that it
    // leaves the ride's own untouched.
    track->WalkAlong(reached, currentNode, params.distToAnticipateTurn, aheadDirection, ahead);

    // Orientation: the up axis follows the segment's (or, near a turn, the blend toward the next one).
    const Mat44 here = track->GetFrameAtPoint(std::max(currentNode, 0), hero->worldMatrix.r[3]);
    const Vec4 heroUp = hero->worldMatrix.r[1];
    const float lookDistance = RideLength(RideSub(ahead.r[3], reached.r[3]));
    Vec4 up = here.r[1];
    const float apart =
        std::acos(std::clamp(RideDot(RideNormalised(heroUp), RideNormalised(up)), -1.0f, 1.0f));
    // On a straight stretch the point ahead lies the whole anticipation distance away. A shorter
    // straight line means that the path bends within it, and the other branch blends toward the
    // coming up axis.
    if (lookDistance <= 0.0f || lookDistance >= params.distToAnticipateTurn) {
        // Up to 0.05 radians, about 3 degrees, the segment's up axis is taken directly; beyond
        // that he is turned toward it.
        if (apart > 0.05f) {
            up = RideRotateToward(heroUp, up, rideSpeed * 0.785398f);
            orientationMode = 2;
        }
    } else {
        const Vec4 toAhead = RideSub(ahead.r[3], here.r[3]);
        // The sign tells on which side of the segment's forward and up plane the point ahead lies.
        // One side takes 0.9 of the coming up axis, the other only 0.1.
        const bool positive = RideDot(RideCross(here.r[2], here.r[1]), toAhead) > 0.0f;
        turnSide = positive ? 1 : 0;
        const float blend = positive ? 0.9f : 0.1f;
        const Vec4 blended =
            RideNormalised(RideAdd(RideScale(here.r[1], 1.0f - blend), RideScale(ahead.r[1], blend)));
        const float angle = std::acos(std::clamp(RideDot(RideNormalised(heroUp), blended), -1.0f, 1.0f));
        if (angle <= 0.05f)
            up = blended;
        else
            up = RideRotateToward(heroUp, blended, rideSpeed > 0.001f ? blend / (angle / rideSpeed) : 0.0f);
        orientationMode = 1;
    }
    up = RideNormalised(up);
    Vec4 forward = RideSub(reached.r[3], hero->worldMatrix.r[3]);
    // Takes out the part of the travel direction along up, so the new forward is square to it.
    forward = RideSub(forward, RideScale(up, RideDot(forward, up)));
    Vec4 heroForward = hero->worldMatrix.r[2];
    // A step or facing too short to give a direction keeps his old forward, as normalising it
    // would yield noise or zero.
    if (RideLength(forward) > 0.001f && RideLength(heroForward) > 0.001f) {
        const float angle =
            std::acos(std::clamp(RideDot(RideNormalised(forward), RideNormalised(heroForward)), -1.0f, 1.0f));
        heroForward = RideRotateToward(heroForward, forward, std::max(2.0f * angle, 0.785398f));
    }
    // Right and then forward are rebuilt by cross products, so the target is a rotation even when
    // heroForward was not square to up.
    const Vec4 right = RideNormalised(RideCross(up, heroForward));
    const Vec4 finalForward = RideNormalised(RideCross(right, up));
    const Mat44 target = RideMatrixFromAxes(right, up, finalForward, reached.r[3]);

    const Vec4 toTarget = RideSub(reached.r[3], hero->worldMatrix.r[3]);
    const float distance = RideLength(toTarget);
    // Written as a negated test so that a distance or speed that is not a number also stops him.
    if (!(distance > 0.001f && rideSpeed > 0.001f)) {
        RideZeroVelocities(hero);
        return false;
    }
    if (hero->body) {
        Mat44 current = hero->worldMatrix;
        hero->body->GetTransform(current);
        // The body is driven by velocities instead of being placed. The angular part starts from
        // the body's own transform and is sized to reach the target in one frame.
        hero->body->SetLinearVelocity(RideScale(RideNormalised(toTarget), rideSpeed));
        hero->body->SetAngularVelocity(RideAngularVelocityBetween(current, target, dt));
    }
    return true;
}

void CHeroFissureRideBehavior::Lean() {
    VoskarEntity* hero = RideHero();
    if (!hero) return;
    float input = 0.0f;
    if (const CInputConfig* config = hero->inputConfig)
        input = config->GetActionAnalog(kLeanRightInput) - config->GetActionAnalog(kLeanLeftInput);
    // A hand that would hit a wall keeps the hero centred.
    leanTarget = input;
    if (input != 0.0f) {
        const Vec4 from = RideAdd(hero->worldMatrix.r[3], RideScale(hero->worldMatrix.r[1], 0.3f));
        const Vec4 hand = MatrixTransformPoint(input < 0.0f ? params.leftHandBegin : params.rightHandBegin,
                                               hero->worldMatrix);
        if (HandBlocked(from, hand)) leanTarget = 0.0f;
    }
    // The lean changes by 5 per second, so going from upright to a full lean takes 0.2 seconds.
    const float step = 5.0f * GameFrameTime();
    lean = lean < leanTarget ? std::min(leanTarget, lean + step) : std::max(leanTarget, lean - step);
    const float l = lean < 0.0f ? -lean : 0.0f, r = lean > 0.0f ? lean : 0.0f;
    if (poseCount > 2) {
        // One of l and r is 0, so the weights add up to 1: a lean of -0.4 gives stand 0.6, left
        // 0.4 and right 0.
        pose[0].weight = (1.0f - l) * (1.0f - r);
        pose[1].weight = (1.0f - r) * l;
        pose[2].weight = r;
        if (CActorAnimDriver* driver = OwnerDriver())
            for (int32_t i = 0; i < poseCount; ++i)
                driver->SetFrameFloat(pose[i].name, pose[i].weight);
    }
}

// ---- Grips

bool CHeroFissureRideBehavior::GripApproach(const Vec4& target, float& speed) {
    VoskarEntity* hero = RideHero();
    if (!hero) return false;
    const float dt = GameFrameTime();
    const Vec4 to = RideSub(target, hero->worldMatrix.r[3]);
    const float distance = RideLength(to);
    // Caps the speed so that one frame cannot pass the target: 0.02 units left in a frame of 0.02
    // seconds allow 1 unit per second. The lowered speed goes back to the caller, which asks the
    // fissure for the same.
    if (dt > 0.0f) speed = std::min(speed, distance / dt);
    // The turn is spread over the time the move still takes, so both end together. The time is at
    // least one frame, which keeps the last turn from becoming too fast.
    const float time = speed > 0.0f ? std::max(distance / speed, dt) : dt;
    Mat44 current = hero->worldMatrix;
    if (hero->body) hero->body->GetTransform(current);
    // The orientation aims at gripFrame even while the position goes to anchorPoint.
    const Vec4 angular = RideAngularVelocityBetween(current, gripFrame, time);
    if (hero->body) {
        hero->body->SetLinearVelocity(RideScale(RideNormalised(to), speed));
        hero->body->SetAngularVelocity(angular);
    }
    // Arrival needs both: within 0.001 of the point, and this frame's turn below kGripTurn. One
    // alone would start the next state with a visible snap.
    return distance < 0.001f && RideLength(angular) * dt < kGripTurn;
}

float CHeroFissureRideBehavior::GripBlend() const {
    const VoskarEntity* hero = RideHero();
    const float d = RideLength(RideSub(anchorPoint, gripFrame.r[3]));
    const float h = hero ? RideLength(RideSub(hero->worldMatrix.r[3], gripFrame.r[3])) : 0.0f;
    // An anchor on the grip itself leaves no path to measure, so the pose is full at once; this
    // also avoids dividing by zero.
    if (d <= 0.001f) return 1.0f;
    if (h <= 0.0f) return 0.0f;
    if (d <= h) return 1.0f;
    // Share of the way from grip to anchor: 0.2 covered of 0.5 gives 0.4.
    return h / d;
}

int32_t CHeroFissureRideBehavior::SetGripPoint(const CFissureGripRecord& grip) {
    // While he is already reaching, a new record only refreshes the frames below; the state is not
    // entered again, so its clip does not restart. Otherwise the side picks the clip, and a side
    // other than 1 or 2 is refused with 0.
    if (state != kReachingGrip) {
        if (grip.side == 1)
            SetStateWithNode(kReachingGrip, 1504);
        else if (grip.side == 2)
            SetStateWithNode(kReachingGrip, 1503);
        else {
            gripValid = 0;
            return 0;
        }
    }
    gripValid = 1;
    gripMatrix = grip.matrix;
    const Vec4 forward = RideNormalised(grip.axisForward);
    const Vec4 right = RideNormalised(RideCross(grip.axisUp, forward));
    // Up is rebuilt from forward and right, so a record whose axes are not quite square still
    // gives a rotation.
    gripFrame = RideMatrixFromAxes(right, RideCross(forward, right), forward, grip.matrix.r[3]);
    // How far the hand moves during the pull: side 1 uses the right hand, side 2 the left.
    const Vec4 offset = grip.side == 1 ? RideSub(params.rightHandEnd, params.rightHandBegin)
                                       : RideSub(params.leftHandEnd, params.leftHandBegin);
    const Vec4 applied = Vec4MulMat44({offset.x, offset.y, offset.z, 0.0f}, gripFrame);
    // The body goes opposite to the hand's own travel. With an upright grip frame and a hand
    // offset of (0, -0.5, 0), the anchor lies 0.5 above the grip.
    anchorPoint = RidePoint(RideSub(gripFrame.r[3], applied));
    return 1;
}

// Callback for WalkGripPoints; data must point to a CFissureGripQuery. A candidate that fails a
// test returns false and leaves the query untouched, while one that passes overwrites the result,
// so the query holds the best so far.
bool TestGripPointCandidate(void* data, const CFissureGripPoint& point) {
    auto& query = *static_cast<CFissureGripQuery*>(data);
    const IFissure* track = query.fissure;
    // Segments with a lower index than the rider's are refused.
    if (!track || query.node > point.node) return false;
    const Mat44 start = track->SegmentStartFrame(point.node);
    const float g = std::fabs(point.position.y - start.r[3].y);
    const float length = std::max(track->SegmentLength(point.node), 0.0f);
    const Vec4 fromOrigin = RideSub(point.position, start.r[3]);
    // Compared in squares, to which radius is added as it is. A segment of length 4, a height
    // difference of 1 and radius 0.64 give 17.64, so points up to 4.2 units away pass.
    if (RideDot(fromOrigin, fromOrigin) > length * length + g * g + query.radius) return false;
    // The absolute value accepts a grip running either way along the segment, up to about 26
    // degrees off.
    if (std::fabs(RideDot(RideNormalised(point.direction), start.r[2])) < 0.9f) return false;
    const Vec4 normal = point.usesSegmentFrame ? start.r[1] : RideNormalised(point.normal);
    // coneAngle is the full opening, so 60 degrees accepts normals within 30 of the segment's up
    // axis.
    if (RideDot(normal, start.r[1]) < std::cos(query.coneAngle * 0.5f)) return false;
    // The point on the segment plane, the frame from the segment's axes, the hands held back.
    Vec4 onPlane = RideSub(point.position, RideScale(start.r[1], RideDot(fromOrigin, start.r[1])));
    Mat44 frame = RideMatrixFromAxes(start.r[0], start.r[1], start.r[2], onPlane);
    frame.r[3] = RidePoint(RideSub(frame.r[3], RideScale(frame.r[2], point.standoff)));
    float handDistance[2];
    for (int i = 0; i < 2; ++i) {
        const Vec4 hand =
            MatrixTransformPoint({query.handPoints[i].x, 0.0f, query.handPoints[i].z, 1.0f}, frame);
        handDistance[i] = track->SegmentDistance(point.node, hand);
    }
    int32_t side = 1;
    // Index 0 is the right hand and side 1 uses it, so side - 1 indexes both hand arrays. For a
    // point with the segment's frame the hand distances choose the side, and a tie gives side 2;
    // for others the sign of facing does.
    if (point.usesSegmentFrame)
        side = handDistance[0] <= handDistance[1] ? 2 : 1;
    else if (point.facing <= 0.0f)
        side = 2;
    const float chosen = handDistance[side - 1];
    if (chosen > query.maxDistance * query.maxDistance) return false;
    // A negative bestDistance means none found yet. An equal distance is accepted, so the later
    // candidate replaces the earlier.
    if (query.bestDistance >= 0.0f && chosen > query.bestDistance) return false;
    MatrixPostRotateAxis(frame, frame.r[2], side == 1 ? 1.5707964f : -1.5707964f);
    // Only the part of the hand's travel along the grip normal shifts the frame; sideways travel
    // is dropped.
    const Vec4 offset = RideScale(normal, RideDot(query.handOffsets[side - 1], normal));
    frame.r[3] = RidePoint(RideAdd(frame.r[3], offset));
    query.side = side;
    query.frame = frame;
    query.gripMatrix = frame;
    query.bestDistance = chosen;
    query.offset = offset;
    return true;
}

bool CHeroFissureRideBehavior::SearchGripPoints(Mat44& frame, Mat44& grip, bool& found,
                                                CFissureGripQuery& query) const {
    // Cleared before the checks so that an early return reports nothing found; frame and grip keep
    // the caller's values in that case.
    found = false;
    const IFissure* track = Track();
    const VoskarEntity* hero = RideHero();
    if (!track || !hero || currentNode < 0) return false;
    // Fills in what the ride knows. The caller must have set maxDistance, coneAngle and
    // bestDistance, the last one negative for a fresh search, since they are not touched here.
    query.fissure = track;
    query.node = currentNode;
    query.handPoints[0] = params.rightHandBegin;
    query.handPoints[1] = params.leftHandBegin;
    query.handOffsets[0] = RideSub(params.rightHandEnd, params.rightHandBegin);
    query.handOffsets[1] = RideSub(params.leftHandEnd, params.leftHandBegin);
    // A squared measure, as the callback expects: a farthest hand at (0.5, 1.5, 0) gives 2.5 - 1 +
    // 0.64 = 2.14.
    query.radius = std::max(RideDot(params.leftHandBegin, params.leftHandBegin) - 1.0f,
                            RideDot(params.rightHandBegin, params.rightHandBegin) - 1.0f) +
                   0.64f;
    found = track->WalkGripPoints(currentNode, &TestGripPointCandidate, &query);
    if (found) frame = query.frame, grip = query.gripMatrix;
    return found;
}

// ---- Root motion and the end

void CHeroFissureRideBehavior::RootMotion() {
    if (VoskarEntity* hero = RideHero()) ApplyRootMotionToBody(*hero, false, false, false, nullptr, false);
}

void CHeroFissureRideBehavior::StandUpright() {
    VoskarEntity* hero = RideHero();
    if (!hero) return;
    const Mat44 m = hero->worldMatrix;
    const Vec4 worldUp = {0, 1, 0, 0};
    const float d = RideDot(m.r[1], worldUp);
    // Grows with the tilt from 0 when upright through 0.5 on a wall to 1 upside down. He is then
    // moved along his own up axis by 1.8 times this, so 0.9 on a wall, which makes room to stand.
    const float lift = d <= -1.0f ? 1.0f : (d >= 1.0f ? 0.0f : (1.0f - d) * 0.5f);
    const Vec4 position = RideAdd(RidePoint(m.r[3]), RideScale(m.r[1], 1.8f * lift));
    // The lift direction becomes the new facing, so from a wall he faces away from it. With no
    // lift, or a vertical one, his old facing is used.
    Vec4 forward = RideSub(position, m.r[3]);
    if (RideLength(forward) <= 0.001f || std::fabs(RideDot(RideNormalised(forward), worldUp)) >= 0.999f)
        forward = m.r[2];
    forward.y = 0.0f;
    // A facing straight up or down has nothing left once flattened; the world's forward axis then
    // keeps the matrix valid.
    if (RideLength(forward) <= 0.001f) forward = {0, 0, 1, 0};
    const Vec4 right = RideNormalised(RideCross(worldUp, RideNormalised(forward)));
    const Vec4 finalForward = RideNormalised(RideCross(right, worldUp));
    hero->SetWorldMatrix(RideMatrixFromAxes(right, worldUp, finalForward, position), true);
}

// ---- Stick prompts

bool CHeroFissureRideBehavior::PadInput() const {
    const VoskarEntity* hero = RideHero();
    // No hero or no input config counts as no pad, which selects the "_pc" labels.
    return hero && hero->inputConfig && (hero->inputConfig->flags & 0x30);
}

void CHeroFissureRideBehavior::StickPrompts() {
    // Returns before any code is compared, so the prompts stay as they were while he is held.
    if (state == kHeld) return;
    int32_t leanCode = 0, grabCode = 0;
    // Later choices override earlier ones: the struggle first, then a running grip, then a
    // proposed action.
    if (strugglePromptActive) leanCode = 5, grabCode = 3;
    if (state == kReachingGrip || state == kPullingToGrip) {
        grabCode = 2;
        const int64_t node = stateNode;
        if (node == 1503) leanCode = 4;
        if (node == 1504) leanCode = 2;
    }
    if (lastProposal.kind == 10) {
        // Until the lean passes 0.95 to the proposed side the prompt asks for the stick; past it
        // the looping label shows, and the grab prompt opens if the action is available. Kind 11
        // mirrors this on the right.
        if (lean >= -0.95f) {
            leanCode = 3;
        } else {
            leanCode = 4;
            if (lastProposal.available) grabCode = 1;
        }
    } else if (lastProposal.kind == 11) {
        if (lean > 0.95f) {
            leanCode = 2;
            if (lastProposal.available) grabCode = 1;
        } else {
            leanCode = 1;
        }
    }
    if (!promptScreen) return;
    // The screen must run before it is sent to a label, and it is started only when a code has
    // changed.
    if (!promptScreen->Running() && (leanCode != leanPrompt || grabCode != grabPrompt)) promptScreen->Start();
    const bool pc = !PadInput();
    const auto label = [pc](const char* name, char(&out)[24]) {
        std::snprintf(out, sizeof out, "%s%s", name, pc ? "_pc" : "");
        return out;
    };
    if (leanCode != leanPrompt) {
        static constexpr const char* kLeanLabels[5] = {"", "right", "right_loop", "left", "left_loop"};
        // A refused label leaves leanPrompt unchanged, so the same change is tried again at the
        // next call. The grab prompt below works the same way.
        bool sent = true;
        char text[24];
        if (leanCode >= 1 && leanCode <= 4) {
            sent = promptScreen->GotoLabel("/", "ride_fissure_in") &&
                   promptScreen->GotoLabel("/stick_ride", label(kLeanLabels[leanCode], text));
        } else if (leanCode == 0) {
            // Closes by what was shown before: codes 1 and 2 end on the right, 3 and 4 on the
            // left, and the struggle's 5 hides the screen. Code 5 itself sends no label and is
            // just recorded.
            if (leanPrompt >= 1 && leanPrompt <= 4)
                sent = promptScreen->GotoLabel("/", "ride_fissure_out") &&
                       promptScreen->GotoLabel("/stick_ride",
                                               label(leanPrompt <= 2 ? "right_end" : "left_end", text));
            else if (leanPrompt == 5)
                promptScreen->Hide();
        }
        if (sent) leanPrompt = leanCode;
    }
    if (grabCode != grabPrompt) {
        bool sent = true;
        if (grabCode == 1)
            sent = promptScreen->GotoLabel("/stick_ride/a", "open");
        else if (grabCode == 2)
            sent = promptScreen->GotoLabel("/stick_ride/a", "green_loop");
        else if (grabCode == 0) {
            // Codes 1 and 2 close the button, 3 hides the screen. Going to code 3 sends nothing
            // here.
            if (grabPrompt == 1 || grabPrompt == 2)
                sent = promptScreen->GotoLabel("/stick_ride/a", "close");
            else if (grabPrompt == 3)
                promptScreen->Hide();
        }
        if (sent) grabPrompt = grabCode;
    }
}
