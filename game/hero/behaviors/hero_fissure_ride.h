// "HMFI" (`CHeroFissureRideBehavior`): the hero carried by a Fissure along its segments towards its head.
// He mounts where it caught him, rides (the speed from the share of the fissure left ahead), leans with the
// stick, dodges, reaches a grip point the fissure passes and leaves the ride by it, is hit and thrown off,
// may die on it and may have to win a press-gauge struggle at its end; beyond the longest ride, or without
// a fissure, he takes the security exit. The behaviour drives his body itself, feeds a requested speed
// back to the fissure's ride behaviour and shows the ride's stick prompts. Main thread only.
#pragma once

#include <cstdint>

#include "engine/platform/math/mathlib.h"
#include "game/camera/camera_context.h"
#include "game/characters/body/fissure/fissure_catch.h"
#include "game/characters/body/fissure/fissure_ride.h"
#include "game/hero/base/hero_behavior.h"
#include "game/objects/weak_ref.h"

class VoskarEntity;

// The ride's tunings, read from the behaviour's data node.
struct CFissureRideParams {
    float distToAnticipateTurn = 3.0f;   // "DistToAnticipateTurn"
    float distToDetectHookPoint = 3.0f;  // "DistToDetectHookPoint"
    float distToForgetHookPoint = 0.0f;  // "DistToForgetHookPoint"
    float durationOfAction = 1.0f;       // "DurationOfAction"
    // The hands relative to the hero at the start and the end of a grip ("LeftHandPosOnBeginGripPoint",
    // "LeftHandPosOnEndGripPoint", "RightHandPosOnBeginGripPoint", "RightHandPosOnEndGripPoint").
    Vec4 leftHandBegin = {0, 0, 0, 1};
    Vec4 leftHandEnd = {0, 0, 0, 1};
    Vec4 rightHandBegin = {0, 0, 0, 1};
    Vec4 rightHandEnd = {0, 0, 0, 1};
    // "EndRideQTE": the struggle's gauge.
    float qteDurationToEmpty = 0.5f;
    float qteDurationToFill = 0.7f;
    float qteMinPressFreq = 4.0f;
    float qtePercentToBeValid = 100.0f;
    float qtePercentToBeInvalid = 7.0f;
    float endRideTimeBeforeDie = 10.0f;      // "EndRideTimeBeforeDie"
    float maxRideSecurityDuration = 180.0f;  // "MaxRideSecurityDuration"

    void Read(const oxXMBNode& node);
    // (detect - forget) / duration; 0 for a duration of 0 or less.
    float ApproachSpeed() const;
};

// The nearest action a fissure proposes in a frame: kind 10 grips on the left, 11 on the right.
struct CFissureActionProposal {
    int32_t kind = -1;
    float distance = -1.0f;
    uint8_t available = 0;
    CWeakRef entity;

    void Clear();
    void CopyFrom(const CFissureActionProposal& other);
};

// A grip a fissure hands the rider: side 1 the right hand, 2 the left; two axes and the grip matrix.
struct CFissureGripRecord {
    int32_t side = 0;
    Vec4 axisForward = {0, 0, 1, 0};
    Vec4 axisUp = {0, 1, 0, 0};
    Mat44 matrix = kMat44Identity;
};

// The query the grip-point search hands the candidate test.
struct CFissureGripQuery {
    const IFissure* fissure = nullptr;
    int32_t node = -1;
    Vec4 handPoints[2] = {{0, 0, 0, 1}, {0, 0, 0, 1}};   // right, left
    Vec4 handOffsets[2] = {{0, 0, 0, 0}, {0, 0, 0, 0}};  // right, left: end minus begin
    float coneAngle = 0.0f;
    float maxDistance = 0.0f;
    float radius = 0.0f;
    float bestDistance = -1.0f;
    // What an accepted candidate leaves.
    int32_t side = 0;
    Mat44 frame = kMat44Identity;
    Mat44 gripMatrix = kMat44Identity;
    Vec4 offset = {0, 0, 0, 0};
};
bool TestGripPointCandidate(void* query, const CFissureGripPoint& point);

// The HUD screen the ride's stick prompts play on; the hero's quick-time object gives it.
class IRidePromptScreen {
  public:
    virtual bool Running() const = 0;
    // The root "/" to its first frame and playing, marked running and visible, shown.
    virtual void Start() = 0;
    virtual void Hide() = 0;
    // The clip at the path plays from the label; false when either cannot be found.
    virtual bool GotoLabel(const char* path, const char* label) = 0;

  protected:
    ~IRidePromptScreen() = default;
};

struct CRideBlendEntry {
    const char* name = nullptr;
    float weight = 0.0f;
};

class CHeroFissureRideBehavior : public CHeroMainBehavior, public CHeroFissureRide {
  public:
    static CBehaviorClassDesc s_ClassDesc;
    enum : int32_t {
        kMounting = 0,
        kHalted = 1,
        kRiding = 2,
        kDodging = 3,
        kReachingGrip = 4,
        kPullingToGrip = 5,
        kLeavingToGrip = 6,
        kThrownBack = 7,
        kThrownSideways = 8,
        kHit = 9,
        kDying = 10,
        kHeld = 11,
        kStruggle = 12,
        kDyingOnRequest = 13,
        kSecurityExit = 14,
    };
    static constexpr int32_t kPoseCapacity = 32;
    static constexpr float kGripTurn = 0.0981748f;  // pi / 32

