// "HHDL" (`CHeroHandledObjectBehavior`): the right-hand layer behaviour that runs while the hero holds an
// object worked by the physics kit. It takes the object (state 10), holds it (11), and lets it go; the
// handler named by "Handler" says how. It is also the carry's hand link: the carry running on the main
// layer drives the hero, this behaviour keeps the held body at the hand's bone link in the physics step.
//
// The same class is registered under "HLHA", "HLHM", "HLHB", "HLHC", "HLHG", "HLHL" and "HLHS" (one
// factory; the descriptors differ only in code and class flags). Main thread, except `CarryHandStep`,
// which the carry relays from the world's step.
#pragma once

#include <cstdint>
#include <functional>

#include "engine/physics/queries/phys_query.h"
#include "game/hero/carry/hero_carry.h"
#include "game/hero/handled/analog_blends.h"
#include "game/hero/handled/held_listeners.h"
#include "game/hero/handled/stick_gestures.h"
#include "game/hero/handled/take/hand_take.h"
#include "game/hero/hands/hero_hand.h"
#include "game/objects/weak_ref.h"

class CEntity;
class CResourceBank;
class CPureDynHandlingHandler;
class CPureDynHandlingMovement;
class CPureDynThrowMovement;
class CPureDynBlowMovement;
class VoskarEntity;
class oxPhysControllerPureDyn;
struct PureDynImpactDesc;
struct PureDynSwitchDesc;

// An action of the handled object: what a switch of the handler's data asks for, or what the code builds
// (the root action, a drop). Kinds: 0 root, 1 set the clock speed, 2 blow, 3 timed hold, 4 analog move,
// 5 throw, 6 use; others do nothing.
struct CHandAction {
    int32_t kind = 0;
    const CPureDynHandlingMovement* record = nullptr;
    float startFraction = 0.0f;
    // The start delay: an octant (0 none, 1-8), an angle range (radians) and the delays at either end.
    uint32_t octant = 0;
    float fromAngle = 0.0f;
    float toAngle = 0.0f;
    float firstDelay = 0.0f;
    float secondDelay = 0.0f;
    float value = 0.0f;
    uint32_t analogOctant = 0;
    float analogScale = 1.0f;
    uint8_t analogLock = 0;
};
// The action a resolved switch of the data describes.
CHandAction HandActionFromSwitch(const PureDynSwitchDesc& desc);
// The start delay of the action for a stick direction (x, z): the first delay without an octant, else the
// angle from the octant's direction mapped from [from, to] onto [first, second], clamped at both ends.
float HandActionStartDelay(const CHandAction& action, const Vec4& direction);

class CHeroHandledObjectBehavior : public CHeroHandBehavior, public ICarryHandLink, public IHeldImpactOwner {
  public:
    static CBehaviorClassDesc s_ClassDesc;

    enum : int32_t {
        kTake = 10,
        kHold = 11,
        kTimedHold = 12,
        kAnalogMove = 13,
        kBlow = 14,
        kThrow = 15,
        kOther = 16,
        kAnalogSettle = 17,
        kUse = 18,
        kStateCount = 19
    };

    // Bits of `flags`.
    static constexpr uint32_t kReleaseAtOnce = 0x1;
    static constexpr uint32_t kMayEnd = 0x2;
    static constexpr uint32_t kPutBack = 0x8;
    static constexpr uint32_t kCarried = 0x10;
    static constexpr uint32_t kHandPoses = 0x20;
    static constexpr uint32_t kRootStopped = 0x40;
    static constexpr uint32_t kCleared8 = 0x100;
    static constexpr uint32_t kHitTaken = 0x200;
    static constexpr uint32_t kHandOver = 0x400;
    static constexpr uint32_t kReleaseNow = 0x800;

