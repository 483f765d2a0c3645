/*
 * Lets the hero take a rope in his hands, pull it in or push it away, break its far end loose, and
 * pass over to hanging when he leaves the ground under a fixed point. The decisions are plain
 * functions over ratios (0 at the chain head, 1 at the tail), scores and timers; the behaviour
 * feeds them each frame and turns their answers into state requests. Animation events step the
 * hands along the rope, and the held link follows the right hand. While pulling or pushing, a
 * listener in the rope's own step list adds force to the particles near the hands. That listener
 * and the link are borrowed from the rope, so they must be given back before the rope reference is
 * dropped.
 */
#include "game/hero/rope/hero_rope_pull.h"

#include <algorithm>
#include <cmath>

#include "engine/physics/controllers/phys_puredyn.h"
#include "engine/platform/contract.h"
#include "game/core/config/game_config.h"
#include "game/hero/entity/hero_entity.h"
#include "game/hero/handled/stick_gestures.h"
#include "game/hero/rope/hero_rope.h"
#include "game/objects/hashes.h"
#include "game/objects/messages/entity_messages.h"
#include "game/objects/registry/class_registry.h"
#include "game/objects/registry/object_host.h"
#include "game/physics/character/character_controller.h"
#include "game/ropes/phys_rope.h"

namespace {

constexpr uint64_t kPullTop = 0x8000000000000000ull;
// Added to each particle in the interval, so the total force grows with the number of particles
// there.
constexpr float kPullForce = 20.0f;
// Seconds. At 60 frames a second five frames make 0.083, so the sixth frame without input ends the
// move.
constexpr float kFallBackAfter = 0.085f;
constexpr float kMovingSpeed = 0.03f;
// Shorter than one frame at 60 Hz, so there a single frame above kMovingSpeed is enough.
constexpr float kMovingAfter = 0.0025f;
constexpr float kPushedWait = 0.2f;
// In radians: 45 degrees.
constexpr float kQuarterTurn = 0.785398f;

// Leaves w out, so points with w = 1 and vectors with w = 0 can both be passed.
float PullLen(const Vec4& v) {
    return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
}

}  // namespace

// ---- The rules -----------------------------------------------------------------------------------------

bool RopePullHandsAtEnd(float direction, float first, float second) {
    // The hands walk towards ratio 0 when direction is not positive, otherwise towards 1. It is
    // enough that the leading hand has arrived, hence the minimum or the maximum.
    if (direction <= 0.0f) return std::min(first, second) < 0.001f;
    return std::max(first, second) > 0.999f;
}

// Gives the tenth of the rope that takes the force. A pull uses the side of the first hand that
// lies against direction, a push the side of the second hand that lies along it. With direction 1,
// a pull with the first hand at 0.5 gives 0.4 to 0.5, and a push with the second hand at 0.6 gives
// 0.6 to 0.7. At a rope end the clamp may shrink the interval to a single ratio.
void RopePullForceInterval(int32_t state, float direction, float first, float second, float& low,
                           float& high) {
    const bool ahead = state == kRopePullPull ? direction <= 0.0f : direction > 0.0f;
    const float r = state == kRopePullPull ? first : second;
    low = ahead ? r : r - 0.1f;
    high = ahead ? r + 0.1f : r;
    low = std::clamp(low, 0.0f, 1.0f);
    high = std::clamp(high, 0.0f, 1.0f);
    if (low > high) std::swap(low, high);
}

// The order decides: a busy attachment blocks both moves, and pull wins over push when both score.
// At the end of the rope a pull is skipped, but a push is still possible.
int32_t RopePullFromHold(bool busy, float pullScore, float pushScore, bool atEnd) {
    if (busy) return kRopePullStay;
    if (pullScore > 0.0f && !atEnd) return kRopePullPull;
    if (pushScore > 0.0f) return kRopePullPush;
    return kRopePullStay;
}

// One frame of pulling or pushing. Lost input is forgiven until kFallBackAfter, and any input
// restarts that count. Once the rope moves, a pull falls back, while a push goes on to the pushed
// state only if the hero is turned less than 45 degrees from the rope; otherwise he keeps pushing.
int32_t RopePullMoveStep(int32_t state, float score, float ropeSpeed, float turnAngle, float dt,
                         CRopePullTimers& timers) {
    // Written as a negation so that a NaN score also counts as no input.
    if (!(score > 0.0f)) {
        timers.noInput += dt;
        return timers.noInput > kFallBackAfter ? kRopePullFallBack : kRopePullStay;
    }
    timers.noInput = 0.0f;
    timers.moving = ropeSpeed > kMovingSpeed ? timers.moving + dt : 0.0f;
    if (timers.moving > kMovingAfter) {
        if (state == kRopePullPull) return kRopePullFallBack;
        if (turnAngle < kQuarterTurn) return kRopePullPushed;
    }
    return kRopePullStay;
}

