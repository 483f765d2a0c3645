#include "game/hero/rope/hero_rope_wall_move.h"

#include <algorithm>
#include <cmath>

#include "engine/platform/contract.h"
#include "engine/platform/math/gameplay_math.h"
#include "game/core/config/game_config.h"
#include "game/core/input/input_actions.h"
#include "game/core/input/input_config.h"
#include "game/hero/entity/hero_entity.h"
#include "game/hero/rope/hero_rope.h"
#include "game/hero/rope/hero_rope_moves.h"
#include "game/objects/actors/actor_anim_driver.h"
#include "game/objects/hashes.h"
#include "game/objects/messages/entity_messages.h"
#include "game/objects/registry/object_host.h"
#include "game/ropes/phys_rope.h"

namespace {

constexpr int32_t kWallEntryFall = 9;
// The walking move's entry for a hero knocked off the rope, and the release move's forward jump.
constexpr int32_t kWallEntryKnockedOff = 14;
constexpr int32_t kForwardJumpOff = 25;
// Leaving, a body moving backwards faster than this falls off instead of jumping, at the fixed speed.
constexpr float kBackwardLeaveSpeed = 2.0f;
constexpr float kKnockedOffSpeed = 4.0f;
// The stick's forward value beyond which he climbs (up) or gets down.
constexpr float kWallVerticalInput = 0.3f;
constexpr float kWallLogPeriod = 0.5f;
// The stick's part along his facing below which it points to his side, not behind him.
constexpr float kSquareInput = 0.05f;

constexpr CActorBehaviorStateRecord WallRecord(uint32_t high, uint32_t low, int64_t anim) {
    return {{0, (static_cast<uint64_t>(high) << 32) | low}, anim};
}

// The states' flag words (high, low) and the clips they play on entry; states 0-7 are the base's.
const CActorBehaviorStateRecord kWallStates[CHeroRopeWallBehavior::kStateCount] = {
    CHeroRopeBehavior::kCommonStates[0],       CHeroRopeBehavior::kCommonStates[1],
    CHeroRopeBehavior::kCommonStates[2],       CHeroRopeBehavior::kCommonStates[3],
    CHeroRopeBehavior::kCommonStates[4],       CHeroRopeBehavior::kCommonStates[5],
    CHeroRopeBehavior::kCommonStates[6],       CHeroRopeBehavior::kCommonStates[7],
    WallRecord(0x80000202, 0x000c0008, 0x578),  // 8 drop
    WallRecord(0x8000060e, 0x000c0008, 0x579),  // 9 hang free
    WallRecord(0x80000226, 0x000c0008, 0x578),  // 10 hang against the wall
    WallRecord(0x80000046, 0x000c0000, 0x5d1),  // 11 stamp right
    WallRecord(0x80000046, 0x000c0000, 0x5d2),  // 12 stamp left
    WallRecord(0x80000046, 0x000c0000, 0x5cf),  // 13
    WallRecord(0x80000046, 0x000c0000, 0x5d0),  // 14
    WallRecord(0x80000046, 0x000c0000, 0x583),  // 15 walk left
    WallRecord(0x80000046, 0x000c0000, 0x582),  // 16 walk right
    WallRecord(0x80000046, 0x000c0000, 0x589),  // 17
    WallRecord(0x80000046, 0x000c0000, 0x588),  // 18
    WallRecord(0x80000046, 0x08000000, 0x585),  // 19 run left
    WallRecord(0x80000046, 0x08000000, 0x584),  // 20 run right
    WallRecord(0x80000046, 0x08000000, 0x587),  // 21
    WallRecord(0x80000046, 0x08000000, 0x586),  // 22
    WallRecord(0x80000046, 0x08000000, 0x58b),  // 23
    WallRecord(0x80000046, 0x08000000, 0x58a),  // 24
    WallRecord(0x80000046, 0x08000000, 0x5c3),  // 25 hard brake
    WallRecord(0x80000046, 0x08000000, 0x5c4),  // 26
    WallRecord(0x80000046, 0x08000000, 0x5c6),  // 27
    WallRecord(0x80000046, 0x08000000, 0x5c8),  // 28
    WallRecord(0x80000046, 0x08000000, 0x5c5),  // 29
    WallRecord(0x80000046, 0x08000000, 0x5c7),  // 30
    WallRecord(0x80000044, 0x000c0000, 0x57f),  // 31 push-off preparation
    WallRecord(0x80000044, 0x000c0000, 0x57f),  // 32 push-off
    WallRecord(0x80000044, 0x000c0000, 0x580),  // 33 back to the wall
    WallRecord(0x80000044, 0x000c0000, 0x5c2),  // 34 push-off turn
    WallRecord(0x80000206, 0, 0x5c0),           // 35 stamp climb up
    WallRecord(0x80000206, 0, 0x5c1),           // 36 stamp get down
    WallRecord(0x80000086, 0, 0x57a),           // 37 climb up against the wall
    WallRecord(0x80000086, 0, 0x57b),           // 38 get down against the wall
    WallRecord(0x80000606, 0, 0x57c),           // 39 climb up, free
    WallRecord(0x80000606, 0, 0x57d),           // 40 get down, free
};

}  // namespace

