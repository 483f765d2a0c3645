// "HMOV" (`CHeroMoveBehavior`): the hero on his own feet, his running behaviour whenever no other main-layer
// behaviour holds him. It reads his ground and jump parameters, stands, idles and turns on the spot, blends
// walk, run and sprint for the moving states, and runs the 49-state machine each frame: the per-state work,
// the check that sends him falling once he has lost the ground, the scripted plays on entities and the
// deaths. Main thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/platform/math/geometry.h"
#include "game/camera/game/follow_config.h"
#include "game/hero/base/hero_behavior.h"
#include "game/hero/entity/hero_controls.h"
#include "game/hero/locomotion/kick_queries.h"
#include "game/objects/motions/motions.h"
#include "game/objects/motions/qte_prompt.h"
#include "game/objects/weak_ref.h"
#include "game/postfx/moving_curve.h"
#include "game/resources/descriptors.h"

class CCharacterPhysController;
class oxPhysController;
struct CBoneChainTable;
class CCurve;
class CMsg;
class CMsgEntCustom;
class CMsgEntHit;
class CObjectContents;
class CWaitAnims;
class VoskarEntity;

// The ground parameters. The walk speeds live in the hero's walking speed block, which the scripts patch:
// its defaults are the walk velocities as read, its current speeds the ones in force.
struct CHeroGroundMoveParams {
    CHeroWalkSpeeds walk;  // {BaseWalkVelocity, BaseWalkVelocitySubjView, -, -, WalkVelocity, ...SubjView}
    float WalkAcceleration = 0.0f;
    float WalkRotAcceleration = 0.0f;
    float RunAcceleration = 0.0f;
    float RunRotAcceleration = 0.0f;
    float StopDeceleration = 0.0f;
    float MoveTime = 0.0f;
    float HandicapRunTimer = 0.0f;
    float StandVelocityIntplDuration = 0.25f;
    float WalkVelocityRotation = 450.0f;
    float WalkVelocityIntplDuration = 0.2f;
    float WalkMinStep = 0.1f;
    float WalkRotMinStep = 5.0f;
    float RunVelocity = 5.0f;
    float RunVelocitySubjView = 5.0f;
    float RunVelocityRotation = 360.0f;
    float RunVelocityIntplDuration = 0.2f;
    float RunMinStep = 0.25f;
    float RunRotMinStep = 5.0f;
    float RatioVelocityRotationCamGameUsedForClamping = 5.0f;
    float AngleUTurn = 150.0f;
    float AngleUTurnCamGame = 150.0f;
    // The seven factor curves (ids as read, the curves once resolved; null means the factor 1).
    enum ECurve : int32_t {
        kRotFirst,
        kRotFirstCamGame,
        kRotSecond,
        kVelFirst,
        kVelFirstCamGame,
        kVelSecond,
        kBlendViaSprint,
        kCurveCount
    };
    uint64_t curveIds[kCurveCount] = {};
    const CCurve* curves[kCurveCount] = {};
    float DurationFromFirstToSecond = 0.5f;
    float DurationBlendViaSprint = 1.0f;
    float SpeedAnimWalkMin = 0.6f;
    float SpeedAnimRunMin = 0.8f;
    float AngleWalkBlendLeftRightFullPercent = 80.0f;
    float AngleRunBlendLeftRightFullPercent = 80.0f;
    float VelocityBlendLeftRightMin = 0.3f;
    float VelocityBlendLeftRightMax = 1.0f;
    float PercentFullWalk = 1.0f;
    float PercentFullRun = 0.8f;
    float DurationHandicapCantRun = 2.0f;
    float DurationHandicapCanRun = 8.0f;
    uint32_t HandicapCantRun = 0;

    float BaseWalkVelocity() const { return walk.defaultWalkSpeed; }
    float BaseWalkVelocitySubjView() const { return walk.defaultWalkAngularSpeed; }
    float WalkVelocity() const { return walk.walkSpeed; }
    float WalkVelocitySubjView() const { return walk.walkAngularSpeed; }

