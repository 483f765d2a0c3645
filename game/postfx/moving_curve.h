// Moving curves: a one-dimensional motion over a total distance and a total duration which, advanced step
// by step, gives the velocity to use in that step and tells when the motion is over. The velocity-led kind
// runs a constant-jerk velocity profile from a start velocity to an end velocity that covers the distance
// in the duration (with no duration: a constant acceleration over the distance).
#pragma once

#include <cstdint>

class CMovingCurve {
  public:
    static constexpr uint32_t kRunning = 1;

    CMovingCurve() = default;
    virtual ~CMovingCurve() = default;

    virtual void SetDistanceAndDuration(float distance, float duration) {
        totalDistance = distance;
        totalDuration = duration;
    }
    virtual void Resolve() { flags = 0; }
    virtual void Clear() {}
    virtual void OnRelease() {}
    void Start() {
        flags |= kRunning;
        Begin();
    }
    void Stop() { flags &= ~kRunning; }
    bool IsRunning() const { return (flags & kRunning) != 0; }
    virtual void Begin() { time = 0; }
    // Advances by dt and writes the velocity; true when the motion is over.
    virtual bool Advance(float dt, float& velocity) {
        time += dt;
        velocity = 0;
        return false;
    }
    virtual float GetDuration() const { return 0.0f; }
    virtual float GetDistance() const { return 0.0f; }
    virtual bool IsFinished() const { return true; }
    float GetElapsedTime() const { return time; }
    // Advance without the end report.
    void Evaluate(float dt, float& velocity) { Advance(dt, velocity); }

    uint32_t flags = 0;
    float time = 0;
    float totalDistance = 1.0f;
    float totalDuration = 1.0f;
};

class CVelocityLedMoving : public CMovingCurve {
  public:
    enum Phase : uint32_t { kProfileRunning = 0, kProfileFinished = 1, kProfileEndReached = 2 };

    CVelocityLedMoving() = default;
    // The four values of the profile (Begin computes its coefficients from them).
    void SetProfile(float distance, float duration, float start, float end) {
        totalDistance = distance;
        totalDuration = duration;
        velocityAtStart = start;
        velocityAtEnd = end;
    }
    void Set(float distance, float duration, float start, float end) {
        SetProfile(distance, duration, start, end);
    }

    void Begin() override;
    bool Advance(float dt, float& velocity) override;
    float GetDuration() const override { return totalDuration; }
    float GetDistance() const override { return totalDistance; }
    bool IsFinished() const override { return (phase & kProfileFinished) != 0; }

    uint32_t phase = kProfileRunning;
    float profileTime = 0;
    float endTime = 0;
    float initialVelocity = 0;
    float jerk = 0;
    float initialAcceleration = 0;
    float covered = 0;
    float lastStep = 0;
    float currentVelocity = 0;
    float lastStepOverSquaredDt = 0;
    float velocityAtStart = 5.0f;
    float velocityAtEnd = 0.0f;
};