// One frame of the pushed state. A hold score counts only after the push was let go, which
// inputReleased remembers; pushing again clears it. So push, release, then hold within 0.2 s leads
// to an end state, while holding straight from the push does not. Without a pad or joystick the
// state just runs out after 0.2 s.
int32_t RopePullPushedStep(float holdScore, float pushScore, bool padOrJoystick, bool farConstraint, float dt,
                           CRopePullTimers& timers) {
    if (timers.inputReleased && holdScore > 0.0f)
        return farConstraint ? kRopePullEndConstraint : kRopePullEnd;
    if (!padOrJoystick) {
        timers.noInput += dt;
        return timers.noInput > kPushedWait ? kRopePullFallBack : kRopePullStay;
    }
    if (pushScore > 0.0f) {
        timers.noInput = 0.0f;
        timers.inputReleased = false;
        return kRopePullStay;
    }
    timers.noInput += dt;
    if (timers.noInput <= kPushedWait) {
        timers.inputReleased = true;
        return kRopePullStay;
    }
    return kRopePullFallBack;
}

// An end state ignores input until its animation is over. A push then starts anew on a rope at
// rest, but joins the pushed state directly if the rope still moves faster than kMovingSpeed.
int32_t RopePullAtEndStep(bool animationEnded, float pushScore, float ropeSpeed) {
    if (!animationEnded) return kRopePullStay;
    if (pushScore > 0.0f) return ropeSpeed <= kMovingSpeed ? kRopePullPush : kRopePullPushed;
    return kRopePullFallBack;
}

// Returns an unsigned turn rate in radians per second; the caller picks the side. The hero turns
// only while slower than 0.001 m/s. Angle over dt would close the gap in one frame: 0.01 rad at dt
// 0.02 gives 0.5, while 0.5 rad would give 25 and is cut to 1.2, or to 4.8 when the rope moves.
float RopePullTurnSpeed(float angle, float dt, float ropeSpeed, float heroSpeedSquared) {
    if (!(heroSpeedSquared < 0.000001f) || !(dt > 0.0f) || !std::isfinite(angle)) return 0.0f;
    const float limit = ropeSpeed > 0.015f ? 4.8f : 1.2f;
    return std::min(std::fabs(angle) / dt, limit);
}

// Moves the hand that let go by one step along the rope. A second release of the same hand in a
// row is ignored, so the hands must alternate. With the hands 0.5 m apart on a 10 m rope and
// direction 1, a pull adds 0.05 to the ratio and a push takes 0.05 away.
CRopePullHands::ERelease CRopePullHands::Release(int32_t hand, float stepDistance, float ropeLength) {
    if (hand < 0 || hand > 1 || hand == lastRelease) return ERelease::kIgnored;
    lastRelease = hand;
    const int32_t other = 1 - hand;
    if (stepScale > 0.0f && hand == active) {
        active = other;
    } else if (stepScale <= 0.0f && hand != active) {
        active = hand;
    }
    const float step = ropeLength > 0.0f && std::isfinite(stepDistance)
                           ? stepDistance * stepScale / ropeLength * direction
                           : 0.0f;
    // A step past the rope's end leaves the ratio as it was and stores the end as a pending place
    // for the next Spread. The inactive hand gets it: after the switch above that is the releasing
    // hand in a pull and the other hand in a push.
    const float next = hands[hand].ratio + step;
    if (next < 0.0f || next > 1.0f) {
        hands[1 - active].pending = next < 0.0f ? 0.0f : 1.0f;
        return ERelease::kFallBack;
    }
    hands[hand].ratio = next;
    return ERelease::kStepped;
}

// Places both hands one spacing apart. A negative pending value means not set; a hand with a
// pending place is the base, otherwise the first hand's ratio is. Ratio 0.5 and spacing 0.05 give
// 0.5 for the active hand and 0.55 for the other.
void CRopePullHands::Spread(float spacing) {
    CRopePullHand& a = hands[active];
    CRopePullHand& b = hands[1 - active];
    if (b.pending < 0.0f) {
        const float base = a.pending >= 0.0f ? a.pending : hands[0].ratio;
        if (a.pending < 0.0f) a.pending = base;
        b.pending = base + spacing;
    } else if (a.pending < 0.0f) {
        a.pending = b.pending - spacing;
    }
    // A hand beyond the end takes the other one back with it, so the spacing survives: 0.95 and
    // 1.05 become 0.90 and 1.0.
    for (int32_t i = 0; i < 2; ++i) {
        CRopePullHand& h = hands[i];
        CRopePullHand& o = hands[1 - i];
        if (h.pending < 0.0f) {
            o.pending += -h.pending;
            h.pending = 0.0f;
        } else if (h.pending > 1.0f) {
            o.pending -= h.pending - 1.0f;
            h.pending = 1.0f;
        }
    }
    // A spacing longer than the whole rope can still leave a hand outside, hence the clamp. The -1
    // marks the pending place as used.
    for (CRopePullHand& h : hands) {
        h.ratio = std::clamp(h.pending, 0.0f, 1.0f);
        h.pending = -1.0f;
    }
}

