/*
 * Runs the hero's catch of a rope, from reaching for it to handing him to the next rope behaviour,
 * and registers the rope moves. EntryState turns an entry number into a start state, and Manage
 * then drives the current state each time it runs. Entering a reach state measures the grab point,
 * the level gap and the speed to keep; Approach steers the character with them, and leaving the
 * approach fastens the anchor to the rope and switches the body's solver off. Grab holds him on
 * the rope until its animation is done, then switches the solver on again and hands over. These
 * steps share the grab and approach fields, so they depend on running in that order.
 */
#include "game/hero/rope/hero_rope_moves.h"

#include <algorithm>
#include <cmath>

#include "engine/platform/contract.h"
#include "game/hero/entity/hero_entity.h"
#include "game/hero/rope/hero_rope.h"
#include "game/hero/rope/hero_rope_floor_move.h"
#include "game/hero/rope/hero_rope_release_move.h"
#include "game/hero/rope/hero_rope_swing_move.h"
#include "game/objects/hashes.h"
#include "game/objects/messages/entity_messages.h"
#include "game/objects/registry/object_host.h"
#include "game/physics/character/character_controller.h"
#include "game/ropes/hero_rope_setup.h"
#include "game/ropes/phys_rope.h"

namespace {

constexpr uint32_t kNoHit = CHeroRopeBehavior::kNoHitReaction;
constexpr uint32_t kFull = CHeroRopeBehavior::kWeightFull;
constexpr uint32_t kNone = CHeroRopeBehavior::kWeightNone;
constexpr int32_t kMoveEntryFall = 9;

using CatchRecord = CActorBehaviorStateRecord;
constexpr uint64_t F(uint32_t flags) {
    return CHeroRopeBehavior::StateFlags(flags);
}

// Indexed by state number, so the rows must keep the order of the class's states. The first eight
// are the base class's common states, which is why the catch's own states come after them.
const CatchRecord kCatchStates[CHeroRopeCatchBehavior::kStateCount] = {
    CHeroRopeBehavior::kCommonStates[0],
    CHeroRopeBehavior::kCommonStates[1],
    CHeroRopeBehavior::kCommonStates[2],
    CHeroRopeBehavior::kCommonStates[3],
    CHeroRopeBehavior::kCommonStates[4],
    CHeroRopeBehavior::kCommonStates[5],
    CHeroRopeBehavior::kCommonStates[6],
    CHeroRopeBehavior::kCommonStates[7],
    {{0, F(kNoHit)}, 1424},
    {{0, F(kNoHit)}, 1425},
    {{0, F(kNoHit | kFull)}, 1426},
    {{0, F(kNoHit)}, 1446},
    {{0, F(kNoHit | kFull)}, 1427},
    {{0, F(kNoHit | kNone)}, 1456},
    {{0, F(kNoHit | kFull)}, 1457},
    {{0, F(kNoHit | kFull)}, 1458},
    {{0, F(kNoHit)}, 1428},
    {{0, F(kNoHit | kFull)}, -2},
    {{0, F(kNoHit | kNone)}, 1442},
    {{0, F(kNoHit | kNone)}, 1442},
};

float MoveLength(const Vec4& v) {
    return std::sqrt(Vec4DotXYZ(v, v));
}

// Returns null for a missing hero, a hero without a body or a body of another kind, so callers
// must test the result.
CCharacterPhysController* CharacterOf(VoskarEntity* hero) {
    return hero && hero->body && hero->body->IsType(kPhysKindCharacter)
               ? dynamic_cast<CCharacterPhysController*>(hero->body)
               : nullptr;
}

}  // namespace

// The state table's size is fixed by kStateCount, the same constant given as stateCount, so adding
// a state means adding a row to kCatchStates as well.
CBehaviorClassDesc CHeroRopeCatchBehavior::s_ClassDesc = {
    .stateRecordSize = sizeof(CActorBehaviorStateRecord),
    .code = MakeClassCode("HRPE"),
    .categoryMask = 0x840,
    .classFlagsHigh = 12,
    .defaultStartState = kStepUpEnd,
    .parent = &CHeroRopeBehavior::s_ClassDesc,
    .entityClass = &VoskarEntity::s_ClassDesc,
    .stateCount = kStateCount,
    .size = sizeof(CHeroRopeCatchBehavior),
    .factory = &ConstructIn<CBehavior, CHeroRopeCatchBehavior>,
    .destroy = &DestroyIn<CBehavior>,
    .stateTable = kCatchStates,
};