    // Bits of a state's flag word B.
    static constexpr uint64_t kHoldingState = 1ull << 23;
    static constexpr uint64_t kMoveWhileHolding = 1ull << 24;
    static constexpr uint64_t kActionState = 1ull << 25;
    static constexpr uint64_t kObjectInHandState = 1ull << 26;
    static constexpr uint64_t kGripIkState = 1ull << 27;

    static const CActorBehaviorStateRecord kStateRecords[kStateCount];

    CHeroHandledObjectBehavior() = default;
    ~CHeroHandledObjectBehavior() override;

    // The hand base's keys, then "AnalogicResult", "Handler", "CameraConfigLight" (kept as present),
    // "CanLockNPCQTESetup" (kept as present) and "LockVideoSetup".
    void Load(CResourceBank* owner, const oxXMBNode& node) override;
    // The hand base's, then the handler found in the bank or its parents ("Handler" 0: none).
    void Init() override;
    void Term() override;
    void Reset() override;
    // Refused (logged once, the layer left empty) for a handler without "Root" or a hero holding
    // nothing; else the object attached and the state 10, or 11 when asked for.
    void Begin(CBehavior* previous, int32_t& startState, int32_t (&arguments)[2]) override;
    // The object told (4 and 1) and detached when held; the owner words cleared.
    void End(CBehavior* next) override;
    void OnStateChanged(int32_t previous, int32_t current) override;
    void EnterState(int32_t next, int32_t old) override;
    void LeaveState(int32_t old, int32_t next) override;
    void Update() override;
    void Manage() override;
    int32_t OnMsgEntDie(CEntity* sender, CMsgEntDie& message) override;
    // A hit on the hero lands on the held object: guarded (no hit for him, the answer 70.0), or passed on
    // to him after pushing the object. 0 leaves it to the hero.
    int32_t OnMsgHit(CEntity* sender, CMsgEntHit& message) override;
    // Whether the held object guards now: the record in force (or, while its start delay runs, the one
    // before it) has bit 1 of its "Flags"; in the analog move only with the stick in octant 1 or 2.
    bool CanGuard() const;
    int32_t OnMsgEnterCinematic(CEntity* sender, CMsgEntEnterCinematic& message) override;
    // Every state change of the class passes through RequestState.
    void SetStateWithAnim(int32_t state, int64_t id, int64_t overrideId) override;
    const char* HeroStateName(int32_t state) const override;

    // ---- Added operations
    // Tells the partner the carrying mode, keeps the carry flag, then changes the state unless the
    // removal is pending (state -1 always gets through).
    virtual void RequestState(int32_t state, int64_t anim, int32_t rootIndex);
    void ChangeStateWithAnim(int32_t state, int64_t anim, int64_t second) {
        (void)second;
        RequestState(state, anim, 0);
    }
    // State -1: the current one.
    bool IsHoldingState(int32_t state) const;
    bool IsActionState(int32_t state) const;
    bool IsObjectInHandState(int32_t state) const;
    bool WantsGripIk() const;
    bool MayMoveWhileHolding() const;
    bool IsLightHandling() const;
    bool GetPartnerMode5Flag() const { return (flags & kHandOver) != 0; }