// Walks the chain from its head, summing segment lengths to get each particle's ratio. On a 10 m
// rope with a particle every 0.5 m, an interval of 0.42 to 0.52 reaches the two at 4.5 and 5.0 m.
void CRopePullListener::OnRopeStep(CRopePhysController& rope, float dt) {
    (void)dt;
    pushed = 0;
    const float length = RopeChainLength(rope.chainHead, rope.chainTail);
    // A chain without length has no ratios, and dividing by it must be avoided.
    if (!(length > 0.0f)) return;
    float along = 0.0f;
    for (CRopeParticle* p = rope.chainHead; p; p = p->next) {
        if (p->prev) along += PullLen(Vec4SubXYZ(p->position, p->prev->position));
        const float ratio = along / length;
        // Ratios never fall along the chain, so nothing further on can be inside the interval.
        if (ratio > high) break;
        if (ratio >= low) {
            // Adds to the force already there, so what others applied in this step is kept.
            p->force = Vec4Add(p->force, {force.x, force.y, force.z, 0.0f});
            ++pushed;
        }
        if (p == rope.chainTail) break;
    }
}

// ---- The class -----------------------------------------------------------------------------------------

CActorBehaviorStateRecord CHeroRopePullBehavior::s_pullStates[kRopePullStateCount] = {};
// The behaviour constructed last, without ownership. A destructor clears it only if it still
// points to that same object, so a newer behaviour stays current.
CHeroRopePullBehavior* CHeroRopePullBehavior::s_current = nullptr;

// The state table it points to starts out zeroed; RegisterHeroRopePullBehavior must fill it before
// the class is used.
CBehaviorClassDesc CHeroRopePullBehavior::s_ClassDesc = {
    .stateRecordSize = sizeof(CActorBehaviorStateRecord),
    .code = MakeClassCode("HLHR"),
    .categoryMask = 0,
    .classFlagsHigh = 0xa,
    .defaultStartState = CHeroHandledObjectBehavior::kTake,
    .parent = &CHeroHandledObjectBehavior::s_ClassDesc,
    .entityClass = &VoskarEntity::s_ClassDesc,
    .stateCount = kRopePullStateCount,
    .size = sizeof(CHeroRopePullBehavior),
    .factory = &ConstructIn<CBehavior, CHeroRopePullBehavior>,
    .destroy = &DestroyIn<CBehavior>,
    .stateTable = CHeroRopePullBehavior::s_pullStates,
};

void RegisterHeroRopePullBehavior() {
    ZORVA_ASSERT_MAIN_THREAD();
    // The inherited states keep their numbers and records, which the base class code relies on
    // when it runs in this class.
    for (int32_t i = 0; i < CHeroHandledObjectBehavior::kStateCount; ++i)
        CHeroRopePullBehavior::s_pullStates[i] = CHeroHandledObjectBehavior::kStateRecords[i];
    // The order must match the state numbers counted from kRopePullPull, as must the names in
    // HeroStateName.
    const CActorBehaviorStateRecord added[5] = {{{0, kPullTop | 0x3C000000ull}, 1700},
                                                {{0, kPullTop | 0xFC000000ull}, 1701},
                                                {{0, kPullTop | 0xEC000000ull}, 1702},
                                                {{0, kPullTop | 0x3C000000ull}, 1703},
                                                {{0, kPullTop | 0x3C000000ull}, 1704}};
    for (int32_t i = 0; i < 5; ++i)
        CHeroRopePullBehavior::s_pullStates[kRopePullPull + i] = added[i];
    RegisterBehaviorClass(CHeroRopePullBehavior::s_ClassDesc);
}

// Hand 0 is the right one and hand 1 the left, as in HandBone and OnAnimationEvent.
CHeroRopePullBehavior::CHeroRopePullBehavior() {
    s_current = this;
    hands.hands[0].key = HashName64("LINK_hand_R");
    hands.hands[1].key = HashName64("LINK_hand_L");
}

CHeroRopePullBehavior::~CHeroRopePullBehavior() {
    // The listener is a member of this object, so it must leave the rope's list before its memory
    // goes.
    Listen(false);
    // The rope code must never read a behaviour that is gone.
    if (s_current == this) s_current = nullptr;
}

const char* CHeroRopePullBehavior::HeroStateName(int32_t s) const {
    static const char* const kNames[5] = {"pull", "push", "pushed", "end with constraint", "end"};
    if (s >= kRopePullPull && s < kRopePullStateCount) return kNames[s - kRopePullPull];
    return CHeroHandledObjectBehavior::HeroStateName(s);
}