CBehaviorClassDesc CHeroRopeWallBehavior::s_ClassDesc = {
    .stateRecordSize = sizeof(CActorBehaviorStateRecord),
    .code = MakeClassCode("HRPB"),
    .defaultStartState = kHangFree,
    .parent = &CHeroRopeBehavior::s_ClassDesc,
    .entityClass = &VoskarEntity::s_ClassDesc,
    .stateCount = kStateCount,
    .size = sizeof(CHeroRopeWallBehavior),
    .factory = &ConstructIn<CBehavior, CHeroRopeWallBehavior>,
    .destroy = &DestroyIn<CBehavior>,
    .stateTable = kWallStates,
};

void RegisterHeroRopeWallMove() {
    ZORVA_ASSERT_MAIN_THREAD();
    static bool registered = false;
    if (registered) return;
    registered = true;
    RegisterBehaviorClass(CHeroRopeWallBehavior::s_ClassDesc);
}

int32_t CHeroRopeWallBehavior::MapRequestCode(int32_t code) {
    switch (code) {
        case 0x1c:
            return kHangWall;
        case 0x1d:
            return kHangFree;
        case 0x1e:
            return kClimbUp;
        case 0x1f:
            return kGetDown;
        default:
            return -1;
    }
}

float CHeroRopeWallBehavior::NextClimbIntensity(float intensity, float input, bool up, float dt) {
    if (input <= intensity || !up) return input;
    return std::min(input, intensity + kClimbRise * dt);
}

int32_t CHeroRopeWallBehavior::GetStartState(const int32_t* arguments) {
    return arguments ? MapRequestCode(arguments[0]) : -1;
}

float CHeroRopeWallBehavior::StickForward() const {
    const VoskarEntity* hero = Hero();
    return hero ? hero->GetStickY() : 0.0f;
}

// ---- Life cycle ----------------------------------------------------------------------------------------

void CHeroRopeWallBehavior::Begin(CBehavior* previous, int32_t& startState, int32_t (&arguments)[2]) {
    CHeroRopeBehavior::Begin(previous, startState, arguments);
    holdTimer = climbIntensity = climbPhase = dropTimer = gripDistance = smoothedSpeed = 0.0f;
    logTimer = wallPushWeight = tensionPushWeight = 0.0f;
    rigidHoldAtWall = false;
    CHeroRope* rope = Rope();
    if (!rope) return;
    rope->pivotContactAngle = CHeroRope::kTurnRate;
    if (rope->HeldLink()) rope->UpdatePivot(true);
    rope->body.probeHeight = kHangingOffset;
    if (rope->flags & CHeroRope::kSecondHandStick) rope->flags &= ~CHeroRope::kSecondHandStick;
    if (CActorAnimDriver* driver = OwnerDriver())
        driver->SetFrameFloat("$_AgainstWall", (rope->flags & CHeroRope::kAtWall) ? 1.0f : 0.0f);
    // The catch hands him over hanging free; against a wall he hangs there.
    if (startState == kHangFree && (rope->flags & CHeroRope::kAtWall)) startState = kHangWall;
}

void CHeroRopeWallBehavior::End(CBehavior* next) {
    holdTimer = climbIntensity = 0.0f;
    CHeroRopeBehavior::End(next);
}

void CHeroRopeWallBehavior::EnterState(int32_t s, int32_t previous) {
    CHeroRope* rope = Rope();
    // The rigid hold of a slide or a hit clears the wall flag as it starts.
    if (s < kCommonStateCount && rope && (rope->flags & CHeroRope::kAtWall)) rigidHoldAtWall = true;
    CHeroRopeBehavior::EnterState(s, previous);
    if (rope && rope->physRope && rope->HeldLink())
        gripDistance = rope->physRope->params.computedLength * rope->HeldLink()->ratio;
    if (s >= kCommonStateCount) {
        LogRopeMoveState(*this, "HRPB", s);
        LogHang(s);
    }
    if (!rope) return;
    switch (s) {
        case kDrop:
            rope->flags &= ~CHeroRope::kAtWall;
            dropTimer = 0.0f;
            break;
        case kPushOffPrepare:
            StartLightJump();
            break;
        case kPushOff:
            LightJumpTakeOff();
            rope->flags |= CHeroRope::kHoldAnchored;
            break;
        default:
            break;
    }
    if (s == kStampClimbUp || s == kStampGetDown) ApplyStampClimb();
    if (IsClimb(s)) {
        holdTimer = climbIntensity = 0.0f;
        if (!IsClimb(previous)) {
            climbPhase = 0.0f;
            rope->flags &= ~CHeroRope::kHoldReleased;
            rope->flags |= CHeroRope::kHoldAnchored;
        }
    }
}

void CHeroRopeWallBehavior::LeaveState(int32_t s, int32_t next) {
    CHeroRopeBehavior::LeaveState(s, next);
    CHeroRope* rope = Rope();
    if (!rope) return;
    if (s == kPushOff) {
        if ((rope->flags & CHeroRope::kHoldAnchored) && rope->HeldLink()) rope->holdRatio = rope->link->ratio;
        EndLightJump();
    }
    if (IsClimb(s) && !IsClimb(next)) {
        // The hand that holds next is the one nearer the pivot, and the grip stays where it is.
        rope->flags |= CHeroRope::kHoldReleased;
        rope->ChooseNearestHand();
        if ((rope->flags & CHeroRope::kHoldAnchored) && rope->HeldLink()) rope->holdRatio = rope->link->ratio;
        rope->flags &= ~CHeroRope::kHoldAnchored;
    }
}

