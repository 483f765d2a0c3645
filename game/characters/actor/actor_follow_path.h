// "AFPA" (`CActorFollowPathBehavior`): an actor carried along a path. Every frame the path motion advances,
// the owner's body is placed on the path (turned by "PreRotation" about the vertical axis) and the blend
// weights of the animation on the behaviour's layer follow the actor's speed along the path against the
// path's nominal speed. At the end of the path the body stops ("Options" bit 0) or keeps the path's end
// velocities, the behaviour enters its second state and the owner gets "EPFI" once. Scripts steer it as
// they steer the entity path follower: stop, pause, move, and a destination along the path. Main thread.
#pragma once

#include <cstdint>

#include "game/objects/behaviors/actor_behavior.h"
#include "game/objects/behaviors/script_path_follower.h"
#include "game/objects/motions/path_motion.h"

class IPhysicsKitBody;

// The blend weights of a speed v against the nominal speed s for an animation of `count` values: two
// values (1 - x, x), three values the slowest, middle and fastest shares of one scale, x = v / s limited
// to 0..1 (0 when s is not positive). False, the weights untouched, for any other count.
bool PathSpeedWeights(float nominal, float speed, uint32_t count, float (&weights)[3]);

class CActorFollowPathBehavior : public CActorBehavior,
                                 public IScriptPathFollower,
                                 public IScriptFollowedRoute {
  public:
    enum EState : int32_t { kFollowing = 0, kFinished = 1 };
    static constexpr uint32_t kStopAtEnd = 0x1;  // "Options" bit 0
    static constexpr float kDefaultPreRotation = 1.5707964f;
    static CBehaviorClassDesc s_ClassDesc;

    // The actor behaviour's keys, then "Options", "PathDescription", "DraggedBody" and "PreRotation".
    void Load(CResourceBank* owner, const oxXMBNode& node) override;
    // The path resolved in the bank; the dragged part is not looked up (placement moves the entity).
    void Init() override;
    void Term() override;
    // The motion restarted and the body put under its drive; the owner let into the update pass.
    void Begin(CBehavior* previous, int32_t& startState, int32_t (&arguments)[2]) override;
    void End(CBehavior* next) override;
    void Update() override;

    // Distance (time) along the path; normalised divides by the path's total when it is positive. 0
    // without a path.
    float GetPathDistance(bool normalised) const;
    float GetPathTime(bool normalised) const;

    // Scripts' steering.
    int32_t FollowPathState() const override { return scriptState; }
    void FollowPathMove() override { scriptState = kScriptMoving; }
    void FollowPathMoveWithValue(float value) override;
    void FollowPathPause(float duration) override;
    const CAnimPath* FollowedPath() const override { return motion ? motion->FollowedPath() : nullptr; }
    int32_t FollowedWaypoint() const override { return motion ? motion->WaypointIndex() : 0; }
    float FollowedDistance(bool ratio) const override { return GetPathDistance(ratio); }
    float FollowedTime(bool ratio) const override { return GetPathTime(ratio); }
    void SetFollowDestination(bool valid, float time) override;
    bool HasFollowDestination() const override { return destinationSet; }
    void TeleportToFollowDestination() override;
    void SetFollowState(int32_t newState) override { scriptState = newState; }

    uint32_t options = 0;                     // "Options"
    IFollowedPathMotion* motion = nullptr;    // "PathDescription", in the bank's memory
    uint64_t draggedBodyId = 0;               // "DraggedBody"
    IPhysicsKitBody* draggedBody = nullptr;   // the dragged part's record; null places the entity
    float preRotation = kDefaultPreRotation;  // "PreRotation", radians about the vertical axis
    bool listAdded = false;                   // Begin let the owner into update list 2
    int32_t scriptState = kScriptMoving;
    bool destinationSet = false;
    float destination = 0.0f;  // a time along the path
    float pauseDuration = 0.0f;
    float pauseElapsed = 0.0f;

  private:
    void FollowOneFrame(float dt);
    void HoldAndWait(float dt);
    // The weights of the layer's animation from the nominal speed and the speed along the path.
    void SetWeights(float nominal, float speed) const;
};

// Registers "AFPA".
void RegisterActorFollowPathBehaviorClass();
