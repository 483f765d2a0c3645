/*
 * Runs the states that the hero's rope moves share and ties each move's life to the hero's bond
 * with the rope. A hit or a forced slide puts him in one of the eight common states; EnterState
 * sets up the hold, HandleCommonState watches the animation and the slide timer, and LeaveState
 * hands the hold back before the concrete move's OnSequenceEnd picks what follows. The slide's
 * progress, the hold flags and the body live in the CHeroRope reached through Rope(), so they
 * outlast a change from one rope move to another. End breaks that bond only when the next
 * behaviour is not of this class's kind.
 */
#include "game/hero/rope/hero_rope_behavior.h"

#include "engine/platform/contract.h"
#include "game/hero/entity/hero_entity.h"
#include "game/hero/rope/hero_rope.h"
#include "game/objects/actors/actor_anim_driver.h"
#include "game/objects/hashes.h"
#include "game/objects/messages/actor_messages.h"
#include "game/objects/messages/entity_messages.h"
#include "game/objects/registry/class_registry.h"
#include "game/objects/registry/object_host.h"
#include "game/physics/character/character_controller.h"
#include "game/ropes/hero_rope_setup.h"
#include "game/ropes/phys_rope.h"

namespace {

// Worked out, this is 0x10 | 0x40 = 0x50, and the hit set below adds 0x20 for 0x70. StateFlags
// then moves the value into the high half of the record's flag word, so 0x50 becomes 0x80000050
// there.
constexpr uint32_t kSlidingFlags = CHeroRopeBehavior::kNoHitReaction | CHeroRopeBehavior::kWeightFull;
constexpr uint32_t kHitFlags = kSlidingFlags | CHeroRopeBehavior::kWallTrackingAtWall;
// The hero's state flag of a hit that knocks him off the rope.
constexpr uint32_t kHeroKnockedOff = 0x2000;
constexpr uint32_t kHitReceived = 0x02;
constexpr int32_t kEntryFall = 9;
constexpr int32_t kEntryKnockedOff = 14;

}  // namespace

// Indexed by ECommonState, so the order must match the enum. Every record carries kNoHitReaction:
// a further hit during one of these states does not restart a reaction. The second number is the
// animation id PlayCommonStateAnim plays; the hit slide (5 to 7) shares its ids with the forced
// slide (0 to 2).
const CActorBehaviorStateRecord CHeroRopeBehavior::kCommonStates[kCommonStateCount] = {
    {{0, StateFlags(kSlidingFlags)}, 1437}, {{0, StateFlags(kSlidingFlags)}, 1438},
    {{0, StateFlags(kSlidingFlags)}, 1439}, {{0, StateFlags(kHitFlags)}, 1440},
    {{0, StateFlags(kHitFlags)}, 1441},     {{0, StateFlags(kSlidingFlags)}, 1437},
    {{0, StateFlags(kSlidingFlags)}, 1438}, {{0, StateFlags(kSlidingFlags)}, 1439},
};

CBehaviorClassDesc CHeroRopeBehavior::s_ClassDesc = {
    .stateRecordSize = sizeof(CActorBehaviorStateRecord),
    .code = MakeClassCode("HRPA"),
    .classFlagsHigh = 0xffffffffu,
    .defaultStartState = -1,
    .parent = &CHeroMainBehavior::s_ClassDesc,
    .entityClass = &VoskarEntity::s_ClassDesc,
};

void RegisterHeroRopeClasses() {
    ZORVA_ASSERT_MAIN_THREAD();
    static bool registered = false;
    if (registered) return;
    registered = true;
    RegisterBehaviorClass(CHeroRopeBehavior::s_ClassDesc);
}

CHeroRopeBehavior::CHeroRopeBehavior() {
    paramsIndex = 0;
    lookDirection = {0, 0, 1, 0};
}

VoskarEntity* CHeroRopeBehavior::Hero() const {
    return dynamic_cast<VoskarEntity*>(owner);
}

// Yields the controller only when it belongs to this behaviour's own hero, so callers must be
// ready for null.
CHeroRope* CHeroRopeBehavior::Rope() const {
    CHeroRope* rope = TheHeroRope();
    return rope && rope->hero == Hero() ? rope : nullptr;
}

