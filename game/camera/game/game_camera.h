// The hero's game camera: the camera entity "CGAM" that follows its target during play, and its follow
// behaviour "CGFO" (`CCameraGameConfig`), which keeps the effective follow configuration (three read from
// data, one chosen by [Camera] ConfigCamGameUsed, blends on command) and places the camera each frame
// behind and above the target point by the target's speed regime. One game camera exists at a time: the
// last one read.
#pragma once

#include <cstdint>

#include "engine/platform/math/mathlib.h"
#include "game/camera/camera.h"
#include "game/camera/game/follow_config.h"
#include "game/objects/weak_ref.h"

class CCurve;
struct CEntityChooser;

class CCameraGameConfig : public CCameraBehavior {
  public:
    static CBehaviorClassDesc s_ClassDesc;  // "CGFO"
    enum EState : int32_t {
        kAtRest = 0,
        kLowVelocity,
        kHighVelocity,
        kAtRestFar,
        kLowVelocityFar,
        kHighVelocityFar,
        kLookAtOnly,
    };
    enum ELookMode : int32_t { kFollow = 0, kSwing = 1, kRotationHeld = 2 };
    enum EFollowFlags : uint32_t {
        kLookOverride = 0x01,
        kRotationOverride = 0x02,
        kCommandFactor = 0x04,
        kAutoLookTurned = 0x08,
        kReversing = 0x10,
        kLookDown = 0x20,
    };

    void Load(CResourceBank* owner, const oxXMBNode& node) override;
    void Init() override;
    void Term() override;
    void Begin(CBehavior* previous, int32_t& startState, int32_t (&arguments)[2]) override;
    void End(CBehavior* next) override;
    void CameraUpdate() override { Update(); }
    void CameraStart(CCamera* previous, bool queued, float blend) override {
        Activate(previous, queued, blend);
    }

    // The configuration [Camera] ConfigCamGameUsed selects (0, 1, 2; any other value the first).
    const CCamFollowVelocityConfig& SelectedConfig() const;
    // current = the selected configuration (negative Fov words from the camera record); the follow state
    // reset.
    void Restart();
    void ApplyFollowConfig(const CCamFollowVelocityConfig* config, float blendTime);
    void ApplyReducedFollowConfig(const CCamFollowConfig* reduced);
    void StepConfigBlend(bool force);
    void ResetFollowState(bool copyConfigs);
    void HandleCommand(int32_t code, float value);
    void SetLookMode(int32_t mode);
    // 1 - remaining / duration; 1 while no blend runs or when its duration is 0.
    float BlendRatio() const;

    // ---- The per-frame follow
    void Update() override;
    // The resource's own activation stays callable beside the camera's.
    using CCameraBehavior::Activate;
    void Activate(CCamera* previous, bool queued, float blend);
    bool ComputeEntryFrame(const CCamera* previous, Mat44& out);
    Mat44 GetTargetFrame() const;
    int32_t UpdateVelocityState();
    float YawRotationSpeed(float angle, bool& overshoot) const;
    float TrackDirection(Vec4& direction, const Vec4& desired, float& speed, bool& reversing);
    // The regime factor R of the regime timer (-1 at rest, 0 low, 1 high) with the durations.
    static float RegimeFactor(float timer, float restToLow, float lowToHigh);

    // A sweep of the 0.05 collision sphere from `from` to `to` through the physics world (filter 0x12),
    // ignoring the followed entity and what it carries: whether it was blocked and the free fraction.
    struct CCast {
        bool blocked = false;
        float fraction = 1.0f;
    };
    virtual CCast CastSphere(const Vec4& from, const Vec4& to) const;
    // The eye corrected for walls between it and the target point: P' and E' with the weighted offsets,
    // P and E without, and the full offsets in world axes. Fades the offsets' weight.
    Vec4 AvoidCollisions(const Vec4& pw, const Vec4& ew, const Vec4& p, const Vec4& e,
                         const Vec4& targetOffset, const Vec4& posOffset, bool lookingBack);
    // How far the sphere goes from the position along the unit direction, over the length less one unit;
    // the whole length when free, 0 for a length of 0 or less.
    float CastBackward(const Vec4& position, const Vec4& direction, float length) const;
    // The look input: none without a pad or joystick driving the game, without a driving input
    // configuration or in the high-velocity state; the override while followFlags 0x01; else the look axes
    // times the configuration's look sensitivity, inverted as the options say.
    void ReadLookInput(float& x, float& y) const;
    // The player's look offset moves toward the input times the looking limits.
    void ApplyLookInput(float x, float y);
    // The driving input configuration's look axes (right, up); false without one.
    virtual bool ReadLookAxes(float& x, float& y) const;
    // The look controls are bound to the mouse ("PL_ACTION_CAM_UP" is a mouse direction).
    virtual bool LookOnMouse() const;
    // The look-back action of the driving input configuration is held.
    virtual bool LookBackPressed() const;
    // Held longer than 0.2 s on keyboard and mouse, 0.1 s on a pad, a joystick or without input.
    bool IsLookBackActive() const;
    // Turns the view's axes about the followed entity's up by -yaw, then about the view's side by -pitch.
    void RotateViewInPlace(Mat44& view, float yaw, float pitch) const;
    // The automatic look: toward the point of interest, into a reversal; its pitch from a character's
    // ground: down on command 14, with the slope of the ground it stands on, else back to level.
    void UpdateAutoLook(float regime, float angle, const Mat44& view);
    // The followed entity's ground as its physics controller reports it: false unless that controller is a
    // character controller; then the number of ground contacts and their normal.
    virtual bool TargetGround(int32_t& contacts, Vec4& normal) const;
    // The followed entity's velocity (`GetEntityVelocity`).
    virtual Vec4 TargetVelocity() const;
    CCamera* Camera() const;
    CEntity* Target() const;
    float FrameTime() const;