void CHeroRopeWallBehavior::OnSequenceEnd(bool interrupted) {
    (void)interrupted;
    ReturnToHang();
}

int32_t CHeroRopeWallBehavior::OnMsgCustom(CEntity* sender, CMsgEntCustom& message) {
    const CHeroRope* rope = Rope();
    const bool handChoice = rope && (rope->flags & CHeroRope::kHoldReleased);
    // While he climbs (or the hand nearer the pivot is chosen for him) the clips do not choose his hand.
    if ((handChoice || IsClimb(state)) && (message.IsId("AnchorHandLeft") || message.IsId("AnchorHandRight")))
        return 0;
    return CHeroRopeBehavior::OnMsgCustom(sender, message);
}

void CHeroRopeWallBehavior::RopeEvent() {
    SetState(kDrop);
}

bool CHeroRopeWallBehavior::ReturnToHang() {
    const CHeroRope* rope = Rope();
    if (rope && (rope->flags & CHeroRope::kAtWall)) {
        SetState(kHangWall);
        return true;
    }
    if (state == kHangFree) return false;
    SetState(kHangFree);
    return true;
}

bool CHeroRopeWallBehavior::CheckStateRequests(int32_t argument) {
    (void)argument;
    const VoskarEntity* hero = Hero();
    const CHeroRope* rope = Rope();
    if (hero && hero->inputConfig && rope && (rope->flags & CHeroRope::kAtWall) &&
        hero->inputConfig->IsActionPressed(PL_ACTION_JUMP)) {
        SetState(kPushOffPrepare);
        return true;
    }
    return false;
}

// ---- The frame -----------------------------------------------------------------------------------------

void CHeroRopeWallBehavior::Manage() {
    CBehavior::Manage();
    CHeroRope* rope = Rope();
    VoskarEntity* hero = Hero();
    if (!rope || !hero || !rope->IsBound() || !rope->HeldLink()) {
        if (hero) CHeroRopeBehavior::HandOver(MakeClassCode("HMOV"), -1, kWallEntryFall);
        return;
    }
    const float dt = GameFrameTime();
    rope->PreUpdate();
    // Against the wall the held link turns his body to the frame the rope gives (`UpdateHeroFrame`: facing
    // the wall, rolled along the rope), and it keeps doing so in every state of the wall (10-38) when a
    // frame's probe misses the wall: a body let turn by itself spins about the hand, turns away from the
    // wall as he walks along it, its probes miss the wall for good and he leaves it. While a slide or a
    // hit that began at the wall holds him rigidly (which takes the wall contact off him until it ends) the
    // same holds: the push back from the wall along a turning forward axis would swing him along it.
    // Hanging free his body turns: his climb moves the link from hand to hand, and a body that cannot turn
    // swings with each move.
    if (CRopeLink* held = rope->HeldLink()) {
        if (!(rope->body.flags & CHeroRopePhysController::kSolverOff)) rigidHoldAtWall = false;
        const bool wallState = state >= kHangWall && state <= kGetDownWall;
        const int32_t wanted = ((rope->flags & CHeroRope::kAtWall) || rigidHoldAtWall || wallState) ? 1 : 0;
        if (held->angularMode != wanted) held->angularModeRequest = wanted;
    }
    rope->catchValue = 1.0f;
    if (CActorAnimDriver* driver = OwnerDriver())
        driver->SetFrameFloat("$_AgainstWall", (rope->flags & CHeroRope::kAtWall) ? 1.0f : 0.0f);
    const int32_t managed = state;
    if (!HandleCommonState()) {
        if (RopeStateHas(state, kLeaveHonoured) && Leave()) return;
        switch (state) {
            case kDrop:
                Drop();
                break;
            case kHangFree:
                HangFree();
                break;
            case kHangWall:
                HangWall();
                break;
            case kPushOffPrepare:
                SetState(kPushOff);
                break;
            case kPushOff:
                PushOff();
                break;
            case kBackToTheWall:
            case kPushOffTurn:
                BackToTheWall();
                break;
            case kStampClimbUp:
                ApplyStampClimb();
                Climb(true);
                break;
            case kClimbUpWall:
            case kClimbUp:
                Climb(true);
                break;
            case kStampGetDown:
                ApplyStampClimb();
                Climb(false);
                break;
            case kGetDownWall:
            case kGetDown:
                Climb(false);
                break;
            default:
                if (IsStamp(state))
                    Stamp();
                else if (IsWallWalk(state))
                    WallWalk();
                else
                    ReturnToHang();
                break;
        }
    }
    if (hero->runningBehavior != this || !rope->HeldLink()) return;
    // Hanging free, the jump action held (the pump of a swing) hands him to the swing move; against the wall
    // the stick stamps and walks him along it.
    const bool hanging = state == kHangFree;
    if (hanging && managed == state && JumpHeld()) {
        rope->PostUpdate(dt);
        PlaceHero();
        HandOver(MakeClassCode("HRPD"), -1, -1);
        return;
    }
    Vec4 v{0, 0, 0, 0};
    if (rope->body.IsActive()) rope->body.GetLinearVelocity(v);
    smoothedSpeed = (smoothedSpeed + std::sqrt(Vec4DotXYZ(v, v))) * 0.5f;
    rope->PostUpdate(dt);
    PlaceHero();
    logTimer += dt;
    if (logTimer >= kWallLogPeriod) {
        logTimer = 0.0f;
        LogHang(state);
    }
}

