/*
 * Drives the hero while his feet are on the floor and the rope is still in his hand, as a state
 * machine stepped once a frame by Manage. A state handler first sends the character the motion
 * prepared on the previous frame, then writes a new one into motion; UpdateGrip closes the frame
 * by copying it to previousMotion, trimmed when the rope is at its end, so linear motion reaches
 * the body one frame late. The rope's PreUpdate must come before the handler, and UpdateGrip and
 * PostUpdate after it. EnterState and LeaveState work as a pair over shared rope, character and
 * lock-on flags, so what one sets the other mostly has to undo. The move ends by handing over to
 * "HRPB" or "HRPD", or by letting go of the rope and starting "HMOV".
 */
#include "game/hero/rope/hero_rope_floor_move.h"

#include <algorithm>
#include <cmath>

#include "engine/platform/contract.h"
#include "engine/platform/xmb/xmb_readers.h"
#include "game/core/config/game_config.h"
#include "game/core/input/input_actions.h"
#include "game/core/input/input_config.h"
#include "game/hero/behaviors/hero_lock_on.h"
#include "game/hero/entity/hero_entity.h"
#include "game/hero/rope/hero_rope.h"
#include "game/hero/rope/hero_rope_moves.h"
#include "game/objects/actors/actor_anim_driver.h"
#include "game/objects/registry/object_host.h"
#include "game/physics/character/character_controller.h"
#include "game/ropes/phys_rope.h"

namespace {

// Packs the two 32-bit words into one 64-bit value, high word on top: 0x80000212 and 0x8 give
// 0x8000021200000008. The cast must come before the shift, since shifting a 32-bit value by 32 is
// undefined.
constexpr CActorBehaviorStateRecord FloorRecord(uint32_t high, uint32_t low, int64_t clip) {
    return {{0, (static_cast<uint64_t>(high) << 32) | low}, clip};
}

// Indexed by state number, so the order must follow EState: eight entries shared with the parent
// move, then sixteen for states 8 to 23. The array size is fixed by kStateCount, so a forgotten
// entry would compile and leave a zeroed record at the end.
const CActorBehaviorStateRecord kFloorStates[CHeroRopeFloorBehavior::kStateCount] = {
    CHeroRopeBehavior::kCommonStates[0],  CHeroRopeBehavior::kCommonStates[1],
    CHeroRopeBehavior::kCommonStates[2],  CHeroRopeBehavior::kCommonStates[3],
    CHeroRopeBehavior::kCommonStates[4],  CHeroRopeBehavior::kCommonStates[5],
    CHeroRopeBehavior::kCommonStates[6],  CHeroRopeBehavior::kCommonStates[7],
    FloorRecord(0x80000212u, 0x8, -2),     // 8 on the floor, walking with the rope
    FloorRecord(0x80000210u, 0, 0x5b3),    // 9 floor to wall
    FloorRecord(0x80000210u, 0, 0x5b4),    // 10 arrival over the top of the rope
    FloorRecord(0x80000210u, 0, 0x5b5),    // 11 arrival on the ground below the rope
    FloorRecord(0x80000210u, 0, 0x5b6),    // 12 floor to rope
    FloorRecord(0x80000210u, 0x8, 0x5b7),  // 13 back jump: take-off
    FloorRecord(0x80000210u, 0x8, 0x5b8),  // 14 flight
    FloorRecord(0x80000210u, 0x8, 0x5b9),  // 15 landing
    FloorRecord(0x80000210u, 0x8, 0x5ba),  // 16 up jump: take-off
    FloorRecord(0x80000210u, 0x8, 0x5bb),  // 17 flight
    FloorRecord(0x80000210u, 0x8, 0x5bc),  // 18 landing
    FloorRecord(0x80000210u, 0x8, 0x5bd),  // 19 front jump: take-off
    FloorRecord(0x80000210u, 0x8, 0x5be),  // 20 flight
    FloorRecord(0x80000210u, 0x8, 0x5bf),  // 21 landing
    FloorRecord(0x80000210u, 0x8, -2),     // 22 onto a ledge
    FloorRecord(0x80000210u, 0, 0x5b5),    // 23 arrival from a hang
};

// Length over x, y and z; w is left out, so a plane can be passed and its offset does not count.
float FloorLength(const Vec4& v) {
    return std::sqrt(Vec4DotXYZ(v, v));
}

// The flights are 14, 17 and 20. Each has its take-off one number below and its landing one number
// above, which is what the state + 1 steps in Manage and Flight rely on.
bool IsFlight(int32_t s) {
    return s == CHeroRopeFloorBehavior::kBackFlight || s == CHeroRopeFloorBehavior::kUpFlight ||
           s == CHeroRopeFloorBehavior::kFrontFlight;
}

// A wall: a normal within 40 degrees of the horizontal.
bool IsWallPlane(const Vec4& n) {
    // 0.64278761 is the sine of 40 degrees, so the normal must have unit length. A normal with y =
    // 0.5 leans 30 degrees and counts as a wall; y = 0.7 leans about 44 and does not. The absolute
    // value lets overhanging walls pass as well.
    return std::fabs(n.y) <= 0.64278761f;
}

}  // namespace