    CCamFollowVelocityConfig configs[3];
    uint64_t curveFactorAngleId = 0, curveUTurnId = 0;
    const CCurve* curveFactorAngle = nullptr;  // "DefaultCurveVelocityRotationFactorAngle"
    const CCurve* curveUTurn = nullptr;        // "DefaultCurveVelocityRotationUTurn"
    uint32_t followFlags = 0;
    float distance = 1.0f;
    float elevation = 0.0f;
    float angleMax = 0.0f;
    float lookBackHeld = 0.0f;
    float regimeTimer = 0.0f;
    float stateHold = 0.0f;
    Vec4 referenceDirection = {0, 0, 1, 0};
    Vec4 swingDirection = {0, 0, 0, -1};
    float swingTimer = -1.0f, swingDuration = 0.0f;
    float rotationFactor = 1.0f, rotationFactorTarget = 1.0f;
    float stateTimer = 0.0f;
    int32_t candidateState = 0;
    float modeTimer = 0.0f;
    int32_t lookMode = kFollow;
    int32_t lastCommand = 0;
    float reverseTimer = 0.0f;
    float autoLookOffset[2] = {0, 0};     // yaw, pitch
    float playerLookOffset[2] = {0, 0};   // yaw, pitch
    float lookInputOverride[2] = {0, 0};  // horizontal, vertical, used while followFlags 0x01
    // The automatic look's pitch: how long the command-14 look-down has run, how long the ground's slope
    // has stayed in the same 10-degree step, and that step.
    float lookDownTime = 0.0f;
    float slopeStableTime = 0.0f;
    int32_t slopeStep = 0;
    // The smoothed angle between the followed entity's facing and its ground's normal (pi/2 on level
    // ground).
    float autoLookAngle = 1.5707963f;
    CCamFollowVelocityConfig current, blendFrom, blendTo;
    float blendRemaining = -1.0f, blendDuration = -1.0f;
    float offsetWeight = 1.0f;
    float clearTime = 10.0f;
    void* collisionShape = nullptr;  // the 0.05 sphere of the collision casts
    // Frame time for tests; negative: the game's.
    float frameTimeOverride = -1.0f;

  private:
    void TakeRecordFov(CCamFollowVelocityConfig& config) const;
};

class CGameCamera final : public CCamera {
  public:
    static CCameraClassDesc s_ClassDesc;  // "CGAM"

    ~CGameCamera() override;
    void Load(CResourceBank* owner, const oxXMBNode& node) override;
    void ClearRuntime() override;
    void Init() override;
    void Term() override;
    void Enable() override;
    void Reset() override;
    void OnBecomeCurrent(CCamera* previous, bool queued, float blend) override;
    void Evaluate() override;
    CEntity* GetTargetEntity() const override { return static_cast<CEntity*>(target.value); }
    // Null gives back the target its "Target" record names.
    void SetTargetEntity(CEntity* entity) override;
    bool HasCamFlag200() const override;
    bool ComputeView(Mat44& out, const CCamera* other, bool flag) override;

    // The camera's "CGFO" behaviour: the running one, else the first of its system behaviours; null.
    CCameraGameConfig* FollowBehavior() const;
    // The target point frame of the target record (the entity chooser's point).
    bool TargetPointFrame(Mat44& frame) const;
    // Empties the target, the look-at slots and the point of interest, leaving the banks' lists.
    void ReleaseEntityRefs();

    CEntityChooser* targetRecord = nullptr;  // "Target"
    uint32_t scriptFlags = 0;
    // Weak: an entity whose bank unloads leaves an empty reference, which reads as no target.
    CWeakRef target;
    CWeakRef lookAtSlots[4];
    CWeakRef pointOfInterest;
    Vec4 pointOfInterestPosition = {0, 0, 0, 0};
    CCamFollowVelocityConfig scriptConfig;
};

// The game camera: the last "CGAM" read; null when none is loaded.
CGameCamera* GameCamera();
void ResetGameCamera();
bool SetGameCameraTarget(CEntity* entity, const CCamFollowVelocityConfig* config, float blendTime);
bool AddLookAtTarget(CEntity* entity);
bool RemoveLookAtTarget(CEntity* entity);
// The entity's linear velocity as its physics controller reports it; zero without one.
Vec4 GetEntityVelocity(const CEntity* entity);

// Appends the entity while the count is below the maximum, then, recursively, the entities it carries that
// have a body.
void CollectEntityHierarchy(CEntity* entity, CEntity** array, int32_t& count, int32_t maximum);

// Entry points on a camera's (or the game camera's) "CGFO" behaviour; without one they do nothing.
bool ApplyCameraFollowConfig(CCamera* camera, const CCamFollowVelocityConfig* config, float blendTime);
bool ApplyHeroCameraFollowConfig(const CCamFollowConfig* reduced);
bool CallHeroCameraGameConfig(int32_t code, float value);
const CCamFollowVelocityConfig* GetSelectedFollowConfig(const CCamera* camera);
bool SetLookInputOverride(float x, float y);
bool ClearLookInputOverride();
bool IsLookBackActive();
bool IsAutoLookTurning();
bool IsGameCameraAtRest();
bool IsGameCameraAtLowVelocity();
bool IsGameCameraAtHighVelocity();
bool IsGameCameraConfigBlending();
float GetGameCameraConfigBlendRatio();

// Registers "CGFO", "CGAM" and the first-person camera "CSUB" (after the camera base's and the cinematic
// cameras' classes).
void RegisterGameCameraClasses();
