// The rope wall move "HRPB" (`CHeroRopeWallBehavior`): the hero hangs on the rope, free or with his feet
// against a wall, climbs up and gets down it, and drops a little when the rope jolts. The catch hands him
// to it; the jump action held while he hangs free hands him to the swing. Main thread only.
#pragma once

#include <cstdint>

#include "game/hero/rope/hero_rope_behavior.h"

struct CBehaviorRequestRecord;

class CHeroRopeWallBehavior final : public CHeroRopeBehavior {
  public:
    static CBehaviorClassDesc s_ClassDesc;
    enum EState : int32_t {
        kDrop = 8,
        kHangFree = 9,
        kHangWall = 10,
        kStampRight = 11,
        kStampLeft = 12,
        kStampRight2 = 13,
        kStampLeft2 = 14,
        kWalkLeft = 15,
        kWalkRight = 16,
        kTurnWalkLeftToRunRight = 17,
        kTurnWalkRightToRunLeft = 18,
        kRunLeft = 19,
        kRunRight = 20,
        kTurnRunLeftToRunRight = 21,
        kTurnRunRightToRunLeft = 22,
        kTurnRunLeftToWalkRight = 23,
        kTurnRunRightToWalkLeft = 24,
        kBrakeLeft = 25,
        kBrakeRight = 26,
        kTurnBrakeLeftToRunRight = 27,
        kTurnBrakeRightToRunLeft = 28,
        kTurnBrakeLeftToWalkRight = 29,
        kTurnBrakeRightToWalkLeft = 30,
        kPushOffPrepare = 31,
        kPushOff = 32,
        kBackToTheWall = 33,
        kPushOffTurn = 34,
        kStampClimbUp = 35,
        kStampGetDown = 36,
        kClimbUpWall = 37,
        kGetDownWall = 38,
        kClimbUp = 39,
        kGetDown = 40,
        kStateCount = 41,
    };
    // Hanging, the body looks for the wall this far above the held link (below the hand, at his body).
    static constexpr float kHangingOffset = -1.2f;
    // The drop after a rope event lasts this long, pulled down at this much beyond gravity.
    static constexpr float kDropTime = 0.7f;
    static constexpr float kDropPull = 30.0f;
    // Climbing, the grip stays this far below the pivot and this far above the rope's free end.
    static constexpr float kClimbTopGap = 1.0f;
    static constexpr float kClimbBottomGap = 0.6f;
    // The climb's intensity rises at this rate toward the stick's.
    static constexpr float kClimbRise = 2.0f;
    // The placeholder climb clips move each hand this far up the rope in half a cycle of this length.
    static constexpr float kClimbHandTravel = 0.4f;
    static constexpr float kClimbHalfCycle = 0.3f;

    // A side input beyond this starts the stamp against the wall; held vertical input beyond this long
    // turns a stamp or a walk into a climb.
    static constexpr float kSideInput = 0.3f;
    static constexpr float kHoldTime = 0.3f;
    // Along the wall he runs once the rope swings him faster than this.
    static constexpr float kFastRopeSpeed = 1.75f;
    // Off the wall this long, the walk ends in the hang.
    static constexpr float kOffWallTime = 1.0f;
    // The return to the wall settles him within this time when its clip (a placeholder) runs longer.
    static constexpr float kBackToTheWallTime = 0.5f;
    // His walking speed along the wall at full stick.
    static constexpr float kWalkSpeed = 2.5f;
    // Walking, a body this far off the wall's face (beyond his radius) closes on it at up to kWalkPress.
    static constexpr float kWalkDrift = 0.3f;
    static constexpr float kWalkPress = 1.0f;
    // The speed blend of the walk clips about reference r: the weight from 0 at 0.25 r to 1 at 0.75 r,
    // and the clip's speed that keeps his feet on the wall outside that band.
    static float SpeedBlend(float v, float reference, float* animationSpeed);
    // Whether a state is one of the wall walk's (15-30) or the stamps (11-14).
    static bool IsWallWalk(int32_t s) { return s >= kWalkLeft && s <= kTurnBrakeRightToWalkLeft; }
    static bool IsStamp(int32_t s) { return s >= kStampRight && s <= kStampLeft2; }