Vec4 CHeroRopePullBehavior::HandBone(int32_t hand) const {
    const VoskarEntity* hero = const_cast<CHeroRopePullBehavior*>(this)->Hero();
    if (!hero) return {0, 0, 0, 1};
    const int32_t bone = hand == 0 ? kHeroBoneHandRight : kHeroBoneHandLeft;
    if (hero->setup.bones[bone] != 0) {
        Vec4 at = hero->GetBoneWorldMatrix(hero->BoneIndexOfId(hero->setup.bones[bone]), false).r[3];
        at.w = 1.0f;
        return at;
    }
    // Without a hand bone both hands get the same point, 1 m up and 0.4 m ahead of the hero's
    // origin. Their distance is then 0, and so are the spacing and the event steps.
    Vec4 at = hero->worldMatrix.r[3];
    at.y += 1.0f;
    at = Vec4AddXYZ(at, Vec4Scale(hero->worldMatrix.r[2], 0.4f));
    at.w = 1.0f;
    return at;
}

// Returns 0 when no rope is held; callers test for a positive length before dividing by it.
float CHeroRopePullBehavior::RopeLength() const {
    return rope ? RopeChainLength(rope->controller.chainHead, rope->controller.chainTail) : 0.0f;
}

// Can be called repeatedly: a listener already on the right rope stays put, and one on another
// rope is taken off first. The list is walked only while ropeEntity still has its entity.
void CHeroRopePullBehavior::Listen(bool on) {
    CRopePhysController* c = listener.registeredWith;
    if (c && (!on || !rope || c != &rope->controller)) {
        // A rope that is gone took its list with it.
        if (ropeEntity.value)
            for (CRopeStepListener** at = &c->stepListeners; *at; at = &(*at)->next)
                if (*at == &listener) {
                    *at = listener.next;
                    break;
                }
        listener.next = nullptr;
        listener.registeredWith = nullptr;
    }
    if (on && rope && !listener.registeredWith) {
        listener.next = nullptr;
        // Joins at the tail, so the listeners already there keep their order.
        CRopeStepListener** end = &rope->controller.stepListeners;
        while (*end)
            end = &(*end)->next;
        *end = &listener;
        listener.registeredWith = &rope->controller;
        listener.active = 1;
    }
}

// Accepts either the rope itself or a body tied to one, and gives null for a null object. The
// first link found with a rope as its owner wins.
CPhysRope* FindRopeTiedTo(CEntity* object) {
    if (auto* rope = dynamic_cast<CPhysRope*>(object)) return rope;
    // A rope end: the body one of a rope's links is tied to (the link listens to its controller).
    auto* dynamic = object ? dynamic_cast<oxPhysControllerPureDyn*>(object->body) : nullptr;
    if (!dynamic) return nullptr;
    for (oxPhysControllerListener* l : dynamic->stateListeners)
        if (auto* tie = dynamic_cast<CRopeLinkListener*>(l))
            if (tie->link && tie->link->owner)
                if (auto* rope = static_cast<CEntity*>(tie->link->owner->ownerEntity))
                    if (auto* phys = dynamic_cast<CPhysRope*>(rope)) return phys;
    return nullptr;
}

// Picks a free link, finds the rope point nearest the right hand and fastens the link there. Every
// failing path leaves rope null, which the other methods read as holding no rope.
bool CHeroRopePullBehavior::TakeRope(CEntity* object) {
    rope = FindRopeTiedTo(object);
    if (!rope || !rope->controller.chainHead) {
        rope = nullptr;
        return false;
    }
    CRopePhysController& c = rope->controller;
    hold = nullptr;
    // A rope has two links, and one may already tie it to something else; an attached link is
    // never taken over.
    for (CRopeLink& l : c.links)
        if (!l.attached) {
            hold = &l;
            break;
        }
    if (!hold) {
        ObjectLog().Message("Hero hand HLHR: both of %s's links are taken, the hand holds it as it is\n",
                            rope->name ? rope->name : "?");
        rope = nullptr;
        return false;
    }
    ropeEntity.Assign(rope);
    float ratio = 0.0f;
    RopeClosestPoint(c, HandBone(0), nullptr, nullptr, &ratio, nullptr);
    // Not on the other link's particle (a rope end he took by its tied end): the nearest free place.
    float free = -1.0f;
    // The -1 shows whether a place was found. If none was, the nearest ratio is kept.
    if (!c.FindFreeRatio(ratio, hold, &free, 0.2f) && free >= 0.0f) ratio = free;
    const CRopeLink& other = hold == &c.links[0] ? c.links[1] : c.links[0];
    // The hands work away from the other link. Held at 0.2 with the other link at 0.9, direction
    // is -1 and the far end is the chain head; with no other link attached it is 1 and the tail.
    hands.direction = other.attached && ratio < other.ratio ? -1.0f : 1.0f;
    hands.active = 0;
    // 2 is neither hand, so the first release of either one counts.
    hands.lastRelease = 2;
    hands.stepScale = 1.0f;
    hands.hands[0].ratio = ratio;
    hands.hands[1].ratio = ratio;
    const Vec4 point = CPhysRope::GetPointAtRatio(c, ratio);
    if (!c.SetupLinkAtWorldPoint(*hold, point, ratio)) {
        hold = nullptr;
        rope = nullptr;
        ropeEntity.Reset();
        return false;
    }
    lastHoldPoint = point;
    c.WakeUp();
    const Vec4 end = FarEnd();
    ObjectLog().Message(
        "Hero hand HLHR: takes %s at ratio %.3f, direction %.0f, far end at (%.2f, %.2f, %.2f)\n",
        rope->name ? rope->name : "?", double(ratio), double(hands.direction), double(end.x), double(end.y),
        double(end.z));
    return true;
}

