// "HLHR" (`CHeroRopePullBehavior`): the right-hand layer behaviour that holds a physical rope and works
// along it hand over hand. The stick pulls the rope towards the hero (19) or pushes it away (20, then 21);
// at the rope's end he stops (22 with the far end's constraint found, 23 without). Each hand holds the rope
// at a ratio; a hand's release event moves it along the rope by the step the animation gives it. While he
// pulls or pushes, a step listener adds the pull force to the rope's particles under his hands. When the
// hero's rope accepts the hold for hanging, the layer ends and the catch "HRPE" takes him on with entry 15.
// Main thread, except the listener, which the rope calls from its step.
#pragma once

#include <cstdint>

#include "game/hero/handled/handled_object.h"
#include "game/objects/weak_ref.h"
#include "game/ropes/rope_controller.h"

class CPhysRope;

// ---- The rules, as pure functions

// The hold state of the handled object; the five added states.
enum ERopePullState : int32_t {
    kRopePullHold = CHeroHandledObjectBehavior::kHold,
    kRopePullPull = 19,
    kRopePullPush = 20,
    kRopePullPushed = 21,
    kRopePullEndConstraint = 22,
    kRopePullEnd = 23,
    kRopePullStateCount = 24,
};
// What the per-state rules answer: stay, or fall back to the hold (kRopePullFallBack), or a state.
inline constexpr int32_t kRopePullStay = -1;
inline constexpr int32_t kRopePullFallBack = -2;

// The stick words: "pull" (push or hold in octants 4 to 7), "push" and "hold" (octants 0 to 3).
inline constexpr uint32_t kRopePullPatternPull = 0x1FE11;
inline constexpr uint32_t kRopePullPatternPush = 0x1E1F1;
inline constexpr uint32_t kRopePullPatternHold = 0x1E1F1;

// Bits of the added states' flag words.
inline constexpr uint64_t kRopePullTurnState = 0x80000000ull;   // he turns along the rope, no base hold step
inline constexpr uint64_t kRopePullBlendState = 0x40000000ull;  // the hands' IK blend runs
inline constexpr uint64_t kRopePullPlaceState = 0x10000000ull;
inline constexpr uint64_t kRopePullNoPlaceState = 0x20000000ull;

// The hands hold the rope's end: with a direction of 0 or less the smaller ratio below 0.001, else the
// larger above 0.999.
bool RopePullHandsAtEnd(float direction, float first, float second);
// The ratio interval of the pull force: in 19 behind the first hand ([r - 0.1, r] for a positive direction,
// [r, r + 0.1] otherwise), in 20 ahead of the second ([r, r + 0.1] or [r - 0.1, r]); clamped and ordered.
void RopePullForceInterval(int32_t state, float direction, float first, float second, float& low,
                           float& high);

struct CRopePullTimers {
    float noInput = 0.0f;
    float moving = 0.0f;
    bool inputReleased = false;
};
// The hold (state 11): pull when "pull" scores and the hands are not at the end, else push; nothing while
// the attachment is busy.
int32_t RopePullFromHold(bool busy, float pullScore, float pushScore, bool atEnd);
// States 19 and 20 for a frame: the score of the state's own word, the rope's speed, the turn angle.
// Without input for more than 0.085 s it falls back; with input, a rope moving faster than 0.03 for more
// than 0.0025 s ends the pull (fall back) or the push (21 when the turn angle is below pi/4).
int32_t RopePullMoveStep(int32_t state, float score, float ropeSpeed, float turnAngle, float dt,
                         CRopePullTimers& timers);
// State 21 for a frame: after a release the "hold" word goes on to 22 (a far-end constraint) or 23; the
// keyboard falls back 0.2 s after the last input; a pad or joystick keeps the state while "push" scores
// or for up to 0.2 s after it stopped.
int32_t RopePullPushedStep(float holdScore, float pushScore, bool padOrJoystick, bool farConstraint, float dt,
                           CRopePullTimers& timers);
// States 22 and 23 once their animation has ended: "push" goes on to 20 on a rope at rest (speed at most
// 0.03), else to 21; no input falls back.
int32_t RopePullAtEndStep(bool animationEnded, float pushScore, float ropeSpeed);
// The angular speed that turns him along the rope: the angle over the frame, at most 1.2 rad/s, or 4.8
// while the rope moves faster than 0.015; 0 for a frame of no time or a hero on the move.
float RopePullTurnSpeed(float angle, float dt, float ropeSpeed, float heroSpeedSquared);

// Whether the hero's rope takes the hold for hanging: he is off the ground, and the rope from his hand rises
// steeply (more than 0.7 of it upwards) to a pinned point at least 0.5 m away.
bool RopePullAcceptsHang(bool onGround, const Vec4& hand, bool pinnedEnd, const Vec4& pinned);