// The state count and the table are both sized by kStateCount and must stay in step. A start that
// names no state of its own has the standing state as its default here.
CBehaviorClassDesc CHeroRopeFloorBehavior::s_ClassDesc = {
    .stateRecordSize = sizeof(CActorBehaviorStateRecord),
    .code = MakeClassCode("HRPH"),
    .categoryMask = 0x42,
    .defaultStartState = kOnFloor,
    .parent = &CHeroRopeBehavior::s_ClassDesc,
    .entityClass = &VoskarEntity::s_ClassDesc,
    .stateCount = kStateCount,
    .size = sizeof(CHeroRopeFloorBehavior),
    .factory = &ConstructIn<CBehavior, CHeroRopeFloorBehavior>,
    .destroy = &DestroyIn<CBehavior>,
    .stateTable = kFloorStates,
};

void RegisterHeroRopeFloorMove() {
    ZORVA_ASSERT_MAIN_THREAD();
    // A plain flag is enough because of the main-thread assertion above; it makes repeated calls
    // harmless.
    static bool registered = false;
    if (registered) return;
    registered = true;
    RegisterBehaviorClass(CHeroRopeFloorBehavior::s_ClassDesc);
}

// ---- The arithmetic ------------------------------------------------------------------------------------

int32_t CHeroRopeFloorBehavior::MapRequest(int32_t request) {
    switch (request) {
        case kRequestLiftOff:
            return kFloorToWall;
        case kRequestOverTop:
            return kArriveOverTop;
        case kRequestBelow:
            return kArriveBelow;
        case kRequestFromHang:
            return kArriveFromHang;
        // Also the result when GetStartState got no arguments, since it passes -1 as the request.
        default:
            return -1;
    }
}

// Returns the new speed, not a distance. Taut with e = -0.3, speed 0 and dt = 0.02 gives max(-0.3,
// -0.02) = -0.02, so the slide builds up gently. Slack with e = 0.05 and the same dt gives
// min(0.05, 0.08) = 0.05, so the error itself caps the speed and the slide fades as the slack
// closes.
float CHeroRopeFloorBehavior::StepGripSlide(float speed, float e, float dt, bool taut) {
    if (taut) {
        // The dead band keeps a slightly stretched rope from making the grip creep.
        if (e >= -0.1f) return 0.0f;
        // Drops a speed left over from taking up slack, so a change of direction starts from rest.
        speed = std::min(speed, 0.0f);
        return std::max(e, speed - dt);
    }
    if (e <= 0.01f) return 0.0f;
    speed = std::max(speed, 0.0f);
    return std::min(e, speed + 4.0f * dt);
}

// Expects n to have unit length. With n = (1, 0, 0) and m = (-2, 0, 3), d is -2 and the result is
// (0, 0, 3): the step away is gone and the sideways part stays, so he can still circle the pivot.
Vec4 CHeroRopeFloorBehavior::KeepTowardPivot(const Vec4& m, const Vec4& n) {
    const float d = Vec4DotXYZ(m, n);
    if (!(d < 0.0f)) return m;
    return {m.x - n.x * d, m.y - n.y * d, m.z - n.z * d, m.w};
}

// The dot product takes in w as well; Decide clears the stick's w first so that it adds nothing. A
// stick pushed exactly sideways gives 0 and so counts as a back jump.
int32_t CHeroRopeFloorBehavior::JumpState(bool stickInput, const Vec4& stick, const Vec4& forward) {
    if (!stickInput) return kUpTakeOff;
    return Vec4DotXYZ(stick, forward) + stick.w * forward.w > 0.0f ? kFrontTakeOff : kBackTakeOff;
}

// Works on the horizontal parts, so neither vector needs unit length. Facing (0, 0, 1) with a
// normal of (-1, 0, 0), the target is (1, 0, 0) and the angle pi/2. At dt = 1/60 that would need
// about 94 radians per second, so it is cut to pi, or 3 degrees in that frame. A large turn
// therefore takes many frames, and LiftOff asks for a new rate on each.
float CHeroRopeFloorBehavior::LiftOffTurnRate(const Vec4& forward, const Vec4& plane, float dt) {
    if (!(dt > 0.0f)) return 0.0f;
    const Vec4 n{-plane.x, 0.0f, -plane.z, 0.0f};
    const float fl = std::hypot(forward.x, forward.z), nl = std::hypot(n.x, n.z);
    if (!(fl > 0.001f && nl > 0.001f)) return 0.0f;
    // Rounding can push the quotient just past 1, where acos would return NaN.
    const float c = std::clamp((forward.x * n.x + forward.z * n.z) / (fl * nl), -1.0f, 1.0f);
    float a = std::acos(c);
    // acos gives no direction; the sign of the horizontal cross product picks the side. Facing
    // straight away from the target it is 0, and the negative turn is taken.
    if (plane.z * forward.x - plane.x * forward.z <= 0.0f) a = -a;
    return std::clamp(a / dt, -3.14159265f, 3.14159265f);
}

