// The first-person camera ("CSUB"): looks from the target point of its target (normally the hero's head)
// along the target's view. When the hero is in a state that asks for it, it keeps the direction of the
// camera it replaces. It carries its own video setup and view inertia, which the hero's aim layer changes.
// One subjective camera exists at a time: the last one read.
#pragma once

#include <cstdint>

#include "engine/platform/math/mathlib.h"
#include "game/camera/camera.h"
#include "game/objects/weak_ref.h"

class CPositionInertia;
class CPositionInertiaGeneric;
struct CEntityChooser;

// The hero's running-behaviour class flag that keeps the previous camera's frame, and the state flag under
// which a previous view far enough from the hero's facing is kept.
inline constexpr uint32_t kHeroBehaviorKeepsCameraFrame = 0x400;
inline constexpr uint64_t kHeroStateKeepsViewDirection = 0x2000000;

class CSubjectiveCamera final : public CCamera {
  public:
    static CCameraClassDesc s_ClassDesc;  // "CSUB"
    static constexpr float kPriority = 102.0f;

    ~CSubjectiveCamera() override;
    void Load(CResourceBank* owner, const oxXMBNode& node) override;
    void ClearRuntime() override;
    void Init() override;
    void Term() override;
    void Reset() override;
    void SetMatrix(const Mat44& matrix, bool withBody) override;
    void OnBecomeCurrent(CCamera* previous, bool queued, float blend) override;
    void Evaluate() override;
    float GetPriority() const override { return kPriority; }
    CEntity* GetTargetEntity() const override;
    // Never asks for a cut.
    bool ComputeView(Mat44& out, const CCamera* other, bool flag) override;
    const void* GetVideoSetup() const override { return videoSetup; }
    // The aim layer's inertia when it set one, else the camera's own.
    const CPositionInertia* GetInertia() const override {
        return inertiaOverride ? inertiaOverride : CCamera::GetInertia();
    }

    // The target point frame (the entity chooser's point of the target).
    bool TargetPointFrame(Mat44& frame) const;

    float forceOrientationAngle = 150.0f;  // "Angle2DForceOrientation", radians after Init
    CEntityChooser* targetRecord = nullptr;
    // The record's entity, weak: it reads as no target once the entity's bank unloads.
    CWeakRef target;
    Vec4 lastFront = {0, 0, 0, 1};
    Vec4 setFront = {0, 0, 0, 0};
    const void* videoSetup = nullptr;
    const CPositionInertia* inertiaOverride = nullptr;
};

// The subjective camera: the last "CSUB" read; null when none is loaded.
CSubjectiveCamera* SubjectiveCamera();
// Null: the camera record's video setup. A change while the camera is current switches the setup in force
// at once.
void SetSubjectiveVideoSetup(const void* setup);
// Null clears the override; otherwise, unless the look controls are on the mouse (the driving input
// configuration binds "PL_ACTION_CAM_UP" to a mouse direction), the override takes the member's current
// inertia when it has one.
void SetSubjectiveInertia(const CPositionInertiaGeneric* member);
// The same with the mouse-look answer given.
void SetSubjectiveInertiaWithLook(const CPositionInertiaGeneric* member, bool mouseLook);

// Registers "CSUB".
void RegisterSubjectiveCameraClass();
