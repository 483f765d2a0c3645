// The camera through which in-engine cinematics are seen, and the camera behaviours without logic of their
// own. A cinematic camera always wins the main stack (priority 105, above the forced camera's 103) and
// carries the options a cinematic needs whatever its data says.
#pragma once

#include "game/camera/camera.h"

class CCinematicCamera : public CCamera {
  public:
    static CCameraClassDesc s_ClassDesc;  // "_CCN"
    static constexpr float kPriority = 105.0f;
    static constexpr uint32_t kForcedCamFlags = kCamFlagSubjectivePairing | kCamFlagEventLeave |
                                                kCamFlagGameEvents | kCamFlagBlocksGameCamera |
                                                kCamFlagHeroAlive;

    void Init() override;
    float GetPriority() const override { return kPriority; }
};

// "CSTA": a camera behaviour with one state and no logic beyond the behaviour base.
class CCameraStaticBehavior : public CCameraBehavior {
  public:
    static CBehaviorClassDesc s_ClassDesc;
    uint32_t word = 0;
};

// "_CGM", the abstract base of the game camera's behaviours.
extern CBehaviorClassDesc g_GameCameraBehaviorClass;

// Registers "_CCN", "CSTA" and "_CGM" (after the camera base's classes).
void RegisterCinematicCameraClasses();
