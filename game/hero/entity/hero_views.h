// The hero's side of the cameras: the listener through which the camera manager tells him of camera
// changes, which turn his subjective (first-person) view on and off.
#pragma once

#include <cstdint>

#include "game/camera/camera_manager.h"

class VoskarEntity;

// HeroFlags bits of the subjective view.
enum EHeroViewFlags : uint32_t {
    kHeroViewOn = 1u << 0,
    kHeroViewLeftBit2 = 1u << 2,
    kHeroViewEnterRequest = 1u << 3,
    kHeroViewPlayingClip = 1u << 4,  // a played clip holds the view ("HBPL")
    kHeroViewLeaveRequest = 1u << 5,
    kHeroActionRuleBit = 1u << 13,
    kHeroViewSwitching = 1u << 14,
    kHeroViewByCamera = 1u << 15,
};

class CHeroCameraListener final : public ICameraListener {
  public:
    ~CHeroCameraListener() override { g_CameraManager.RemoveCameraListener(this); }
    void OnCameraEvent(int32_t event, CCamera* previous, CCamera* current) override;
    // The events as the hero reads them, with the camera the event is about.
    void OnCameraEvent(int32_t event, CCamera* camera);

    uint8_t wasSubjective = 0;
    uint8_t overrideCleared = 0;
    VoskarEntity* hero = nullptr;
};