// The time goes on growing after the limit, so the result stays true on later airborne frames
// until he touches the ground. With dt = 0.06 the fourth frame off the floor, at 0.24, is the
// first to return true.
bool CHeroRopeFloorBehavior::StepOffFloor(float& time, bool onGround, float dt) {
    time = onGround ? 0.0f : time + dt;
    return time >= kOffFloorTime;
}

Vec4 CHeroRopeFloorBehavior::FlightMotion(float rise, const Vec4& direction, float speed) {
    Vec4 m = Vec4AddXYZ({0, rise, 0, 0}, Vec4Scale(direction, speed));
    m.w = 0.0f;
    return m;
}

// Landing is tested first, so touching down a metre below the take-off is still a landing. Ground
// contact while the curve runs does not end the flight, which matters on the first frames when he
// has barely left the floor. From a take-off at 10, a height of 9.6 goes on and 9.4 catches the
// rope.
int32_t CHeroRopeFloorBehavior::FlightOutcome(bool curveFinished, bool onGround, float height,
                                              float takeOffHeight) {
    if (curveFinished && onGround) return kFlightLands;
    if (height < takeOffHeight - kFlightCatchDrop) return kFlightCatchesRope;
    return kFlightGoesOn;
}

// ---- Life cycle ----------------------------------------------------------------------------------------

void CHeroRopeFloorBehavior::Load(CResourceBank* owner, const oxXMBNode& node) {
    // The curves are just read here; Init resolves them against the bank before a jump can play
    // them. A missing velocity falls back to kDefaultJumpSpeed.
    CHeroRopeBehavior::Load(owner, node);
    backJumpCurve.Read(owner, node.GetChildByName("MovingJumpBackVertical"));
    upJumpCurve.Read(owner, node.GetChildByName("MovingJumpUpVertical"));
    frontJumpCurve.Read(owner, node.GetChildByName("MovingJumpFrontVertical"));
    backJumpSpeed = XmbReadFloat(node, "MovingJumpBackHorizontalVelocity", kDefaultJumpSpeed);
    frontJumpSpeed = XmbReadFloat(node, "MovingJumpFrontHorizontalVelocity", kDefaultJumpSpeed);
    currentCurve = nullptr;
    currentSpeed = takeOffHeight = gripSlideSpeed = 0.0f;
    jumpDirection = motion = previousMotion = {0, 0, 0, 0};
}

void CHeroRopeFloorBehavior::Init() {
    CHeroRopeBehavior::Init();
    for (CMovingCurveGeneric* curve : {&backJumpCurve, &upJumpCurve, &frontJumpCurve})
        curve->Resolve(bank);
}

void CHeroRopeFloorBehavior::ClearRuntime() {
    // currentCurve points at one of the three member curves, so it is dropped before they are
    // released. lockOn is borrowed from the hero and is just forgotten.
    currentCurve = nullptr;
    lockOn = nullptr;
    for (CMovingCurveGeneric* curve : {&backJumpCurve, &upJumpCurve, &frontJumpCurve})
        curve->Release();
    CHeroRopeBehavior::ClearRuntime();
}

// More than a query: for the lift-off request it also stores the plane that LiftOff turns him to.
// Begin leaves that plane alone, so it survives whichever of the two runs first.
int32_t CHeroRopeFloorBehavior::GetStartState(const int32_t* arguments) {
    const int32_t request = arguments ? arguments[0] : -1;
    // The lift-off from the catch heads for the plane the rope controller kept as he landed.
    if (request == kRequestLiftOff)
        if (const CHeroRope* rope = Rope()) plane = rope->landingPoint;
    return MapRequest(request);
}

void CHeroRopeFloorBehavior::Begin(CBehavior* previous, int32_t& startState, int32_t (&arguments)[2]) {
    CHeroRopeBehavior::Begin(previous, startState, arguments);
    // Handlers send previousMotion before they compute a new one, so a value left from an earlier
    // run would push him on the first frame.
    motion = previousMotion = {0, 0, 0, 0};
    gripSlideSpeed = offFloorTime = 0.0f;
    currentCurve = nullptr;
    CHeroRope* rope = Rope();
    if (!rope) return;
    // While this move runs the hold is anchored and not released; End puts both flags the other
    // way round.
    rope->flags &= ~CHeroRope::kHoldReleased;
    rope->flags |= CHeroRope::kHoldAnchored;
    if (CActorAnimDriver* driver = OwnerDriver())
        driver->SetFrameFloat(
            "$_AgainstWall",
            (rope->flags & CHeroRope::kAtWall) && IsWallPlane(rope->wallNormal) ? 1.0f : 0.0f);
    if (!(rope->flags & CHeroRope::kSecondHandStick)) rope->flags |= CHeroRope::kSecondHandStick;
}