    void Read(const oxXMBNode& node);
    // The derived values, the angles in radians, the curves found through the bank chain, the timers zeroed.
    void Resolve(CResourceBank* bank);
    void Unresolve();
};

// A jump's impulse: anticipation, then the velocity reached within a time and held for another.
struct CHeroJumpImpulse {
    float AnticipationDuration = 0.08f;
    float VelocityToReach = 4.5f;
    float DurationToReachVelocity = 0.1f;
    float DurationWithFullVelocity = 0.5f;
    void Read(const oxXMBNode& node);
};

struct CHeroJumpParams {
    uint64_t curveJumpVelocityRotationId = 0;
    const CCurve* CurveJumpVelocityRotation = nullptr;
    CMovingCurveGeneric MovingJumpVertical;
    CMovingCurveGeneric MovingDiveVertical;
    CHeroJumpImpulse WalkJumpHorizontalVelocity;
    CHeroJumpImpulse RunJumpHorizontalVelocity;
    CHeroJumpImpulse DiveHorizontalVelocity;
};

struct CHeroMoveDynamics {
    CHeroGroundMoveParams ground;
    CHeroJumpParams jump;
};

struct CHeroKickParams {
    uint64_t KickHashcode = 0;
    CDamageDesc KickHit;
    CDamageDesc KickHitRead;  // the read values, copied into KickHit at Init
    float LockAngle = 0.0f;   // radians
    float LockDistance = 3.0f;
    float AnimDistance = 1.0f;
    CWeakRef KickTarget;
    Vec4 targetForward = {0, 0, 1, 0};
    Vec4 targetPosition = {0, 0, 0, 1};
    float KickCandidateDistance = 0.0f;
    CEntity* KickCandidate = nullptr;
    void Read(const oxXMBNode& node);

    // The search: the target set to the nearest accepted Ratz, or cleared; kept when the lock is off.
    void SelectTarget(VoskarEntity& hero, const IKickCreatureQueries& creatures);
    // The accepted actors of the query sphere (centre, radius in w) appended to the list.
    void CollectCandidates(VoskarEntity& hero, const IKickCreatureQueries& creatures, const Vec4& query,
                           std::vector<CEntity*>& list);
    // The acceptance test, which keeps the nearest accepted entity within the lock distance.
    bool TestCandidate(VoskarEntity& hero, const IKickCreatureQueries& creatures, CEntity& entity);
    // The turn and the step towards the target during the first third of the clip.
    void UpdateApproach(VoskarEntity& hero, oxPhysController* controller, float progress, float dt);
};

struct CHeroVibrationParams {
    bool Activated = false;
    float TimeVibrationOff = 0.5f;
    float TimeVibrationFull = 1.5f;
    float VibrationDuration = 0.3f;
    float MinIntensity = 0.0f;
    float MaxIntensity = 1.0f;
    void Read(const oxXMBNode& node);
    // The pad's intensity after t seconds in the air.
    float GetIntensity(float t) const;
};

// The jump or fall in progress.
struct CHeroJumpSet {
    uint32_t Flags = 0;
    float AnticipationDuration = 0.8f;
    CMovingCurveGeneric* JumpCurve = nullptr;
    float VelocityToReach = -1.0f;
    float DurationToReachVelocity = 0.0f;
    float DurationWithFullVelocity = 0.0f;
    CMovingCurveGeneric* SpeedCurve = nullptr;
    CMovingCurveGeneric* SpeedCurveNext = nullptr;
};

// A straight ramp from a start to an end value over a duration (every caller passes the slope 0).
struct CSpeedRamp {
    void Reset() { *this = CSpeedRamp(); }
    void Start(float slope, float duration, float startValue, float endValue);
    bool IsRunning() const { return running != 0; }
    // Advances by dt and gives the value; the ramp stops once its duration is over.
    float Step(float dt);
    float Elapsed() const { return elapsed; }