bool CHeroRopeBehavior::PlaceHeroBelowRopeBody(Mat44* placedOut) {
    CHeroRope* rope = Rope();
    VoskarEntity* hero = Hero();
    if (!hero || !rope || !rope->body.IsActive()) return false;
    Mat44 m;
    rope->body.GetTransform(m);
    // Distance from the capsule's centre down to his feet: half the height, the end radius and the
    // current lift. With the default capsule and no lift it is 0.6 + 0.3 = 0.9 m; with full lift
    // 1.35 m, so a centre at height 10 on an upright frame puts his feet at 8.65.
    const float rise = 0.5f * rope->bodyHeight + rope->bodyRadius + CHeroRope::kHangLift * rope->hangLift;
    // Only the rotation of the held link's frame is kept; its position is replaced below by one
    // measured from the body's centre.
    Mat44 placed = rope->body.heldLinkFrame;
    const Vec4 up = placed.r[1];
    placed.r[3] = {m.r[3].x - rise * up.x, m.r[3].y - rise * up.y, m.r[3].z - rise * up.z, 1.0f};
    hero->SetMatrix(placed, false);
    if (placedOut) *placedOut = placed;
    return true;
}

// ---- Life cycle ----------------------------------------------------------------------------------------

void CHeroRopeBehavior::Init() {
    CHeroMainBehavior::Init();
    ResetRopeState();
}

// ropeFlags and the jump and swing values are cleared here, so a derived move must set its own
// starting values after calling this.
void CHeroRopeBehavior::Begin(CBehavior* previous, int32_t& startState, int32_t (&arguments)[2]) {
    CHeroMainBehavior::Begin(previous, startState, arguments);
    ResetRopeState();
}

void CHeroRopeBehavior::ResetRopeState() {
    ClearSwingState();
    jumpTime = jumpAirTime = jumpSwingPush = jumpReturnSpeed = jumpBlend = 0.0f;
    lightJumpGetDownSpeed = 0.0f;
    attractionPoint = {0, 0, 0, 1};
    moveTimer = puredynElapsed = puredynDuration = stickGain = 0.0f;
    ropeFlags = 0;
}

void CHeroRopeBehavior::ClearSwingState() {
    swingSide = 0;
    swingAmplitude = swingCurrentAmplitude = swingPhase = 0.0f;
    const CHeroRope* rope = Rope();
    // The carried swing survives only while a link is held and he is off the wall; in any other
    // case there is no swing to continue.
    if (!rope || !rope->HeldLink() || (rope->flags & CHeroRope::kAtWall)) swingCarry = 0.0f;
    ropeFlags &= ~(kSwinging | kSwingBraked);
    swingPumpGain = 1.0f;
    swingBrake = stickLean = swingBodySpeed = swingPushTime = 0.0f;
}

// Turning the hold on also drops the wall contact and the swing. Turning it off gives back the
// solver and the block mask only: kAtWall and kSwinging stay cleared until something sets them
// again.
void CHeroRopeBehavior::SetRigidHold(bool on) {
    CHeroRope* rope = Rope();
    if (on) {
        if (rope) {
            rope->body.flags &= ~(CHeroRopePhysController::kBlocked | CHeroRopePhysController::kWallContact);
            rope->body.flags |= CHeroRopePhysController::kSolverOff;
            rope->flags &= ~CHeroRope::kAtWall;
        }
        ropeFlags &= ~kSwinging;
        moveTimer = 0.0f;
    } else if (rope) {
        rope->body.flags &= ~CHeroRopePhysController::kSolverOff;
        rope->body.blockMask = 3;
    }
}

void CHeroRopeBehavior::ForceSlide(float duration, float distance, float strength, float direction,
                                   bool flag) {
    if (CHeroRope* rope = Rope()) rope->StartSlide(duration, distance, strength, direction, flag);
    SetState(kForcedSlideStart);
}

void CHeroRopeBehavior::ResetLookDirection() {
    ropeFlags &= ~kLookDirectionSet;
    lookDirection = {0, 0, 1, 0};
}

// A non-negative entry decides the call and s is then ignored: (code, 3, 23) passes the record
// {23, -1, -1, -1, -1}, while (code, 3, -1) asks for state 3.
void CHeroRopeBehavior::HandOver(uint32_t code, int32_t s, int32_t entry) {
    VoskarEntity* hero = Hero();
    if (!hero) return;
    // The jump off the rope: the release move lets go of it as it starts, whether it exists or the hero
    // only drops.
    if (code == MakeClassCode("HRPF"))
        if (CHeroRope* rope = Rope()) rope->LetGo();
    const int32_t record[5] = {entry, -1, -1, -1, -1};
    const bool done =
        entry >= 0 ? hero->SetBehaviorByCodeWithArgs(code, record) : hero->SetBehaviorByCode(code, s);
    if (done) return;
    char name[5] = {char(code >> 24), char(code >> 16), char(code >> 8), char(code), 0};
    ObjectLog().Message("Hero rope move: no \"%s\" to hand over to: the hero drops\n", name);
    DropHero(*hero, kEntryFall);
}

