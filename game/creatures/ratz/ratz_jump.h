// The Ratz's ballistic leaps (`CRatzJump`) and its spit aim (`CRatzSpit`): a leap is planned once as a
// curve under the physics world's gravity, split into a rise and a fall, and sampled frame by frame; the
// spit finds the launch velocity that makes a blob of a given speed meet a moving target under a scaled
// gravity. A zero gravity, speed or distance never yields a NaN: the planners keep their defaults and the
// aim answers false. Plain records that share no state: each user keeps its own.
#pragma once

#include <cstdint>

#include "engine/platform/math/mathlib.h"
#include "game/objects/motions/motions.h"
#include "game/world/scene/position.h"

class CEntity;
class CResourceBank;
class oxXMBNode;
class CCurve;

// The marker of a duration not yet planned.
constexpr float kRatzJumpUnset = -24.1077f;

struct CRatzJump {
    CAcceleratedMotion motion;
    Vec4 startPoint = {0, 0, 0, 0};
    Vec4 aimPoint = {0, 0, 0, 0};
    int32_t active = 0;  // 1 once planned; the leap bite's jump phase
    float firstPhase = kRatzJumpUnset;
    float lastPhase = kRatzJumpUnset;
    float flightTime = kRatzJumpUnset;
    float tag = 0;
    uint8_t planned = 0;
    uint8_t second = 0;
    Vec4 vector = {0, 0, 0, 0};
    float factor = 1.0f;  // the leap bite: the animation speed saved at the strike, 1 when idle

    void Reset();
    void Stop();
    // A flight meeting a target that moves at `targetVelocity`, launched at `speed`; the aim point and the
    // launch velocity in the outputs.
    void PlanIntercept(const Vec4& start, const Vec4& target, const Vec4& targetVelocity, float speed,
                       float tag, Vec4& outAim, Vec4& outVelocity, bool plannedFlag);
    // A flight to a fixed point, with a vertical launch speed of 3.5.
    void PlanToPoint(const Vec4& start, const Vec4& target, float tag);
    // Advance by dt, then the start plus the offset so far (untouched while the times are not numbers).
    void GetPosition(Vec4& out, float dt);
    // Advance by dt, then the velocity of that step.
    void GetVelocity(Vec4& out, float dt);

    // The world's gravity (tests install their own; unset or without a world: (0, -9.81, 0)).
    static Vec4 (*s_Gravity)();
};

struct CRatzSpit {
    CPositionChoice fxOrigin;  // "FXOrigin"
    uint32_t originWord = 0;   // cleared by Load and Init
    uint8_t enableLight = 1;   // "EnableLight"
    float working0 = 0.0f;
    uint64_t lightCurveId = 0;  // "LightIntensityCurve"
    CCurve* lightCurve = nullptr;
    float animationPitch = 1.0f;  // "AnimationPitch"
    float working1 = 1.0f;
    float working2 = -1.0f;
    float spitAmplitude = 0.1f;      // "SpitAmplitude"
    float gravityFakeFactor = 0.1f;  // "GravityFakeFactor"

    void Load(CResourceBank* owner, const oxXMBNode& node);
    // The origin and the light curve resolved in the owner's bank.
    void Init(CResourceBank* bank);
    // The launch velocity of a blob at `speed` that meets the moving target under gravity x factor; false,
    // the outputs untouched, when it cannot.
    static bool SolveAim(const Vec4& start, const Vec4& target, const Vec4& targetVelocity, float speed,
                         float gravityFactor, Vec4& outAim, Vec4& outVelocity, float* outTime);
};
