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
// The stick's forward value beyond which he climbs (up) or gets down.
constexpr float kWallVerticalInput = 0.3f;
constexpr float kWallLogPeriod = 0.5f;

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
    logTimer = 0.0f;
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
        case kPushOff:
            rope->flags |= CHeroRope::kHoldAnchored;
            break;
        default:
            break;
    }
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
    // Against the wall, and while a slide or a hit that began there holds him rigidly (which takes the
    // wall contact off him until it ends), the held link keeps his body upright and turned as it was, so that
    // his limbs' reach is measured along his facing: a body let turn under the rigid hold spins about the
    // hand, and the push back from the wall along its turning forward axis swings him along the wall. Hanging
    // free his body turns: his climb moves the link from hand to hand at once (the grip's blend onto the new
    // hand is not built), and a body that cannot turn swings with each move.
    if (CRopeLink* held = rope->HeldLink()) {
        if (!(rope->body.flags & CHeroRopePhysController::kSolverOff)) rigidHoldAtWall = false;
        const int32_t wanted = ((rope->flags & CHeroRope::kAtWall) || rigidHoldAtWall) ? 1 : 0;
        if (held->angularMode != wanted) held->angularModeRequest = wanted;
    }
    rope->catchValue = 1.0f;
    if (CActorAnimDriver* driver = OwnerDriver())
        driver->SetFrameFloat("$_AgainstWall", (rope->flags & CHeroRope::kAtWall) ? 1.0f : 0.0f);
    const int32_t managed = state;
    if (!HandleCommonState()) {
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
                // No push-off jump yet: he stays by the wall.
                if (!ReturnToHang()) SetState(kHangFree);
                break;
            case kStampClimbUp:
            case kClimbUpWall:
            case kClimbUp:
                Climb(true);
                break;
            case kStampGetDown:
            case kGetDownWall:
            case kGetDown:
                Climb(false);
                break;
            default:
                // The stamps, the wall walk and run wait for their moves: he hangs.
                ReturnToHang();
                break;
        }
    }
    if (hero->runningBehavior != this || !rope->HeldLink()) return;
    // A push of the stick to the side, or a swing under way, hands him to the swing move.
    const bool hanging = state == kHangFree || state == kHangWall;
    if (hanging && managed == state && (std::fabs(SwingStickX()) > 0.001f || ShouldKeepSwinging())) {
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
    CHeroRope* rope = Rope();
    VoskarEntity* hero = Hero();
    if (!hero || !rope || !rope->body.IsActive()) return;
    Mat44 m;
    rope->body.GetTransform(m);
    const float rise = 0.5f * rope->bodyHeight + rope->bodyRadius;
    hero->SetPosition({m.r[3].x, m.r[3].y - rise, m.r[3].z, 1.0f}, false);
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