// Leaves the rope ready for whichever move comes next. The current grip ratio is saved as
// holdRatio while kHoldAnchored is still set, because that flag decides whether to save it;
// clearing the flag earlier would lose the grip's place.
void CHeroRopeFloorBehavior::End(CBehavior* next) {
    if (CHeroRope* rope = Rope()) {
        rope->flags |= CHeroRope::kHangRequested | CHeroRope::kHoldReleased;
        rope->flags &= ~CHeroRope::kSecondHandStick;
        if (rope->HeldLink()) {
            rope->ChooseNearestHand();
            if (rope->flags & CHeroRope::kHoldAnchored) rope->holdRatio = rope->link->ratio;
        }
        rope->flags &= ~CHeroRope::kHoldAnchored;
        // Puts back the value that standing on the floor narrows, in case the move ends without
        // leaving that state first.
        rope->pivotContactAngle = CHeroRope::kTurnRate;
    }
    currentCurve = nullptr;
    // LeaveState normally does this already and nulls the pointer; here it covers an end that
    // comes with the lock-on still engaged.
    if (lockOn) lockOn->modeFlags &= ~CHeroLockOnBehavior::kEngaged;
    lockOn = nullptr;
    CHeroRopeBehavior::End(next);
}

// The animation value is 1 in every state except kFloorToRope, where it depends on whether the
// rope is really at a wall.
void CHeroRopeFloorBehavior::OnStateChanged(int32_t previous, int32_t current) {
    CHeroRopeBehavior::OnStateChanged(previous, current);
    CActorAnimDriver* driver = OwnerDriver();
    if (!driver) return;
    float againstWall = 1.0f;
    if (current == kFloorToRope) {
        const CHeroRope* rope = Rope();
        againstWall =
            rope && (rope->flags & CHeroRope::kAtWall) && IsWallPlane(rope->wallNormal) ? 1.0f : 0.0f;
    }
    driver->SetFrameFloat("$_AgainstWall", againstWall);
}

// The rope body's own controller comes first, then the hero's body if it is of the character kind.
// The result can be null, so callers test it before use.
CCharacterPhysController* CHeroRopeFloorBehavior::Character() const {
    VoskarEntity* hero = Hero();
    CHeroRope* rope = Rope();
    if (rope && rope->body.characterController) return rope->body.characterController;
    return hero && hero->body && hero->body->IsType(kPhysKindCharacter)
               ? dynamic_cast<CCharacterPhysController*>(hero->body)
               : nullptr;
}

