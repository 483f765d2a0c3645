// "ASHZ" (`CBoidFlockEntity`): a flock of boids drawn by the ShaderZ swarm of a ShaderZ plane entity. While
// the entity is displayed (update list 3) it owns one swarm spawned at its own place on the plane's element,
// and every frame it moves to the swarm's centre, so the flock carries the entity along. Its behaviour family
// is "_SHA"; "SHPA" (`CBoidFlockPathBehavior`) steers the flock along a path. Main thread only.
#pragma once

#include <cstdint>

#include "engine/platform/math/mathlib.h"
#include "game/effects/boids/boid_flock.h"
#include "game/objects/actors/actor_entity.h"
#include "game/objects/behaviors/actor_behavior.h"
#include "game/world/scene/path_motion.h"

class CShaderZSystem;
struct CShaderZSwarm;

class CBoidFlockEntity final : public CActorEntity {
  public:
    static CEntityClassDesc s_ClassDesc;  // "ASHZ"
    static constexpr uint32_t kFlockList = 3;

    ~CBoidFlockEntity() override;
    // The actor's keys, then "ShaderZPlane" and "BoidConfig".
    void Load(CResourceBank* owner, const oxXMBNode& node) override;
    // The actor's Init, then the plane looked up among the bank's entities; no flock yet.
    void Init() override;
    // The flock released while the plane is still known, the plane forgotten, then the actor's Term.
    void Term() override;
    // The entity's Reset; the flock released and forgotten.
    void Reset() override;
    // With a flock, the entity stands at its centre; then the actor's Manage.
    void Manage() override;
    // Joining list 3 spawns the flock (once).
    bool JoinList(uint32_t k) override;
    // Leaving a list goes through DestroyFlockOnList.
    bool LeaveList(uint32_t k) override;
    void ReportGameEnd() const override;

    // Leaves the list; once list 3 is left the flock is released to the plane's swarm.
    bool DestroyFlockOnList(uint32_t k);

    uint64_t ShaderZPlaneId = 0;
    CShaderZSystem* ShaderZPlane = nullptr;
    CBoidConfig BoidConfig;
    CShaderZSwarm* Flock = nullptr;

  private:
    void SpawnFlock();
    void ReleaseFlock();
};

// The behaviour family of the flock entity: abstract, no instances.
class CBoidFlockBehavior {
  public:
    static CBehaviorClassDesc s_FamilyDesc;  // "_SHA"
};

// "SHPA": state 0 steers the flock towards the path's current point until it is within one frame's reach
// (10 units a second), state 1 moves along the path at its rate and steers the flock at the speed the path
// point moves, state 2 (a clamped path already finished when reached) does nothing.
class CBoidFlockPathBehavior final : public CActorBehavior {
  public:
    static CBehaviorClassDesc s_ClassDesc;  // "SHPA"
    static constexpr int32_t kReach = 0;
    static constexpr int32_t kFollow = 1;
    static constexpr int32_t kDone = 2;
    static constexpr float kReachSpeed = 10.0f;

    // The behaviour's keys, then the path motion from "Path".
    void Load(CResourceBank* owner, const oxXMBNode& node) override;
    // The behaviour's Init, then the path resolved in the owner's bank.
    void Init() override;
    // "Reset" to the scripts; the previous value cleared, the motion back at its start.
    void Reset() override;
    // The behaviour's Begin, then the speed is 0.
    void Begin(CBehavior* previous, int32_t& startState, int32_t (&arguments)[2]) override;
    void Manage() override;

    // One frame of the states, for the owner's translation.
    void Step(float dt);

    CPathMotion motion;
    float previousValue = 0.0f;
    float speed = 0.0f;
};

// Registers "ASHZ", "_SHA" and "SHPA".
void RegisterBoidFlockClasses();
