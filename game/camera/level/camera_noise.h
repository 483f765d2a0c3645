// Noise cameras (class "CNOI"): layer cameras that are never current; while one is active the camera
// manager adds its motion on top of the blended view, to shake, drift or zoom it. The noise camera moves on
// its own, along a path or by a look-at frame that scripts set, and contributes its motion relative to a
// reference frame taken when it became active, scaled by its intensities. A camera may list noise cameras
// as its own ("AssociatedCamerasNoise"); such a noise camera then comes and goes with its owners.
#pragma once

#include <cstdint>

#include "engine/platform/math/mathlib.h"
#include "game/camera/camera.h"
#include "game/camera/level/target_path_camera.h"
#include "game/postfx/intensity_controller.h"

class CPositionChoice;

// The look-at source (kind 1), set by scripts.
struct CNoiseLookAt {
    Vec4 position = {0, 0, 0, 1};
    Vec4 target = {0, 0, 1, 1};
    float fov = 0.0f;   // radians
    float roll = 0.0f;  // radians
};

class CCameraNoise : public CCamera {
  public:
    static CCameraClassDesc s_ClassDesc;  // "CNOI"
    enum ESource : int32_t { kNoSource = -1, kPathSource = 0, kLookAtSource = 1 };

    void Load(CResourceBank* owner, const oxXMBNode& node) override;
    void ClearRuntime() override;
    void Init() override;
    void Term() override;
    void Reset() override;
    void OnBecomeCurrent(CCamera* previous, bool queued, float blend) override;
    void Evaluate() override;
    void OnTransitionDropped(bool stillQueued) override;
    bool ComputeTargetFrame(Vec4& target, Vec4& eye, Vec4& up, bool flag1, bool flag2) override;
    // A listed noise camera comes with its owners only: blocked while it has owners and none is queued.
    bool IsActivationBlocked() const override { return ownerCount != 0 && queueReferences <= 0; }
    bool GetLayerOffset(const CCameraNoiseInfluence& intensity, Mat44& offset, float& fovOffset) override;
    float GetFadeInTime() const override { return fadeIn ? *fadeIn : 0.0f; }
    float GetFadeOutTime() const override { return fadeOut ? *fadeOut : 0.0f; }

    // The setters act on this noise camera; the index is ignored.
    void SetNoisePosition(float x, float y, float z, int32_t index) override;
    void SetNoiseTarget(float x, float y, float z, int32_t index) override;
    void SetNoiseTilt(float degrees, int32_t index) override;
    void SetNoiseFov(float degrees, int32_t index) override;
    void SetNoiseIntensity(float value, int32_t index) override;
    void SetNoiseIntensityPosition(float value, int32_t index) override;
    void SetNoiseIntensityRotation(float value, int32_t index) override;
    void SetNoiseIntensityFov(float value, int32_t index) override;
    void ChangeNoiseCounts(int32_t owners, int32_t queued) override {
        ownerCount += owners;
        queueReferences += queued;
    }
    int32_t NoiseOwnerCount() const override { return ownerCount; }
    uint32_t NoiseFlags() const override { return noiseFlags; }

    Mat44 referenceInverse = kMat44Identity;
    float referenceFov = 0.0f;
    CCameraNoiseInfluence scales;
    int32_t queueReferences = 0;
    int32_t ownerCount = 0;
    uint32_t noiseFlags = 0;                             // "CamNoiseFlags"
    CPositionChoice* referencePosition = nullptr;        // "PositionUsedAsReference"
    CCameraNoiseInfluence* defaultIntensity = nullptr;   // "DefaultNoiseIntensity"
    float* fadeIn = nullptr;                             // "FadeIn" "DelayForFadeIn"
    float* fadeOut = nullptr;                            // "FadeOut" "DelayForFadeOut"
    int32_t sourceKind = kNoSource;                      // "ChooseNoise"
    void* source = nullptr;                              // CPathChooser or CNoiseLookAt
    CIntensityControllerGeneric controller;              // "ChooseIntensityController"
    CCameraNoiseInfluence* optionalIntensity = nullptr;  // "OptionnalIntensityController"

  private:
    CPathChooser* PathSource() const {
        return sourceKind == kPathSource ? static_cast<CPathChooser*>(source) : nullptr;
    }
    CNoiseLookAt* LookAtSource() const {
        return sourceKind == kLookAtSource ? static_cast<CNoiseLookAt*>(source) : nullptr;
    }
    void RestartSource();
};

// The top-noise camera (class "CTNO"): a noise camera of which one instance, the last one read, is the one
// scripts address. It switches itself on whenever it is enabled or reset.
class CTopNoiseCamera final : public CCameraNoise {
  public:
    static CCameraClassDesc s_ClassDesc;  // "CTNO"

    ~CTopNoiseCamera() override;
    void Load(CResourceBank* owner, const oxXMBNode& node) override;
    // Forgets the top-noise camera only when it is this one: another's clearing leaves a live one in place.
    void ClearRuntime() override;
    void Enable() override;
    void Reset() override;

    uint32_t topNoiseFlags = 0;  // "CamTopNoiseFlags"
};

// The top-noise camera; null when none is loaded.
CTopNoiseCamera* TopNoiseCamera();