void CHeroRopeFloorBehavior::EnterState(int32_t s, int32_t previous) {
    CHeroRopeBehavior::EnterState(s, previous);
    // The states shared with the parent move are fully entered by the base call; they get no flag
    // word and no log line here.
    if (s < kCommonStateCount) return;
    CHeroRope* rope = Rope();
    VoskarEntity* hero = Hero();
    CCharacterPhysController* character = Character();
    // Replaces the whole flag word instead of adding bits, so nothing from the previous state
    // remains. It does nothing without a character.
    const auto setFlags = [character](uint32_t word) {
        if (character) character->movementFlags = word;
    };
    switch (s) {
        case kOnFloor:
            setFlags(kWalkFlags);
            offFloorTime = 0.0f;
            // His lock-on behaviour walks him and keeps him turned to the rope's pivot. It is one of his
            // own behaviours (not a component), stepped from here: it computes, this move drives.
            lockOn = hero ? dynamic_cast<CHeroLockOnBehavior*>(hero->FindOwnBehavior(MakeClassCode("HSTM")))
                          : nullptr;
            if (lockOn) {
                // A plain assignment drops any mode bits left from other use. Speeds start at
                // their setup limits and velocities at zero, so the first Decide does not pick up
                // an old walk.
                lockOn->modeFlags = CHeroLockOnBehavior::kEngaged | CHeroLockOnBehavior::kHold;
                lockOn->curLinearSpeed = lockOn->setup.maxLinearSpeed;
                lockOn->curAngularSpeed = lockOn->setup.maxAngularSpeed;
                lockOn->linearVelocity = lockOn->angularVelocity = {0, 0, 0, 0};
            } else if (!noLockOnLogged) {
                noLockOnLogged = true;
                ObjectLog().Message("Hero rope floor: the hero has no \"HSTM\": he stands where he is\n");
            }
            if (rope) {
                rope->SetAnchor(CHeroRope::kAnchorLeftHand);
                // One degree in radians. LeaveState and End set it back to kTurnRate.
                rope->pivotContactAngle = 0.017453292f;
            }
            break;
        case kFloorToWall:
            setFlags(kLedFlags);
            if (rope) rope->body.probeHeight = kLiftOffOffset;
            break;
        case kArriveOverTop:
            setFlags(kLedFlags);
            break;
        case kArriveBelow:
        case kArriveFromHang:
            if (rope) rope->SetAnchor(CHeroRope::kAnchorLeftHand);
            setFlags(kLedFlags);
            break;
        case kFloorToRope:
            if (rope) rope->flags &= ~CHeroRope::kSecondHandStick;
            setFlags(kLedFlags);
            break;
        case kBackTakeOff:
        case kUpTakeOff:
        case kFrontTakeOff:
            // The up jump has no horizontal speed, so its flight moves by the curve alone.
            currentSpeed = s == kBackTakeOff ? backJumpSpeed : s == kFrontTakeOff ? frontJumpSpeed : 0.0f;
            currentCurve = s == kBackTakeOff    ? &backJumpCurve
                           : s == kFrontTakeOff ? &frontJumpCurve
                                                : &upJumpCurve;
            if (rope) {
                // The front jump holds by the right hand and drops the second-hand flag. Flight
                // returns both to normal once the curve has finished.
                rope->SetAnchor(s == kFrontTakeOff ? CHeroRope::kAnchorRightHand
                                                   : CHeroRope::kAnchorLeftHand);
                if (s == kFrontTakeOff) rope->flags &= ~CHeroRope::kSecondHandStick;
            }
            break;
        case kBackFlight:
        case kUpFlight:
        case kFrontFlight:
            setFlags(kLedFlags);
            // Started here and not at take-off, so the take-off animation uses up none of the
            // curve. The height is noted at the same moment because FlightOutcome measures the
            // fall from it.
            if (currentCurve) currentCurve->Start();
            takeOffHeight = hero ? hero->worldMatrix.r[3].y : 0.0f;
            if (rope) {
                rope->body.flags &=
                    ~(CHeroRopePhysController::kBlocked | CHeroRopePhysController::kWallContact);
                // Stays set for the flight; LeaveState clears it, so a new way out of a flight
                // must still go through LeaveState.
                rope->body.flags |= CHeroRopePhysController::kSolverOff;
                rope->flags &= ~CHeroRope::kAtWall;
            }
            break;
        default:
            break;
    }
    LogRopeMoveState(*this, "HRPH", s);
    LogFloor(s);
}

// Undoes what EnterState set up for the state being left. Lifts leave the rope body hanging and
// arrivals leave it following, which is what the next state or move starts from.
void CHeroRopeFloorBehavior::LeaveState(int32_t s, int32_t next) {
    CHeroRopeBehavior::LeaveState(s, next);
    CHeroRope* rope = Rope();
    CCharacterPhysController* character = Character();
    switch (s) {
        case kOnFloor:
            if (lockOn) lockOn->modeFlags &= ~CHeroLockOnBehavior::kEngaged;
            lockOn = nullptr;
            if (rope) rope->pivotContactAngle = CHeroRope::kTurnRate;
            break;
        case kLedge:
            SetSubBehavior(kNoClassCode, -1);
            break;
        case kFloorToWall:
        case kFloorToRope:
            if (rope) {
                rope->SetAnchor(CHeroRope::kAnchorLeftHand);
                // He hangs from the rope again.
                if (rope->body.IsActive() && rope->body.mode != CHeroRopePhysController::kHanging)
                    rope->body.SetMode(CHeroRopePhysController::kHanging);
            }
            // Stops the body so that the speed of this state does not carry over into the next
            // one.
            if (character) character->SetLinearVelocity({0, 0, 0, 0});
            break;
        case kArriveOverTop:
        case kArriveBelow:
        case kArriveFromHang:
            if (character) character->SetLinearVelocity({0, 0, 0, 0});
            if (rope && rope->body.IsActive() && rope->body.mode != CHeroRopePhysController::kFollowing)
                rope->body.SetMode(CHeroRopePhysController::kFollowing);
            break;
        default:
            if (IsFlight(s)) {
                // The stop must come before the pointer is cleared. Later states then see no curve
                // until a new take-off picks one.
                if (currentCurve) currentCurve->Stop();
                currentCurve = nullptr;
                if (character) character->SetLinearVelocity({0, 0, 0, 0});
                if (rope) rope->body.flags &= ~CHeroRopePhysController::kSolverOff;
            }
            break;
    }
}

void CHeroRopeFloorBehavior::OnSequenceEnd(bool interrupted) {
    (void)interrupted;
    SetState(kOnFloor);
}

// ---- The frame -----------------------------------------------------------------------------------------