void CHeroRopeWallBehavior::PlaceHero() {
    // Turned to the frame the held link turns his body to against the wall (`UpdateHeroFrame`).
    Mat44 placed;
    if (!PlaceHeroBelowRopeBody(&placed)) return;
    if (g_GameConfig.Debug.LogHeroStates)
        ObjectLog().Message("Hero rope frame: feet (%.3f, %.3f, %.3f), up (%.3f, %.3f, %.3f)\n",
                            double(placed.r[3].x), double(placed.r[3].y), double(placed.r[3].z),
                            double(placed.r[1].x), double(placed.r[1].y), double(placed.r[1].z));
}

void CHeroRopeWallBehavior::LogHang(int32_t s) const {
    if (!g_GameConfig.Debug.LogHeroStates) return;
    const CHeroRope* rope = Rope();
    if (!rope) return;
    const CRopeLink* l = rope->HeldLink();
    const Vec4 grip = rope->GetHoldPoint();
    const Vec4 p = rope->GetPivot();
    ObjectLog().Message(
        "Hero rope: state %d, grip ratio %.3f, grip height %.2f, pivot (%.2f, %.2f, %.2f), angle %.3f\n", s,
        double(l ? l->ratio : -1.0f), double(grip.y), double(p.x), double(p.y), double(p.z),
        double(rope->ropeAngle));
}

void CHeroRopeWallBehavior::Drop() {
    CHeroRope* rope = Rope();
    const float dt = GameFrameTime();
    dropTimer += dt;
    if (dropTimer > kDropTime) {
        if (ReturnToHang()) return;
        if (state != kDrop) return;
    }
    if (rope && rope->body.IsActive()) {
        // Gravity is cancelled and replaced by a harder pull down for the drop.
        Vec4 v{0, 0, 0, 0};
        rope->body.GetLinearVelocity(v);
        v.y += (9.81f * rope->body.gravityFactor - kDropPull) * dt;
        rope->body.SetPendingLinearVelocity(v);
    }
}

void CHeroRopeWallBehavior::HangFree() {
    if (ReturnToHang()) return;
    const float forward = StickForward();
    if (forward > kWallVerticalInput)
        SetState(kClimbUp);
    else if (forward < -kWallVerticalInput)
        SetState(kGetDown);
}

void CHeroRopeWallBehavior::HangWall() {
    PushWithTension(false);
    if (CheckStateRequests(0)) return;
    const CHeroRope* rope = Rope();
    if (!rope || !(rope->flags & CHeroRope::kAtWall)) {
        ReturnToHang();
        return;
    }
    const float forward = StickForward();
    if (forward > kWallVerticalInput)
        SetState(kClimbUpWall);
    else if (forward < -kWallVerticalInput)
        SetState(kGetDownWall);
    else if (std::fabs(SwingStickX()) > kSideInput)
        SetState(BackwardsInput() ? kStampRight : kStampLeft);
    else if (WantsStickSwing())
        StartWalking();
}

bool CHeroRopeWallBehavior::FallsOffBackwards(const Vec4& velocity, const Vec4& forward, Vec4* off) {
    if (!(Vec4DotXYZ(velocity, forward) < -kBackwardLeaveSpeed)) return false;
    const float speed = std::sqrt(Vec4DotXYZ(velocity, velocity));
    if (off) *off = Vec4Scale(velocity, kKnockedOffSpeed / speed);
    return true;
}

bool CHeroRopeWallBehavior::Leave() {
    CHeroRope* rope = Rope();
    VoskarEntity* hero = Hero();
    if (!rope || !hero || !JumpOffTriggered(true)) return false;
    if (!(rope->flags & CHeroRope::kAtWall)) {
        // Away from a wall he jumps off forward, unless his body is already flying backwards: then he
        // falls off at a speed of exactly 4 m/s the way he was moving.
        Vec4 v{0, 0, 0, 0};
        Mat44 m = kMat44Identity;
        if (rope->body.IsActive()) {
            rope->body.GetLinearVelocity(v);
            rope->body.GetTransform(m);
        }
        Vec4 off{0, 0, 0, 0};
        if (FallsOffBackwards(v, m.r[2], &off)) {
            rope->body.SetLinearVelocity(off);
            HandOver(MakeClassCode("HMOV"), -1, kWallEntryKnockedOff);
            return true;
        }
        HandOver(MakeClassCode("HRPF"), -1, kForwardJumpOff);
        return true;
    }
    if (!rope->body.IsActive() || rope->body.mode != CHeroRopePhysController::kHanging) {
        HandOver(MakeClassCode("HMOV"), -1, -1);
        return true;
    }
    // Hanging at the wall with a floor within reach below his body he lets himself down onto it; with none
    // he drops.
    Mat44 m = kMat44Identity;
    rope->body.GetTransform(m);
    Vec4 plane{0, 1, 0, 0};
    const float reach = 0.45f * rope->hangFactor + 0.2f + 0.5f * rope->bodyHeight + rope->bodyRadius;
    if (!rope->body.FindFloorBelow(m.r[3], reach, &plane)) {
        HandOver(MakeClassCode("HMOV"), -1, kWallEntryFall);
        return true;
    }
    rope->landingPoint = plane;
    rope->body.SetMode(CHeroRopePhysController::kFollowing);
    rope->flags &= ~(CHeroRope::kHangRequested | CHeroRope::kLockedHold);
    HandOver(MakeClassCode("HRPH"), -1, kFloorFromHang);
    return true;
}