    virtual void UpdateTake();
    virtual void UpdateHold();
    virtual void UpdateTimedHold();
    virtual void UpdateAnalogMove();
    virtual void UpdateBlow();
    virtual void EnterBlow(int32_t next, int32_t old);
    virtual void LeaveBlow(int32_t old, int32_t next);
    virtual void RestartBlow(int32_t state);
    virtual void UpdateThrow();
    virtual void UpdateAnalogSettle();
    virtual void UpdateUse();
    virtual void UpdateOtherState() {}
    // ---- Blends of the hero's graph
    // The class's hand constraint surfaces in the hero's table, sampled once per class code (none without
    // "Analogics" records or without the hero's graph).
    void SampleConstraintSurfaces();
    // The inputs of the blend node the right-hand layer plays with the hero's variables now (0: none).
    virtual int32_t CountAnalogInputs() const;
    // The length of the animation the hand layer would play with "$Right" set to the id and every other
    // variable as the hero's graph holds it now (0 without a graph or when the layer plays nothing).
    float GetAnimLength(int64_t anim) const;
    // At Init: every record of the handler without a "Duration" of its own takes the length of its "Anim"
    // as the hand layer plays it.
    virtual void ComputeActionDurations();
    // While the hand poses are sampled (bit 5 of `flags`): the grip bone's model-space poses of this frame's
    // physics sub-steps, the latest first, into `handMatrices` (at most four).
    void SampleHandPoses();
    // The analog blend of the stick on the player's frame list when the layer's blend node has 1 to 13
    // inputs; false otherwise (nothing set).
    bool UpdateAnalogBlend(const Vec4& input, bool immediate, float turnRate, float riseRate, float fallRate);
    // State 11 of a heavy handler: the four quadrant weights follow the stick against his facing.
    void UpdateHeavyWalkBlendNow();
    // A use target recorded: the front, side and back weights of the side it lies on.
    void UpdateSwitchSide();
    virtual void ApplyRootMotion();
    virtual void UpdateContactListeners(float frameTime);
    // A held object that left the physics world is let go: at once unless the record in force keeps it
    // (bit 3 of its "Flags").
    virtual void CheckAutoDrop();
    // The hero's release request (bit 11), then a drop that is due: at once (bit 0), or once he falls.
    virtual void ApplyDropRequests();
    // Lets go of the object and ends the run; next is the class to start (-1: the hero's default).
    virtual void ReleaseObject(int32_t next);
    virtual void AttachObject(CEntity* object);
    virtual void DetachObject();
    void SetCarryFlag(bool flag);
    void SetPartnerFlag4(bool flag);
    void SetHandOverFlag(bool flag);

    // ---- Actions and the animation clock
    // Enters the action's state with its record's animation and starts the clock.
    virtual void PerformAction(const CHandAction& action);
    // The root action with that start delay.
    void StartRootAction(float delay);
    // The clock starts on the timing block of the record with the start fraction and delay.
    void StartAnimClock(const CPureDynHandlingMovement* timing, float startFraction, float delay);
    // One frame of the clock (mode 0 runs; mode 1 counts the start delay and carries the overshoot).
    void AdvanceAnimClock(float dt);
    // The clock as a fraction of the timing block's duration: negative while the start delay runs.
    float AnimClockRatio() const;
    // The clock's ratio in mode 0 (0 without a duration), as the per-state work reads it.
    float RunningClockRatio() const;
    // Whether the action's animation is over: the hand layer's, and the clock past its duration (the clock
    // stands in for a layer that plays nothing).
    bool ActionAnimationEnded() const;
    // Drives the hand layer from the clock (the throw and the blow); the accelerating clock when asked.
    void DriveAnimClock(bool stopAtImpact, bool accelerate);
    // The pad input decoded for the held object.
    uint32_t SampleInput();
    void UpdateDropAtOnce();
    // Sets the velocity of the body part (mode 3).
    virtual void LaunchBody(const Vec4& velocity, oxPhysController* body, uint64_t key);
    // The aimed launch of an inventory object: its hurled-object component ("OALH") flies it along the
    // locked arc from the launch point to the target, the hero exempt from its contacts. False (the caller
    // launches plainly) without a component, or when the velocity gives the arc no height.
    virtual bool LaunchBodyAimed(const Vec4& heroPosition, const Vec4& launchPoint, const Vec4& target,
                                 const Vec4& velocity, CEntity* object, uint64_t key, void* component);
    // Whether the impact listener recorded a strike of the held object in this frame.
    bool ImpactReported() const;