// The hero's walking move is one of his own behaviours (not a component): it is found among them first.
void CHeroRopeBehavior::DropHero(VoskarEntity& hero, int32_t entry) {
    const int32_t record[5] = {entry, -1, -1, -1, -1};
    if (hero.SetBehaviorByCodeWithArgs(MakeClassCode("HMOV"), record)) return;
    hero.SetBehaviorByCodeEx(MakeClassCode("HMOV"), -1, -1, entry);
}

void CHeroRopeBehavior::LeaveRope() {
    CHeroRope* rope = Rope();
    VoskarEntity* hero = Hero();
    if (rope) {
        if (rope->body.IsActive()) rope->body.Release();
        // The messages go out before Reset, which unbinds the rope and with it the entity they are
        // addressed to.
        if (CEntity* entity = static_cast<CEntity*>(rope->boundRope.value); entity && hero) {
            CMsgAHPA off(1);
            off.Send(hero, entity);
            CMsgActInfoHeroAction info(1);
            info.Send(hero, entity);
        }
        if (rope->link) rope->DetachLink();
        rope->Reset();
    }
    // Stops a character body so that speed gathered on the rope does not run on into the next
    // move.
    if (hero && hero->body && hero->body->IsType(kPhysKindCharacter)) {
        hero->body->SetLinearVelocity({0, 0, 0, 0});
        hero->body->SetAngularVelocity({0, 0, 0, 0});
    }
}

void CHeroRopeBehavior::End(CBehavior* next) {
    // No next behaviour counts as leaving the rope too.
    const bool toRopeMove = next && next->classDesc && next->classDesc->IsKindOf(s_ClassDesc.code);
    if (!toRopeMove) LeaveRope();
    CHeroMainBehavior::End(next);
}

// ---- States --------------------------------------------------------------------------------------------

void CHeroRopeBehavior::PlayCommonStateAnim(int32_t s) {
    const auto* record =
        classDesc ? static_cast<const CActorBehaviorStateRecord*>(classDesc->GetStateRecord(s)) : nullptr;
    if (record && record->value > 0) PlayAnimById(record->value, -1);
}

// A slide or a hit holds on with the right hand anchored at its link.
void CHeroRopeBehavior::AnchorRightHand(CHeroRope& rope) {
    rope.flags &= ~CHeroRope::kHoldReleased;
    rope.flags |= CHeroRope::kHoldAnchored;
    rope.SetAnchor(CHeroRope::kAnchorRightHand);
}

// States 1 and 6 have no case here: they go on with the rigid hold and the right-hand anchor their
// start states set.
void CHeroRopeBehavior::EnterState(int32_t s, int32_t previous) {
    CHeroMainBehavior::EnterState(s, previous);
    CHeroRope* rope = Rope();
    switch (s) {
        case kHitSlideStart:
            // The hit slide takes its values from the rope's zone set-up. A forced slide skips
            // this step because ForceSlide has already started it.
            if (rope && rope->zoneSetup) {
                const CHeroRopeSetup& z = *rope->zoneSetup;
                rope->StartSlide(z.slideDuration, z.slideDist, z.slideCatchupImpulseStrength,
                                 z.slideCatchupImpulseDir, false);
            }
            [[fallthrough]];
        case kForcedSlideStart:
            SetRigidHold(true);
            PlayCommonStateAnim(s);
            if (rope) AnchorRightHand(*rope);
            break;
        case kForcedSlideEnd:
        case kHitSlideCaught:
            PlayCommonStateAnim(s);
            if (rope) {
                // With no turn rate and a locked hold he keeps his facing while the closing
                // animation plays; LeaveState restores both.
                rope->turnRate = 0.0f;
                rope->flags |= CHeroRope::kLockedHold;
            }
            break;
        case kHitLight:
        case kHitMedium:
            SetRigidHold(false);
            PlayCommonStateAnim(s);
            if (rope) AnchorRightHand(*rope);
            break;
        default:
            break;
    }
}

void CHeroRopeBehavior::LeaveState(int32_t s, int32_t next) {
    CHeroMainBehavior::LeaveState(s, next);
    CHeroRope* rope = Rope();
    switch (s) {
        case kForcedSlideEnd:
        case kHitSlideCaught:
            SetRigidHold(false);
            if (rope) {
                rope->flags &= ~CHeroRope::kLockedHold;
                rope->turnRate = CHeroRope::kTurnRate;
            }
            [[fallthrough]];
        case kHitLight:
        case kHitMedium:
            // No hand-used object is held on a rope yet: the hold is released to the hand nearer the pivot.
            if (rope) {
                rope->flags |= CHeroRope::kHoldReleased;
                // The grip's ratio must be saved before kHoldAnchored is cleared below, as this
                // test reads that flag. Without an active link the earlier ratio stays.
                if ((rope->flags & CHeroRope::kHoldAnchored) && rope->HeldLink())
                    rope->holdRatio = rope->link->ratio;
                rope->flags &= ~CHeroRope::kHoldAnchored;
            }
            break;
        default:
            break;
    }
    if (rope && RopeStateHas(s, kStickFacing) && (rope->flags & CHeroRope::kAtWall))
        rope->TurnTo(rope->referenceDirection, false);
}