void RegisterHeroRopeMoves() {
    ZORVA_ASSERT_MAIN_THREAD();
    // A plain bool is enough to keep later calls from registering twice because the function is
    // held to the main thread.
    static bool registered = false;
    if (registered) return;
    registered = true;
    RegisterBehaviorClass(CHeroRopeCatchBehavior::s_ClassDesc);
    RegisterHeroRopeSwingMove();
    RegisterHeroRopeReleaseMove();
    RegisterHeroRopeFloorMove();
}

// Works with a missing hero, rope or link: the position falls back to the origin, the anchor to
// the hero's position, and the link ratio to -1, which lies outside the range of real ratios.
void LogRopeMoveState(const CHeroRopeBehavior& move, const char* name, int32_t s) {
    const VoskarEntity* hero = move.Hero();
    const CHeroRope* rope = move.Rope();
    const Vec4 p = hero ? hero->worldMatrix.r[3] : Vec4{0, 0, 0, 1};
    const CRopeLink* link = rope ? rope->HeldLink() : nullptr;
    // The anchor's bone as the pose draws it: the hand (or foot) that reaches for or holds the rope.
    const Vec4 hand = rope ? rope->AnchorPoint(rope->anchorMode) : p;
    ObjectLog().Message(
        "Hero rope move %s: state %d at (%.2f, %.2f, %.2f), link ratio %.3f, hang %.2f, anchor (%.2f, %.2f, "
        "%.2f)\n",
        name, s, double(p.x), double(p.y), double(p.z), double(link ? link->ratio : -1.0f),
        double(rope ? rope->hangFactor : 0.0f), double(hand.x), double(hand.y), double(hand.z));
}

// ---- The catch ---------------------------------------------------------------------------------------

float CHeroRopeCatchBehavior::ApproachDuration(float offset, float speed) {
    // A gap of 0.6 m at 2 m/s counts as 3 m/s and takes 0.2 s; 3 m at 5 m/s would take 0.6 s and
    // is cut to 0.4. The lower limit keeps the duration above zero even with no gap at all.
    return std::clamp(offset / std::max(speed, 3.0f), 0.1f, 0.4f);
}

// An entry number without a case gives -1, as GetStartState does when it gets no arguments.
int32_t CHeroRopeCatchBehavior::EntryState(int32_t entry) {
    switch (entry) {
        case 27:
            return kReachStart;
        case 10:
            return kReachApproachDirect;
        case 26:
            return kStepUpStart;
        case 15:
            return kPassToHang;
        case 34:
            return kLeaveHands;
        case 35:
            return kLeaveHandsToSwing;
        default:
            return -1;
    }
}

int32_t CHeroRopeCatchBehavior::GetStartState(const int32_t* arguments) {
    return arguments ? EntryState(arguments[0]) : -1;
}

void CHeroRopeCatchBehavior::ResetCatchState() {
    grabPoint = grabDirection = approachOffset = catchVelocity = {0, 0, 0, 0};
    anchorCorrection = approachDuration = 0.0f;
    ropeFlags = 0;
}

void CHeroRopeCatchBehavior::Begin(CBehavior* previous, int32_t& startState, int32_t (&arguments)[2]) {
    CHeroRopeBehavior::Begin(previous, startState, arguments);
    ResetCatchState();
    CHeroRope* rope = Rope();
    if (rope && !rope->HeldLink()) {
        CCharacterPhysController* character = CharacterOf(Hero());
        // A missing character is only logged and the catch goes on; Approach and LeaveState test
        // for it again themselves.
        if (!character) {
            ObjectLog().Error("Hero rope catch: the hero has no character controller\n");
        } else {
            Vec4 v{0, 0, 0, 0};
            character->GetLinearVelocity(v);
            character->SetLinearVelocity(v);
        }
    }
}