    float duration = 0.0f;
    float from = 0.0f;
    float to = 0.0f;
    float elapsed = 0.0f;
    uint8_t running = 0;
};

// A main-layer blend-out variable and its weight.
struct CBlendOutWeight {
    const char* name = nullptr;
    float weight = 0.0f;
};

// The node the kick state plays.
constexpr int64_t kKickStateNode = 0x48b;
// The box that stands for the kick's hit record: round the left foot, turned as the hero is.
constexpr float kKickFootHalfWidth = 0.15f;
constexpr float kKickFootHalfLength = 0.2f;
// The box round the hero's kicking foot; false when he has no skeleton to place it by.
bool KickFootBox(const VoskarEntity& hero, Obb& out);

class CHeroMoveBehavior;
// Handed to the hero's aim layer while the locomotion runs: queues the aim blend still pending.
class CWalkBlendProvider {
  public:
    virtual ~CWalkBlendProvider() = default;
    virtual bool QueuePendingBlend(void* commandList);
    CHeroMoveBehavior* behavior = nullptr;
};

class CHeroMoveBehavior : public CHeroMainBehavior, public IHeroWalkSpeeds {
  public:
    static CBehaviorClassDesc s_ClassDesc;
    static constexpr int32_t kStateCount = 49;
    static constexpr int32_t kBlendOutCapacity = 32;
    // The controller's mode words.
    static constexpr uint32_t kModeGround = 689;
    static constexpr uint32_t kModeJumpAir = 160;
    static constexpr uint32_t kModeFalling = 161;
    // Hero flag bits this behaviour owns.
    static constexpr uint32_t kHeroDying = 1u << 9;
    static constexpr uint32_t kHeroKeepDeathClip = 1u << 17;
    enum EState : int32_t {
        kStand = 0,
        kStandUTurn = 1,
        kWalkUTurn = 2,
        kRunUTurn = 3,
        kWalk = 4,
        kRun = 5,
        kWalkBackward = 6,
        kRunBackward = 7,
        kAlignToLedge = 8,
        kAlignToFrame = 9,
        kUTurnHeld = 10,
        kJumpStandTakeoff = 11,
        kJumpStandAir = 12,
        kJumpWalkTakeoff = 13,
        kJumpRunTakeoff = 15,
        kDiveTakeoff = 18,
        kAttachedMove = 21,
        kFall = 22,
        kClimb = 23,
        kPourStart = 24,
        kPour = 25,
        kPourEnd = 26,
        kEntityActionA = 27,
        kEntityActionAEnd = 28,
        kWaitBusyTimer = 31,
        kPlayToEnd = 32,
        kDeath1 = 33,
        kDeath4 = 36,
        kDeath6 = 38,
        kDeath7 = 39,
        kEntityInteraction = 40,
        kKick = 41,
        kWalkRunRefused = 47,
        kHitLowBack = 48,
    };
    // The seven blend-out entries, in their order.
    enum EBlendOut : int32_t {
        kWalkLeft,
        kWalkMid,
        kWalkRight,
        kRunLeft,
        kRunMid,
        kRunRight,
        kSprint,
        kBlendOutNames
    };
    static const char* const kBlendOutVariables[kBlendOutNames];

    CHeroMoveBehavior();
    ~CHeroMoveBehavior() override;

    // The state's name; "-1" outside the table.
    static const char* StateName(int32_t state);
    const char* HeroStateName(int32_t s) const override { return StateName(s); }