bool CHeroRopeBehavior::CommonAnimationDone() const {
    // A missing driver counts as finished, so that a state waiting for its animation cannot hang.
    CActorAnimDriver* driver = OwnerDriver();
    return driver ? driver->IsLayerFinishing(0, 0.0f) : true;
}

bool CHeroRopeBehavior::CatchUpFilled() const {
    // The quick-time gauge of the hit slide's catch-up is not kept by the hero's quick-time display.
    return false;
}

bool CHeroRopeBehavior::HandleCommonState() {
    CHeroRope* rope = Rope();
    // No controller counts as a finished slide, which lets the slide states run out.
    const bool slideDone = !rope || rope->slideElapsed >= rope->slideDuration;
    VoskarEntity* hero = Hero();
    switch (state) {
        case kForcedSlideStart:
            if (CommonAnimationDone()) SetState(kForcedSlide);
            return true;
        case kForcedSlide:
            if (slideDone) SetState(kForcedSlideEnd);
            return true;
        case kForcedSlideEnd:
            if (CommonAnimationDone()) OnSequenceEnd(false);
            return true;
        case kHitLight:
        case kHitMedium:
            if (CommonAnimationDone()) OnSequenceEnd(false);
            return true;
        case kHitSlideStart:
            if (CatchUpFilled())
                SetState(kHitSlideCaught);
            else if (CommonAnimationDone())
                SetState(kHitSlide);
            return true;
        case kHitSlide:
            // A slide that runs out before the catch-up is filled ends in a fall, not in
            // OnSequenceEnd.
            if (CatchUpFilled())
                SetState(kHitSlideCaught);
            else if (slideDone && hero)
                DropHero(*hero, kEntryFall);
            return true;
        case kHitSlideCaught: {
            const bool done = CommonAnimationDone();
            // Any elapsed time reaches a duration of 0, so this ends the slide. An animation
            // shorter than kCaughtSlideStop ends it earlier.
            if ((done || stateTime > kCaughtSlideStop) && rope) rope->slideDuration = 0.0f;
            if (done) OnSequenceEnd(false);
            return true;
        }
        default:
            return false;
    }
}

// ---- Hits and actions ----------------------------------------------------------------------------------

int32_t CHeroRopeBehavior::OnMsgHit(CEntity* sender, CMsgEntHit& message) {
    CHeroRope* rope = Rope();
    VoskarEntity* hero = Hero();
    // Must come before the kNoHitReaction test, since both slide states carry that flag and would
    // ignore the hit. Once the slide has outlasted the set-up's grace time, a hit knocks him off
    // and the base handler is not called; an earlier one goes the ordinary way below.
    if ((state == kHitSlideStart || state == kHitSlide) && rope && rope->zoneSetup &&
        rope->slideElapsed > rope->zoneSetup->slideNoHitDuration) {
        if (hero) {
            hero->heroFlags |= kHeroKnockedOff;
            DropHero(*hero, kEntryKnockedOff);
        }
        return 0;
    }
    message.flags |= kHitReceived;
    // Type 2 gives the medium reaction, 3 to 6 the slide, and any other value, such as 0, 1 or 7,
    // the light one. A state that blocks reactions keeps running, yet the base handler still gets
    // the hit.
    if (!RopeStateHas(state, kNoHitReaction)) {
        const int32_t level = message.damage.hitType;
        SetState(level == 2 ? kHitMedium : level >= 3 && level <= 6 ? kHitSlideStart : kHitLight);
    }
    return CHeroMainBehavior::OnMsgHit(sender, message);
}

bool CHeroRopeBehavior::CanStartHeroAction(int32_t actionId) const {
    if (actionId != 4 && actionId != 12) return false;
    const auto* record = classDesc ? classDesc->GetStateRecord(state) : nullptr;
    if (!record) return false;
    const uint64_t low = record->flags & 0xffffffffull;
    // Low flags of 0x08 pass and 0x18 fail. The common records fill only the high half, so no hero
    // action starts from them.
    return (low & 0x08) && !(low & 0x10);
}
