// Analytic motions that gameplay plans once and replays frame by frame (a jump, a throw, a scripted
// slide): each step yields the displacement to apply and estimates of the current velocity and
// acceleration. Also the transition that turns the difference between two transforms into velocities
// for a physics body, and the per-frame drive that steers an entity's body onto another entity.
// Zero tests are exact: a NaN time step is not zero and proceeds.
#pragma once

#include <cstdint>

#include "engine/platform/math/mathlib.h"
#include "game/objects/weak_ref.h"

class CEntity;

enum EMotionState : uint32_t {
    kMotionRunning = 0,
    kMotionHolding = 1,     // past the end: every step repeats the last delta
    kMotionReachedEnd = 2,  // the last step reached the end
};

// A one-dimensional motion with constant jerk; the owner fills in its start values.
struct CJerkMotion {
    uint32_t state = kMotionRunning;
    float time = 0.0f;  // keeps growing after the end
    float endTime = 0.0f;
    float speed = 0.0f;         // v0
    float jerk = 0.0f;          // position term j t^3 / 6
    float acceleration = 0.0f;  // position term a t^2 / 2
    float position = 0.0f;      // sum of all deltas
    float delta = 0.0f;         // displacement of the last step
    float velocityEstimate = 0.0f;
    float accelerationEstimate = 0.0f;
};

// Advances by dt (the last step ends exactly at the end time); h is the frame time of the estimates.
float StepJerkMotion(CJerkMotion& motion, float dt, float h);

// A three-dimensional motion under constant acceleration; w takes part in the arithmetic.
struct CAcceleratedMotion {
    uint32_t state = kMotionHolding;
    uint8_t hasEnd = 0;  // the motion stops at the end time
    float time = 0.0f;
    float endTime = 0.0f;
    Vec4 startVelocity = {};
    Vec4 acceleration = {};
    Vec4 position = {};       // displacement since the start
    float timeToStop = 0.0f;  // |v0| / |a|, or the time to the apex of a ballistic launch
    Vec4 delta = {};
    Vec4 velocityEstimate = {};
    Vec4 accelerationEstimate = {};
};

// Plans a motion displaced by d after T under acceleration a. T must not be 0.
void StartAcceleratedMotion(CAcceleratedMotion& motion, const Vec4& a, const Vec4& d, float T, bool hasEnd);
// Plans a launch under acceleration A (not zero) that rises h above the higher of its two ends and
// lands at d.
void StartBallisticMotion(CAcceleratedMotion& motion, const Vec4& A, const Vec4& d, float h, bool hasEnd);
// Holding, with nothing left to move; has end and time to stop stay.
void ResetAcceleratedMotion(CAcceleratedMotion& motion);
// Advances by dt; h is the frame time of the estimates.
void StepAcceleratedMotion(CAcceleratedMotion& motion, float h, float dt);

// The velocities that carry transform A onto transform B over a duration.
struct CTransformTransition {
    // Identity transforms, zero velocities, times and factor, not finished.
    void Reset();
    void Set(const Mat44& a, const Mat44& b, float length);
    // Computes the velocities; a positive delay holds them back that long.
    void Start(float delay);
    // True while moving, including the step that reaches the duration, whose velocities are scaled to
    // the part of the frame that remains; later steps zero them and answer false.
    bool Step(float dt);

    Mat44 from = kMat44Identity;
    Mat44 to = kMat44Identity;
    Vec4 linearVelocity = {};
    Vec4 angularVelocity = {};  // axis x angle per second
    float time = 0.0f;          // negative during a start delay
    float duration = 0.0f;
    float factor = 0.0f;  // 1 after Start
    uint8_t finished = 0;
};

// An entity's body steered onto another entity over a total time.
struct CTransformDrive {
    CWeakRef target;          // the target entity
    float totalTime = -1.0f;  // -1 when idle
    float elapsed = 0.0f;
};

// One frame of the drive: false while driving or pending; true on the frame it stops the body and goes
// idle.
bool DriveControllerByTransition(CEntity& entity, CTransformDrive& drive);
