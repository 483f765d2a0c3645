// What entities read of a motion along a world path: where it is now, and whether it has a path.
#pragma once

#include "engine/platform/math/mathlib.h"

class IPathMotion {
  public:
    virtual ~IPathMotion() = default;
    virtual Mat44 CurrentMatrix() const = 0;
    virtual bool HasPathData() const = 0;
};

class CAnimPath;
class CResourceBank;
class oxXMBNode;

// The whole motion along a path that path-following behaviours drive: read from their data, resolved in
// their bank and advanced by game time. Its current value runs by time or by distance (its mode).
class IFollowedPathMotion : public IPathMotion {
  public:
    virtual void Resolve(CResourceBank* bank) = 0;
    // Back to the start value when it runs by time or by distance; the previous value becomes 0.
    virtual void Restart() = 0;
    // The current value becomes the previous one, then grows by the rate times dt unless the end is reached.
    virtual void SyncTime(float dt) = 0;
    virtual bool IsFinished() const = 0;
    // The path's velocities at the current point.
    virtual Vec4 LinearVelocity() const = 0;
    virtual Vec4 AngularVelocity() const = 0;
    // Distance and time along the path at the current value, and the path's totals.
    virtual float CurrentDistance() const = 0;
    virtual float CurrentTime() const = 0;
    virtual float TotalLength() const = 0;
    virtual float TotalTime() const = 0;
    // Forgets the path.
    virtual void ClearPath() = 0;

    // Steering by scripts: the path followed (null without one), the waypoint reached, a step of dt toward
    // a time along the path (true once there), a jump to a time, and the speed (time scale or velocity as
    // the mode says; 0 or less keeps it). Without a path they change nothing.
    virtual const CAnimPath* FollowedPath() const = 0;
    virtual int32_t WaypointIndex() const = 0;
    virtual bool MoveTowardsTime(float dt, float time) = 0;
    virtual void JumpToTime(float time) = 0;
    virtual void SetSpeed(float speed) = 0;

    // What actors that walk along a path read: the distance the last advance moved along it, the speed the
    // path is meant to be followed at (by time: its length over its duration; by distance: the motion's
    // velocity), and whether the path's points leave through a placement matrix of their own.
    virtual float StepLength() const { return 0.0f; }
    virtual float NominalSpeed() const { return 0.0f; }
    virtual bool HasPlacementMatrix() const { return false; }
};

// The path code reads a motion from a "PathDescription" node into the bank's memory; null when there is
// no path code or no motion. Installed by the path code.
using PathMotionReader = IFollowedPathMotion* (*)(CResourceBank* bank, const oxXMBNode& node);
void SetPathMotionReader(PathMotionReader reader);
// A motion read by the installed reader; null without one.
IFollowedPathMotion* ReadPathMotion(CResourceBank* bank, const oxXMBNode& node);