void CHeroRopeCatchBehavior::End(CBehavior* next) {
    CHeroRope* rope = Rope();
    if (next && rope && rope->HeldLink()) {
        rope->flags |= CHeroRope::kHoldReleased;
        // holdRatio is taken from the link while kHoldAnchored still tells that he was anchored,
        // so the bit is cleared only afterwards. The kHoldReleased bit set above is what lets
        // ChooseNearestHand pick a hand.
        if (rope->flags & CHeroRope::kHoldAnchored) rope->holdRatio = rope->link->ratio;
        rope->flags &= ~CHeroRope::kHoldAnchored;
    }
    CHeroRopeBehavior::End(next);
}

// Finds the point on the rope nearest to the given anchor. Without a rope chain the point and
// direction are zero and the ratio is the rope's holdRatio, or 0 with no rope controller.
void CHeroRopeCatchBehavior::ComputeGrabPoint(int32_t mode, Vec4& point, Vec4& direction,
                                              float& ratio) const {
    const CHeroRope* rope = Rope();
    point = direction = {0, 0, 0, 0};
    ratio = rope ? rope->holdRatio : 0.0f;
    if (!rope || !rope->physRope || !rope->physRope->controller.chainHead) return;
    RopeClosestPoint(rope->physRope->controller, rope->AnchorPoint(mode), &point, &direction, &ratio,
                     nullptr);
    point.w = 1.0f;
}

void CHeroRopeCatchBehavior::EnterState(int32_t s, int32_t previous) {
    CHeroRopeBehavior::EnterState(s, previous);
    if (s >= kCommonStateCount) LogRopeMoveState(*this, "HRPE", s);
    CHeroRope* rope = Rope();
    VoskarEntity* hero = Hero();
    if (!rope || !hero) return;
    switch (s) {
        case kReachStart:
        // Both states measure the catch here, once. kReachApproach has no case of its own: coming
        // from kReachStart it goes on with the values measured then.
        case kReachApproachDirect: {
            rope->SetAnchor(CHeroRope::kAnchorLeftHand);
            ComputeGrabPoint(rope->anchorMode, grabPoint, grabDirection, grabRatio);
            const Vec4 hand = rope->AnchorPoint(rope->anchorMode);
            approachOffset = {grabPoint.x - hand.x, 0.0f, grabPoint.z - hand.z, 0.0f};
            Vec4 v{0, 0, 0, 0};
            if (hero->body) hero->body->GetLinearVelocity(v);
            v.y = v.w = 0.0f;
            const CHeroRopeActionsSetup& p = Params();
            // The height part is already gone, so only level speed carries over: 5 m/s with a
            // damping of 0.2 leaves 4 m/s, and that damped speed also sets the duration.
            catchVelocity = Vec4Scale(v, 1.0f - p.standardJumpCatchVelocityDamping);
            approachDuration = ApproachDuration(MoveLength(approachOffset), MoveLength(catchVelocity));
            ObjectLog().Message("Rope catch approach: %.2f m in %.2f s\n", double(MoveLength(approachOffset)),
                                double(approachDuration));
            break;
        }
        case kReachGrab: {
            // Started here and finished in LeaveState, so every exit from the grab has to pass
            // through there.
            StartPuredynAdjustment(0.0f, false);
            Vec4 hold, axis;
            rope->GetRopeFrame(hold, axis);
            if (rope->body.IsAgainstWall(hold, rope->referenceDirection, 1.0f))
                rope->TurnTo(rope->referenceDirection, true);
            break;
        }
        case kPassToHang:
            rope->SetAnchor(CHeroRope::kAnchorRightHand);
            // He may arrive already holding a link, and then the existing hold is kept.
            if (!rope->HeldLink()) rope->Catch(rope->anchorMode);
            rope->hangFactor = 1.0f;
            HandOver(MakeClassCode("HRPH"), -1, 15);
            break;
        default:
            break;
    }
}