void CHeroRopeFloorBehavior::Manage() {
    // Names CBehavior directly, so a Manage of the parent rope move would not run here; its shared
    // states are stepped through HandleCommonState below.
    CBehavior::Manage();
    CHeroRope* rope = Rope();
    VoskarEntity* hero = Hero();
    // The handlers below use the rope and hero without testing them, so this check is their
    // precondition. Losing the link at any time ends the move here.
    if (!rope || !hero || !rope->IsBound() || !rope->HeldLink()) {
        if (hero) {
            ObjectLog().Message("Hero rope floor: the rope is no longer held (%s): he walks on\n",
                                !rope              ? "no rope controller"
                                : !rope->IsBound() ? "unbound"
                                                   : "no held link");
            DropHero(*hero, -1);
        }
        return;
    }
    const float dt = GameFrameTime();
    // Has to run before the handlers, which read the pivot and the rope's state.
    rope->PreUpdate();
    if (!HandleCommonState()) {
        CCharacterPhysController* character = Character();
        switch (state) {
            case kOnFloor:
                Decide();
                break;
            case kFloorToWall:
            case kFloorToRope:
                LiftOff();
                break;
            case kArriveOverTop:
            case kArriveBelow:
            case kArriveFromHang:
                Arrival();
                break;
            case kBackTakeOff:
            case kUpTakeOff:
            case kFrontTakeOff:
            case kBackLanding:
            case kUpLanding:
            case kFrontLanding:
                // The motion of the last frame is sent once more, then zeroed, so he comes to rest
                // from the second frame of a take-off or landing.
                if (character) character->SetLinearVelocity(previousMotion);
                motion = {0, 0, 0, 0};
                // A finished take-off steps to its flight, 13 to 14 for instance; a finished
                // landing returns to 8.
                if (CommonAnimationDone())
                    SetState(state == kBackLanding || state == kUpLanding || state == kFrontLanding
                                 ? kOnFloor
                                 : state + 1);
                break;
            case kBackFlight:
            case kUpFlight:
            case kFrontFlight:
                Flight();
                break;
            case kLedge:
                // No climb test result is usable yet: no ledge climb is started, and one that is not
                // running gives him back to the floor.
                SetState(kOnFloor);
                break;
            default:
                SetState(kOnFloor);
                break;
        }
    }
    // A handler may have given the hero to another move or let go of the link. The rope is then no
    // longer this move's to update.
    if (hero->runningBehavior != this || !rope->HeldLink()) return;
    UpdateGrip(dt);
    rope->PostUpdate(dt);
}

// The tests run in order of priority, and a change of state or move returns at once, so at most
// one happens per frame.
void CHeroRopeFloorBehavior::Decide() {
    VoskarEntity* hero = Hero();
    CHeroRope* rope = Rope();
    CCharacterPhysController* character = Character();
    const float dt = GameFrameTime();
    // 1. His lock-on behaviour turns him to the pivot and walks him; its velocities drive his body.
    if (lockOn) {
        // The pivot can move as the rope bends, so the aim is renewed before the lock-on steps.
        lockOn->aimPoint = rope->GetPivot();
        lockOn->modeFlags |= CHeroLockOnBehavior::kEngaged | CHeroLockOnBehavior::kHold;
        lockOn->Step(dt);
        if (character) {
            // The turn is applied on the same frame, but the walk goes out as previousMotion: the
            // version UpdateGrip has already limited at the rope's end. Sending
            // lockOn->linearVelocity directly would bypass that limit.
            character->SetAngularVelocity(lockOn->angularVelocity);
            character->SetLinearVelocity(previousMotion);
        }
        motion = lockOn->linearVelocity;
    } else {
        motion = {0, 0, 0, 0};
        if (character) character->SetLinearVelocity({0, 0, 0, 0});
    }
    // The leave key lets go of the rope: he walks on in his walking move.
    if (JumpOffTriggered(true)) {
        rope->LetGo();
        ObjectLog().Message("Hero rope floor: let go of the rope\n");
        hero->SetBehaviorByCode(MakeClassCode("HMOV"), -1);
        return;
    }
    // Without a lock-on the leave key above is the one way out tested here; lift-off, falling and
    // jumps are not looked at.
    if (!lockOn) return;
    // 3. Under a rope straight above him, the stick forward lifts him onto it.
    const Vec4 d = rope->GetPivotDirection();
    const VoskarEntity& h = *hero;
    if (d.y > kVerticalRope && h.GetStickY() > 0.001f) {
        const Vec4 p = h.worldMatrix.r[3];
        // A level plane facing down through his feet: at height 3 it is (0, -1, 0, 3). Its normal
        // is vertical, so LiftOff does not take it for a wall and does not turn him.
        plane = {0, -1, 0, p.y};
        SetState(kFloorToRope);
        return;
    }
    // 5. Off the floor for a while with no floor below: he hangs on the rope again and swings.
    const bool onGround = character && character->OnGround();
    // StepOffFloor stands first so that its timer advances even when the rope body is inactive;
    // swapped, the && would skip it.
    if (StepOffFloor(offFloorTime, onGround, dt) && rope->body.IsActive()) {
        Mat44 m;
        rope->body.GetTransform(m);
        // The search reaches kFloorSearch plus half the body's height plus its radius: 3.2 for a
        // height of 1.8 and a radius of 0.3. If a floor is found he stays in this state and the
        // search repeats on the next airborne frame.
        if (!rope->body.FindFloorBelow(m.r[3], kFloorSearch + 0.5f * rope->bodyHeight + rope->bodyRadius,
                                       nullptr)) {
            CatchRopeAgain();
            return;
        }
    }
    // 6. The moving jumps, where the configuration allows them.
    if (g_GameConfig.HeroRope.FloorJumpAllowed && h.inputConfig &&
        h.inputConfig->IsActionPressed(PL_ACTION_JUMP)) {
        const bool stick = h.GetMoveMagnitude() > 0.0f;
        // Fixed here for the whole jump; Flight reuses it unchanged, so the stick does not steer
        // him in the air.
        jumpDirection = stick ? h.GetMoveDirection() : Vec4{0, 0, 0, 0};
        jumpDirection.w = 0.0f;
        SetState(JumpState(stick, jumpDirection, h.worldMatrix.r[2]));
        return;
    }
    // 7. A ledge: no climb test result is usable yet, so he stays on the floor.
}