// ---- The push-off ----------------------------------------------------------------------------------------

void CHeroRopeWallBehavior::PushOff() {
    UpdateLightJump();
    if (state != kPushOff) return;
    CHeroRope* rope = Rope();
    if (!rope) return;
    if (!(rope->flags & CHeroRope::kAtWall)) {
        // Off the wall: the stick back lets him down onto ground below him, handed to the floor move.
        if (StickForward() < 0.0f && LightJumpProgress() > 0.2f && rope->body.IsActive()) {
            Mat44 m = kMat44Identity;
            rope->body.GetTransform(m);
            Vec4 v{0, 0, 0, 0};
            rope->body.GetLinearVelocity(v);
            const float dt = GameFrameTime();
            const Vec4 at = Vec4AddXYZ(m.r[3], Vec4Scale(Vec4{v.x, v.y - stickGain, v.z, 0}, dt));
            const float radius = 0.45f * rope->catchValue + 0.9f * (1.0f - std::fabs(m.r[1].y));
            Vec4 plane{0, 1, 0, 0};
            if (rope->body.FindFloorBelow(at, radius + 0.5f * rope->bodyHeight + rope->bodyRadius, &plane)) {
                rope->landingPoint = plane;
                rope->body.SetMode(CHeroRopePhysController::kFollowing);
                rope->flags &= ~(CHeroRope::kHangRequested | CHeroRope::kLockedHold);
                HandOver(MakeClassCode("HRPH"), -1, -1);
            }
        }
        return;
    }
    if (ropeFlags & kJumpLeaveRequested)
        SetState(kPushOffTurn);
    else if ((ropeFlags & kJumpKeepsSwing) && (ropeFlags & kSwinging))
        StartWalking();
    else
        SetState(kBackToTheWall);
}

void CHeroRopeWallBehavior::BackToTheWall() {
    if (CommonAnimationDone() || stateTime > kBackToTheWallTime) {
        SetState(state == kBackToTheWall ? kHangWall : kPushOffPrepare);
        return;
    }
    CheckStateRequests(1);
}

// ---- The stamps and the wall walk ----------------------------------------------------------------------

float CHeroRopeWallBehavior::SpeedBlend(float v, float reference, float* animationSpeed) {
    const float lo = 0.25f * reference, hi = 0.75f * reference;
    float w;
    if (hi == lo)
        w = 1.0f;
    else if (hi > lo)
        w = v <= lo ? 0.0f : v >= hi ? 1.0f : (v - lo) / (hi - lo);
    else
        w = v >= lo ? 0.0f : v <= hi ? 1.0f : (v - lo) / (hi - lo);
    if (animationSpeed) {
        if (v < lo)
            *animationSpeed = lo != 0.0f ? v / lo : 1.0f;
        else if (v > hi)
            *animationSpeed = hi != 0.0f ? v / hi : 1.0f;
        else
            *animationSpeed = 1.0f;
    }
    return w;
}

float CHeroRopeWallBehavior::WallPushTarget(float tension) {
    const float v = 1000.0f * tension;
    if (!(v > 0.0f)) return 1.0f;
    if (v >= 0.3f) return 0.0f;
    return 1.0f - 3.3333333f * v;
}

float CHeroRopeWallBehavior::TensionPushTarget(float tension) {
    const float v = 1000.0f * tension;
    if (!(v > 0.0f)) return 2.0f;
    if (v >= 2.0f) return 0.0f;
    return 2.0f - v;
}

void CHeroRopeWallBehavior::PushWithTension(bool alongTheRope) {
    CHeroRope* rope = Rope();
    const CRopeLink* l = rope ? rope->HeldLink() : nullptr;
    if (!l) return;
    const float dt = GameFrameTime();
    // A slack rope (his feet bear him on the wall) moves the wall probes down toward his feet, or, walking
    // and climbing, down the rope away from the pivot; a taut one leaves them at the hand.
    float& weight = alongTheRope ? tensionPushWeight : wallPushWeight;
    const float target = alongTheRope ? TensionPushTarget(l->tension) : WallPushTarget(l->tension);
    const float rate = alongTheRope ? kTensionPushRate : kWallPushRate;
    weight = weight < target ? std::min(target, weight + rate * dt) : std::max(target, weight - rate * dt);
    const Vec4 d = alongTheRope ? Vec4Scale(rope->GetPivotDirection(), -1.0f) : Vec4{0, -1, 0, 0};
    rope->body.pushVector = Vec4AddXYZ(rope->body.pushVector, Vec4Scale(d, weight));
    rope->body.pushVector.w = 0.0f;
}

