// The view turn-speed ramp of one stick axis: turning speeds up over a fade-in time, is held lower while
// the stick is only partly pushed, and restarts from a lower value when the stick turns sharply. The hero
// keeps one per axis of his first-person view and aiming; its owner sets the axis and the previous stick,
// resolves the fade-in curve, and resets the ramp while turning is not possible.
#pragma once

#include <cstdint>

class CCurve;
class oxXMBNode;

class CAngularVelocityRamp {
  public:
    enum EAxis : uint32_t { kAxisY = 2, kAxisX = 3 };

    // The seven tuning keys, with their defaults.
    void Read(const oxXMBNode& node);
    // One frame of the stick on the ramp's axis.
    void Update(float stickX, float stickY);
    // The ramp's share of the fade-in (0 to 1), without the curve.
    float RampFactor() const;
    // AngularVelocityMax times the ramp factor, through the fade-in curve when there is one.
    float GetSpeed() const;

    float angularVelocityMax = 120.0f;
    float angularVelocityFadeIn = 2.0f;  // seconds
    uint64_t curveFadeInId = 0;
    const CCurve* curveFadeIn = nullptr;
    float percentMinIfOutFullZone = 0.1f;
    float percentMaxIfOutFullZone = 0.7f;
    float quickMovementMaxAngle = 90.0f;  // degrees between this frame's stick and the previous one
    float quickMovementRestartingPercent = 0.3f;
    float elapsed = 0.0f;
    float runtimeScale = 1.0f;
    uint32_t runtimeWord = 0;
    float previousStick[2] = {0, 0};
    uint32_t axis = kAxisX;
};