    void Load(CResourceBank* owner, const oxXMBNode& node) override;
    void ClearRuntime() override;
    void Init() override;
    void Term() override;
    void Reset() override { ResetRuntime(); }
    void Begin(CBehavior* previous, int32_t& startState, int32_t (&arguments)[2]) override;
    void End(CBehavior* next) override;
    // The entry kind of a start request as its first state.
    int32_t GetStartState(const int32_t* arguments) override;
    int64_t GetAnimForRequest(const int32_t* request) const override;
    void OnStateChanged(int32_t previous, int32_t current) override;
    void EnterState(int32_t next, int32_t old) override;
    void LeaveState(int32_t old, int32_t next) override;
    void Update() override;
    void Manage() override;
    void OnHeroPlaced(const Mat44& matrix) override;
    CHeroWalkSpeeds* WalkSpeeds() override { return &dynamics.ground.walk; }

    static int32_t EntryStateForKind(int32_t kind);
    void ResetRuntime();
    // The line the end of the game logs: where he stood and faced in the last managed frame (his matrix
    // before any) and his state (the one last left once the game has ended the behaviour).
    void LogWhereabouts() const;

    // ---- Standing, turning and the motion helpers
    void EnterStand();
    void UpdateStand();
    void EnterTurn(int32_t kind);
    void UpdateTurn(int32_t kind);
    float GetSpeedRatio(float speed) const;
    void SetMoveBlend(int32_t blend);
    // The blend weights at a walk-run blend (0 walk, 0.5 run, 1 sprint; held to that range).
    void ApplyMoveBlend(float walkRun);
    bool UseCameraRelativeTurn(int32_t kind) const;
    void UpdateHandicapRun(float dt, bool handicapped);
    void ApplyTurn(bool subjective);
    void Brake(float& speed, float deceleration);
    void StartSpeedDecay(float speed);
    bool CheckHandRefresh();
    void LoadJumpSet(const CHeroJumpSet& set);
    int32_t PickJumpState() const;
    int32_t PickLandingState(int64_t& node);
    int64_t GetMoveStartNode() const;
    bool TryStopOnFoot();
    void UpdateIdleAnimations();
    // Whether a U-turn press of the time, once released, turns.
    bool UTurnReleaseTurns(float pressTime) const;
    // ---- The motion helpers of the moving states (hero_move_motion.cpp)
    struct CMoveFactors {
        float rotation = 1.0f;
        float velocity = 1.0f;
    };
    // The factors of a move in the direction: the factor curves at the angle in degrees between it and his
    // facing (the game camera's first curves while it is current), going from the first curve's value to
    // the second's as MoveTime runs to DurationFromFirstToSecond; a missing curve is the factor 1.
    CMoveFactors GetMoveFactors(const Vec4& direction) const;
    // Gives the controller the direction times the velocity factor times the speed and, while the rotation
    // factor times rateFactor is positive, turns it toward the direction at that rate (held to rateLimit
    // unless negative). A stick within its dead zone moves at the factor 1 without turning.
    CMoveFactors ApplyMoveVelocity(const Vec4& direction, CCharacterPhysController* controller,
                                   float magnitude, float speed, float rateFactor, float rateLimit);
    // The frame's move: along the stick when moving, backward at the speed while turning otherwise, and in
    // the subjective view the sector's clip with a turn and the stick's direction.
    void ApplyMove(float speed, bool moving, float clamp = -1.0f);
    // The horizontal velocity of a jump or fall this frame.
    Vec4 UpdateJumpMotion();
    // The turn's rate factor: 1, or in the subjective view 0.7 + 0.6 x the sensitivity held to 0.7..1.3.
    static float TurnRateFactor(bool subjective, float sensitivity);
    // The kick's hit mask: 0x80, 0x280 once his attack level reached a threshold that is not negative.
    uint32_t KickHitMask() const;
    // Hands the kick's hit of a frame to the hero's hit gauge.
    virtual void AddKickHit(uint32_t mask, float time);
    // The kick's box strikes every NPC whose body it reaches, a Ratz too (not the kick target, which
    // watches for the kick itself), once a kick, with the kick's hit from the hero.
    void StrikeCharactersReached(const Obb& kick);
    virtual float TurnAmount() const;
    virtual Vec4 SecondMoveDirection() const;
    virtual bool GameCameraCurrent() const;
    // A ledge he may grip lies within 0.2 ahead of him (the grip behaviour's search; none while gripping
    // is forbidden).
    virtual bool LedgeAhead() const;
    // The hero's inventory has a hand entry to hand to his hands.
    virtual bool HandRefreshPending() const;
    // "EHII": a hit of his landed; an actor struck that is not a character is kept as the impact entity
    // with the bone and its world position.
    int32_t OnMsgEHII(CEntity* sender, CMsgEHII& message) override;