void CHeroRopeCatchBehavior::LeaveState(int32_t s, int32_t next) {
    CHeroRopeBehavior::LeaveState(s, next);
    CHeroRope* rope = Rope();
    if (!rope) return;
    switch (s) {
        case kReachApproach:
        case kReachApproachDirect: {
            // This runs on any exit from the approach, not just into the grab. The anchor goes to
            // the ratio and point measured at the start, even if the hand has not quite reached
            // them.
            anchorCorrection = rope->SetAnchorAt(rope->anchorMode, grabRatio, grabPoint);
            rope->body.ClearPendingLinearVelocity();
            rope->body.flags &= ~(CHeroRopePhysController::kBlocked | CHeroRopePhysController::kWallContact);
            // The solver stays off through the grab; Grab switches it back on once the animation
            // is done.
            rope->body.flags |= CHeroRopePhysController::kSolverOff;
            rope->flags &= ~CHeroRope::kAtWall;
            if (rope->body.IsActive()) rope->body.SetLinearVelocity(catchVelocity);
            // The character leaves the approach at the same speed: the hang takes his velocity for the body.
            if (CCharacterPhysController* character = CharacterOf(Hero()))
                character->SetLinearVelocity(catchVelocity);
            const float l = MoveLength(approachOffset);
            if (l > 0.0f) rope->TurnTo(Vec4Scale(approachOffset, 1.0f / l), true);
            break;
        }
        case kReachGrab:
        case kStepUpEnd:
            FinishPuredynAdjustment(1);
            break;
        default:
            break;
    }
}

void CHeroRopeCatchBehavior::Approach() {
    VoskarEntity* hero = Hero();
    CHeroRope* rope = Rope();
    CCharacterPhysController* character = CharacterOf(hero);
    if (!hero || !rope) return;
    const float dt = GameFrameTime();
    if (character && approachDuration > 0.0f) {
        // The character walks on the ground: he is steered over the horizontal gap only (the height of the
        // grab point is the hang's to close, and a gap he cannot close would ask ever more speed of him).
        const Vec4 hand = rope->AnchorPoint(rope->anchorMode);
        Vec4 d = Vec4SubXYZ(grabPoint, hand);
        d.y = 0.0f;
        // The blend runs from his present motion at 0 to the motion that closes the gap at 1; dt
        // is added so that it aims at the end of this frame.
        const float t = std::clamp((dt + stateTime) / approachDuration, 0.0f, 1.0f);
        Vec4 v0{0, 0, 0, 0};
        character->GetLinearVelocity(v0);
        v0.w = 0.0f;
        // Below about 0.3 m/s his velocity gives no steady direction, so his facing axis takes its
        // place as the start of the turn.
        if (Vec4DotXYZ(v0, v0) < 0.1f) v0 = hero->worldMatrix.r[2];
        v0.w = 0.0f;
        const float s0 = MoveLength(v0);
        // The time left never falls below one frame, which keeps the needed speed from growing
        // without limit at the end. A gap of 0.3 m with 0.1 s left asks for 3 m/s.
        const float remaining = std::max(approachDuration - stateTime, dt);
        const Vec4 v1 = Vec4Scale(d, remaining > 0.0f ? 1.0f / remaining : 0.0f);
        const float s1 = MoveLength(v1);
        Vec4 u = s1 > 0.0f ? Vec4Scale(v1, 1.0f / s1) : Vec4{0, 0, 0, 0};
        if (s0 > 0.0f && s1 > 0.0f) {
            const Vec4 u0 = Vec4Scale(v0, 1.0f / s0);
            const float angle = std::acos(std::clamp(Vec4DotXYZ(u0, u), -1.0f, 1.0f));
            if (angle >= 0.001f) {
                Vec4 axis = Vec3Cross(u0, u);
                const float al = MoveLength(axis);
                // Exactly opposite directions give no axis to turn about; u then stays the
                // direction of the goal and the turn happens at once.
                if (al > 0.0f) {
                    axis = Vec4Scale(axis, 1.0f / al);
                    axis.w = 0.0f;
                    u = Vec4MulMat44({u0.x, u0.y, u0.z, 0.0f}, Mat44FromAxisAngle(axis, angle * t));
                }
            }
        }
        const float s = t <= 0.0f ? s0 : t >= 1.0f ? s1 : s0 + (s1 - s0) * t;
        character->SetLinearVelocity(Vec4Scale(u, s));
        const float ol = MoveLength(approachOffset);
        if (ol > 0.0f && dt > 0.0f) {
            const Vec4 f = hero->worldMatrix.r[2];
            const Vec4 o = Vec4Scale(approachOffset, 1.0f / ol);
            // The signed angle about the vertical from his facing to the gap: facing +z with the
            // rope toward +x gives +pi/2. The angular velocity below covers the share t of it
            // within one frame, so he faces the gap fully at the end.
            const float yaw = std::atan2(f.z * o.x - f.x * o.z, f.x * o.x + f.z * o.z);
            character->SetAngularVelocity({0, yaw * t / dt, 0, 0});
        }
    }
    const bool handsEmpty = !hero->GetLayerBehavior(1) && !hero->GetLayerBehavior(2);
    // Time alone does not end the approach: while layer 1 or 2 still runs a behaviour he keeps
    // being steered, with the blend at its end.
    if (stateTime > approachDuration && handsEmpty) SetState(kReachGrab);
}