// The pull force the listener adds in a state: 20 m/s² towards him (against his facing) in the pull, away
// from him in the push; none in any other state.
Vec4 RopePullForce(int32_t state, const Vec4& facing);

// One hand on the rope.
struct CRopePullHand {
    float ratio = 0.0f;
    // The ratio a release or a re-grip has asked for (-1: none).
    float pending = -1.0f;
    bool valid = false;
    float timer = 0.0f;
    float blendTime = 0.0f;
    Vec4 from = {0, 0, 0, 1};
    Vec4 target = {0, 0, 0, 1};
    uint64_t key = 0;
};

// The two hands and the rules of their steps (no rope needed).
struct CRopePullHands {
    CRopePullHand hands[2];
    int32_t active = 0;
    int32_t lastRelease = 2;  // 2: none
    float direction = 1.0f;
    float stepScale = 1.0f;

    enum class ERelease { kIgnored, kStepped, kFallBack };
    // A hand's release event (0 right, 1 left) with the distance the animation moves it and the rope's
    // length. A repeat of the last released hand is ignored. A step past either end sets the other hand's
    // pending ratio to 0 or 1 and asks for the fall back; else the hand's ratio moves by the step.
    ERelease Release(int32_t hand, float stepDistance, float ropeLength);
    // The spacing s between the hands spreads the pending ratios: the hand without one takes the other's
    // (or the first hand's ratio) +/- s; a ratio outside [0, 1] is clamped and the other moves by the
    // excess. The hands' ratios take the pending ones, which are cleared.
    void Spread(float spacing);
};

// Adds the pull force to every particle of the rope whose ratio along it lies within [low, high].
class CRopePullListener final : public CRopeStepListener {
  public:
    void OnRopeStep(CRopePhysController& rope, float dt) override;
    // The particles reached by the last step.
    int32_t pushed = 0;
    float low = 0.0f;
    float high = 0.0f;
    Vec4 force = {0, 0, 0, 0};
    CRopePhysController* registeredWith = nullptr;
};

class CHeroRopePullBehavior final : public CHeroHandledObjectBehavior {
  public:
    static CBehaviorClassDesc s_ClassDesc;
    // The handled object's 19 records, then the five added ones (filled at registration).
    static CActorBehaviorStateRecord s_pullStates[kRopePullStateCount];
    // The behaviour the rope code reads: the last one built, cleared by its own destruction.
    static CHeroRopePullBehavior* s_current;

    CHeroRopePullBehavior();
    ~CHeroRopePullBehavior() override;

    void Begin(CBehavior* previous, int32_t& startState, int32_t (&arguments)[2]) override;
    void End(CBehavior* next) override;
    void EnterState(int32_t next, int32_t old) override;
    void LeaveState(int32_t old, int32_t next) override;
    void Manage() override;
    void UpdateHold() override;
    void UpdateOtherState() override;
    void PerformAction(const CHandAction& action) override;
    int32_t OnMsgCustom(CEntity* sender, CMsgEntCustom& message) override;
    const char* HeroStateName(int32_t state) const override;

    // The rope taken into the hand: a free link at the hand's nearest rope point; false without a rope or
    // with both links taken.
    bool TakeRope(CEntity* object);
    // The link let go and the rope's settings given back.
    void ReleaseRope();
    // An animation event: the hands' release events and the far end's break.
    void OnAnimationEvent(const char* name);
    // The far end's constraint broken (bit 1, the rope's break marker); nothing without one.
    void BreakFarConstraint();
    // The pinned particle at the rope's far end (from the hands, in their direction); null without.
    CRopeParticle* FindFarConstraint() const;
    // The hero's rope accepts the hold for hanging: his feet are off the ground and the rope from the hand
    // rises steeply to a fixed link.
    bool AcceptsHang() const;
    void FallBack();
    bool AttachmentBusy() const;
    float RopeSpeed() const { return ropeSpeed; }
    // The world point of the rope's end the hands work towards.
    Vec4 FarEnd() const;

    CWeakRef ropeEntity;
    CPhysRope* rope = nullptr;
    CRopeLink* hold = nullptr;
    CRopePullListener listener;
    CRopePullHands hands;
    CRopePullTimers timers;
    int32_t previousActive = 0;
    int32_t preferredHand = 0;
    float turnAngle = 0.0f;
    CRopeParticle* farConstraint = nullptr;
    float ropeSpeed = 0.0f;
    Vec4 lastHoldPoint = {0, 0, 0, 1};
    bool handOver = false;
    // A clip has sent a hand release event in this run.
    bool releaseEventSeen = false;

  private:
    Vec4 HandBone(int32_t hand) const;
    float RopeLength() const;
    void MoveHoldTo(float ratio);
    void Listen(bool on);
};

// The rope an object is: the rope itself, or the rope one of whose links is tied to the object's body.
CPhysRope* FindRopeTiedTo(CEntity* object);

// Registers "HLHR" (once).
void RegisterHeroRopePullBehavior();