    // ---- The ground states (hero_move_ground.cpp)
    void UpdateWalk();
    void UpdateRun();
    void UpdateWalkBackward();
    void UpdateRunBackward();
    void UpdateClimb();
    // The hooks of a change into Walk and Run, with the state left.
    void OnEnterWalk(int32_t old);
    void OnEnterRun(int32_t old);
    void EnterGroundMove(int32_t old, uint64_t keepsTurnFlag, float turnRate, float velocity, float blend);
    void EnterWalkBackward();
    void LeaveWalkBackward(int32_t next);
    void EnterRunBackward();
    void LeaveRunBackward(int32_t next);
    void LeaveGroundMove();
    // 0 on a's side of a, 1 on b's side of b and when a is b, else where x lies from a to b.
    static float ClampedRatio(float x, float a, float b);
    // The walk's and the run's playback speed at the measured speed.
    float WalkPlaybackSpeed(float measured) const;
    float RunPlaybackSpeed(float measured) const;
    // The climb component asked for a climb from here; true when one was requested (the update ends).
    bool ClimbTest(bool running);
    // The ledge step of the walking states; true when it started an alignment or a grip.
    bool LedgeStep();
    // Whether he stops: moved or turned past the min steps since he last stood, or no input for 0.2 s.
    bool StopTestSaysStop(float minStep, float rotMinStep) const;
    // The jump from a walking state: a grip above within the jump's height, else the chooser's takeoff.
    void WalkingJump();
    // The hero's input timers, advanced by him each frame (null without a hero).
    float* StopTime() const;
    float* RunInputTime() const;
    float* SprintTime() const;
    // The main layer plays the move start (0x450) outside the subjective view.
    bool MoveStartPlaying() const;
    // The moving blend played once the move start's clip has ended.
    void EndPlayedMoveStart();
    // What the ground states read beyond the stand's; virtual so that a test can stand in for them.
    virtual float MeasuredSpeed() const;
    virtual int32_t CameraMoveSector() const;
    // The stick's direction in its own frame (x across, z forward; zero without an input configuration).
    virtual Vec4 StickLocalDirection() const;
    virtual bool UTurnGesture() const;
    virtual bool DirectionOverrideOn() const;
    virtual void SetMainLayerPlayback(float speed);
    // A ledge within the reach ahead of him: its point and wall normal.
    virtual bool FindGripLedge(float reach, Vec4& point, Vec4& normal) const;
    virtual bool TryStartLadder();
    virtual void StartGrip(int32_t request);
    // The hero camera's stack value raised to 101 for the walk backward, or given its own back.
    virtual void RaiseHeroCameraStackValue(bool raise);
    // The climb component's answers; this game's characters carry none, so no climb is found.
    virtual int32_t TestClimbLevel(bool running);
    virtual bool ClimbFinished() const;
    virtual int32_t ClimbType() const;
    virtual void ClearSubBehavior();