void CHeroRopeFloorBehavior::LiftOff() {
    CHeroRope* rope = Rope();
    CCharacterPhysController* character = Character();
    // While the rope body hangs, the speed goes through it as a pending velocity; otherwise the
    // character takes it directly.
    if (rope->body.IsActive() && rope->body.mode == CHeroRopePhysController::kHanging)
        rope->body.SetPendingLinearVelocity(previousMotion);
    else if (character)
        character->SetLinearVelocity(previousMotion);
    // He turns to face the plane (a wall's): the angle from his facing to the negated normal, over a frame.
    motion = {0, 0, 0, 0};
    const VoskarEntity* hero = Hero();
    const float dt = GameFrameTime();
    if (hero && character && dt > 0.0f && IsWallPlane(plane)) {
        const Vec4 f = hero->worldMatrix.r[2];
        const Vec4 n{-plane.x, 0.0f, -plane.z, 0.0f};
        if (std::hypot(f.x, f.z) > 0.001f && std::hypot(n.x, n.z) > 0.001f)
            character->SetAngularVelocity({0, LiftOffTurnRate(f, plane, dt), 0, 0});
    }
    if (!CommonAnimationDone()) return;
    // Where he goes next depends on the rope's present wall contact, not on the plane he turned
    // to: a wall leads to "HRPB", anything else to the swing "HRPD".
    const bool wall = (rope->flags & CHeroRope::kAtWall) && IsWallPlane(rope->wallNormal);
    HandOver(MakeClassCode(wall ? "HRPB" : "HRPD"), -1, -1);
}

void CHeroRopeFloorBehavior::Arrival() {
    CHeroRope* rope = Rope();
    VoskarEntity* hero = Hero();
    CCharacterPhysController* character = Character();
    if (character) character->SetLinearVelocity(previousMotion);
    motion = {0, 0, 0, 0};
    // Down on the floor the rope no longer holds him, and he is pulled onto the landing plane.
    rope->catchValue = 0.0f;
    const Vec4 n = rope->landingPoint;
    const Vec4 p = hero->worldMatrix.r[3];
    // Signed distance from the landing plane, positive above it, provided the normal has unit
    // length.
    const float above = n.x * p.x + n.y * p.y + n.z * p.z + n.w;
    // The length test skips a plane that was not filled in, and the 0.01 margin stops him from
    // being pulled about when he is practically on it.
    if (FloorLength(n) > 0.5f && above - 0.01f > 0.0f) {
        // Turns the distance into the speed that closes it in one frame. At dt = 0.02, 0.02 above
        // needs a speed of 1; 0.05 above needs 2.5, which is cut to 2 and closes 0.04 of it.
        const float frame = GameFrameTime() > 0.0f ? 1.0f / GameFrameTime() : 0.0f;
        Vec4 pull = Vec4Scale(n, -above * frame);
        const float l = FloorLength(pull);
        if (l > kPullOntoPlane) pull = Vec4Scale(pull, kPullOntoPlane / l);
        // The w of the plane is its offset and has no meaning in a velocity.
        pull.w = 0.0f;
        motion = Vec4AddXYZ(motion, pull);
    }
    if (!CommonAnimationDone()) return;
    if (state == kArriveFromHang) {
        // Down from a hang he lets go of the rope and walks on.
        rope->LetGo();
        hero->SetBehaviorByCode(MakeClassCode("HMOV"), -1);
        return;
    }
    SetState(kOnFloor);
}