void CHeroRopePullBehavior::ReleaseRope() {
    // Must run before ropeEntity is reset: Listen unlinks only while the entity is known, and
    // otherwise the rope would keep a pointer to this listener.
    Listen(false);
    if (hold && ropeEntity.value) hold->Release();
    hold = nullptr;
    rope = nullptr;
    ropeEntity.Reset();
    farConstraint = nullptr;
}

void CHeroRopePullBehavior::MoveHoldTo(float ratio) {
    if (!hold || !rope || !ropeEntity.value) return;
    ratio = std::clamp(ratio, 0.0f, 1.0f);
    // Compares with the link's own ratio, so skipped small steps add up until they pass the
    // threshold, 5 mm on a 10 m rope.
    if (std::fabs(ratio - hold->ratio) > 0.0005f) {
        rope->controller.UpdateLinkState(*hold, ratio);
        // A rope at rest sleeps: the hands moving along it wake it.
        rope->controller.WakeUp();
    }
}

void CHeroRopePullBehavior::Begin(CBehavior* previous, int32_t& startState, int32_t (&arguments)[2]) {
    // Runs first because it can change startState; a negative one means that no rope is taken.
    CHeroHandledObjectBehavior::Begin(previous, startState, arguments);
    handOver = false;
    releaseEventSeen = false;
    timers = CRopePullTimers{};
    turnAngle = 0.0f;
    ropeSpeed = 0.0f;
    if (startState >= 0) TakeRope(HeldEntity());
}

void CHeroRopePullBehavior::End(CBehavior* next) {
    ReleaseRope();
    CHeroHandledObjectBehavior::End(next);
}

void CHeroRopePullBehavior::EnterState(int32_t next, int32_t old) {
    if (rope && hold && next >= kRopePullHold) {
        // The hands spread by their spacing at the start of the state's animation.
        const float length = RopeLength();
        // The hand distance as a share of the rope: 0.5 m on 10 m is 0.05. It is signed by the
        // stepScale of the state before, since the switch below sets the new one only later.
        const float spacing =
            length > 0.0f ? PullLen(Vec4SubXYZ(HandBone(0), HandBone(1))) * hands.stepScale / length : 0.0f;
        hands.Spread(spacing);
        for (CRopePullHand& h : hands.hands) {
            h.valid = true;
            h.timer = 0.0f;
            h.blendTime = 0.2f;
            h.target = CPhysRope::GetPointAtRatio(rope->controller, h.ratio);
        }
        // The link sits at the right hand; the left hand has only a ratio and a target.
        MoveHoldTo(hands.hands[0].ratio);
    }
    VoskarEntity* hero = Hero();
    switch (next) {
        case kRopePullPull:
        case kRopePullPush:
            Listen(true);
            // The force direction is fixed on entry from the hero's facing, while UpdateOtherState
            // moves the interval with the hands.
            if (hero) listener.force = RopePullForce(next, hero->worldMatrix.r[2]);
            timers.noInput = 0.0f;
            timers.moving = 0.0f;
            hands.lastRelease = 2;
            hands.stepScale = next == kRopePullPull ? 1.0f : -1.0f;
            timers.inputReleased = false;
            break;
        case kRopePullPushed:
            // The hands still walk backwards on release events, but this state does not ask for
            // the listener, so no force is added.
            hands.stepScale = -1.0f;
            timers.noInput = 0.0f;
            hands.lastRelease = 2;
            timers.inputReleased = false;
            break;
        default:
            break;
    }
    CHeroHandledObjectBehavior::EnterState(next, old);
    if (rope && hold && next >= kRopePullHold && g_GameConfig.Debug.LogHeroStates) {
        const Vec4 end = FarEnd();
        ObjectLog().Message(
            "Hero hand HLHR: state %d, hands at %.3f and %.3f, far end at (%.2f, %.2f, %.2f)\n", next,
            double(hands.hands[0].ratio), double(hands.hands[1].ratio), double(end.x), double(end.y),
            double(end.z));
    }
}

Vec4 CHeroRopePullBehavior::FarEnd() const {
    if (!rope) return {0, 0, 0, 1};
    const CRopePhysController& c = rope->controller;
    // Direction points from the hands to the far end, so it alone selects the tail or the head.
    const CRopeParticle* end = hands.direction > 0.0f ? c.chainTail : c.chainHead;
    return end ? c.WorldPosition(*end) : Vec4{0, 0, 0, 1};
}