    // ---- Jumps, falls and the landing (hero_move_air.cpp)
    // The takeoff's start once its jump set is loaded: its clip is timed to the anticipation.
    void EnterJumpTakeoff();
    void UpdateJumpTakeoff(int32_t next);
    bool StateHasAirMotion(int32_t s) const;
    void StartAirMotion();
    void UpdateJumpAir();
    void EndAirMotion(int32_t next);
    void EnterFall();
    void UpdateFall();
    void LeaveFall();
    void Land();
    // The fall blend's weight after t seconds of fall.
    static float FallBlendAt(float t);
    // No grip past a fall's damage times (unless in god mode), nor just after a grip ended.
    bool FallGripAllowed() const;
    // The fall has lasted past the fall death's time and god mode is off.
    bool IsFallDeadly() const;
    virtual float MainLayerLength() const;
    virtual void SetFallBlend(float weight);
    virtual bool CeilingContact() const;
    // His controller rides a moving body.
    virtual bool OnMovingBody() const;
    virtual bool GripInFallReachable();
    virtual float VerticalVelocity() const;
    // A message from the hero to himself (his fall's hit or death).
    virtual int32_t SendToHero(CMsg& message);
    // Seconds since the grip behaviour handed him back; -1 when he came from another.
    float SinceGripEnded = -1.0f;

    // ---- Hit reactions (hero_move_hits.cpp)
    int32_t OnMsgHit(CEntity* sender, CMsgEntHit& hit) override;
    bool AllowsInterruption() override;
    // Between the second fall damage's time and the fall death's, god mode off.
    bool IsInLongFall() const;
    // The light or heavy reaction by the hit's level and direction.
    void ReactToHit(CMsgEntHit& hit);
    bool HitOnChain(uint64_t bodyId, uint64_t chain) const;
    virtual const CBoneChainTable* HeroBoneChains() const;
    virtual bool IsActiveTriggerEntity(const CEntity* entity) const;
    // The animation's "$Context" (false when it has none).
    virtual bool GetContextValue(float& value) const;
    float ContextValue() const;
    virtual void SetContextValue(float value);
    // The hit type the reaction goes by (the character's effective hit type).
    virtual int32_t EffectiveHitType(const CMsgEntHit& hit) const;
    // The animation events of the kick and of the death.
    int32_t OnMsgCustom(CEntity* sender, CMsgEntCustom& message) override;
    // The fire ahead of him sets the fire context of his animation, its end clears it.
    void UpdateFireReaction();
    // Fire of at least the power within the radius of the point (the fire system's query).
    virtual bool QueryFire(const Vec4& point, float radius, float minimalPower) const;
    // The closest solid point within the radius of the point, the hero left out.
    virtual bool ClosestSolidPoint(const Vec4& point, float radius, Vec4& closest) const;
    virtual bool InCinematicOrCameraFlag100() const;

    // ---- The kick (hero_move_kick.cpp)
    // The kick request's search: the target locked, or the one kept while the lock is off.
    CEntity* SelectKickTarget() override;
    void EnterKick();
    void UpdateKick();
    void LeaveKick();
    void OnKickBegin();
    void OnKickEnd();
    // The kick's hit-zone entry given the kick's damage, or cleared.
    virtual void ArmKickZone(bool armed);
    // The first entity his controller touches (null when none).
    virtual CEntity* FirstTouchedEntity() const;
    // The main layer's progress through its clip, 0 to 1.
    virtual float MainLayerProgress() const;
    virtual const IKickCreatureQueries& KickCreatures() const;

