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
class CHeroRopeActionsSetup;
class CMsgEntCustom;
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
    // The held rope jolted at the pivot (its listener): nothing unless the move drops the hero.
    virtual void RopeEvent() {}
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
    // Puts his figure on the frame the rope gives his body (its held link's), his feet below the body's
    // centre along that frame's up axis, lowered by the swing's lift on the grip (which raises the body,
    // not his hand). False, and nothing placed, without a hero or an active rope body.
    bool PlaceHeroBelowRopeBody(Mat44* placed = nullptr);
    // The rope's tuning record of `paramsIndex` (0 untied, 1 tied); the defaults without a rope.
    CHeroRopeActionsSetup& Params() const;

    // ---- Anchors and the passage between standing and hanging (hero_rope_swing.cpp) ----
    // The animation events' commands: "StartPuredynAdjustement" [d], "AnchorHandLeft", "AnchorHandRight",
    // "AnchorFeet", "StopSecondHandStick", "StartSecondHandStick" (case-blind); always 0.
    int32_t OnMsgCustom(CEntity* sender, CMsgEntCustom& message) override;
    // A timed blend of the hang factor: up from 0 to 1 for a positive duration, down from 1 for another.
    void StartPuredynAdjustment(float duration, bool positive);
    // Per frame: the link kept under the anchoring limb and the hang factor moved on; with push the body
    // is pressed down the rope while the link feeds slowly.
    void UpdatePuredynAdjustment(bool push);
    // Mode 1: he hangs (body `Hanging`); any other: he stands (body `Following`).
    void FinishPuredynAdjustment(int32_t mode);
    void SetLeftHandHold(bool on);

    // ---- The swing ----
    // What one swing step reads of the rope, the body and the stick.
    struct SwingInputs {
        Vec4 hold{0, 0, 0, 1};
        Vec4 pivot{0, 0, 0, 1};
        Vec4 previousPivot{0, 0, 0, 1};
        Vec4 facing{0, 0, 1, 0};  // the body's reference facing
        Mat44 body = kMat44Identity;
        float swingAngle = 0.0f;
        float stickX = 0.0f;
        float bodySpeed = 0.0f;
        float frameTime = 0.0f;
        bool blocked = false;
    };
    void StartSwing();
    // Once per frame while swinging (mode 1, or 2 from the stick swing): the velocity that brings the body
    // onto the swing within the frame.
    void SwingStep(int32_t mode, Vec4& outVelocity, bool ignoreStick);
    void SwingStepWith(const SwingInputs& in, int32_t mode, Vec4& outVelocity);
    SwingInputs GatherSwingInputs(bool ignoreStick) const;
    bool ShouldKeepSwinging() const;
    float GetSwingArcSpeed() const;
    bool IsAgainstSwing(float x) const;
    bool IsAlongSwing(float x) const;
    bool WantsStickSwing() const;
    void StartStickSwing();
    void StopStickSwing();
    void UpdateStickSwing(bool& stopped, bool& weak);
    Vec4 StickSwingPush(float s);
    // ---- The light jump: the push-off from a wall and the way back to it ----
    // The jump's start (before the take-off): its state cleared, its clip blended in.
    void StartLightJump();
    // The take-off: the body let fly (the wall solver off, the hold locked).
    void LightJumpTakeOff();
    // Each frame of the jump: the push away from the wall along the motion's speed, down the rope, and
    // the end once the motion is over and he is off the wall (`OnSequenceEnd`).
    void UpdateLightJump();
    // The jump's end: the body given back to the rope.
    void EndLightJump();
    // The motion's speed away from the wall at a time of a jump of amplitude a and duration T: from
    // 4a / T, falling at 8a / T^2 per second (it turns at T / 2, a away, and is back at T).
    static float LightJumpSpeed(float time, float amplitude, float duration);
    // The jump's progress, 0 to 1 (1 from 80 % of its duration).
    float LightJumpProgress() const;

    // The jump off the rope sideways: true when the hero was sent to "HRPF" (entry 23 or 24).
    bool TryJumpOff(bool allowed);
    // The stick's X (0 without input); the jump-off trigger (the leave request, or the jump press).
    virtual float SwingStickX() const;
    virtual bool JumpOffTriggered(bool leaveKey) const;
    // The jump action is held down (the swing's pump).
    bool JumpHeld() const;
    // Switches the hero to another move (a state, or -1 with an entry code); a rope move that does not
    // exist yet drops him ("HMOV" 9).
    virtual void HandOver(uint32_t code, int32_t state, int32_t entry);
    // Gives the hero to his walking move "HMOV" with an entry code (9: he falls).
    static void DropHero(VoskarEntity& hero, int32_t entry);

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
    // The jump's motion: its time and end time (0 before it starts), its amplitude and duration.
    float jumpMotionTime = 0.0f;
    float jumpMotionEnd = 0.0f;
    float jumpMotionAmplitude = 0.0f;
    Vec4 attractionPoint{0, 0, 0, 1};
    Vec4 lookDirection{0, 0, 1, 0};
    // The pivot of the last swing step (its horizontal move scales the amplitude).
    Vec4 lastSwingPivot{0, 0, 0, 1};
    bool lastSwingPivotSet = false;

  protected:
    void PlayCommonStateAnim(int32_t state);
    // Leaves the rope: the body released, the rope told, unbound.
    void LeaveRope();
};

// Registers "HRPA" (once).
void RegisterHeroRopeClasses();
