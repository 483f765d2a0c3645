// The dragged-body path follower 'ETSF' (`CBhvETSF`): an entity behaviour that drags one body of its host
// ("DraggedBody", a part of the host's physics data; 0 for the host itself) along a path motion
// ("PathDescription"). It holds the body where the motion stands (state 0), waits a while before moving on
// (1), or moves along the path, or towards a destination on it, and holds once there or at the path's end
// (2). Scripts steer it through the path-follower functions ("BhvFollowPath…"): its states are their
// stopped, paused and moving.
//
// Moving on by time (`FollowPathMove`) or by distance (`FollowPathMoveWithValue`, metres per second)
// switches the motion's mode from the point reached, so the body never jumps, and converts the speed with
// the path's length over its duration, so a switch never reads a time scaler as a velocity or the reverse.
// A "DraggedBody" that names no part of the host moves nothing, but the motion still advances.
//
// Threads: main thread only.
#pragma once

#include <cstdint>

#include "game/objects/behaviors/entity_behavior.h"
#include "game/objects/behaviors/script_path_follower.h"
#include "game/world/scene/path_motion.h"

class CBhvETSF : public CEntityBehavior, public IScriptPathFollower, public IScriptFollowedRoute {
  public:
    static CBehaviorClassDesc s_ClassDesc;  // 'ETSF'
    enum EState : int32_t { kHolding = 0, kWaiting = 1, kMoving = 2, kStateCount = 3 };

    // "PathDescription", "DraggedBody".
    void Load(CResourceBank* owner, const oxXMBNode& node) override;
    // The path resolved; the dragged part found on the host's rigid body.
    void Init() override;
    void Term() override;
    // Back to the motion's start, the body put under the motion and placed there; the host let into the
    // update pass when it may not join it; the mode and speed kept; no destination.
    void Begin(CBehavior* previous, int32_t& startState, int32_t (&arguments)[2]) override;
    void End(CBehavior* next) override;
    void Update() override;
    void UpdatePaused() override;

    // The speed that keeps the pace along the path when the motion changes mode: a time scaler becomes
    // metres per second (x length / duration) and back. Unchanged for a path without length or duration.
    static float ConvertSpeed(const CAnimPath* path, int32_t fromKind, float speed);

    // Scripts' steering.
    int32_t FollowPathState() const override { return state < 0 ? kScriptStopped : state; }
    // By time at the path's own pace (time scaler 1.0).
    void FollowPathMove() override;
    // By distance at `value` metres per second (0 or less: the current speed).
    void FollowPathMoveWithValue(float value) override;
    void FollowPathPause(float duration) override;
    const CAnimPath* FollowedPath() const override { return m_Motion.FollowedPath(); }
    int32_t FollowedWaypoint() const override { return m_Motion.WaypointIndex(); }
    float FollowedDistance(bool ratio) const override;
    float FollowedTime(bool ratio) const override;
    void SetFollowDestination(bool valid, float time) override;
    bool HasFollowDestination() const override { return m_DestinationSet; }
    // The motion jumps to the destination and the body is placed there; the follower holds.
    void TeleportToFollowDestination() override;
    void SetFollowState(int32_t newState) override;

    // Whether the body follows the motion: the host itself, or a part found on it.
    bool MovesBody() const { return m_DraggedBodyId == 0 || m_DraggedFound; }

    CPathMotion m_Motion;
    uint64_t m_DraggedBodyId = 0;
    bool m_DraggedFound = false;
    bool m_ListGranted = false;
    bool m_DestinationSet = false;
    float m_Destination = 0.0f;  // a time along the path
    float m_WaitTime = 0.0f;
    int32_t m_SavedKind = 2;
    float m_SavedSpeed = 0.0f;
    uint8_t m_MissingTold = 0;

  private:
    // Places the body where the motion stands (snapped at once when `snap`).
    void Hold(bool snap);
};

// Registers 'ETSF'.
void RegisterDraggedBodyFollowerClass();