    // ---- IHeldImpactOwner
    // A contact counts unless it lies in the held body's no-hit zone.
    bool TestAttachment(const oxPhysCollisionInfo& info, float contactTime) override;
    // The blow record's impact description for the struck body ("Type" 4 records only; 0 without one).
    float ImpulseForHitObjects(const kit::WorldObject* struck, oxPhysController* controller) override;
    float ImpulseForHandled(const kit::WorldObject* struck, oxPhysController* controller) override;
    bool IsRelationKind1(const kit::WorldObject* struck, oxPhysController* controller) override;
    bool AllowsRelationKind2(const kit::WorldObject* struck, oxPhysController* controller) override;
    void PlayImpactEffect(const CHeldImpactRecord& record) override;
    // Where a struck body comes to rest is logged again.
    void OnBodyStruck(const CHeldImpactRecord& record) override;
    // Logs "Handled impacts: %d records, budget %.2f".
    void OnImpactsApplied(int32_t records) override;
    // The blow record's impact description of a struck body (null without a blow record).
    const PureDynImpactDesc* ImpactDescOf(const kit::WorldObject* struck, oxPhysController* controller) const;

    // The world matrix of the held object (identity without one).
    void GetHeldObjectMatrix(Mat44& out) const;
    // The lowest point of the held object's box (ties averaged); the matrix's translation without an
    // active controller.
    void GetHeldObjectLowestPoint(Vec4& out) const;

    // ---- ICarryHandLink
    bool PlaceHero(float dt, uint32_t k) override;
    // The player's leave action asks for the release (bit 11).
    void BeforeMainManage() override;
    void AfterMainManage() override;
    // The stick sampled into the input history and decoded for the state (each new word logged with
    // [Debug] LogHandledStick).
    void SampleStick();
    // Whether the current input meets the transition test's condition (fields of 0 match any input).
    bool MatchInputCondition(uint32_t mask, uint32_t condition) const;
    // The held body driven to the hand's bone link within the step.
    void CarryHandStep(float dt, uint32_t k) override;
    const CPureDynHandlingHandler* Handler() const override { return handler; }
    CPhysicsQuery* ContactQuery() override { return contactQuery.GetShape() ? &contactQuery : nullptr; }
    void RaiseStateFlags(uint32_t bits) override { flags |= bits; }

    CEntity* HeldEntity() const { return static_cast<CEntity*>(heldObject.value); }
    // The world matrix of the hand's bone link: the carry's when one runs, else the hero's bone.
    bool HandBoneWorldMatrix(Mat44& out) const;
    // The two hands' grip placements on the held object; false without one or without its body.
    bool GetGripMatrices(int32_t forState, Mat44* first, Mat44* second) const;
    // Whether the held actor's burner has burning cells on the body the hands hold (the handling method's
    // held body); false without an actor, its burner or a held body.
    bool IsGripBodyBurning() const;
    // Whether the main-layer partner takes the hand event of that mode now; false without a partner.
    bool IsPartnerInMode(int32_t mode) const;

