// The rope floor move "HRPH" (`CHeroRopeFloorBehavior`): the hero has his feet on the floor and still holds
// the rope. He arrives there from the rope (over its top, below it, from a hang), walks with it in hand (his
// lock-on behaviour "HSTM" turns him to the rope's pivot and walks him), leaves the floor again to the wall
// move "HRPB" or the swing "HRPD", and (when the configuration allows) makes the three moving jumps, back,
// up and front, that catch the rope again when they fall too far. While he stands his grip slides along the
// rope to take up its slack. Main thread only.
#pragma once

#include <cstdint>

#include "engine/platform/math/mathlib.h"
#include "game/hero/rope/hero_rope_behavior.h"
#include "game/postfx/moving_curve.h"

class CCharacterPhysController;
class CHeroLockOnBehavior;

class CHeroRopeFloorBehavior final : public CHeroRopeBehavior {
  public:
    static CBehaviorClassDesc s_ClassDesc;
    enum EState : int32_t {
        kOnFloor = 8,
        kFloorToWall = 9,
        kArriveOverTop = 10,
        kArriveBelow = 11,
        kFloorToRope = 12,
        kBackTakeOff = 13,
        kBackFlight = 14,
        kBackLanding = 15,
        kUpTakeOff = 16,
        kUpFlight = 17,
        kUpLanding = 18,
        kFrontTakeOff = 19,
        kFrontFlight = 20,
        kFrontLanding = 21,
        kLedge = 22,
        kArriveFromHang = 23,
        kStateCount = 24,
    };
    // The requests that start it: the lift-off to a wall from the catch (the landing plane kept), the
    // arrival over the top of the rope, on the ground below it, and on the floor from a hang.
    static constexpr int32_t kRequestLiftOff = 0x0f;
    static constexpr int32_t kRequestOverTop = 0x20;
    static constexpr int32_t kRequestBelow = 0x21;
    static constexpr int32_t kRequestFromHang = 0x24;
    // The hero character physics' flag words: walking on the floor, and led by the rope.
    static constexpr uint32_t kWalkFlags = 0x2B1;
    static constexpr uint32_t kLedFlags = 0xA8;
    static constexpr float kDefaultJumpSpeed = 3.0f;
    // The rope straight above him within 5 degrees.
    static constexpr float kVerticalRope = 0.9961947f;
    // A flight that falls this far below its take-off catches the rope again.
    static constexpr float kFlightCatchDrop = 0.5f;
    // Off the floor this long with no floor this far below, he hangs on the rope again.
    static constexpr float kOffFloorTime = 0.2f;
    static constexpr float kFloorSearch = 2.0f;
    static constexpr float kLiftOffOffset = -1.2f;
    static constexpr float kPullOntoPlane = 2.0f;

    // ---- The move's arithmetic (pure) ----
    // Requests 0x0f, 0x20, 0x21 and 0x24 give states 9, 10, 11 and 23; any other -1.
    static int32_t MapRequest(int32_t request);
    // One frame of the grip's slide speed toward the rope's length error e. Taut (e the rest length less
    // the chain's, negative when stretched): none from -0.1 up, else (first made <= 0) toward e at 1/s.
    // Slack (e the slack between grip and pivot): none up to 0.01, else (first made >= 0) toward e at 4/s.
    static float StepGripSlide(float speed, float e, float dt, bool taut);
    // The motion with its part away from the pivot (along -n, n horizontal toward the pivot) taken off; a
    // motion toward the pivot passes unchanged.
    static Vec4 KeepTowardPivot(const Vec4& motion, const Vec4& towardPivot);
    // The state a moving jump starts in: up without stick input, else front when the stick points ahead.
    static int32_t JumpState(bool stickInput, const Vec4& stickDirection, const Vec4& forward);
    // The lift-off's turn to face a wall plane (normal `plane`): the yaw rate that turns `forward` onto
    // the negated normal within one frame, at most pi per second; 0 without a horizontal facing or normal.
    static float LiftOffTurnRate(const Vec4& forward, const Vec4& plane, float dt);
    // The time off the floor after one frame (back to 0 on the ground); true once it reaches 0.2 s.
    static bool StepOffFloor(float& time, bool onGround, float dt);
    // A flight's motion: the curve's vertical speed and the jump's horizontal one.
    static Vec4 FlightMotion(float rise, const Vec4& direction, float speed);
    // A flight's frame: it lands once its curve has finished on the ground; fallen 0.5 m below its
    // take-off he catches the rope again; otherwise it goes on.
    enum EFlightOutcome : int32_t { kFlightGoesOn, kFlightLands, kFlightCatchesRope };
    static int32_t FlightOutcome(bool curveFinished, bool onGround, float height, float takeOffHeight);

    void Load(CResourceBank* owner, const oxXMBNode& node) override;
    void Init() override;
    void ClearRuntime() override;
    int32_t GetStartState(const int32_t* arguments) override;
    void Begin(CBehavior* previous, int32_t& startState, int32_t (&arguments)[2]) override;
    void End(CBehavior* next) override;
    void OnStateChanged(int32_t previous, int32_t current) override;
    void EnterState(int32_t state, int32_t previous) override;
    void LeaveState(int32_t state, int32_t next) override;
    void Manage() override;
    // A common state's sequence has ended: back on the floor.
    void OnSequenceEnd(bool interrupted) override;

    CMovingCurveGeneric backJumpCurve;
    CMovingCurveGeneric upJumpCurve;
    CMovingCurveGeneric frontJumpCurve;
    float backJumpSpeed = kDefaultJumpSpeed;
    float frontJumpSpeed = kDefaultJumpSpeed;
    CMovingCurveGeneric* currentCurve = nullptr;
    float currentSpeed = 0.0f;
    float takeOffHeight = 0.0f;
    float gripSlideSpeed = 0.0f;
    float offFloorTime = 0.0f;
    Vec4 plane{0, 1, 0, 0};
    Vec4 jumpDirection{0, 0, 0, 0};
    Vec4 motion{0, 0, 0, 0};
    Vec4 previousMotion{0, 0, 0, 0};
    bool noLockOnLogged = false;
    // The hero's "HSTM" while he stands on the floor (state 8).
    CHeroLockOnBehavior* lockOn = nullptr;

  private:
    CCharacterPhysController* Character() const;
    void Decide();
    void LiftOff();
    void Arrival();
    void Flight();
    // The grip's slide along the rope (after the pivot's update), every frame he holds it.
    void UpdateGrip(float dt);
    // Back onto the rope: his rope body hangs again, the hold locked off, and the swing takes him.
    void CatchRopeAgain();
    void LogFloor(int32_t s) const;
};

// Registers "HRPH" (once).
void RegisterHeroRopeFloorMove();