void CHeroRopePullBehavior::LeaveState(int32_t old, int32_t next) {
    if (old == kRopePullPull || old == kRopePullPush) {
        Listen(false);
        hands.active = 0;
    }
    if (old == kRopePullEndConstraint) {
        // Covers a clip that ended without its break event. If the event did come, farConstraint
        // is already null and the call does nothing.
        BreakFarConstraint();
        if (CCharacterPhysController* character =
                dynamic_cast<CCharacterPhysController*>(Hero() ? Hero()->body : nullptr)) {
            character->SetLinearVelocity({0, 0, 0, 0});
            character->SetAngularVelocity({0, 0, 0, 0});
        }
    }
    CHeroHandledObjectBehavior::LeaveState(old, next);
}

void CHeroRopePullBehavior::FallBack() {
    StartRootAction(0.0f);
}

bool CHeroRopePullBehavior::AttachmentBusy() const {
    // The rope carry fastens and lets go of the rope within the hand event itself: its attachment is never
    // left busy between frames.
    return false;
}

void CHeroRopePullBehavior::PerformAction(const CHandAction& action) {
    // The analog move belongs to a moving attachment.
    if (action.kind == 4 && !AttachmentBusy()) return;
    CHeroHandledObjectBehavior::PerformAction(action);
}

// The far end counts as fixed in two ways: by a constraint of its own that is not yet broken, or
// by the rope's other link pinning it.
CRopeParticle* CHeroRopePullBehavior::FindFarConstraint() const {
    if (!rope) return nullptr;
    const CRopePhysController& c = rope->controller;
    CRopeParticle* end = hands.direction > 0.0f ? c.chainTail : c.chainHead;
    if (!end) return nullptr;
    const CRopeLink* other = hold == &c.links[0] ? &c.links[1] : &c.links[0];
    if ((end->flags & kRopeParticleConstrained) && !(end->flags & kRopeParticleBroken)) return end;
    if (other->attached == end && end->IsPinned()) return end;
    return nullptr;
}

void CHeroRopePullBehavior::BreakFarConstraint() {
    if (!farConstraint || !rope || !ropeEntity.value) {
        farConstraint = nullptr;
        return;
    }
    // From now on FindFarConstraint no longer takes this particle's own constraint for a hold.
    farConstraint->flags |= kRopeParticleBroken;
    rope->controller.breakPending = 1;
    // A far end tied by the rope's other link lets go with it.
    for (CRopeLink& l : rope->controller.links)
        if (&l != hold && l.attached == farConstraint) l.Release();
    rope->controller.WakeUp();
    ObjectLog().Message("Hero hand HLHR: the far end of %s breaks free\n", rope->name ? rope->name : "?");
    // Makes a second call harmless, since both the animation event and leaving the state ask for
    // the break.
    farConstraint = nullptr;
}

void CHeroRopePullBehavior::OnAnimationEvent(const char* name) {
    if (!name) return;
    // Compares whole names without regard to case; both must end together, so a mere prefix does
    // not match.
    auto same = [name](const char* text) {
        const char* a = name;
        const char* b = text;
        for (; *a && *b; ++a, ++b)
            if (std::tolower(static_cast<unsigned char>(*a)) != std::tolower(static_cast<unsigned char>(*b)))
                return false;
        return *a == *b;
    };
    if (same("ROPE_break_constraint_now")) {
        BreakFarConstraint();
        return;
    }
    const int32_t hand = same("ROPE_release_hand_LEFT") ? 1 : same("ROPE_release_hand_RIGHT") ? 0 : -1;
    if (hand < 0) return;
    // Turns off the timed walk in UpdateOtherState until the next Begin, so the hands are not
    // moved twice.
    releaseEventSeen = true;
    const float length = RopeLength();
    const float distance = PullLen(Vec4SubXYZ(HandBone(0), HandBone(1)));
    switch (hands.Release(hand, distance, length)) {
        case CRopePullHands::ERelease::kStepped:
            // Only the right hand carries the link, so a left step changes just that hand's ratio
            // and target.
            if (hand == 0) MoveHoldTo(hands.hands[0].ratio);
            if (rope)
                hands.hands[hand].target =
                    CPhysRope::GetPointAtRatio(rope->controller, hands.hands[hand].ratio);
            hands.hands[hand].timer = 0.0f;
            hands.hands[hand].valid = true;
            break;
        case CRopePullHands::ERelease::kFallBack:
            FallBack();
            break;
        default:
            break;
    }
}

int32_t CHeroRopePullBehavior::OnMsgCustom(CEntity* sender, CMsgEntCustom& message) {
    (void)sender;
    // The message is matched by id and passed on under the known name, so messages and animation
    // events share one path.
    for (const char* name :
         {"ROPE_release_hand_LEFT", "ROPE_release_hand_RIGHT", "ROPE_break_constraint_now"})
        if (message.IsId(name)) {
            OnAnimationEvent(name);
            return 1;
        }
    return CHeroHandledObjectBehavior::OnMsgCustom(sender, message);
}

// A pull drives the particles against the hero's facing, a push along it; any other state gives no
// force.
Vec4 RopePullForce(int32_t state, const Vec4& facing) {
    const float k = state == kRopePullPull ? -kPullForce : state == kRopePullPush ? kPullForce : 0.0f;
    return {facing.x * k, facing.y * k, facing.z * k, 0.0f};
}

