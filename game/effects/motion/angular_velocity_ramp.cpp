/*
 * Turns the push of a stick into a turn speed that builds up over time. Update moves `elapsed` on
 * by the frame time, then may pull it down for a sharp turn or a partial push; RampFactor and
 * GetSpeed only read it. Update compares against `previousStick` without storing the new stick
 * there, so the owner must do that between frames.
 */
#include "game/effects/motion/angular_velocity_ramp.h"

#include <cmath>

#include "engine/platform/xmb/xmb_node.h"
#include "engine/platform/xmb/xmb_readers.h"
#include "game/objects/motions/curve.h"
#include "game/objects/registry/object_host.h"

namespace {
constexpr float kDegreesToRadians = 0.0174533f;
}

void CAngularVelocityRamp::Read(const oxXMBNode& node) {
    angularVelocityMax = XmbReadFloat(node, "AngularVelocityMax", 120.0f);
    angularVelocityFadeIn = XmbReadFloat(node, "AngularVelocityFadeIn", 2.0f);
    curveFadeInId = ReadPropertyU64(node, "AngularVelocityCurveFadeIn");
    // The pointer belonged to the id read before, so it must be resolved again; until then
    // GetSpeed uses the plain factor.
    curveFadeIn = nullptr;
    percentMinIfOutFullZone = XmbReadFloat(node, "PercentMinIfOutFullZone", 0.1f);
    percentMaxIfOutFullZone = XmbReadFloat(node, "PercentMaxIfOutFullZone", 0.7f);
    quickMovementMaxAngle = XmbReadFloat(node, "QuickMovementMaxAngle", 90.0f);
    quickMovementRestartingPercent = XmbReadFloat(node, "QuickMovementRestartingPercent", 0.3f);
}

void CAngularVelocityRamp::Update(float stickX, float stickY) {
    const float a = axis == kAxisX ? std::fabs(stickX) : axis == kAxisY ? std::fabs(stickY) : 0.0f;
    if (a > 0.0f)
        elapsed += GameFrameTime();
    else
        elapsed = percentMinIfOutFullZone;
    // A stick turned further than the quick-movement angle since the previous frame restarts the ramp
    // lower. The angle is in degrees: it is compared through its cosine with the two directions.
    const float previousLength =
        std::sqrt(previousStick[0] * previousStick[0] + previousStick[1] * previousStick[1]);
    const float length = std::sqrt(stickX * stickX + stickY * stickY);
    // Both lengths are divisors below, and a centred stick has no direction to compare.
    if (previousLength > 0.001f && length > 0.0f) {
        const float cosine =
            (previousStick[0] * stickX + previousStick[1] * stickY) / (previousLength * length);
        // The cosine falls as the angle grows, so "smaller" here means "turned further".
        if (cosine < std::cos(quickMovementMaxAngle * kDegreesToRadians))
            elapsed = quickMovementRestartingPercent;
    }
    if (a > 0.0f && a < 1.0f) {
        const float pMin = percentMinIfOutFullZone, pMax = percentMaxIfOutFullZone;
        // The limit grows with the push: with 0.1, 0.7 and a push of 0.5 it is 0.4, which holds a
        // 2-second fade-in at 0.8 seconds. A ramp still below its limit goes on rising.
        const float limit = pMin == pMax ? pMin : pMin + (pMax - pMin) * a;
        if (RampFactor() > limit) {
            if (limit <= 0.0f)
                elapsed = 0.0f;
            else
                elapsed = limit >= 1.0f ? angularVelocityFadeIn : angularVelocityFadeIn * limit;
        }
    }
}

float CAngularVelocityRamp::RampFactor() const {
    const float f = angularVelocityFadeIn, e = elapsed;
    if (f > 0.0f) {
        if (e <= 0.0f) return 0.0f;
        if (e >= f) return 1.0f;
        return e / f;
    }
    if (e >= 0.0f) return 0.0f;
    if (e <= f) return 1.0f;
    return f == 0.0f ? 1.0f : e / f;
}

float CAngularVelocityRamp::GetSpeed() const {
    const float factor = RampFactor();
    // Without a curve the speed is linear: a maximum of 120 at a factor of 0.25 gives 30.
    return angularVelocityMax * (curveFadeIn ? curveFadeIn->EvaluateAt(factor) : factor);
}