int64_t CHeroRopeWallBehavior::StampClimbClip(bool up, float pivotDistance, float heightForMaxDist,
                                              bool nearPlays) {
    const bool nearClip =
        pivotDistance < heightForMaxDist || (nearPlays && pivotDistance <= heightForMaxDist + 0.5f);
    if (nearClip) return up ? kStampClimbNearUp : kStampClimbNearDown;
    return up ? kStampClimbFarUp : kStampClimbFarDown;
}

float CHeroRopeWallBehavior::StampClimbBlend(float ropeAngle, float maxAngle) {
    if (maxAngle == 0.0f || !std::isfinite(maxAngle)) return 0.0f;
    return ropeAngle / maxAngle > 0.0f ? 1.0f : 0.0f;
}

void CHeroRopeWallBehavior::ApplyStampClimb() {
    const CHeroRope* rope = Rope();
    if (!rope) return;
    const CHeroRopeActionsSetup& setup = Params();
    const float blend = StampClimbBlend(rope->ropeAngle, setup.GetFirstGripMaxAngle(setup.heightForMaxDist));
    if (CActorAnimDriver* driver = OwnerDriver()) {
        driver->SetFrameFloat("$_MainBlendInStampClimb", blend);
        driver->SetFrameFloat("$_MainBlendInStampGetDown", blend);
    }
    const bool up = state == kStampClimbUp;
    const int64_t playing = GetLayerRequestedAnimId();
    const bool nearPlays = playing == kStampClimbNearUp || playing == kStampClimbNearDown;
    const int64_t clip = StampClimbClip(up, rope->GetPivotDistance(), setup.heightForMaxDist, nearPlays);
    if (clip != playing) PlayAnimById(clip, -1);
}

void CHeroRopeWallBehavior::ApplySpeedBlend(const char* variable, float reference) {
    // The clip's speed is not driven: the hero's animation driver keeps one speed for its layers.
    const float w = SpeedBlend(smoothedSpeed, reference, nullptr);
    if (CActorAnimDriver* driver = OwnerDriver()) driver->SetFrameFloat(variable, w);
}

bool CHeroRopeWallBehavior::IsFast() const {
    // The rope's speed: 2 L w / SwingHalfDuration, w his angular speed about the pivot (his body's speed
    // over L), so 2 v / SwingHalfDuration. The hero keeps no animation lock: the speed alone decides.
    const float half = Params().swingHalfDuration;
    return half > 0.0f && 2.0f * smoothedSpeed / half > kFastRopeSpeed;
}

bool CHeroRopeWallBehavior::BackwardsInput() const {
    const VoskarEntity* hero = Hero();
    if (!hero) return false;
    // The input's reference frame is the identity: the stick's forward is the world's +z.
    const Vec4 stick{SwingStickX(), 0.0f, StickForward(), 0.0f};
    // Facing the wall, a stick straight to the side stands square to his facing: the small turns of the
    // wall normal he faces (from one contact to the next) must not flip the answer from frame to frame.
    return Vec4DotXYZ(stick, hero->worldMatrix.r[2]) < -kSquareInput;
}

void CHeroRopeWallBehavior::StartWalking() {
    holdTimer = 0.0f;
    StartStickSwing();
    ropeFlags &= ~kJumpKeepsSwing;
    const bool fast = IsFast();
    if (swingSide == 1)
        SetState(fast ? kRunLeft : kWalkLeft);
    else
        SetState(fast ? kRunRight : kWalkRight);
}

void CHeroRopeWallBehavior::Stamp() {
    const CHeroRope* rope = Rope();
    if (!rope || !(rope->flags & CHeroRope::kAtWall)) {
        ReturnToHang();
        return;
    }
    ApplySpeedBlend((state == kStampRight || state == kStampRight2) ? "$_MainBlendInStampRight"
                                                                    : "$_MainBlendInStampLeft",
                    3.0f);
    // The stamp's clip ends as his feet take the wall: he walks.
    if (CommonAnimationDone() && std::fabs(SwingStickX()) > kSideInput) {
        StartWalking();
        return;
    }
    if (CheckStateRequests(1)) return;
    const float forward = StickForward();
    if (std::fabs(forward) <= kWallVerticalInput) {
        holdTimer = 0.0f;
        if (std::fabs(SwingStickX()) <= 0.001f) {
            ReturnToHang();
            return;
        }
        const bool second = state == kStampRight2 || state == kStampLeft2;
        const int32_t next =
            BackwardsInput() ? (second ? kStampRight2 : kStampRight) : (second ? kStampLeft2 : kStampLeft);
        if (next != state) SetState(next);
        return;
    }
    holdTimer += GameFrameTime();
    if (holdTimer > kHoldTime) SetState(forward > 0.0f ? kStampClimbUp : kStampGetDown);
}

