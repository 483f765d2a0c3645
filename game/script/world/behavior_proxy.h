// The script classes of behaviours ("CBehaviorProxy") and of phone calls ("CCellPhoneCallProxy"). A
// behaviour's methods drive particular kinds of behaviour: path following, NPC vehicle driving, crowd
// attacks, team guards and death. Each method first checks that the behaviour is of the kind it drives
// (its class chain, then the interface below that the kind implements) and answers false, 0 or nothing
// otherwise, so a script calling one on the wrong behaviour changes nothing. Main thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/platform/math/mathlib.h"
#include "game/objects/behaviors/script_path_follower.h"

struct lua_State;
class CAnimPath;
class CBehavior;
class CEntity;

inline constexpr const char* kBehaviorProxyClass = "CBehaviorProxy";
inline constexpr const char* kCellPhoneCallProxyClass = "CCellPhoneCallProxy";

// What an NPC driving behaviour ("NVDN") gives scripts; its owner implements it.
class IScriptVehicleDriver {
  public:
    virtual ~IScriptVehicleDriver() = default;
    virtual void ScriptStop(float value) = 0;
    virtual void ScriptStart() = 0;
    virtual void ScriptStartWithValue(float value) = 0;
    virtual void ScriptStartWith(float a, float b) = 0;
    virtual void ScriptSetEngineStarted(bool on) = 0;
    virtual void ScriptSetObstacleAvoiding(bool on) = 0;
    virtual void ScriptAddNotAvoidedActor(CEntity* actor) = 0;
    virtual void ScriptRemoveNotAvoidedActor(CEntity* actor) = 0;
    virtual void ScriptSetTargetPosition(void* position) = 0;
    virtual void ScriptSetVehicleToFollow(CEntity* vehicle) = 0;
    virtual void ScriptSetPositionToTake(float value) = 0;
    virtual void ScriptSetSense(float sense) = 0;
};

// What a crowd attack behaviour gives scripts; its owner implements it.
class IScriptCrowdAttack {
  public:
    virtual ~IScriptCrowdAttack() = default;
    virtual bool LaunchCatchAttack(const float (&numbers)[8], const std::vector<float>& list) = 0;
    virtual bool LaunchHeadAttack(int32_t a, int32_t b, float c, float d, int32_t e, int32_t f) = 0;
};

// What a team guard behaviour gives scripts; its owner implements it.
class IScriptTeamGuard {
  public:
    virtual ~IScriptTeamGuard() = default;
    // The owning squad's spawn test (no NPC) or its acceptance of the NPC.
    virtual bool SquadAcceptsSpawn(CEntity* npc) = 0;
    virtual void SpawnAt(const Mat44& transform) = 0;
    virtual void SquadUnspawn(CEntity* npc) = 0;
};

// What a death behaviour gives scripts.
class IScriptDeath {
  public:
    virtual ~IScriptDeath() = default;
    virtual void SetDeathType(int32_t type) = 0;
};

// A phone call and the phone that runs calls; the phone's owner implements them.
class IScriptPhoneCall {
  public:
    virtual ~IScriptPhoneCall() = default;
    // Bit 1: has been run; bit 2: has been read.
    virtual uint32_t CallFlags() const = 0;
};
class IScriptCellPhone {
  public:
    virtual ~IScriptCellPhone() = default;
    virtual bool ReceiveCall(IScriptPhoneCall& call) = 0;
    virtual bool SendCall(IScriptPhoneCall& call) = 0;
};
// Null: no phone, every call answers false.
void SetScriptCellPhone(IScriptCellPhone* phone);

// The class codes the methods test.
bool IsScriptPathFollowerClass(const CBehavior& behavior);

// Gives the two classes their methods (before the classes register).
void RegisterBehaviorProxyMethods();
