// Moving curves: a one-dimensional motion over a total distance and a total duration which, advanced step
// by step, gives the velocity to use in that step and tells when the motion is over. The curve-led kind
// follows a curve resource giving the covered share of the distance over the share of the duration; the
// velocity-led kind runs a constant-jerk velocity profile from a start velocity to an end velocity that
// covers the distance in the duration (with no duration: a constant acceleration over the distance). A
// holder reads the kind from its owner's "MovingCurveGeneric" block and makes the moving curve in the
// owner bank's arena.
#pragma once

#include <cstdint>

class CCurve;
class CResourceBank;
class oxXMBNode;

class CMovingCurve {
  public:
    static constexpr uint32_t kRunning = 1;

    CMovingCurve() = default;
    virtual ~CMovingCurve() = default;

    virtual void SetDistanceAndDuration(float distance, float duration) {
        totalDistance = distance;
        totalDuration = duration;
    }
    // "TotalDistanceOfTheMoving" and "TotalDurationOfTheMoving" (1.0 each).
    virtual void Read(CResourceBank* bank, const oxXMBNode& node);
    // Once the bank is loaded; stops the motion.
    virtual void Resolve(CResourceBank* bank) {
        (void)bank;
        flags = 0;
    }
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

// Follows a curve of the covered share of the distance over the share of the duration. Without a curve
// the motion is over at once, at velocity 0.
class CCurveLedMoving : public CMovingCurve {
  public:
    // Curve flag: after the end, the last velocity rather than the velocity at end.
    static constexpr uint32_t kKeepLastVelocity = 1;

    // The totals, "LedCurveFlags" (its first element), "CurveMovingUnit" (curve id), "VelocityAtEnd".
    void Read(CResourceBank* bank, const oxXMBNode& node) override;
    // Stops the motion and finds the curve in the bank and its parents (none when not found).
    void Resolve(CResourceBank* bank) override;
    // The curve id becomes 0 (and the curve none).
    void Clear() override;
    void Begin() override;
    // The velocity of a step is the covered distance's change times the frame's inverse time step.
    bool Advance(float dt, float& velocity) override;
    // With a curve the total duration stretched by the x of the curve's "MaxScale".
    float GetDuration() const override;
    // Not kept by this kind: 0.
    float GetDistance() const override { return 0.0f; }
    bool IsFinished() const override { return time >= totalDuration; }

    float lastPosition = 0;
    float lastVelocity = 0;
    uint32_t curveFlags = 0;
    uint64_t curveId = 0;
    const CCurve* curve = nullptr;
    float velocityAtEnd = 0;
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

    // The totals, "VelocityAtStart" (5.0) and "VelocityAtEnd" (0.0).
    void Read(CResourceBank* bank, const oxXMBNode& node) override;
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

// The holder embedded in its owner: the kind (-1 none, 0 curve-led, 1 velocity-led) and the moving curve.
// Without one every query gives its fallback: not running, finished, advancing at velocity 0 to the end
// at once, no duration, distance or elapsed time.
class CMovingCurveGeneric {
  public:
    enum EKind : int32_t { kNone = -1, kCurveLed = 0, kVelocityLed = 1 };

    // The node's child "MovingCurveGeneric": "if" gives the kind (-1 when absent), "then" the record. The
    // moving curve comes from the bank's arena (none when it has no room or for another kind).
    void Read(CResourceBank* bank, const oxXMBNode& node);
    void Resolve(CResourceBank* bank);
    void Clear();
    // Ends the moving curve (its memory stays with the arena).
    void Release();
    void Start();
    void Stop();
    bool IsRunning() const;
    bool Advance(float dt, float& velocity);
    float GetDuration() const;
    float GetDistance() const;
    bool IsFinished() const;
    float GetElapsedTime() const;

    int32_t kind = kNone;
    CMovingCurve* moving = nullptr;
};
