/*
 * Blends the arm posture linearly around straight ahead, so the weights sum to 1: steering -0.25
 * gives 0.25, 0.75, 0.
 */
#include "game/characters/behaviors/drive/drive_rules.h"

CDrivingPosture DrivingPostureWeights(float s) {
    if (s < 0) return {-s, 1.0f + s, 0.0f};
    return {0.0f, 1.0f - s, s};
}

bool ApplyHandBrakeRule(bool handBrake, float speedSquared, float maxSpeed, float throttle, float brake) {
    if (speedSquared < maxSpeed * maxSpeed && throttle < 0.001f && brake < 0.001f) return true;
    return handBrake;
}
