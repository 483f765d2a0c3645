// The fissure camera (class "_CRF"): follows the hero while he rides a fissure, looking from beside him to
// a point along the fissure. One of six configurations is chosen from the ride's state and blended in; the
// view is limited relative to the fissure, turns smoothly, keeps its eye and target out of geometry with a
// small swept sphere, rolls in fast turns and drives its first noise camera with the hero's speed. Without
// a ride it keeps its last pose.
#pragma once

#include <cstdint>

#include "engine/platform/math/mathlib.h"
#include "game/camera/camera.h"

class CCurve;
class CHeroFissureRide;
namespace kit {
class Shape;
}

struct CFissureCamConfig {
    float distanceToTarget = 7.0f;  // "DistanceToTargetInFissure"
    float targetFront = 0.0f, targetLeft = 0.0f, targetUp = 0.0f;
    float cameraFront = 0.0f, cameraLeft = 0.0f, cameraUp = 0.0f;
    float pivotLeft = 0.0f, pivotRight = 0.0f;
    float maxAngle = 45.0f * kDegreesToRadians;  // "MaxAngle", radians
    float maxTilt = 25.0f * kDegreesToRadians;   // "MaxAngleTilt", radians
};

// a x (1 - w) + b x w, field by field.
CFissureCamConfig BlendFissureConfigs(const CFissureCamConfig& a, const CFissureCamConfig& b, float w);

class CFissureCamera : public CCamera {
  public:
    static CCameraClassDesc s_ClassDesc;  // "_CRF"
    enum EConfig : int32_t {
        kNormal = 0,
        kChangePlane,
        kPrepareLeft,
        kPrepareRight,
        kCatchLeft,
        kCatchRight,
        kConfigCount,
        kNoConfig = -1
    };
    static constexpr float kSphereRadius = 0.05f;
    static constexpr uint32_t kSweepLayer = 7;

    void Load(CResourceBank* owner, const oxXMBNode& node) override;
    void ClearRuntime() override;
    void Init() override;
    void Term() override;
    void Reset() override;
    void OnBecomeCurrent(CCamera* previous, bool queued, float blend) override;
    void Evaluate() override;
    CEntity* GetTargetEntity() const override { return target; }
    float GetPriority() const override { return 104.0f; }

    // The configuration the ride's state asks for.
    int32_t SelectConfig() const;
    // One frame of the configuration blends (0.5 s between selections, 0.2 s back after a collision hold).
    void BlendConfigs(float dt);
    // The run-time state as a reset leaves it.
    void RuntimeResetFissure();
    // Builds a frame at `from` looking at `to` with the up of `upFrame`; false when nearly parallel.
    static bool BuildLookFrame(const Vec4& from, const Vec4& to, const Mat44& upFrame, Mat44& out);
    // Limits the frame's heading about the reference up to the applied MaxAngle and its pitch to 15 degrees.
    void ClampLookFrame(Mat44& frame, const Vec4& referenceFront, const Vec4& referenceUp) const;
    // Turns the kept direction toward the frame's front at the camera's turning speed and rebuilds the
    // frame with it.
    void TurnFrameTowards(Mat44& frame, Vec4& direction, Vec4& previous, float dt) const;
    // The eye for the frame from the switch configuration's offsets, pulled in front of geometry; a hit
    // holds the safe offsets for 0.5 s.
    Vec4 PlaceEye(const Vec4& point, const Mat44& frame);
    // The first hit of the sphere swept from `from` to `to` (true), else `to`.
    virtual bool SweepSphere(const Vec4& from, const Vec4& to, Vec4& out) const;
    // The length of the target's linear velocity (0 without target or body).
    virtual float TargetSpeed() const;

    uint64_t targetId = 0;  // "Target"
    CEntity* target = nullptr;
    uint64_t rotationSpeedId = 0, tiltSpeedId = 0, pivotMoveId = 0;
    const CCurve* rotationSpeed = nullptr;  // "RotationSpeed"
    const CCurve* tiltSpeed = nullptr;      // "TiltSpeed"
    const CCurve* pivotMove = nullptr;      // "PivotMove": resolved, not used by the evaluation
    CFissureCamConfig* configs[kConfigCount] = {};
    kit::Shape* sphere = nullptr;

    CFissureCamConfig applied, start, switched, blendStart;
    int32_t selected = kNoConfig;
    float switchTimer = 0.0f;
    float holdTimer = 0.7f;
    int32_t planeState = 0;
    bool planeChange = false;
    float roll = 0.0f;
    Vec4 pivotDirection = {0, 0, 0, 0}, previousPivotDirection = {0, 0, 0, 0};
    Vec4 viewDirection = {0, 0, 0, 0}, previousViewDirection = {0, 0, 0, 0};

  private:
    const CFissureCamConfig& Config(int32_t index) const;
    const CHeroFissureRide* Ride() const;
    Vec4 TargetPoint() const;
    Mat44 TargetFrame() const;
    void AimVideoSetup();
};
