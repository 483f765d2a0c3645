#include "game/postfx/moving_curve.h"

#include <cmath>

namespace {
constexpr float kEndTolerance = 1e-6f;
}

void CVelocityLedMoving::Begin() {
    time = 0;
    const float d = totalDistance, t = totalDuration, vs = velocityAtStart, ve = velocityAtEnd;
    profileTime = covered = lastStep = lastStepOverSquaredDt = 0;
    initialVelocity = vs;
    jerk = 0;
    initialAcceleration = 0;
    currentVelocity = vs;
    phase = kProfileRunning;
    if (t == 0 && d == 0) {
        endTime = 0;
        currentVelocity = ve;
        phase = kProfileFinished;
    } else if (t == 0) {
        // Constant acceleration over the distance; with ve == vs the end time is not a number and the
        // motion keeps going at vs.
        const float a = (ve * ve - vs * vs) / (2 * d);
        initialAcceleration = a;
        endTime = (ve - vs) / a;
    } else if (d == 0) {
        initialAcceleration = (ve - vs) / t;
        endTime = t;
    } else {
        jerk = 6 * ((vs + ve) - 2 * d / t) / (t * t);
        initialAcceleration = 2 * d / (t * t) - 2 * vs / t - (t / 3) * jerk;
        endTime = t;
    }
}

bool CVelocityLedMoving::Advance(float dt, float& velocity) {
    time += dt;
    if (dt != 0) {
        if (phase != kProfileRunning) {
            phase = kProfileFinished;
        } else {
            const float t0 = profileTime;
            float t1 = t0 + dt;
            if (t1 >= endTime || std::fabs(t1 - endTime) <= kEndTolerance) {
                t1 = endTime;
                phase = kProfileEndReached;
            }
            const float step = jerk * (t1 * t1 * t1 - t0 * t0 * t0) / 6 +
                               initialAcceleration * (t1 * t1 - t0 * t0) / 2 + initialVelocity * (t1 - t0);
            covered += step;
            lastStep = step;
            lastStepOverSquaredDt = step / (dt * dt);
            profileTime += dt;
            currentVelocity = step / dt;
        }
    }
    if (phase == kProfileEndReached) {
        velocity = currentVelocity;
        return true;
    }
    if (phase == kProfileFinished) {
        velocity = velocityAtEnd;
        return true;
    }
    velocity = currentVelocity;
    return false;
}