    void Load(CResourceBank* owner, const oxXMBNode& node) override;
    void Init() override;
    void Reset() override;
    void Begin(CBehavior* previous, int32_t& startState, int32_t (&arguments)[2]) override;
    void End(CBehavior* next) override;
    void EnterState(int32_t state, int32_t previous) override;
    void LeaveState(int32_t state, int32_t next) override;
    void Update() override;
    void Manage() override;
    int32_t OnMsgHit(CEntity* sender, CMsgEntHit& message) override;
    int32_t OnMsgFissureRelease(CEntity* sender, CMsgEntFissureRelease& message) override;
    int32_t OnMsgEntDie(CEntity* sender, CMsgEntDie& message) override;
    bool AcceptsHeroAction(int32_t actionKind) const override;
    const char* HeroStateName(int32_t state) const override;

    // Enters the state playing the node instead of its record's.
    void SetStateWithNode(int32_t next, int64_t node);

    // ---- Its own operations.
    // Starts a grip (state 4): 1 when started or already reaching, 0 for a side other than 1 or 2.
    virtual int32_t SetGripPoint(const CFissureGripRecord& grip);
    // The first nine words copied, the last two left at -1 (all bytes 0xFF); the result given back.
    virtual CFissureCatchRequest& CopyRecord(CFissureCatchRequest& result,
                                             const CFissureCatchRequest& source);

    // ---- What the fissure, the attackers and the camera call.
    void ProposeAction(int32_t kind, bool available, CEntity* entity, float distance);
    void CopyProposal(CFissureActionProposal& destination) const;
    bool IsRiding() const { return state >= kHalted && state <= kDodging; }
    bool IsOnFissure() const { return (state >= kMounting && state <= kPullingToGrip) || state == kHit; }
    void ThrowOffSideways(bool variant);
    void SetAttackFrame(const Mat44& attack, float countdown);
    bool IsWithinRideDistance(float limit) const;
    bool SearchGripPoints(Mat44& frame, Mat44& gripMatrix, bool& found, CFissureGripQuery& query) const;
    void GetCameraFrame(Mat44& out) const;
    bool GetCameraLookAhead(Mat44& out, float distance) const;

    // ---- The routines of the states.
    bool RideMovement();
    // The speed the ride moves at this frame from the share x of the fissure left ahead.
    void UpdateRideSpeed(float base, float share, bool fixed);
    void Lean();
    bool GripApproach(const Vec4& target, float& speed);
    float GripBlend() const;
    void RootMotion();
    void StandUpright();
    void StickPrompts();
    bool FixedSpeedRule() const;

    // ---- CHeroFissureRide: the camera's view of the ride.
    int32_t State() const override { return state; }
    int32_t LayerAnimation() const override;
    float Lateral() const override { return -lean; }
    int32_t Phase() const override { return orientationMode; }
    int32_t Side() const override { return turnSide; }
    float ActiveLayerProgress() const override;
    bool PointAlong(float distance, Vec4& point) const override;
    Mat44 Frame() const override;
    CEntity* Fissure() const override { return static_cast<CEntity*>(fissure.value); }

    // The fissure's side of the ride; null without a fissure or when the entity offers none.
    IFissure* Track() const;
    VoskarEntity* RideHero() const;
    void ResetRide();
    void SetCurrentNode(int32_t node);
    void RequestFissureSpeed(float speed);
    int32_t NearestSegment(const Vec4& point) const;
    // The main layer's animation is done (the hero's layer reports its end); tests may tell it.
    virtual bool LayerDone() const;
    // The sphere cast for a lean's hand clearance; true when it hits. None in this build: clear.
    virtual bool HandBlocked(const Vec4& from, const Vec4& to) const;

    CFissureRideParams params;
    CWeakRef fissure;
    int32_t currentNode = -1;
    uint8_t direction = 1;
    CFissureActionProposal proposal;
    CFissureActionProposal lastProposal;
    uint8_t gripValid = 0;
    Mat44 gripFrame = kMat44Identity;
    Vec4 anchorPoint = {0, 0, 0, 1};
    Mat44 gripMatrix = kMat44Identity;
    Vec4 mountPosition = {0, 0, 0, 1};
    Mat44 mountFrame = kMat44Identity;
    Mat44 startMatrix = kMat44Identity;
    float rideSpeed = -1.0f;
    float leanTarget = 0.0f;
    float lean = 0.0f;
    int32_t orientationMode = 0;
    int32_t turnSide = -1;
    Mat44 attackFrames[2] = {kMat44Identity, kMat44Identity};
    Vec4 attackPosition = {0, 0, 0, 1};
    float attackCountdown = -1.0f;
    int32_t leanPrompt = 0;
    int32_t grabPrompt = 0;
    CRideBlendEntry pose[kPoseCapacity] = {};
    int32_t poseCount = 0;
    int64_t mountNode = 1500;
    // The node the current state plays: its record's, or the one it was entered with.
    int64_t stateNode = -1;
    int64_t pendingNode = -1;
    // The struggle's prompt is up (state 12, with a screen to show it on).
    bool strugglePromptActive = false;
    // Where the prompts play; null shows none (the hero has no quick-time object yet).
    IRidePromptScreen* promptScreen = nullptr;
    // The hero's input configuration uses a pad (mask 0x30 of its flags): the labels without "_pc".
    bool PadInput() const;
};

// Registers "HMFI".
void RegisterHeroFissureRideBehavior();
