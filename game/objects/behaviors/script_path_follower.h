// What a path-following behaviour offers the scripts that steer it. Its script state: 0 stopped, 1 paused,
// 2 moving. The behaviours implement these; the script layer finds them by their class chain.
#pragma once

#include <cstdint>

class CAnimPath;

// The state, starting it (with a value), and pausing it for a duration: what the path functions and
// their waits use.
class IScriptPathFollower {
  public:
    enum : int32_t { kScriptStopped = 0, kScriptPaused = 1, kScriptMoving = 2 };
    virtual ~IScriptPathFollower() = default;
    virtual int32_t FollowPathState() const = 0;
    virtual void FollowPathMove() = 0;
    // A value of 0 or less keeps the current one.
    virtual void FollowPathMoveWithValue(float value) = 0;
    virtual void FollowPathPause(float duration) = 0;
};

// What the destination methods use, beside the state and the moves.
class IScriptFollowedRoute {
  public:
    virtual ~IScriptFollowedRoute() = default;
    // The path followed; null without one.
    virtual const CAnimPath* FollowedPath() const = 0;
    // The waypoint the follower's path motion has reached.
    virtual int32_t FollowedWaypoint() const = 0;
    // Distance (time) along the path; with ratio, divided by the path's total when that is positive.
    virtual float FollowedDistance(bool ratio) const = 0;
    virtual float FollowedTime(bool ratio) const = 0;
    // The destination: a time along the path, and whether it holds.
    virtual void SetFollowDestination(bool valid, float time) = 0;
    virtual bool HasFollowDestination() const = 0;
    // Moves the follower to its destination at once.
    virtual void TeleportToFollowDestination() = 0;
    virtual void SetFollowState(int32_t state) = 0;
};