bool CHeroRopeWallBehavior::WalkAlongTheWall() {
    CHeroRope* rope = Rope();
    if (!rope || !rope->body.IsActive()) return false;
    const float x = SwingStickX();
    // The stick let go or turned the other way ends the walk's push.
    if (stickLean * x <= 0.001f) return false;
    stickLean = x * 4.0f;
    Vec4 hold, axis;
    rope->GetRopeFrame(hold, axis);
    // Along the wall: across the rope and the wall's normal, his right for the stick's right.
    Vec4 side = Vec3Cross(axis, rope->wallNormal);
    side.y = side.w = 0.0f;
    const float sl = std::sqrt(Vec4DotXYZ(side, side));
    if (!(sl > 0.001f)) return true;
    side = Vec4Scale(side, 1.0f / sl);
    // Out to the rope's reach (its first-grip angle at this length) and no farther.
    const Vec4 pivot = rope->GetPivot();
    const float L = std::sqrt(Vec4DotXYZ(Vec4SubXYZ(pivot, hold), Vec4SubXYZ(pivot, hold)));
    const float reach = L * std::sin(std::min(Params().GetFirstGripMaxAngle(L), 1.5f));
    const float out = Vec4DotXYZ(Vec4SubXYZ(hold, pivot), side) * (x > 0.0f ? 1.0f : -1.0f);
    if (out >= reach) return true;
    // His feet carry him along the wall at the stick's speed (the velocity the frame already gives his
    // body keeps its other parts); the wall solver keeps him on its face.
    Vec4 v{0, 0, 0, 0};
    if (rope->body.flags & CHeroRopePhysController::kPendingLinear)
        v = rope->body.pendingLinearVelocity;
    else
        rope->body.GetLinearVelocity(v);
    const float along = Vec4DotXYZ(v, side);
    v = Vec4AddXYZ(v, Vec4Scale(side, kWalkSpeed * x - along));
    // Swung out along the wall, the rope draws him off it: once his body drifts off its face (where he
    // touched it last) by more than kWalkDrift, he closes on it again at up to kWalkPress. Nearer, the
    // wall solver alone keeps him on it.
    Mat44 m = kMat44Identity;
    rope->body.GetTransform(m);
    const float gap = Vec4DotXYZ(Vec4SubXYZ(m.r[3], rope->wallPoint), rope->wallNormal) - rope->bodyRadius;
    const float dt = GameFrameTime();
    if (gap > kWalkDrift && dt > 0.0f) {
        const float press = std::min(kWalkPress, (gap - kWalkDrift) / dt);
        const float closing = -Vec4DotXYZ(v, rope->wallNormal);
        if (closing < press) v = Vec4AddXYZ(v, Vec4Scale(rope->wallNormal, closing - press));
    }
    v.w = 0.0f;
    rope->body.SetPendingLinearVelocity(v);
    return true;
}

bool CHeroRopeWallBehavior::WallWalkStep() {
    CHeroRope* rope = Rope();
    if (!rope) return false;
    const float dt = GameFrameTime();
    offWallTimer = (rope->flags & CHeroRope::kAtWall) ? 0.0f : offWallTimer + dt;
    if (offWallTimer >= kOffWallTime) {
        ReturnToHang();
        return true;
    }
    if (!WalkAlongTheWall()) StopStickSwing();
    PushWithTension(true);
    if (CheckStateRequests(1)) return true;
    const float forward = StickForward();
    if (std::fabs(forward) > kWallVerticalInput) {
        holdTimer += dt;
        if (holdTimer > kHoldTime) {
            SetState(forward > 0.0f ? kClimbUpWall : kGetDownWall);
            return true;
        }
    } else {
        holdTimer = 0.0f;
    }
    if (ropeFlags & kSwinging) return false;
    if (std::fabs(SwingStickX()) > 0.001f)
        SetState(BackwardsInput() ? kStampRight : kStampLeft);
    else
        SetState(kHangWall);
    return true;
}