    uint64_t analogicResultId = 0;
    uint64_t handlerId = 0;
    uint64_t lockVideoSetupId = 0;
    CEntity* analogicResult = nullptr;
    const CPureDynHandlingHandler* handler = nullptr;
    CBehavior* mainLayerPartner = nullptr;
    CWeakRef heldObject;
    const CPureDynHandlingMovement* currentRecord = nullptr;
    const CPureDynHandlingMovement* previousRecord = nullptr;
    uint32_t flags = 0;
    Mat44 heroMatrixAtBegin = kMat44Identity;
    float scale = 1.0f;
    float throwTimer = 0.0f;
    float throwTimerRate = 0.0f;
    bool throwStarted = false;
    bool blowStarted = false;
    // The listeners were put on the held object's controller by AttachObject.
    bool listenersAttached = false;
    // The animation clock: the timing block in force, its mode (0 running, 1 start delay) and time.
    const CPureDynHandlingMovement* currentAnim = nullptr;
    uint32_t animMode = 0;
    float animTime = 0.0f;
    float previousAnimTime = -1.0f;
    float clockSpan = 0.0f;
    float clockSpeed = 1.0f;
    float delayCounter = 0.0f;
    float delayLength = 0.0f;
    float clockAcceleration = 0.0f;
    float clockMaxSpeed = 0.0f;
    // The analog blend of the stick (state 13).
    CAnalogBlend analog;
    // The grip bone's poses over this frame's sub-steps (SampleHandPoses), the latest first.
    static constexpr int32_t kHandPoseRoom = 4;
    Mat44 handMatrices[kHandPoseRoom] = {kMat44Identity, kMat44Identity, kMat44Identity, kMat44Identity};
    int32_t handPoseCount = 0;
    // The state's first sampled poses were logged (LogHeroStates).
    bool handPosesLogged = false;
    // The take record while state 10 runs.
    CHandTake take;
    CHandAction pendingAction;
    bool hasPendingAction = false;
    float pendingActionRatio = 0.0f;
    float useTimer = 0.0f;
    CEntity* useTarget = nullptr;
    // The last word SampleInput decoded.
    uint32_t inputWord = 0;
    // The object was asleep when attached and goes back to sleep when detached.
    bool wokeObject = false;
    // A refused Begin logs once per run of refusals.
    bool refusalLogged = false;
    uint32_t lastStickWord = 0;
    // The whole seconds of hold logged so far (LogHeroStates).
    int32_t holdSecondsLogged = 0;
    // The animation the first state change after Begin plays (the hold's record animation).
    int64_t beginAnim = -1;

    // Two words of the subsystem point at the running behaviour while it runs.
    static CHeroHandledObjectBehavior* s_running[2];

  private:
    CPhysicsQuery contactQuery;
    PureDynStickHistory stick;
};

// A walk back through an animation's time: it samples at its start, then one step earlier each time, down to
// the end time, which it samples last (the sample's parameter is (time - end) x scale + offset). With a
// maximum count (-1: none) it stops once it has that many after reaching the end. A step that is not a
// positive number samples the start alone.
struct CPoseSamplingWalk {
    float scale = 1.0f;
    float offset = 0.0f;
    int32_t maximum = -1;
    int32_t count = 0;
    bool finishing = false;
    float step = 0.0f;
    float end = 0.0f;
};
// Runs the walk from `start`, calling `sample` (time, parameter) for each sample; the number taken.
int32_t WalkPoseSamples(CPoseSamplingWalk& walk, float start,
                        const std::function<void(float, float)>& sample);

// Whether a falling hero lets the held object go: airborne and dropping faster than 2 m/s.
bool FallDropsObject(bool airborne, float verticalVelocity);

// The behaviour class code for an object kind (the description's kind in 0..36, else an inventory
// object's own kind); -1 without an object or for a kind without a class.
int32_t HandledObjectClassCode(int32_t descriptionKind, const CEntity* object);
// The handler with the key in the bank or its parents; null when none has it.
const CPureDynHandlingHandler* FindHandlerInBanks(const CResourceBank* bank, uint64_t key);
// The lowest point of the box (corners min, max, placed by the matrix): the mean of the corners within
// 0.0001 of the lowest height.
Vec4 LowestPointOfBox(const Vec4& min, const Vec4& max, const Mat44& matrix);
// The input condition test: the condition's input id, kind and sub-kinds 0 or equal to the current
// input's, the mask's buttons 0 or sharing one with it.
bool InputConditionHolds(uint32_t mask, uint32_t condition, uint32_t current);
// How far a use moves the grip towards its target at the animation ratio t: t / p up to the use ratio p,
// (1 - t) / (1 - p) after it (p held below 1); and the grip weight that leaves: 1 - 10 w up to w = 0.1, then
// 0.
float UseReachWeight(float t, float useRatio);
float UseGripWeight(float reach);
// The clock scale an attachment speed value gives: 1 / (1 - s) below 0, s + 1 above.
float AttachmentClockScale(float speed);

