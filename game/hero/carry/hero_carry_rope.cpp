/*
 * Plugs a rope controller into the shared carry behaviour and steers the hero with it. Load makes
 * the controller, Init and Term wrap its working life through the base's helpers, and Begin has
 * the base check that one exists. Hand events fasten or free the rope and set the lock wish, while
 * the physics step turns the move input into velocities on that same controller and then has the
 * hand behaviour place the hero.
 */
#include "game/hero/carry/hero_carry_rope.h"

#include <new>

#include "engine/platform/math/gameplay_math.h"
#include "game/hero/behaviors/hero_lock_on.h"
#include "game/hero/carry/carry_controller_r.h"
#include "game/hero/entity/hero_entity.h"
#include "game/objects/messages/actor_messages.h"
#include "game/objects/registry/object_host.h"

namespace {

// The action value of the two messages hand event 1 sends.
constexpr int32_t kRopeCarryActionValue = 1;

}  // namespace

// The state count and table are the shared carry's, so kIdle, kWalk and kBackward mean the same
// here as in the base. Size and factory must name the same class, because the factory constructs
// into memory of that size.
CBehaviorClassDesc CHeroCarryRopeBehavior::s_ClassDesc = {
    .stateRecordSize = sizeof(CActorBehaviorStateRecord),
    .code = MakeClassCode("HHMR"),
    .categoryMask = 0x942,
    .defaultStartState = 0,
    .parent = &CHeroCarryBehavior::s_ClassDesc,
    .entityClass = &VoskarEntity::s_ClassDesc,
    .stateCount = kStateCount,
    .size = sizeof(CHeroCarryRopeBehavior),
    .factory = &ConstructIn<CBehavior, CHeroCarryRopeBehavior>,
    .destroy = &DestroyIn<CBehavior>,
    .stateTable = kCarryStates,
};

// Virtual, so a derived carry can supply its own kind of rope controller. A failed allocation
// gives null instead of an exception.
CCarryPhysControllerR* CHeroCarryRopeBehavior::MakeController() {
    return new (std::nothrow) CCarryPhysControllerR;
}

CCarryPhysControllerR* CHeroCarryRopeBehavior::RopeController() const {
    // Null both when there is no controller and when it is of another kind, so callers need just
    // one test.
    return dynamic_cast<CCarryPhysControllerR*>(controller);
}

void CHeroCarryRopeBehavior::Load(CResourceBank* bank, const oxXMBNode& node) {
    CHeroCarryBehavior::Load(bank, node);
    // A controller that is already there is kept; a second one is not made over it.
    if (!controller) LoadController(MakeController());
}

void CHeroCarryRopeBehavior::Init() {
    InitWithController();
}

void CHeroCarryRopeBehavior::Term() {
    TermWithController();
}

void CHeroCarryRopeBehavior::Begin(CBehavior* previous, int32_t& startState, int32_t (&arguments)[2]) {
    CHeroCarryBehavior::Begin(previous, startState, arguments);
    RefuseWithoutController();
}

bool CHeroCarryRopeBehavior::AttachRope(const CCarryRopeRecord& rope) {
    CCarryPhysControllerR* r = RopeController();
    // The controller lets a rope it holds go before it takes the new one.
    return r && r->AttachRope(rope.link, rope.length);
}

void CHeroCarryRopeBehavior::ReleaseRope() {
    if (CCarryPhysControllerR* r = RopeController()) r->ReleaseRope();
}

bool CHeroCarryRopeBehavior::OnHandObjectEvent(uint32_t code, void* data) {
    const auto* event = static_cast<const CCarryHandEvent*>(data);
    switch (code) {
        case 1: {
            VoskarEntity* hero = Hero();
            CEntity* linked = CarryLinkedEntity();
            // The counter is raised just around the two sends and must come down on every path, so
            // put no return between here and the decrement. It is back to its old value before the
            // base handles the event.
            ++g_HeroActionCounter;
            if (hero && linked) {
                CMsgAHPA perform(kRopeCarryActionValue);
                perform.Send(hero, linked);
                CMsgActInfoHeroAction info(kRopeCarryActionValue);
                info.Send(hero, linked);
            }
            --g_HeroActionCounter;
            return CHeroCarryBehavior::OnHandObjectEvent(code, data);
        }
        case 4:
            // An event without data clears the wish. The base does not see this code.
            lockWanted = event ? event->flag : 0;
            return true;
        case 7:
            // Missing data or a null record fastens nothing, yet the event still counts as
            // handled; the result of AttachRope is not passed on either.
            if (const auto* rope = event ? static_cast<const CCarryRopeRecord*>(event->pointer) : nullptr)
                AttachRope(*rope);
            return true;
        case 8:
            ReleaseRope();
            return true;
        default:
            return CHeroCarryBehavior::OnHandObjectEvent(code, data);
    }
}

void CHeroCarryRopeBehavior::CarryStep(const oxPhysStepInfo& step, uint32_t k, const Vec4& moveDirection,
                                       float moveMagnitude) {
    VoskarEntity* hero = Hero();
    const CHeroLockOnBehavior* lockOn = LockOn();
    const bool engaged = lockOn && (lockOn->modeFlags & CHeroLockOnBehavior::kEngaged);
    if (hero && controller && IsFreeToMove() && !engaged) {
        // The threshold itself counts as still: a strength of exactly 0.1 stops him. Both
        // velocities are written so that no walk or turn from an earlier step lives on.
        if (moveMagnitude <= kStillStrength) {
            controller->SetLinearVelocity({0, 0, 0, 0});
            controller->SetAngularVelocity({0, 0, 0, 0});
            SetState(kIdle);
        } else {
            const PureDynMovingParams& moving = Moving();
            const Vec4 forward = hero->worldMatrix.r[2];
            const float angle = Vec4AngleBetween(forward, moveDirection);
            // About 120 degrees: input further round than that makes him back away instead of
            // turning about.
            const bool backs = angle > kBackwardAngle;
            // Just the forward speed scales with the input: a forward speed of 2 at strength 0.5
            // gives 1, while a backward speed of 1.5 gives -1.5 at any strength above the
            // threshold.
            const float speed = backs ? -moving.linVelocityBck : moving.linVelocityFwd * moveMagnitude;
            const float turn = backs ? 0.0f : moving.angVelocityFwd * CarryTurnShare(angle);
            PhysControllerTurnTowards(*controller, moveDirection, turn, step.stepTime, kTurnDeadAngle);
            // Forward he walks where the input points; backing he steps back along his facing (the input
            // lies behind him, so its own line times a speed below zero would carry him forwards).
            const Vec4 along = backs ? forward : moveDirection;
            controller->SetLinearVelocity(Vec4Scale(Vec4{along.x, along.y, along.z, 0}, speed));
            SetState(speed < 0.0f ? kBackward : kWalk);
        }
    }
    // Runs even when the steering above was skipped, and after it, so the velocities for this step
    // are already set.
    if (handBehavior) handBehavior->PlaceHero(step.stepTime, k);
}
