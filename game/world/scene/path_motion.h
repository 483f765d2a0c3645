// Motion along an animated path: a small record embedded in its user's data (a camera on rails, a thing
// following a route), read from a path-motion block ("Path", "Starting", "Motion"), bound to its path when
// the bank is linked, then advanced by its user every frame, in time (the path's own timing scaled by a
// factor) or in distance (a constant speed along the curve). The current value is not wrapped when it
// grows; every query wraps it with the path's wrap mode. Without a path every query answers its neutral
// value. It is also the object model's followed motion, so the path-following behaviour drives it.
#pragma once

#include <cstdint>

#include "engine/platform/math/mathlib.h"
#include "game/objects/motions/path_motion.h"

class CAnimPath;
class CResourceBank;
class oxXMBNode;

class CPathMotion final : public IFollowedPathMotion {
  public:
    enum EStarting : int32_t { kStartWaypoint = 0, kStartDistance = 1, kStartTime = 2 };
    enum EKind : int32_t { kByTime = 0, kByDistance = 1 };

    void ReadProperties(const oxXMBNode& node);
    // Finds the path in the bank and its parents and places the motion at its start.
    void Resolve(CResourceBank* bank) override;
    // Binds to a path found by the caller (null: none) and places the motion at its start.
    void Bind(const CAnimPath* bound);
    void Advance(float dt);
    // Moves by |factor| x dt towards the target time and stops exactly on it; true once there.
    bool MoveTowards(float dt, float targetTime);
    void SetMotion(int32_t kind, float factor);

    bool GetCurrentMatrix(Mat44& out, bool flip) const;
    Vec4 GetCurrentPosition() const;
    int32_t GetCurrentKeyIndex() const;
    bool IsFinished() const override;
    float GetStepLength() const;
    bool GetVelocities(Vec4* linear, Vec4* angular) const;

    // The object model's view of the motion.
    Mat44 CurrentMatrix() const override;
    bool HasPathData() const override { return path.object != nullptr; }
    void Restart() override;
    void SyncTime(float dt) override { Advance(dt); }
    Vec4 LinearVelocity() const override;
    Vec4 AngularVelocity() const override;
    float CurrentDistance() const override;
    float CurrentTime() const override;
    float TotalLength() const override;
    float TotalTime() const override;
    void ClearPath() override { path.object = nullptr; }
    const CAnimPath* FollowedPath() const override { return path.object; }
    int32_t WaypointIndex() const override { return GetCurrentKeyIndex(); }
    bool MoveTowardsTime(float dt, float time) override { return MoveTowards(dt, time); }
    void JumpToTime(float time) override;
    void SetSpeed(float speed) override { SetMotion(kind, speed); }
    float StepLength() const override { return GetStepLength(); }
    float NominalSpeed() const override;
    bool HasPlacementMatrix() const override;

    float startValue = 0.0f;
    float currentValue = 0.0f;
    struct {
        uint64_t id = 0;  // "Path" as read
        const CAnimPath* object = nullptr;
    } path;
    int32_t startingMode = kStartWaypoint;  // "Starting" "if"
    union {
        int32_t waypoint;
        float value;
    } starting = {0};
    int32_t kind = kByTime;  // "Motion" "if"
    float factor = 1.0f;     // "TimeScaler" or "LinearVelocity"
    float previousValue = 0.0f;

  private:
    // The point at a value of the motion's unit (the current or the previous one).
    Vec4 PointAt(float value) const;
    float End() const;
};

// Reads a motion from a "PathDescription" node into the bank's arena (null when the bank has no room),
// for the path-following behaviour.
IFollowedPathMotion* ReadFollowedPathMotion(CResourceBank* bank, const oxXMBNode& node);