    // ---- The state machine's own pieces
    // The airborne check and the ground reset of the frame.
    void CheckAirborne();
    // While the running behaviour, without an inventory list to heal from: the healing input starts "HHEL".
    void CheckHealRequest();
    bool PlayToEnd(int32_t next, bool notify);
    // The jump set of a takeoff: the impulse's four values with the vertical curve.
    static CHeroJumpSet JumpSetFrom(const CHeroJumpImpulse& impulse, CMovingCurveGeneric& curve,
                                    uint32_t flags);
    // "SEHI": the kick's hit is signalled.
    int32_t OnMsgSEHI(CEntity* sender, CMsgSEHI& message) override;
    // Sends the target the action's two notices: that the hero performs it, then its information.
    virtual void SendActionNotices(CEntity* target, int32_t actionId);
    // The pour's stop input: the current action's input just pressed, or the action has none.
    virtual bool PourStopWanted() const;
    // Holds the hero in the interaction state 40 with the entity, placed at the position (its w 1) and
    // turned to the direction (its w 0); true when there is an entity.
    bool StartEntityInteraction(CEntity* entity, const Vec4& position, const Vec4& direction);
    void EnterInteraction();
    void UpdateInteraction();
    // True in the subjective view, else unless a state that keeps him busy runs.
    bool CanLeaveForHands() const;
    void StopController();
    void EnterDeath(bool rumble);
    void UpdateDeath();
    void LeaveDeath(bool rumble);
    // On the ground he hangs from no rope (run after the airborne check).
    void ResetGroundRecord();
    // The controller driven onto the active action's place and facing, each within its own time.
    void AlignToAction();
    // States 8 and 9: the ground states' transition stepped until it and the clip are done.
    void UpdateAlign();
    void UpdateAttachedMove();
    // The pour from the contents in his first hand into the action target's.
    void UpdatePourStart();
    void UpdatePour();
    void LeavePour(int32_t next);
    CObjectContents* PourTargetContents() const;
    CObjectContents* PourHeldContents(const CObjectContents& target) const;
    // State 28: the action target's contents told that the action is done.
    void TellActionDone();
    // State 46's entry: the second hand entry's object let go.
    void ReleaseCarriedObjects();
    // The controller stopped when its body is in the physics world.
    void StopBodyInWorld();
    // His busy timer, his ragdoll's mode (-1 without a ragdoll), the main layer's speed, a string variable
    // of his player, the hero camera's numbered events and whether the current camera is the game camera;
    // virtual so that a test can stand in for them.
    virtual float BusyTimer() const;
    virtual int32_t RagdollMode() const;
    virtual void SetMainLayerSpeed(float speed);
    virtual void SetPlayerString(const char* name, const char* text);
    virtual void SendCameraEvent(int32_t event, float value);
    virtual bool CurrentCameraIsGame() const;
    // The transition onto a ledge or frame that the ground states start and states 8 and 9 step.
    CTransformTransition AlignTransition;

    // ---- What the states read of the hero, his player and his controller; virtual so that a test can
    // stand in for them.
    virtual bool HasInputConfig() const;
    // Control option 0x10 or 0x20 (the camera-relative control schemes).
    virtual bool ControlOptionCameraRelative() const;
    virtual bool UTurnHeld() const;
    virtual bool JumpWanted() const;
    virtual bool KickWanted() const;
    virtual bool WalkWanted() const;
    virtual bool RunWanted() const;
    virtual bool Handicapped() const;
    virtual bool Subjective() const;
    // The stick's direction and magnitude (zero without an input configuration).
    virtual Vec4 MoveDirection() const;
    virtual float MoveMagnitude() const;
    virtual int32_t MoveSector() const;
    virtual bool GroundContact() const;
    virtual bool MainLayerEnded() const;
    virtual int64_t MainLayerNode() const;
    virtual bool GripReachable() const;
    virtual bool BothHandsHold() const;
    // The blend-out weights as the hero's player should have them.
    virtual void ApplyBlendOutWeights();
    virtual void PushFallBlend();

    VoskarEntity* Hero() const;
    CCharacterPhysController* Controller() const;