void CHeroRopeWallBehavior::WallWalk() {
    const int32_t s = state;
    if (WallWalkStep()) return;
    const float x = SwingStickX();
    const int32_t d = swingSide;
    // Agreeing and opposing input, by the walk's side.
    const bool A = (d == 2 && x < -0.001f) || (d == 1 && x > 0.001f);
    const bool B = (d == 2 && x > 0.001f) || (d == 1 && x < -0.001f);
    const bool fast = IsFast();
    const bool ended = CommonAnimationDone();
    const float brakeAbove = Params().swingRunHardBrakeSpeedThreshold;
    switch (s) {
        case kWalkLeft:
            ApplySpeedBlend("$_MainBlendInWalkLeft", 4.0f);
            if (d == 2)
                SetState(A ? kStampRight : kWalkRight);
            else if (x < -0.7f && !B && fast)
                SetState(kTurnWalkLeftToRunRight);
            break;
        case kWalkRight:
            ApplySpeedBlend("$_MainBlendInWalkRight", 4.0f);
            if (d == 1)
                SetState(A ? kStampLeft : kWalkLeft);
            else if (x > 0.7f && !B && fast)
                SetState(kTurnWalkRightToRunLeft);
            break;
        case kTurnWalkLeftToRunRight:
        case kTurnRunLeftToRunRight:
        case kTurnBrakeLeftToRunRight:
            if (ended) SetState(kRunRight);
            break;
        case kTurnWalkRightToRunLeft:
        case kTurnRunRightToRunLeft:
        case kTurnBrakeRightToRunLeft:
            if (ended) SetState(kRunLeft);
            break;
        case kTurnRunLeftToWalkRight:
        case kTurnBrakeLeftToWalkRight:
            if (ended) SetState(kWalkRight);
            break;
        case kTurnRunRightToWalkLeft:
        case kTurnBrakeRightToWalkLeft:
            if (ended) SetState(kWalkLeft);
            break;
        case kRunLeft:
        case kBrakeLeft:
        case kRunRight:
        case kBrakeRight: {
            const bool left = s == kRunLeft || s == kBrakeLeft;
            const bool brake = s == kBrakeLeft || s == kBrakeRight;
            if (!brake) ApplySpeedBlend(left ? "$_MainBlendInRunLeft" : "$_MainBlendInRunRight", 6.5f);
            // The mirror of the left run is the right one: its side 1 for side 2, its sign of x turned.
            const int32_t own = left ? 2 : 1;
            const bool beyond = left ? x < -0.7f : x > 0.7f;
            if ((beyond && std::fabs(x) < 0.999f) || d == own) {
                if (!B || d == own) {
                    if (!A || d != own) {
                        if (!fast) {
                            if (!brake || !A)
                                SetState(brake
                                             ? (left ? kTurnBrakeLeftToWalkRight : kTurnBrakeRightToWalkLeft)
                                             : (left ? kTurnRunLeftToWalkRight : kTurnRunRightToWalkLeft));
                        } else if (!brake || !A) {
                            SetState(brake ? (left ? kTurnBrakeLeftToRunRight : kTurnBrakeRightToRunLeft)
                                           : (left ? kTurnRunLeftToRunRight : kTurnRunRightToRunLeft));
                        }
                    } else {
                        SetState(left ? kStampRight : kStampLeft);
                    }
                }
            } else if (!A) {
                if (s != (left ? kRunLeft : kRunRight)) SetState(left ? kRunLeft : kRunRight);
            } else if (smoothedSpeed > brakeAbove) {
                if (!brake) SetState(left ? kBrakeLeft : kBrakeRight);
            } else {
                SetState(fast ? (left ? kTurnRunLeftToRunRight : kTurnRunRightToRunLeft)
                              : (left ? kTurnRunLeftToWalkRight : kTurnRunRightToWalkLeft));
            }
            break;
        }
        default:
            break;
    }
}

void CHeroRopeWallBehavior::Climb(bool up) {
    if (CheckStateRequests(0)) return;
    CHeroRope* rope = Rope();
    if (!rope) return;
    const float dt = GameFrameTime();
    const float forward = StickForward();
    const float input = std::fabs(forward);
    climbIntensity = NextClimbIntensity(climbIntensity, input, up, dt);
    // The limits: a metre below the pivot, 0.6 m above the rope's end.
    const float room = up ? rope->GripBelowPivot() - kClimbTopGap : rope->GripAboveEnd() - kClimbBottomGap;
    if (room <= 0.0f) climbIntensity = 0.0f;
    // Hand over hand: the hands take turns with the clip's half cycles, and each half cycle moves the grip
    // a hand's travel along the rope.
    climbPhase += climbIntensity * dt / (2.0f * kClimbHalfCycle);
    climbPhase -= std::floor(climbPhase);
    const bool right = up ? climbPhase > 0.5f : (climbPhase > 0.0f && climbPhase <= 0.5f);
    if (climbIntensity > 0.0f)
        rope->SetAnchor(right ? CHeroRope::kAnchorRightHand : CHeroRope::kAnchorLeftHand);
    const float step =
        std::min(climbIntensity * kClimbHandTravel / kClimbHalfCycle * dt, std::max(room, 0.0f));
    if (step > 0.0f) {
        const float moved = rope->MoveGrip(up ? step : -step);
        // Down the rope his body goes with his grip, along the rope (up, the shortened rope above him
        // pulls him up).
        if (!up && moved < 0.0f && dt > 0.0f && rope->body.IsActive()) {
            Vec4 v = Vec4Scale(rope->GetPivotDirection(), moved / dt);
            v.w = 0.0f;
            rope->body.SetPendingLinearVelocity(v);
        }
    }
    const bool atWall = rope->flags & CHeroRope::kAtWall;
    if (forward > kWallVerticalInput) {
        if (!up)
            SetState(atWall ? kClimbUpWall : kClimbUp);
        else if (!atWall && state != kClimbUp)
            SetState(kClimbUp);
        else if (atWall && state == kClimbUp)
            SetState(kClimbUpWall);
    } else if (forward < -kWallVerticalInput) {
        if (up)
            SetState(atWall ? kGetDownWall : kGetDown);
        else if (!atWall && state != kGetDown)
            SetState(kGetDown);
        else if (atWall && state == kGetDown)
            SetState(kGetDownWall);
    } else {
        holdTimer = 0.0f;
        ReturnToHang();
    }
}