// The fixed point must be more than 0.5 m away and within about 45 degrees of straight up. An
// offset of (1, 2, 0) gives 2 / 2.24 = 0.89 and is accepted; (2, 1, 0) gives 0.45 and is not. The
// length test comes first and also prevents a division by zero.
bool RopePullAcceptsHang(bool onGround, const Vec4& hand, bool pinnedEnd, const Vec4& pinned) {
    if (onGround || !pinnedEnd) return false;
    const Vec4 up = Vec4SubXYZ(pinned, hand);
    const float l = PullLen(up);
    return l > 0.5f && up.y / l > 0.7f;
}

bool CHeroRopePullBehavior::AcceptsHang() const {
    if (!rope || !hold) return false;
    const VoskarEntity* hero = const_cast<CHeroRopePullBehavior*>(this)->Hero();
    const auto* character = hero ? dynamic_cast<const CCharacterPhysController*>(hero->body) : nullptr;
    if (!character) return false;
    const CRopePhysController& c = rope->controller;
    const CRopeLink& other = hold == &c.links[0] ? c.links[1] : c.links[0];
    // The rope hangs from the other link's fixed point, or from a constraint at its far end.
    const CRopeParticle* far = FindFarConstraint();
    const bool fixedLink = other.attached && other.IsFixed();
    // The other link's fixed point goes before a far constraint. The last value is only a filler,
    // as the rule refuses before reading it when nothing is pinned.
    const Vec4 pinned = fixedLink ? other.GetWorldPosition() : far ? c.WorldPosition(*far) : Vec4{0, 0, 0, 1};
    return RopePullAcceptsHang(character->OnGround(), lastHoldPoint, fixedLink || far, pinned);
}

void CHeroRopePullBehavior::UpdateHold() {
    if (rope && hold) {
        const int32_t next =
            RopePullFromHold(AttachmentBusy(), MatchInputWord(kRopePullPatternPull, inputWord),
                             MatchInputWord(kRopePullPatternPush, inputWord),
                             RopePullHandsAtEnd(hands.direction, hands.hands[0].ratio, hands.hands[1].ratio));
        // The result serves as both state number and table index, so kRopePullStay has to be
        // negative. Without a rope move the base class handles the hold.
        if (next >= 0) {
            RequestState(next, s_pullStates[next].value, 0);
            return;
        }
    }
    CHeroHandledObjectBehavior::UpdateHold();
}

void CHeroRopePullBehavior::UpdateOtherState() {
    if (state < kRopePullPull) {
        CHeroHandledObjectBehavior::UpdateOtherState();
        return;
    }
    const float dt = GameFrameTime();
    const uint32_t word = SampleInput();
    const float pull = MatchInputWord(kRopePullPatternPull, word);
    const float push = MatchInputWord(kRopePullPatternPush, word);
    int32_t next = kRopePullStay;
    switch (state) {
        case kRopePullPull:
        case kRopePullPush: {
            float low = 0.0f, high = 0.0f;
            RopePullForceInterval(state, hands.direction, hands.hands[0].ratio, hands.hands[1].ratio, low,
                                  high);
            listener.low = low;
            listener.high = high;
            next = RopePullMoveStep(state, state == kRopePullPull ? pull : push, ropeSpeed, turnAngle, dt,
                                    timers);
            // Clips without release events: the hands walk along the rope at the pace of the stick.
            if (next == kRopePullStay && !releaseEventSeen && (state == kRopePullPull ? pull : push) > 0.0f &&
                rope) {
                const float length = RopeLength();
                if (length > 0.0f) {
                    // 0.6 m/s along the rope: at dt 0.02 on 10 m that is 0.0012 per frame,
                    // backwards in a push.
                    const float step = 0.6f * dt * hands.stepScale / length * hands.direction;
                    // The right hand decides: if it would leave the rope the move falls back,
                    // while the left one is merely clamped.
                    const float r = hands.hands[0].ratio + step;
                    if (r < 0.0f || r > 1.0f) {
                        next = kRopePullFallBack;
                    } else {
                        hands.hands[0].ratio = r;
                        hands.hands[1].ratio = std::clamp(hands.hands[1].ratio + step, 0.0f, 1.0f);
                        MoveHoldTo(r);
                    }
                }
            }
            break;
        }
        case kRopePullPushed: {
            const PureDynStickDevice device = CurrentStickDevice(nullptr);
            // Looked up each frame so that the choice of end state is current, and kept because
            // BreakFarConstraint later needs the particle.
            farConstraint = FindFarConstraint();
            next = RopePullPushedStep(MatchInputWord(kRopePullPatternHold, word), push, device.padOrJoystick,
                                      farConstraint != nullptr, dt, timers);
            break;
        }
        case kRopePullEndConstraint:
        case kRopePullEnd:
            // The one second limit lets the state finish even if the hand layer never reports its
            // end.
            next = RopePullAtEndStep(HandLayerEnded() || stateTime > 1.0f, push, ropeSpeed);
            break;
        default:
            break;
    }
    // Tested before the state request because falling back is an action and not a state to index
    // the table with.
    if (next == kRopePullFallBack)
        FallBack();
    else if (next >= 0)
        RequestState(next, s_pullStates[next].value, 0);
}

