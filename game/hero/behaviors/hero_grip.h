// "HGRP" (`CHeroGripBehavior`): the hero hangs from a ledge. It arrives at the ledge (from standing, a jump
// or a fall), hangs, moves along it hand over hand, climbs up, lets go, loses his hold and fights back or
// falls; every frame it probes the ledge under both hands and pulls the body onto the hanging point, and it
// drives the hands and the pelvis of the hero's limb rig so that the hands meet the ledge. The searches
// that start a grip (from standing at an edge, from a jump, while falling) are here too, for the
// locomotion behaviour and the rope moves. Main thread only.
#pragma once

#include <cstdint>

#include "game/camera/game/follow_config.h"
#include "game/characters/body/ik/bone_chain.h"
#include "game/hero/base/hero_behavior.h"
#include "game/hero/locomotion/hero_ledge_probe.h"
#include "game/objects/motions/fades.h"
#include "game/objects/motions/qte_prompt.h"
#include "game/objects/weak_ref.h"

class CCharacterPhysController;
class CWaitAnims;
class VoskarEntity;

class CHeroGripBehavior;

// Each arm limb asks it for a target on the ledge.
class CGripHandIkCallback : public CIKLimbCallback {
  public:
    void Target(CIKLimb& limb, const Mat44& root) override;
    CHeroGripBehavior* grip = nullptr;
};

// The rig's listener: collects how far the pelvis must rise for the hands to reach, then raises it.
class CGripPelvisIkListener : public CIKListener {
  public:
    void RecordLimb(CIKLimb& limb, const Mat44& root) override;
    void ApplyToRoot(oxAnmTransform& pelvis, const Mat44& root) override;
    CHeroGripBehavior* grip = nullptr;
};

// A move of the hero's body toward a frame over a time: the velocities it adds each frame.
struct CGripTransition {
    void Start(const Mat44& from, const Mat44& to, float duration);
    // Advances by dt; false once done (no velocities then).
    bool Advance(float dt, Vec4& linear, Vec4& angular);
    bool IsRunning() const { return progress >= 0.0f && !done; }

    Mat44 from = kMat44Identity;
    Mat44 to = kMat44Identity;
    float duration = 0.2f;
    float progress = -1.0f;
    uint8_t done = 0;
};

class CHeroGripBehavior : public CHeroMainBehavior {
  public:
    static CBehaviorClassDesc s_ClassDesc;
    enum : int32_t { kStateCount = 12 };
    // Own flags of the states.
    enum : uint64_t {
        kOwnArrival = 0x1,
        kOwnFollowsHero = 0x4,
        kOwnHitInterrupts = 0x8,
        kOwnMovesLeft = 0x20,
        kOwnMovesRight = 0x40,
        kOwnNotGripping = 0x80,
        kOwnQuickTime = 0x100,
    };
    // Grip flags.
    enum : uint32_t {
        kGripLevel = 0x1,
        kGripFreeHanging = 0x2,
        kGripStepping = 0x4,
        kGripRefusalShown = 0x8,
    };
    static constexpr int64_t kAnimStepLeft = 1209;

    CHeroGripBehavior();
    ~CHeroGripBehavior() override;

    // The base keys, then "DynamicGrip" (its five values), "FallTime" and "CompGripQTE".
    void Load(CResourceBank* owner, const oxXMBNode& node) override;
    void ClearRuntime() override;
    void Init() override;
    void Term() override;
    void Begin(CBehavior* previous, int32_t& startState, int32_t (&arguments)[2]) override;
    void End(CBehavior* next) override;
    int32_t GetStartState(const int32_t* arguments) override;
    int64_t GetAnimForRequest(const int32_t* request) const override;
    void SetStateWithAnim(int32_t next, int64_t id, int64_t overrideId) override;
    void OnStateChanged(int32_t previous, int32_t current) override;
    void EnterState(int32_t next, int32_t old) override;
    void LeaveState(int32_t old, int32_t next) override;
    void Update() override;
    void Manage() override;
    int32_t OnMsgHit(CEntity* sender, CMsgEntHit& message) override;
    int32_t OnMsgCustom(CEntity* sender, CMsgEntCustom& message) override;

    // The free-hanging test's capsule (half axis 0.55, radius 0.3), made once.
    void BuildShapeQuery();
    // The reset of Init: no grip, empty hands, the controller's layer remembered.
    void ResetRuntime();
    // The state for request 9, 10 (state 2) or 11 (state 1); -1 for any other.
    static int32_t StateForRequest(int32_t request);
    // Whether the current state counts as gripping for the hero's state timers.
    bool CountsAsGripping() const;
    uint64_t OwnFlags(int32_t s) const;