    // The push of the wall probes by the held link's tension (1000 x it, v): against the wall (10) down,
    // 1 for a slack link, 1 - 3.3333333 v below 0.3, 0 from 0.3, reached at 1 a second; walking and
    // climbing at the wall down the rope, 2 - v below 2 (2 slack, 0 from 2), reached at 5 a second.
    static float WallPushTarget(float tension);
    static float TensionPushTarget(float tension);
    static constexpr float kWallPushRate = 1.0f;
    static constexpr float kTensionPushRate = 5.0f;
    // The stamp-climb's clips (35 up, 36 down): the near one (0x5c9, 0x5ca) while his grip is nearer the
    // pivot than HeightForMaxDist, or while the near one plays and it is at most half a metre beyond;
    // the far one (0x5c0, 0x5c1) otherwise.
    static constexpr int64_t kStampClimbNearUp = 0x5c9, kStampClimbNearDown = 0x5ca;
    static constexpr int64_t kStampClimbFarUp = 0x5c0, kStampClimbFarDown = 0x5c1;
    static int64_t StampClimbClip(bool up, float pivotDistance, float heightForMaxDist, bool nearPlays);
    // The stamp-climb blend of "$_MainBlendInStampClimb" and "$_MainBlendInStampGetDown": 1 when the rope
    // angle over the first-grip angle at HeightForMaxDist is positive, else 0 (0 without that angle).
    static float StampClimbBlend(float ropeAngle, float maxAngle);
    // The request codes 0x1c, 0x1d, 0x1e, 0x1f ask for states 10, 9, 39, 40; any other gives -1.
    static int32_t MapRequestCode(int32_t code);
    // Up and down climbs.
    static bool IsClimbUp(int32_t s) { return s == kStampClimbUp || s == kClimbUpWall || s == kClimbUp; }
    static bool IsClimb(int32_t s) { return s >= kStampClimbUp && s <= kGetDown; }
    // Whether a state is one of the running ones (19-22, 25-28).
    static bool IsRunningState(int32_t s) { return (s >= 19 && s <= 22) || (s >= 25 && s <= 28); }
    // The climb's intensity after a frame: down it takes the stick's at once, up it rises at 2 per second.
    static float NextClimbIntensity(float intensity, float input, bool up, float dt);

    int32_t GetStartState(const int32_t* arguments) override;
    void Begin(CBehavior* previous, int32_t& startState, int32_t (&arguments)[2]) override;
    void End(CBehavior* next) override;
    void EnterState(int32_t state, int32_t previous) override;
    void LeaveState(int32_t state, int32_t next) override;
    void Manage() override;
    int32_t OnMsgCustom(CEntity* sender, CMsgEntCustom& message) override;
    void OnSequenceEnd(bool interrupted) override;

    // The rope's jolt (the controller's listener): he drops a little.
    void RopeEvent() override;
    // Back to the hang: against the wall (true) when the wall flag is set, else free unless already there.
    bool ReturnToHang();
    // The jump key against the wall pushes him off (state 31); true when it changed the state.
    bool CheckStateRequests(int32_t argument);
    // The stick's forward value (0 without input): the climb's up and down.
    virtual float StickForward() const;

    float holdTimer = 0.0f;
    float climbIntensity = 0.0f;
    float climbPhase = 0.0f;
    float dropTimer = 0.0f;
    float gripDistance = 0.0f;
    float smoothedSpeed = 0.0f;
    float logTimer = 0.0f;
    float offWallTimer = 0.0f;
    float wallPushWeight = 0.0f;
    float tensionPushWeight = 0.0f;
    // A slide or a hit began against the wall and its rigid hold is still on.
    bool rigidHoldAtWall = false;

  private:
    void Drop();
    void HangFree();
    void HangWall();
    void Climb(bool up);
    // The leave key (in a state that honours it). At the wall: with a floor within reach below him
    // (hanging), to the floor move's arrival from a hang (request 0x24); without one he drops ("HMOV" 9);
    // not hanging, to his walking move. Away from a wall: the release move's forward jump ("HRPF" 25), or,
    // with his body moving backwards faster than 2 m/s, off the rope at 4 m/s ("HMOV" 14).
    bool Leave();

  public:
    // Leaving away from a wall: true when the body moves backwards (against its forward axis) faster than
    // 2 m/s; `off` is then that velocity at exactly 4 m/s.
    static bool FallsOffBackwards(const Vec4& velocity, const Vec4& forward, Vec4* off);

  private:
    static constexpr int32_t kFloorFromHang = 0x24;
    void Stamp();
    // The push-off (32): the light jump away from the wall and back; off the wall the stick back lets
    // him down onto ground below ("HRPH"), back at the wall he settles (33) or turns for another (34).
    void PushOff();
    void BackToTheWall();
    // The wall walk, run and brake (15-30).
    void WallWalk();
    // The step every wall-walk state shares; true when it changed the state.
    bool WallWalkStep();
    // The stick's push along the wall; false once the stick no longer leans the walk's way.
    bool WalkAlongTheWall();
    void StartWalking();
    // Whether the rope swings him fast enough along the wall to run.
    bool IsFast() const;
    // The stick points behind his forward axis.
    bool BackwardsInput() const;
    void ApplySpeedBlend(const char* variable, float reference);
    // The tension push of this frame (along the rope away from the pivot, or down against the wall).
    void PushWithTension(bool alongTheRope);
    // States 35 and 36, on entry and each frame: the stamp-climb blend and its clip (played when it
    // changes).
    void ApplyStampClimb();
    void LogHang(int32_t s) const;
    // He is drawn where the rope body hangs.
    void PlaceHero();
};

// Registers "HRPB" (once).
void RegisterHeroRopeWallMove();