    CHeroMoveDynamics dynamics;
    CWaitAnims* WaitingAnimations = nullptr;
    CWaitAnims* WoundedAnimations = nullptr;
    CCamFollowConfig ConfigCameraDeath;
    uint32_t GroundAdaptFlags = 0;
    Vec4 SavedHeroPosition = {0, 0, 0, 1};
    Vec4 SavedHeroForward = {0, 0, 1, 0};
    float UTurnPressTime = 0.0f;
    float AirborneTime = 0.0f;
    float StopPhase = -1.0f;
    float CurrentSpeed = 0.0f;
    float CurrentTurnRate = 0.0f;
    float WalkRunBlend = 0.0f;
    float LeftRightBlend = 0.5f;
    bool KickActive = false;
    CWeakRef InteractionTarget;
    float KickTimer = 0.0f;
    CHeroKickParams KickParams;
    CHeroVibrationParams JumpVibrationParams;
    CHeroJumpSet JumpSet;
    CSpeedRamp SpeedProfile;
    bool FireContextActive = false;
    bool FireDetected = false;
    int32_t HitContextCount = 0;
    float RadiusFireDetection = 0.0f;
    float FireMinimalPower = 0.0f;
    float FallTimer = 0.0f;
    float FallToHit1Duration = 2.0f;
    float FallToHit2Duration = 5.0f;
    float FallToDeathDuration = 10.0f;
    CDamageDesc FallHit1;
    CDamageDesc FallHit2;
    CDamageDesc fallHit1Read;
    CDamageDesc fallHit2Read;
    // "CompRunQTE": read and kept with the behaviour; none of its operations shows it.
    CQTEPrompt CompRunQTE;
    CEntity* ImpactEntity = nullptr;
    uint64_t ImpactBoneId = 0;
    Vec4 ImpactPosition = {0, 0, 0, 1};
    bool KickSignalled = false;
    // The characters this kick has struck: a kick strikes each once.
    std::vector<const CEntity*> KickStruck;
    CBlendOutWeight blendOutStorage[kBlendOutCapacity];
    int32_t blendOutCount = 0;
    CWalkBlendProvider WalkBlendProvider;
    struct CPendingAimBlend {
        float duration = -1.0f;
        uint32_t words[4] = {};
    };
    CPendingAimBlend* PendingAimBlendRef = nullptr;
    CPendingAimBlend PendingAimBlend;
    float HandRefreshTimer = 0.0f;

    // The weight of a blend-out entry (0 when the list lacks it).
    float BlendOutWeight(int32_t index) const {
        return index < blendOutCount ? blendOutStorage[index].weight : 0.0f;
    }

  private:
    CHeroMoveBehavior(const CHeroMoveBehavior&) = delete;
    CHeroMoveBehavior& operator=(const CHeroMoveBehavior&) = delete;
    void RunStateWork();
    int32_t lastState_ = -1;  // the state last left: the one he stood in when the game ended him
    // Where the last managed frame left him: the game's end resets his matrix to the start before the
    // behaviour ends, so the end line reads these.
    bool managed_ = false;
    Vec4 lastPosition_ = {0, 0, 0, 1};
    Vec4 lastForward_ = {0, 0, 1, 0};
    // With [Debug] LogHeroStates, what a player sees of the moves, measured on the hero's matrix each
    // managed frame: each time in the air (its length and highest point over the takeoff, said on
    // landing), the turns of each walk or run (their sum and fastest rate about the vertical, said
    // when it ends), and over its steady walk or run (the walk/run cycle playing at full walk or run
    // speed; the run's when he ran) the ground speed, the main layer's rate (its clip time advanced per
    // second), its clips' root speed and the widest the posed feet stood apart (said when the move ends).
    void TraceMotion(const VoskarEntity& hero);
    void TraceSteadyWalk(const VoskarEntity& hero, float dt);
    bool airborne_ = false;
    float takeoffY_ = 0.0f;
    float peakY_ = 0.0f;
    float airTime_ = 0.0f;
    bool walking_ = false;
    float walkBlend_ = 0.0f;  // the walk-run blend's highest value while he walks
    float turned_ = 0.0f;
    float fastestTurn_ = 0.0f;
    float steadyTime_ = 0.0f, steadyGround_ = 0.0f, steadyClip_ = 0.0f, steadyRootSpeed_ = 0.0f;
    float feetApart_ = 0.0f;
    int32_t steadyState_ = -1;  // the state the steady figures were measured in
    float lastLayerTime_ = -1.0f;
};

// Registers "HMOV".
void RegisterHeroMoveBehavior();