// The plain launch of a throw record: "InitialDir" x Dist / TimeToReachDist turned by the hero's world
// rotation (w 0); zero for a refused record.
Vec4 ThrowLaunchVelocity(const CPureDynThrowMovement& record, const Mat44& hero);

// The thrown object carries the record's hit information for it ("ObjectHitInfos" by its actor name): its
// hit receiver plays that hit, ended by itself, struck by the hero. False (nothing armed) without an entry
// or without a receiver.
bool ArmThrownHit(const CPureDynThrowMovement& record, CEntity* object, const CEntity* hero);

// Whether the throw is aimed by the stick when the record allows no aiming help: a light handler (moving
// type not 1) whose partner reads a stick pushed beyond 0.1 on either axis, unless the held object is named
// "METAL_LECTERN" or "Lectern".
bool ThrowAimedByStick(bool enableAimingHelp, int32_t movingDynType, bool partnerReadsStick, float stickX,
                       float stickZ, const char* heldName);
// The aimed launch velocity towards the target: false (a plain launch) when the target lies 10 or more
// from the launch point or 40 degrees or more off the hero's forward axis. The direction keeps the
// record's upward part ("InitialDir" y) and the speed Dist / TimeToReachDist.
bool AimedLaunchVelocity(const CPureDynThrowMovement& record, const Vec4& forward, const Vec4& launchPoint,
                         const Vec4& target, Vec4& velocity);
// The ballistic set-up of an aimed launch: the offset to the target, the launch point and the amplitude of
// the arc (its apex height against the arc's spread, times the distance to the target).
struct CLockedLaunch {
    Vec4 offset = kVec4Zero;
    Vec4 origin = kVec4Zero;
    float amplitude = 0.0f;
};
CLockedLaunch ComputeLockedLaunch(const Vec4& heroPosition, const Vec4& launchPoint, const Vec4& target,
                                  const Vec4& velocity, const Vec4& gravity);

// The thrown window of a released rigid body: the body's quality word it had (or the one an open window
// already keeps) is kept, its root body goes to quality 2 (its fastest-motion checks) and the object's
// scheduled body change gives the kept word back 10 s of game time later.
void OpenThrownWindow(CEntity& object, oxPhysControllerPureDyn& body);
// A throw let go after the hero was hit in it leaves him open: his don't-move and don't-attack durations
// are raised to entry 19 of "Fight_Temporization" (nothing beyond the list), never lowered.
constexpr int32_t kThrowHitTemporizationEntry = 19;

// Whether the blow record's execution window holds the clock ratio (both ends inside).
bool BlowWindowHolds(const CPureDynBlowMovement& blow, float ratio);
// The follow-up a blow chooses in the frame that took its clock ratio from r0 to r1 with the input word:
// the transitions whose input window is open (a matched input, once its entry's execution ratio is
// reached, over every "Default"; among the defaults the latest end reached), then the events whose time
// ratio was passed (a matched condition over all, an unconditioned event over a default). Null: none.
const PureDynSwitchDesc* ChooseBlowFollowUp(CPureDynBlowMovement& blow, float r0, float r1, uint32_t word);
// Forgets the input every transition of the blow had matched.
void ClearBlowPendingActions(CPureDynBlowMovement& blow);
// Where the held object swings ahead of the hand while no blow animation moves the hand: the reach along
// the hero's forward axis at the blow's clock ratio (a half sine, 0 at both ends).
float BlowSwingReach(float ratio);

// Registers "HHDL" and the classes built by the same factory.
void RegisterHeroHandledObjectBehaviors();
extern CBehaviorClassDesc g_HandledClassHLHA, g_HandledClassHLHM, g_HandledClassHLHB, g_HandledClassHLHC,
    g_HandledClassHLHG, g_HandledClassHLHL, g_HandledClassHLHS;