void CHeroRopePullBehavior::Manage() {
    VoskarEntity* hero = Hero();
    // Must come first, as everything below reads through rope and hold.
    if (rope && !ropeEntity.value) {
        // The rope went away under his hands.
        rope = nullptr;
        hold = nullptr;
        // Cleared directly, without unlinking, because the list went away with the rope.
        listener.registeredWith = nullptr;
    }
    if (rope && hold && hero && layerSlot >= 0) {
        const float dt = GameFrameTime();
        // The held link follows the hand.
        const Vec4 hand = HandBone(0);
        // Kept before the target is overwritten; the wake test and the speed are measured from it.
        const Vec4 before = hold->target;
        hold->target = hand;
        hold->StoreTarget(hand);
        // The link pins its particle where it holds the rope: in his hand.
        if (CRopeParticle* p = hold->attached) {
            // Particle positions are relative to the controller's origin, unlike the hand's world
            // position.
            const Vec4 local = Vec4SubXYZ(hand, rope->controller.origin);
            p->previousPosition = p->position;
            p->position = p->placedPosition = p->sweepStart = {local.x, local.y, local.z, 1.0f};
            rope->controller.SyncParticlePhantom(*p);
            // A hand that moves no more than 1 mm lets a resting rope stay asleep.
            if (PullLen(Vec4SubXYZ(hand, before)) > 0.001f) rope->controller.WakeUp();
        }
        // The rope's speed is taken from the hand holding it: 1 mm in 0.02 s is 0.05 m/s, which
        // already counts as moving.
        ropeSpeed = dt > 0.0f ? PullLen(Vec4SubXYZ(hand, before)) / dt : 0.0f;
        lastHoldPoint = hand;
        for (CRopePullHand& h : hands.hands)
            if (h.valid) h.timer += dt;
        // Turning along the rope in the states that turn him.
        if (CurrentStateHasFlags(kRopePullTurnState)) {
            Vec4 v{0, 0, 0, 0};
            if (hero->body) hero->body->GetLinearVelocity(v);
            const Vec4 along = rope->controller.DirectionAtLink(*hold);
            const Vec4 f = Vec4Scale(hero->worldMatrix.r[2], -hands.direction);
            // Height is ignored, as the hero turns only about the vertical axis. The clamp keeps
            // rounding from pushing acos outside its range.
            const float cosine = std::clamp(f.x * along.x + f.z * along.z, -1.0f, 1.0f);
            turnAngle = std::acos(cosine);
            const float w = RopePullTurnSpeed(turnAngle, dt, ropeSpeed, v.x * v.x + v.y * v.y + v.z * v.z);
            // The vertical part of the cross product, whose sign gives the shorter way round.
            // Facing (0, 0, 1) with the rope along (1, 0, 0) gives 1, a positive turn.
            const float side = f.z * along.x - f.x * along.z;
            if (auto* character = dynamic_cast<CCharacterPhysController*>(hero->body))
                character->SetAngularVelocity({0, side >= 0.0f ? w : -w, 0, 0});
        } else {
            turnAngle = 0.0f;
        }
        if (!handOver && AcceptsHang()) {
            handOver = true;
            // The rope takes him on: the catch fastens the hand where it holds the rope.
            CEntity* ropeHeld = rope;
            // Copied now, like the rope pointer, because ReleaseRope clears what the catch still
            // needs.
            const float ratio = hands.hands[0].ratio;
            ObjectLog().Message("Hero hand HLHR: hands %s over to the catch at ratio %.3f\n",
                                rope->name ? rope->name : "?", double(ratio));
            ReleaseRope();
            CHeroRope* heroRope = TheHeroRope();
            if (heroRope && heroRope->Bind(ropeHeld)) heroRope->holdRatio = ratio;
            // This takes the behaviour off its layer, so the rest uses only locals and constants
            // and returns without the base Manage.
            if (layerSlot >= 0) hero->SetLayerBehavior(layerSlot, nullptr, -1, nullptr);
            const int32_t record[5] = {15, -1, -1, -1, -1};
            // If the catch does not start, the hero goes to his movement behaviour instead of
            // being left without one.
            if (!hero->SetBehaviorByCodeWithArgs(MakeClassCode("HRPE"), record))
                hero->SetBehaviorByCode(MakeClassCode("HMOV"), -1);
            return;
        }
    }
    CHeroHandledObjectBehavior::Manage();
    // The slot is tested again because the base Manage may have ended the layer. An analog move
    // has no moving attachment here, so it is dropped at once.
    if (layerSlot >= 0 && state == kAnalogMove && !AttachmentBusy()) FallBack();
}