    // ---- The probes and searches over this hero.
    CLedgeProbeBody ProbeBody() const;
    bool ProbeLedgePair(const Vec4& origin, const Vec4& direction, GripCandidate& left, GripCandidate& right,
                        float angleDeg, bool quick) const;
    // The legs hang free at the point (no wall 0.5 along the vector at leg height).
    bool IsFreeHanging(const Vec4& point, const Vec4& vector) const;
    bool CanClimbUp(Vec4& target) const;
    void SetGripTarget(const GripCandidate& left, const GripCandidate& right, float timer, float jumpHeight);
    void SetGrippedBody(oxPhysController* body, const uint32_t key[2]);
    bool TryGripFromStanding(const Vec4* origin, const Vec4* direction, float reach, CEdgeCornerResult* out);
    bool TryGripAbove(float height);
    bool TryGripWhileFalling();
    // How many two-hand probes the last search ran (for the searches' tests and the log).
    int32_t lastSearchProbes = 0;

    // ---- What the states read of the hero and his player; virtual so that a test can stand in for them.
    virtual float LayerPhase() const;
    virtual bool LayerFinished() const;
    // The hero's prompt: the player has begun to pump it (its gauge fills), its level, and the level at
    // which he pulls himself back up (the prompt's valid percentage); false, 0 and 1 without a prompt.
    virtual bool PromptSucceeded() const;
    virtual float PromptGauge() const;
    float PromptTarget() const;
    // The stick's raw horizontal axis and whether it is pushed at all (0 and false without input).
    virtual float RawStickX() const;
    virtual bool StickPushed() const;
    // 0 none, 1 up, 2 down.
    virtual int32_t StickState() const;
    virtual bool ClimbRequested() const;
    virtual bool LetGoRequested() const;
    // The horizontal stick axis, held at 0 by the latch until the stick is released.
    float StickAxisX();
    // Asks "HMOV" for the request (12: he lets go or falls); the request is noted either way.
    void RequestLocomotion(int32_t request);
    void SwitchToLocomotion();

    // ---- IK (hero_grip_ik.cpp)
    void BindIk();
    void UnbindIk();
    void EndFadesAtOnce();
    float HandWeight(int32_t side) const;
    float PelvisWeight() const { return pelvisFade.GetLevel(); }

    // Data.
    float gripVelocity = 1.0f;
    float gripVelocityRotation = 0.0f;
    float gripMinStep = 0.1f;
    float gripMaxAngleAllowedInStand = 15.0f;
    float gripMinVelocityForceGripIfCarried = 1.0f;
    float fallTime = 0.0f;
    // The follow camera's configuration while he hangs (angles in radians after Init).
    CCamFollowConfig cameraConfigWhenGripped;
    CWaitAnims* waitAnims =
        nullptr;  // "WaitingAnimations": the idle fidgets while hanging (the bank's memory)

    // Run-time fields.
    uint32_t gripFlags = 0;
    Vec4 gripPoint = {0, 0, 0, 0};
    Vec4 gripNormal = {0, 0, 0, -1};
    Vec4 stepStart = {0, 0, 0, 1};
    float edgeBlend = 0.0f;
    float controllerOverrideTime = 0.0f;
    float jumpHeight = -1.0f;
    uint32_t savedCollisionLayer = 0;
    GripCandidate leftHand;
    GripCandidate rightHand;
    oxPhysController* heldBody = nullptr;
    uint32_t heldBodyKey[2] = {0, 0};
    CWeakRef heldOwner;
    kit::Shape* shapeQueryCapsule = nullptr;
    float wallCorniceBlend = 0.0f;
    Vec4 savedGripPosition = {0, 0, 0, 1};
    CGripHandIkCallback handCallback;
    CGripPelvisIkListener pelvisListener;
    CFadeState handFades[2];
    CFadeState pelvisFade;
    float pelvisOffset = 0.0f;
    float handsLevelBlend = 0.0f;
    CGripTransition transition;

    // "CompGripQTE": the prompt shown when he loses his hold.
    CQTEPrompt compGripQTE;
    // What the prompt and the locomotion requests did.
    uint8_t promptRunning = 0;
    int32_t promptStarts = 0;
    int32_t lastLocomotionRequest = 0;

  private:
    CHeroGripBehavior(const CHeroGripBehavior&) = delete;
    CHeroGripBehavior& operator=(const CHeroGripBehavior&) = delete;

    VoskarEntity* Hero() const;
    CCharacterPhysController* Controller() const;
    Vec4 HeroPosition() const;
    Vec4 HeroForward() const;
    void HangingUpdate(bool withInput);
    void MoveUpdate(int32_t sign);
    void StartPrompt();
    void StopPrompt();

    int64_t requestAnim_ = -1;  // the request's animation, from GetStartState to Begin
    int64_t playedAnim_ = -1;   // the animation the last state change played
    float jumpBlend_ = 0.0f;
};

// Whether the behaviour is the grip in a state that counts as gripping (the hero's state 5).
bool IsHeroGripping(const CBehavior* behavior);

// The grip behaviour among the hero's behaviours; null when he has none.
CHeroGripBehavior* FindHeroGrip(VoskarEntity& hero);
// The forced grip's ledge probe and grip start, handed to the hero's `ForceGrip` (hero_controls.h).
void InstallForcedGrip();

// Registers "HGRP".
void RegisterHeroGripBehavior();