void CHeroRopeFloorBehavior::Flight() {
    CHeroRope* rope = Rope();
    VoskarEntity* hero = Hero();
    CCharacterPhysController* character = Character();
    if (character) character->SetLinearVelocity(previousMotion);
    // A missing curve counts as finished, so such a flight can still land. The value is taken
    // before Advance, so a curve that ends on this frame allows a landing on the next one at the
    // earliest.
    const bool finished = !currentCurve || currentCurve->IsFinished();
    float rise = 0.0f;
    if (!finished) {
        currentCurve->Advance(GameFrameTime(), rise);
    } else {
        // Testing the flag first makes the change of hand happen once, not on each remaining frame
        // of the fall.
        if (!(rope->flags & CHeroRope::kSecondHandStick)) {
            rope->SetAnchor(CHeroRope::kAnchorLeftHand);
            rope->flags |= CHeroRope::kSecondHandStick;
        }
        // Once the curve is over, the character returns to its walking flags while still in the
        // flight state; rise stays 0, so this move adds no more vertical speed.
        if (character) character->movementFlags = kWalkFlags;
    }
    motion = FlightMotion(rise, jumpDirection, currentSpeed);
    switch (FlightOutcome(finished, character && character->OnGround(), hero->worldMatrix.r[3].y,
                          takeOffHeight)) {
        case kFlightLands:
            SetState(state + 1);
            break;
        case kFlightCatchesRope:
            CatchRopeAgain();
            break;
        default:
            break;
    }
}

// Shared by stepping off an edge and by a flight that falls too far. The rope body and its flags
// are set for hanging before the hand-over, so the swing starts on a rope that already carries
// him.
void CHeroRopeFloorBehavior::CatchRopeAgain() {
    CHeroRope* rope = Rope();
    if (rope->body.IsActive() && rope->body.mode != CHeroRopePhysController::kHanging)
        rope->body.SetMode(CHeroRopePhysController::kHanging);
    if (CRopeLink* held = rope->HeldLink()) held->angularModeRequest = 1;
    rope->flags &= ~CHeroRope::kLockedHold;
    rope->flags |= CHeroRope::kHangRequested;
    rope->catchValue = 1.0f;
    ObjectLog().Message("Hero rope floor: off the floor, he hangs on the rope again\n");
    HandOver(MakeClassCode("HRPD"), -1, -1);
}

void CHeroRopeFloorBehavior::UpdateGrip(float dt) {
    CHeroRope* rope = Rope();
    const VoskarEntity* hero = Hero();
    CRopeLink* held = rope->HeldLink();
    if (!held || !hero) return;
    rope->UpdatePivot(false);
    // This is what the handlers send on the next frame. It must be copied before the end-of-rope
    // test below, which may replace it.
    previousMotion = motion;
    float along = 0.0f, straight = 0.0f;
    rope->GetSlack(along, straight);
    // Negative when the straight distance is longer than the rope between grip and pivot: 5.0
    // along and 5.3 straight give -0.3, a stretched rope, and so a negative slide speed.
    const float slack = along - straight;
    const bool taut = slack < 0.0f;
    gripSlideSpeed = StepGripSlide(gripSlideSpeed, slack, dt, taut);
    // Toward the pivot takes up the slack; a stretched rope lets the grip out down the rope.
    if (gripSlideSpeed != 0.0f && held->ratio > 0.001f && held->ratio < 0.999f)
        rope->MoveGrip(gripSlideSpeed);
    // The grip has no rope left to give, so his walk is limited instead. There is no dead band
    // here: a stretch of 0.05 that StepGripSlide ignores still stops him from walking away.
    if (taut && (held->ratio <= 0.001f || held->ratio >= 0.999f)) {
        // At the end of the rope he may not walk away from the pivot.
        const Vec4 p = hero->worldMatrix.r[3];
        const Vec4 q = rope->GetPivot();
        // Height is left out so that the limit acts on his walk alone. With the pivot straight
        // overhead there is no horizontal direction, and his facing stands in for it.
        Vec4 n{q.x - p.x, 0.0f, q.z - p.z, 0.0f};
        const float l = FloorLength(n);
        n = l > 0.001f ? Vec4Scale(n, 1.0f / l) : hero->worldMatrix.r[2];
        // Trims the copy that will be sent; motion keeps the full walk.
        previousMotion = KeepTowardPivot(motion, n);
    }
}

void CHeroRopeFloorBehavior::LogFloor(int32_t s) const {
    // Leaves before anything is gathered unless state logging is on. A grip ratio of -1 in the log
    // means that no link is held.
    if (!g_GameConfig.Debug.LogHeroStates) return;
    const VoskarEntity* hero = Hero();
    const CHeroRope* rope = Rope();
    const Vec4 p = hero ? hero->worldMatrix.r[3] : Vec4{0, 0, 0, 1};
    const CRopeLink* l = rope ? rope->HeldLink() : nullptr;
    ObjectLog().Message("Hero rope floor: state %d, feet (%.2f, %.2f, %.2f), grip ratio %.3f\n", s,
                        double(p.x), double(p.y), double(p.z), double(l ? l->ratio : -1.0f));
}
