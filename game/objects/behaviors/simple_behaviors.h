// Ready-made behaviours that level data attaches to plain entities: CBhvETST ("ETST"), a behaviour
// without logic of its own; CBhvFollowPath ("ETFP"), which moves its owner along a path and reports the
// end with "EPFI"; CBhvExplosion ("LPXE"), which sets its explosion off when it begins; and CBhvAskNPCAttack
// ("EANA"), which asks an NPC to attack a target and then switches its owner to one of two behaviours
// depending on the answer. All read "BaseFlags", whose bit 0 stops the owner's body when they begin.
// Scripts steer CBhvFollowPath: they stop, pause and start it, and send it to a destination on its path.
#pragma once

#include <cstdint>

#include "game/objects/behaviors/behavior_explosion.h"
#include "game/objects/behaviors/entity_behavior.h"
#include "game/objects/behaviors/script_path_follower.h"
#include "game/objects/motions/path_motion.h"

class IPhysicsKitBody;

// "BaseFlags" of the node, 0 when absent. Bit 0: stop the owner's body when the behaviour begins.
uint32_t ReadBaseFlags(const oxXMBNode& node);

class CBhvETST : public CEntityBehavior {
  public:
    static constexpr uint32_t kStopBodyOnBegin = 0x1;
    static CBehaviorClassDesc s_ClassDesc;

    void Load(CResourceBank* owner, const oxXMBNode& node) override;
    // With "BaseFlags" bit 0, stops the owner's body when it is in the physics world.
    void Begin(CBehavior* previous, int32_t& startState, int32_t (&arguments)[2]) override;

    uint32_t baseFlags = 0;
};

class CBhvFollowPath : public CBhvETST, public IScriptPathFollower, public IScriptFollowedRoute {
  public:
    enum EState : int32_t { kFollowing = 0, kArrived = 1 };
    static constexpr uint32_t kStopAtEnd = 0x1;  // "Options": the body rests at the end of the path
    static CBehaviorClassDesc s_ClassDesc;

    void Load(CResourceBank* owner, const oxXMBNode& node) override;
    void Init() override;
    void Term() override;
    // Restarts the motion and puts the owner's body under its drive; forces the owner into the update
    // pass when it is not there. Scripts find it moving, without destination.
    void Begin(CBehavior* previous, int32_t& startState, int32_t (&arguments)[2]) override;
    void End(CBehavior* next) override;
    // Following and moving for scripts: advances the motion and places the owner; at the end, hands the
    // body its final velocities, sends "EPFI" once and stops. Moving toward a destination: steps toward it
    // and stops there. Stopped, paused (until the pause has lasted its duration) or arrived: keeps the
    // owner where the motion stands.
    void Update() override;
    void UpdatePaused() override;

    // Distance (time) along the path; normalised divides by the path's total when that is positive. 0
    // without a motion.
    float GetDistance(bool normalised) const;
    float GetTime(bool normalised) const;

    // Scripts' steering.
    int32_t FollowPathState() const override { return scriptState; }
    void FollowPathMove() override;
    void FollowPathMoveWithValue(float value) override;
    void FollowPathPause(float duration) override;
    const CAnimPath* FollowedPath() const override;
    int32_t FollowedWaypoint() const override;
    float FollowedDistance(bool ratio) const override { return GetDistance(ratio); }
    float FollowedTime(bool ratio) const override { return GetTime(ratio); }
    void SetFollowDestination(bool valid, float time) override;
    bool HasFollowDestination() const override { return destinationSet != 0; }
    void TeleportToFollowDestination() override;
    void SetFollowState(int32_t newState) override { scriptState = newState; }

    uint32_t options = 0;                    // "Options"
    IFollowedPathMotion* motion = nullptr;   // "PathDescription", in the bank's memory
    uint64_t draggedBodyId = 0;              // "DraggedBody": a part of the owner's body, 0 for the owner
    IPhysicsKitBody* draggedBody = nullptr;  // found at Init
    uint8_t forcedUpdate = 0;                // Begin put the owner into the update pass
    int32_t scriptState = kScriptMoving;
    uint8_t destinationSet = 0;
    float destination = 0.0f;  // a time along the path
    float pauseDuration = 0.0f;
    float pauseElapsed = 0.0f;

  private:
    // Places the owner where the motion stands, when it has a path.
    void Hold();
};

class CBhvExplosion : public CBhvETST {
  public:
    static CBehaviorClassDesc s_ClassDesc;

    // Reads the explosion from "ExplosionDesc" at once.
    void Load(CResourceBank* owner, const oxXMBNode& node) override;
    // Destroys the explosion, then the base's.
    void ClearRuntime() override;
    void Init() override;
    void Term() override;
    // Sets the explosion off.
    void Begin(CBehavior* previous, int32_t& startState, int32_t (&arguments)[2]) override;
    // Gives back the slots of a blast still running.
    void End(CBehavior* next) override;
    // Advances the blast wave.
    void Manage() override;

    CBehaviorExplosion* explosion = nullptr;
};

class CBhvAskNPCAttack : public CEntityBehavior {
  public:
    enum EState : int32_t { kAsking = 0, kAccepted = 1, kRefused = 2 };
    static CBehaviorClassDesc s_ClassDesc;

    void Load(CResourceBank* owner, const oxXMBNode& node) override;
    // Clears the three options, then the base's.
    void ClearRuntime() override;
    // Resolves the NPC, the target and the three behaviours in the bank.
    void Init() override;
    void Term() override;
    // Asking: sends the request once (a missing NPC counts as a refusal). Accepted or refused: switches
    // the owner to the matching behaviour, every frame until that happens.
    void Manage() override;

    uint32_t baseFlags = 0;
    uint8_t ignoreAiPerception = 0;         // "MustIgnoreAiPerception"
    uint8_t cheatUntilFirstPerception = 0;  // "MustCheatUntilFirstPerception"
    uint8_t lockedByScript = 0;             // "MustBeLockedByScript"
    uint64_t npcId = 0;                     // "NPCToAsk"
    uint64_t attackBehaviorId = 0;          // "NPCAttackBehavior"
    uint64_t targetId = 0;                  // "TargetToAttack"
    uint64_t acceptedExitId = 0;            // "ExitBehaviorIfMsgAccepted"
    uint64_t refusedExitId = 0;             // "ExitBehaviorIfMsgUnaccepted"
    CEntity* npc = nullptr;
    CBehavior* attackBehavior = nullptr;
    CEntity* target = nullptr;
    CBehavior* acceptedExit = nullptr;
    CBehavior* refusedExit = nullptr;
};
