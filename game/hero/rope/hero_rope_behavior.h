// The rope moves' common base "HRPA" (`CHeroRopeBehavior`): every move the hero makes on a rope is a
// main-layer behaviour derived from it. It owns the eight states at the head of every rope move's table
// (a forced slide, the light and medium hit reactions, the hit slide with its quick-time catch-up), the
// hit handling, the leaving of the rope when the hero's next move is no rope move, and the rope fields the
// concrete moves share. It has no factory: it exists as the parent the class-chain tests look for. Main
// thread only.
#pragma once

#include <cstdint>

#include "game/hero/base/hero_behavior.h"
#include "game/objects/registry/class_registry.h"

class CHeroRope;
class VoskarEntity;

class CHeroRopeBehavior : public CHeroMainBehavior {
  public:
    static CBehaviorClassDesc s_ClassDesc;
    enum ECommonState : int32_t {
        kForcedSlideStart = 0,
        kForcedSlide = 1,
        kForcedSlideEnd = 2,
        kHitLight = 3,
        kHitMedium = 4,
        kHitSlideStart = 5,
        kHitSlide = 6,
        kHitSlideCaught = 7,
        kCommonStateCount = 8,
    };
    enum ERopeFlags : uint32_t {
        kJumpLaunched = 0x001,
        kJumpStickSteer = 0x002,
        kJumpLeaveRequested = 0x004,
        kJumpKeepsSwing = 0x008,
        kLightJump = 0x010,
        kSwinging = 0x020,
        kWasSwinging = 0x040,
        kStickSwing = 0x080,
        kSwingBraked = 0x100,
        kJumpAway = 0x200,
        kLookDirectionSet = 0x400,
        kPuredynAdjusting = 0x800,
    };
    // State flags of the rope moves' records (the high half of the flag word).
    enum ERopeStateFlags : uint32_t {
        kLeaveHonoured = 0x002,
        kRopeMotionTest = 0x008,
        kNoHitReaction = 0x010,
        kWallTrackingAtWall = 0x020,
        kWeightFull = 0x040,
        kWeightHalf = 0x080,
        kWeightTenth = 0x100,
        kWeightNone = 0x200,
        kStickFacing = 0x400,
    };
    // The hit slide's catch-up stops the slide after this long in state 7.
    static constexpr float kCaughtSlideStop = 0.3f;
    // The record of a rope state: its flags in the high half of the flag word, with the top bit every
    // record carries.
    static constexpr uint64_t StateFlags(uint32_t flags) {
        return static_cast<uint64_t>(0x80000000u | flags) << 32;
    }
    // The eight common records every rope move's table starts with.
    static const CActorBehaviorStateRecord kCommonStates[kCommonStateCount];

    CHeroRopeBehavior();

    void Init() override;
    void Begin(CBehavior* previous, int32_t& startState, int32_t (&arguments)[2]) override;
    // To another rope move the bond to the rope survives; to any other move the hero leaves the rope.
    void End(CBehavior* next) override;
    void EnterState(int32_t state, int32_t previous) override;
    void LeaveState(int32_t state, int32_t next) override;
    int32_t OnMsgHit(CEntity* sender, CMsgEntHit& message) override;

    // Only hero actions 4 and 12, and only in a state whose low flags have 0x08 and not 0x10.
    virtual bool CanStartHeroAction(int32_t actionId) const;
    // A common state's sequence has ended (states 2, 3, 4, 7): the concrete move decides where he goes.
    virtual void OnSequenceEnd(bool interrupted) = 0;
    // The common states' handlers; true when the state is one of them.
    bool HandleCommonState();
    // Layer 0's animation has ended.
    virtual bool CommonAnimationDone() const;
    // The hero's quick-time gauge holds at least 1% of its capacity.
    virtual bool CatchUpFilled() const;

    void ResetRopeState();
    void ClearSwingState();
    void SetRigidHold(bool on);
    static void AnchorRightHand(CHeroRope& rope);
    // The script's slide: the rope controller's slide, then state 0.
    void ForceSlide(float duration, float distance, float strength, float direction, bool flag);
    void ResetLookDirection();
    // The state's high-half rope flags share a bit of `flags`.
    bool RopeStateHas(int32_t state, uint32_t flags) const {
        return StateHasFlags(state, StateFlags(flags) & ~(1ull << 63));
    }

    VoskarEntity* Hero() const;
    // The hero's rope controller (null when he has none).
    CHeroRope* Rope() const;

    uint32_t ropeFlags = 0;
    int32_t swingSide = 0;
    float swingPhase = 0.0f;
    float swingAmplitude = 0.0f;
    float swingCarry = 0.0f;
    float swingBrake = 0.0f;
    float swingBodySpeed = 0.0f;
    float swingPushTime = 0.0f;
    float lightJumpGetDownSpeed = 0.0f;
    float moveTimer = 0.0f;
    int32_t paramsIndex = 0;
    float puredynElapsed = 0.0f;
    float puredynDuration = 0.0f;
    float stickGain = 0.0f;
    float stickLean = 0.0f;
    float swingCurrentAmplitude = 0.0f;
    float swingPumpGain = 1.0f;
    float jumpTime = 0.0f;
    float jumpAirTime = 0.0f;
    float jumpSwingPush = 0.0f;
    float jumpReturnSpeed = 0.0f;
    float jumpBlend = 0.0f;
    Vec4 attractionPoint{0, 0, 0, 1};
    Vec4 lookDirection{0, 0, 1, 0};

  protected:
    void PlayCommonStateAnim(int32_t state);
    // Leaves the rope: the body released, the rope told, unbound.
    void LeaveRope();
};

// Registers "HRPA" (once).
void RegisterHeroRopeClasses();