void CHeroRopeCatchBehavior::Grab() {
    CHeroRope* rope = Rope();
    if (!rope) return;
    const float dt = GameFrameTime();
    // The pending velocity is set first and the pull against the rope's axis added to it; in the
    // other order the pull would be overwritten.
    rope->body.SetPendingLinearVelocity(catchVelocity);
    // The gain grows by 5 a second up to 2, so from zero the full pull would take 0.4 s to build.
    stickGain = std::min(stickGain + 5.0f * dt, 2.0f);
    Vec4 hold, axis;
    rope->GetRopeFrame(hold, axis);
    rope->body.AddPendingLinearVelocity(Vec4Scale(axis, -stickGain));
    UpdatePuredynAdjustment(false);
    if (CommonAnimationDone()) {
        rope->body.flags &= ~CHeroRopePhysController::kSolverOff;
        rope->body.blockMask = 3;
        HandOver(MakeClassCode("HRPB"), -1, -1);
    }
}

void CHeroRopeCatchBehavior::Manage() {
    CBehavior::Manage();
    CHeroRope* rope = Rope();
    // Tested before any state runs, since the states below all work on a bound rope; losing it
    // sends him to HMOV with the fall entry.
    if (!rope || !rope->IsBound()) {
        HandOver(MakeClassCode("HMOV"), -1, kMoveEntryFall);
        return;
    }
    if (HandleCommonState()) return;
    switch (state) {
        case kReachStart:
            if (CommonAnimationDone()) SetState(kReachApproach);
            break;
        case kReachApproach:
        case kReachApproachDirect:
            Approach();
            break;
        case kReachGrab:
            Grab();
            break;
        case kLeaveHandsToSwing: {
            rope->SetAnchor(CHeroRope::kAnchorLeftHand);
            VoskarEntity* hero = Hero();
            const Vec4 at = hero ? Vec4AddXYZ(hero->worldMatrix.r[3], {0, 0.9f, 0, 0}) : Vec4{0, 0, 0, 1};
            // Fastens the anchor at the middle of the rope, ratio 0.5, with the point 0.9 above
            // the hero's position, and hands over in the same call.
            anchorCorrection = rope->SetAnchorAt(rope->anchorMode, 0.5f, at);
            rope->hangFactor = 1.0f;
            rope->body.ClearPendingLinearVelocity();
            HandOver(MakeClassCode("HRPB"), -1, 28);
            break;
        }
        default:
            // The step-up path waits for a step move the hero does not have.
            break;
    }
}

int32_t CHeroRopeCatchBehavior::OnMsgCustom(CEntity* sender, CMsgEntCustom& message) {
    // The bits add up until ResetCatchState clears them at the next Begin. The message still goes
    // on to the base class, whichever id it has.
    if (message.IsId("CatchRope")) ropeFlags |= kCatchRopeEvent;
    if (message.IsId("WindRope")) ropeFlags |= kWindRopeEvent;
    return CHeroRopeBehavior::OnMsgCustom(sender, message);
}

void CHeroRopeCatchBehavior::OnSequenceEnd(bool interrupted) {
    (void)interrupted;
    // An interrupted sequence hands over just as a finished one does, to the same behaviour that
    // Grab leads to.
    HandOver(MakeClassCode("HRPB"), -1, -1);
}
