/*
 * Implements the methods scripts can call on an entity value, from display and management through
 * script threads, timers and behaviours to countdowns and cinematics. Each function gets the
 * entity, which may be null, and a Lua state whose arguments start at index 1, and returns the
 * number of results it left for the script. Thread methods work on the entity's script object;
 * methods for one kind of entity narrow the pointer first and have no effect on others. Many table
 * entries start as AnswerNothing, and SetEntityProxyMethod swaps in a real function by name.
 */
#include "game/script/proxies/entity_proxy_methods.h"

#include <cstring>
#include <mutex>

#include <lauxlib.h>
#include <lua.h>

#include "engine/script/lua_thread.h"
#include "engine/script/oxlua_compat.h"
#include "game/fire/fire_scheduling_lock.h"
#include "game/objects/behaviors/behavior.h"
#include "game/objects/entities/countdown_entity.h"
#include "game/objects/entities/entity.h"
#include "game/objects/motions/cinematic_props.h"
#include "game/script/entity_script_object.h"
#include "game/script/script_args.h"
#include "game/script/script_proxies.h"

namespace {

// Behaviours reach scripts as values of this class.
constexpr const char* kBehaviorValueClass = "CBehaviorProxy";

// The lists that display and management stand for.
constexpr uint32_t kDisplayList = 4;
// AllowManage allows or disallows these three lists together, while IsManaged asks about list 3
// alone.
constexpr uint32_t kManageLists[] = {1, 2, 3};

// Follows Lua's idea of truth: nil, false and a missing argument are false, but 0 is true, so
// AllowDisplay(0) allows.
bool MethodBoolArg(lua_State* L, int index) {
    return lua_toboolean(L, index) != 0;
}

// Null for a null entity or one with no script object yet. The thread methods test the result, so
// for such an entity they do nothing and return no value.
EntityScriptObject* ScriptObjectOf(CEntity* entity) {
    return entity ? static_cast<EntityScriptObject*>(entity->GetScriptObject()) : nullptr;
}

// A family not handed in: no effect, no result.
int AnswerNothing(CEntity*, lua_State* L) {
    // Keeps the method name callable: a script gets no value, instead of the error Lua raises for
    // calling nil.
    return ScriptReturnNothing(L);
}

int AllowDisplay(CEntity* entity, lua_State* L) {
    if (entity) {
        // A call without an argument reads as false and so disallows the list.
        if (MethodBoolArg(L, 1))
            entity->AllowListB(kDisplayList);
        else
            entity->DisallowListB(kDisplayList);
    }
    return ScriptReturnNothing(L);
}

int IsDisplayed(CEntity* entity, lua_State* L) {
    // Asks whether the entity is in the list, not whether AllowDisplay last allowed it.
    return ScriptReturnBool(L, entity && entity->IsInList(kDisplayList));
}

int AllowManage(CEntity* entity, lua_State* L) {
    if (entity) {
        const bool allow = MethodBoolArg(L, 1);
        // The lists are changed in the order 1, 2, 3, both when allowing and when disallowing.
        for (uint32_t k : kManageLists) {
            if (allow)
                entity->AllowListB(k);
            else
                entity->DisallowListB(k);
        }
    }
    return ScriptReturnNothing(L);
}

int IsManaged(CEntity* entity, lua_State* L) {
    return ScriptReturnBool(L, entity && entity->IsInList(3));
}

int AllowContextSave(CEntity* entity, lua_State* L) {
    if (entity) {
        // Only the kEntitySaved bit changes; the other bits of stateFlags are kept, so the mask
        // must stay when this is edited.
        if (MethodBoolArg(L, 1))
            entity->stateFlags |= kEntitySaved;
        else
            entity->stateFlags &= ~kEntitySaved;
    }
    return ScriptReturnNothing(L);
}

int IsContextSaveAllowed(CEntity* entity, lua_State* L) {
    return ScriptReturnBool(L, entity && entity->IsSaved());
}

// CreateThread(object or nil, function, arguments...): the new thread's id; nothing when no node, thread
// record or function can be had.
int CreateThread(CEntity* entity, lua_State* L) {
    EntityScriptObject* object = ScriptObjectOf(entity);
    float id = 0.0f;
    // Failure is told by the returned flag, not by the id, because an id of 0 is not reserved to
    // mean no thread. CreateEntityThread reads the stack from index 1 as it stands, so nothing may
    // be pushed or removed before this call.
    if (!object || !CreateEntityThread(*object, L, id)) return ScriptReturnNothing(L);
    return ScriptReturnFloat(L, id);
}

int DestroyThread(CEntity* entity, lua_State* L) {
    // Ends the thread and gives its node back to the pool, whereas StopThread only changes flags.
    // An unknown id does nothing.
    if (EntityScriptObject* object = ScriptObjectOf(entity)) DestroyEntityThread(*object, oxLuaToFloat(L, 1));
    return ScriptReturnNothing(L);
}

// Shared body of pause, resume and stop: finds the thread by id, clears the Clear bits, then sets
// the Set bits. As clearing comes first, a bit named in both ends up set. Bits named in neither
// are kept, so stopping a paused thread leaves kPaused on. An unknown id changes nothing, and the
// script is not told.
template <uint32_t Set, uint32_t Clear>
int ChangeThread(CEntity* entity, lua_State* L) {
    if (EntityScriptObject* object = ScriptObjectOf(entity))
        if (LuaThread* thread = FindEntityThread(*object, oxLuaToFloat(L, 1)))
            thread->flags = (thread->flags & ~Clear) | Set;
    return ScriptReturnNothing(L);
}
// A thread paused here before its entity leaves management is not marked by the leaving, since
// only unpaused threads are, so it stays paused when the entity joins again.
int PauseThread(CEntity* entity, lua_State* L) {
    return ChangeThread<LuaThread::kPaused, 0>(entity, L);
}
// Pauses are not counted: one resume undoes any number of PauseThread calls.
int ResumeThread(CEntity* entity, lua_State* L) {
    return ChangeThread<0, LuaThread::kPaused>(entity, L);
}
// Marks the thread finished and no longer running in a single write. The node is not given back
// here, so the pool regains nothing from this call itself.
int StopThread(CEntity* entity, lua_State* L) {
    return ChangeThread<LuaThread::kFinished, LuaThread::kRunning>(entity, L);
}

int ResetScriptTimer(CEntity* entity, lua_State* L) {
    // The cast drops the fraction towards zero, so 1.9 is timer 1 and -0.5 is timer 0. An index
    // outside 0 to 3 is ignored; without the test below it would write past the array.
    const int index = static_cast<int>(oxLuaToFloat(L, 1));
    if (entity && index >= 0 && index < 4) entity->timers[index] = 0.0f;
    return ScriptReturnNothing(L);
}

int GetScriptTimer(CEntity* entity, lua_State* L) {
    const int index = static_cast<int>(oxLuaToFloat(L, 1));
    // The conditional operator binds more loosely than &&, so the whole test guards the array
    // read. A null entity or a bad index answers 0, which a script cannot tell from a timer just
    // reset.
    return ScriptReturnFloat(L, entity && index >= 0 && index < 4 ? entity->timers[index] : 0.0f);
}

// The entity runs the behaviour (a behaviour value; nil ends the running one) in its class's default state.
int SetBehavior(CEntity* entity, lua_State* L) {
    // The argument is tested before the entity, so a wrong type raises even when the entity is
    // null. luaL_error does not return, so nothing has changed by then. A missing argument counts
    // as nil.
    if (!lua_isnoneornil(L, 1) && !IsScriptProxy(L, 1, kBehaviorValueClass))
        return luaL_error(L, "SetBehavior: %s expected, got %s", kBehaviorValueClass, luaL_typename(L, 1));
    // The cast to CBehavior rests on the class test above: a value that reaches ToScriptProxy here
    // has already been found to be a behaviour value.
    auto* behavior =
        static_cast<CBehavior*>(lua_isnoneornil(L, 1) ? nullptr : ToScriptProxy(L, 1, kBehaviorValueClass));
    if (entity) entity->SetBehavior(behavior, -1);
    return ScriptReturnNothing(L);
}

int GetCurBehavior(CEntity*, lua_State* L) {
    lua_settop(L, 0);
    lua_pushnil(L);
    return 1;
}

int GetTimeElapsedInBehavior(CEntity* entity, lua_State* L) {
    // behaviorTime is read only while a behaviour runs, so a time left from an ended one is not
    // shown to scripts.
    return ScriptReturnFloat(L, entity && entity->runningBehavior ? entity->behaviorTime : 0.0f);
}

// Under the lock the fire brushes' scheduling thread takes: the body leaves the world as the entity resets.
int Reset(CEntity* entity, lua_State* L) {
    if (entity) {
        // One lock covers both calls, so the scheduling thread cannot come in between Disable and
        // Reset. The guard ends with this block, and the return to the script happens without the
        // lock.
        std::lock_guard<compat::CriticalSection> hold(FireSchedulingLock());
        entity->Disable();
        entity->Reset();
    }
    return ScriptReturnNothing(L);
}

// The class code is tested first because static_cast checks nothing itself. A null entity or one
// of another kind gives null, so the countdown methods need only this one test.
CCountdownEntity* CountdownOf(CEntity* entity) {
    return entity && entity->IsKindOf(CCountdownEntity::s_ClassDesc.code)
               ? static_cast<CCountdownEntity*>(entity)
               : nullptr;
}

int CountdownStart(CEntity* entity, lua_State* L) {
    // The argument is handed on as it comes, with no range test here. It is read only when the
    // entity is a countdown.
    if (CCountdownEntity* countdown = CountdownOf(entity)) countdown->Start(oxLuaToFloat(L, 1));
    return ScriptReturnNothing(L);
}

int CountdownStop(CEntity* entity, lua_State* L) {
    if (CCountdownEntity* countdown = CountdownOf(entity)) countdown->Cancel();
    return ScriptReturnNothing(L);
}

int CountdownGetRemainingTime(CEntity* entity, lua_State* L) {
    const CCountdownEntity* countdown = CountdownOf(entity);
    return ScriptReturnFloat(L, countdown ? countdown->GetRemainingTime() : 0.0f);
}

// The cinematic of an entity value; null for another entity or none, which the methods leave alone (the
// questions answer false or 0).
CCinematicScriptControl* CinematicOf(CEntity* entity) {
    // The entity's run-time type decides here, with no class code to compare. dynamic_cast also
    // gives null for a null pointer, so no separate test is needed.
    return dynamic_cast<CCinematicScriptControl*>(entity);
}

// kBit may hold several bits, and one of them being set is enough for true. CinematicIsPlaying
// relies on this to pass two bits at once; the table uses the template directly where one bit
// answers the question.
template <uint32_t kBit>
int CinematicStateBit(CEntity* entity, lua_State* L) {
    const CCinematicScriptControl* cinematic = CinematicOf(entity);
    return ScriptReturnBool(L, cinematic && (cinematic->ScriptState() & kBit) != 0);
}

// Playing, or asked to start.
int CinematicIsPlaying(CEntity* entity, lua_State* L) {
    return CinematicStateBit<CCinematicScriptControl::kStartRequested | CCinematicScriptControl::kPlaying>(
        entity, L);
}

// Played before and not playing now.
int CinematicHasBeenPlayed(CEntity* entity, lua_State* L) {
    const CCinematicScriptControl* cinematic = CinematicOf(entity);
    // With no cinematic the state is 0, which fails the comparison below and so answers false.
    const uint32_t state = cinematic ? cinematic->ScriptState() : 0;
    // Both bits are masked and compared with kHasBeenPlayed alone, so a cinematic that has been
    // played and is playing again answers false. kStartRequested is not looked at: after an
    // earlier showing, with a new start requested but not begun, this and CinematicIsPlaying both
    // answer true.
    return ScriptReturnBool(
        L, (state & (CCinematicScriptControl::kPlaying | CCinematicScriptControl::kHasBeenPlayed)) ==
               CCinematicScriptControl::kHasBeenPlayed);
}

int CinematicGetTime(CEntity* entity, lua_State* L) {
    const CCinematicScriptControl* cinematic = CinematicOf(entity);
    return ScriptReturnFloat(L, cinematic ? cinematic->ScriptTime() : 0.0f);
}

int CinematicSetTime(CEntity* entity, lua_State* L) {
    if (CCinematicScriptControl* cinematic = CinematicOf(entity))
        cinematic->ScriptSetTime(oxLuaToFloat(L, 1));
    return ScriptReturnNothing(L);
}

int CinematicGetCurLoop(CEntity* entity, lua_State* L) {
    const CCinematicScriptControl* cinematic = CinematicOf(entity);
    // The count is converted straight to lua_Number and pushed here, without the float helper that
    // the time question uses.
    const lua_Number loop = cinematic ? lua_Number(cinematic->ScriptLoop()) : 0;
    lua_settop(L, 0);
    lua_pushnumber(L, loop);
    return 1;
}

// The request is a template argument, so start, stop, pause and resume share one body while each
// instantiation is still a plain function that fits the table. The member function must take no
// arguments and return nothing.
template <void (CCinematicScriptControl::*kRequest)()>
int CinematicRequest(CEntity* entity, lua_State* L) {
    if (CCinematicScriptControl* cinematic = CinematicOf(entity)) (cinematic->*kRequest)();
    return ScriptReturnNothing(L);
}

int CinematicReplayRelativeTo(CEntity* entity, lua_State* L) {
    // Argument 1 is the entity to replay relative to. Its result is passed on without a test here,
    // so an argument that is no entity is left for the cinematic to deal with.
    if (CCinematicScriptControl* cinematic = CinematicOf(entity))
        cinematic->ScriptReplayRelativeTo(ToEntityProxy(L, 1));
    return ScriptReturnNothing(L);
}

using Cin = CCinematicScriptControl;

// Not constant: the families whose code lives above the script layer hand their functions in at start-up.
EntityMethod kMethods[] = {
    {"AllowDisplay", &AllowDisplay},
    {"IsDisplayed", &IsDisplayed},
    {"AllowManage", &AllowManage},
    {"IsManaged", &IsManaged},
    {"AllowContextSave", &AllowContextSave},
    {"IsContextSaveAllowed", &IsContextSaveAllowed},
    {"CreateThread", &CreateThread},
    {"DestroyThread", &DestroyThread},
    {"PauseThread", &PauseThread},
    {"ResumeThread", &ResumeThread},
    {"StopThread", &StopThread},
    {"DistanceTo", &AnswerNothing},
    {"GetAngleTo", &AnswerNothing},
    {"TeleportTo", &AnswerNothing},
    {"StepPositionTo", &AnswerNothing},
    {"LookAt", &AnswerNothing},
    {"InterpolateLookAt", &AnswerNothing},
    {"Reset", &Reset},
    {"SetBehavior", &SetBehavior},
    {"GetCurBehavior", &GetCurBehavior},
    {"GetTimeElapsedInBehavior", &GetTimeElapsedInBehavior},
    {"PlayFx", &AnswerNothing},
    {"StopFx", &AnswerNothing},
    {"PauseFx", &AnswerNothing},
    {"ResumeFx", &AnswerNothing},
    {"ResetScriptTimer", &ResetScriptTimer},
    {"GetScriptTimer", &GetScriptTimer},
    {"DestroyMecha", &AnswerNothing},
    {"DestroyConstraint", &AnswerNothing},
    {"RestoreConstraint", &AnswerNothing},
    {"DestroyExternalConstraint", &AnswerNothing},
    {"RestoreExternalConstraint", &AnswerNothing},
    {"DestroyRopeConstraint", &AnswerNothing},
    {"EnableRopeElectricCableEffect", &AnswerNothing},
    {"DetachRopeLink", &AnswerNothing},
    {"DetachBody", &AnswerNothing},
    {"FakeBodyBreakage", &AnswerNothing},
    {"MergeMecha", &AnswerNothing},
    {"MergeConstraint", &AnswerNothing},
    {"MergeBody", &AnswerNothing},
    {"SetConstraintsBreakNever", &AnswerNothing},
    {"SetConstraintsBreakOnlyOnImpacts", &AnswerNothing},
    {"RestoreConstraintsBreakMode", &AnswerNothing},
    {"SetMotionStatic", &AnswerNothing},
    {"SetMotionImperative", &AnswerNothing},
    {"RestoreMotionType", &AnswerNothing},
    {"AllowPushByCharacters", &AnswerNothing},
    {"AllowCarryCharacters", &AnswerNothing},
    {"SetCarryCharactersDamping", &AnswerNothing},
    {"SetAngularVelocityToBody", &AnswerNothing},
    {"ApplyImpulseToBody", &AnswerNothing},
    {"BodyIsActive", &AnswerNothing},
    {"MechaIsActive", &AnswerNothing},
    {"ConstraintIsBroken", &AnswerNothing},
    {"GetDeformationPercent", &AnswerNothing},
    {"EnableAIPathDataObstacle", &AnswerNothing},
    {"MechaIsBroken", &AnswerNothing},
    {"MechaIsPartiallyBroken", &AnswerNothing},
    {"EnableCollisionsWith", &AnswerNothing},
    {"DisableCollisionsWith", &AnswerNothing},
    {"AssignToCollisionSystem", &AnswerNothing},
    {"RestoreCollisionSystem", &AnswerNothing},
    {"SetDebrisOptimThreshold", &AnswerNothing},
    {"SetPureCarryMode", &AnswerNothing},
    {"IsCarried", &AnswerNothing},
    {"IsCarriedBy", &AnswerNothing},
    {"GetCarrier", &AnswerNothing},
    {"StartCarryingEntity", &AnswerNothing},
    {"StopCarryingEntity", &AnswerNothing},
    {"BeginCarryEntity", &AnswerNothing},
    {"EndCarryEntity", &AnswerNothing},
    {"CameraIsInFrustum", &AnswerNothing},
    {"CameraIsActive", &AnswerNothing},
    {"CameraActivate", &AnswerNothing},
    {"CameraDeactivate", &AnswerNothing},
    {"CameraNoiseSetPosition", &AnswerNothing},
    {"CameraNoiseSetTarget", &AnswerNothing},
    {"CameraNoiseSetTilt", &AnswerNothing},
    {"CameraNoiseSetFov", &AnswerNothing},
    {"CameraNoiseSetIntensity", &AnswerNothing},
    {"CameraNoiseSetIntensityPosition", &AnswerNothing},
    {"CameraNoiseSetIntensityRotation", &AnswerNothing},
    {"CameraNoiseSetIntensityFov", &AnswerNothing},
    {"CameraLinkObject", &AnswerNothing},
    {"IsObjectCentered", &AnswerNothing},
    {"IsBurning", &AnswerNothing},
    {"IsBurnt", &AnswerNothing},
    {"GetBurntPercentage", &AnswerNothing},
    {"GetBurningPercentage", &AnswerNothing},
    {"IsAlive", &AnswerNothing},
    {"GetLifeRatio", &AnswerNothing},
    {"FightIsPlayingABlow", &AnswerNothing},
    {"FightIsInGuard", &AnswerNothing},
    {"LiquidFlowStart", &AnswerNothing},
    {"LiquidFlowStop", &AnswerNothing},
    {"GasGeneratorToggle", &AnswerNothing},
    {"GasGeneratorForceFire", &AnswerNothing},
    {"CinematicIsPlaying", &CinematicIsPlaying},
    {"CinematicIsPaused", &CinematicStateBit<Cin::kPausedByScript>},
    {"CinematicStartedThisFrame", &CinematicStateBit<Cin::kStartedThisFrame>},
    {"CinematicStoppedThisFrame", &CinematicStateBit<Cin::kStoppedThisFrame>},
    {"CinematicLoopedThisFrame", &CinematicStateBit<Cin::kLoopedThisFrame>},
    {"CinematicGetTime", &CinematicGetTime},
    {"CinematicSetTime", &CinematicSetTime},
    {"CinematicGetCurLoop", &CinematicGetCurLoop},
    {"CinematicStart", &CinematicRequest<&Cin::ScriptStart>},
    {"CinematicStop", &CinematicRequest<&Cin::ScriptStop>},
    {"CinematicPause", &CinematicRequest<&Cin::ScriptPause>},
    {"CinematicResume", &CinematicRequest<&Cin::ScriptResume>},
    {"CinematicReplayRelativeTo", &CinematicReplayRelativeTo},
    {"CinematicHasBeenPlayed", &CinematicHasBeenPlayed},
    {"ClusterLoadBank", &AnswerNothing},
    {"ClusterFlushBank", &AnswerNothing},
    {"ClusterBankIsLoading", &AnswerNothing},
    {"ClusterBankIsLoaded", &AnswerNothing},
    {"GroupIsEnabled", &AnswerNothing},
    {"GroupEnable", &AnswerNothing},
    {"GroupDisable", &AnswerNothing},
    {"LightIsEnabled", &AnswerNothing},
    {"LightEnable", &AnswerNothing},
    {"LightDisable", &AnswerNothing},
    {"LightRestoreInitialParams", &AnswerNothing},
    {"LightSetIntensity", &AnswerNothing},
    {"LightSetAmbient", &AnswerNothing},
    {"LightSetDiffuse", &AnswerNothing},
    {"LightSetSpecular", &AnswerNothing},
    {"LightSetDistanceDropOff", &AnswerNothing},
    {"LightSetDistanceCutOff", &AnswerNothing},
    {"LightSetAngleDropOff", &AnswerNothing},
    {"LightSetAngleCutOff", &AnswerNothing},
    {"LightGetIntensity", &AnswerNothing},
    {"LightGetDistanceDropOff", &AnswerNothing},
    {"LightGetDistanceCutOff", &AnswerNothing},
    {"LightGetAngleDropOff", &AnswerNothing},
    {"LightGetAngleCutOff", &AnswerNothing},
    {"LightGetInfluence", &AnswerNothing},
    {"DoMaterialModification", &AnswerNothing},
    {"ChangeEmissiveOnMaterial", &AnswerNothing},
    {"ObjectSameTypeIsInInventory", &AnswerNothing},
    {"ObjectSameTypeIsInHerosHands", &AnswerNothing},
    {"ObjectSameTypeGetTakeCount", &AnswerNothing},
    {"ObjectSameTypeGetHandleCount", &AnswerNothing},
    {"ChapterStart", &AnswerNothing},
    {"ChapterIsActive", &AnswerNothing},
    {"ActorGetCurAnimLength", &AnswerNothing},
    {"ActorGetCurAnimTime", &AnswerNothing},
    {"ActorIsCurAnimEndReached", &AnswerNothing},
    {"ActorIsCurAnimLooping", &AnswerNothing},
    {"ActorStartFacialFx", &AnswerNothing},
    {"FissureAppearsStartFacialFx", &AnswerNothing},
    {"ActorStopFacialFx", &AnswerNothing},
    {"ActorGetCurrentFacialFx", &AnswerNothing},
    {"ActorIsPlayingFacialFx", &AnswerNothing},
    {"ActorIsPlayingFacialAnimation", &AnswerNothing},
    {"ActorSetFacialMood", &AnswerNothing},
    {"ActorGetSpectroMeterMinValue", &AnswerNothing},
    {"GetActorObjectType", &AnswerNothing},
    {"GetActorObjectSubType", &AnswerNothing},
    {"ContainerAddObject", &AnswerNothing},
    {"ContainerRemoveAddedObjects", &AnswerNothing},
    {"IsHeadlightsOn", &AnswerNothing},
    {"IsVehicleMoving", &AnswerNothing},
    {"IsVehicleStarted", &AnswerNothing},
    {"NoiseGeneratorIsSwitchedOn", &AnswerNothing},
    {"DoorSetLocked", &AnswerNothing},
    {"DoorOpenTo", &AnswerNothing},
    {"CharacterGetCurVehicle", &AnswerNothing},
    {"VehicleAllowDisplay", &AnswerNothing},
    {"VehicleAllowManage", &AnswerNothing},
    {"VehicleSetUnspawnNeeded", &AnswerNothing},
    {"VehicleGetSubObject", &AnswerNothing},
    {"VehicleSetHandbrake", &AnswerNothing},
    {"VehicleSetDriverInput", &AnswerNothing},
    {"NpcVehicleStop", &AnswerNothing},
    {"HoldPositionOccupy", &AnswerNothing},
    {"HoldPositionSeat", &AnswerNothing},
    {"HoldPositionFree", &AnswerNothing},
    {"VehicleEnableSafeLanding", &AnswerNothing},
    {"VehicleDisableSafeLanding", &AnswerNothing},
    {"VehicleEnableLifeSystem", &AnswerNothing},
    {"VehicleDisableLifeSystem", &AnswerNothing},
    {"VehicleIsUnusable", &AnswerNothing},
    {"VehicleIsOnRoof", &AnswerNothing},
    {"DigicodeGetBtnPressed", &AnswerNothing},
    {"SetDigicodeUsable", &AnswerNothing},
    {"RightCableCombination", &AnswerNothing},
    {"CableEnabled", &AnswerNothing},
    {"GetRefLightCurrent", &AnswerNothing},
    {"IsSymbolProjected", &AnswerNothing},
    {"IsLampCombinedWithSymbol", &AnswerNothing},
    {"AccessWires", &AnswerNothing},
    {"SetWiresUsable", &AnswerNothing},
    {"NPCGetLastGuardingBehavior", &AnswerNothing},
    {"NPCSetBehaviorFirstGuardDone", &AnswerNothing},
    {"NPCGetBehaviorFirstGuardDone", &AnswerNothing},
    {"NPCIsInContext", &AnswerNothing},
    {"NPCIsNotInContext", &AnswerNothing},
    {"NPCGetTeam", &AnswerNothing},
    {"TeamGetMembersCount", &AnswerNothing},
    {"TeamGetActiveMembersCount", &AnswerNothing},
    {"TeamGetUnactiveMembersCount", &AnswerNothing},
    {"TeamGetActiveAndDeadMembersCount", &AnswerNothing},
    {"LiquidSpringExplode", &AnswerNothing},
    {"ActivateDecalGenerator", &AnswerNothing},
    {"UnActivateDecalGenerator", &AnswerNothing},
    {"EmptyAllSprayInInventory", &AnswerNothing},
    {"StartBleeding", &AnswerNothing},
    {"StopBleeding", &AnswerNothing},
    {"EnableCloth", &AnswerNothing},
    {"DisableCloth", &AnswerNothing},
    {"ResetCloth", &AnswerNothing},
    {"SetClothWindForce", &AnswerNothing},
    {"ActivatePusher", &AnswerNothing},
    {"DeactivatePusher", &AnswerNothing},
    {"IsInCinematicMode", &AnswerNothing},
    {"MedallionLightOff", &AnswerNothing},
    {"MedallionDetectLightOn", &AnswerNothing},
    {"MedallionAttackLightOn", &AnswerNothing},
    {"CountdownStart", &CountdownStart},
    {"CountdownStop", &CountdownStop},
    {"CountdownGetRemainingTime", &CountdownGetRemainingTime},
    {"IsRootBurnt", &AnswerNothing},
    {nullptr, nullptr},
};

}  // namespace

// Hands out the live table, not a copy. A function set later shows up for whoever reads an entry
// through this pointer, but not for whoever copied the function pointer earlier.
const EntityMethod* EntityProxyMethods() {
    return kMethods;
}

// Replaces the function of an existing name; it cannot add one, as the table has a fixed size.
// Names are compared exactly, including case, so "reset" does not find "Reset". A misspelt name
// shows only in the false returned, which the caller should therefore look at.
bool SetEntityProxyMethod(const char* name, EntityMethodFunction method) {
    // The entry with the null name ends the search and must stay last: entries placed after it
    // would not be found.
    for (EntityMethod* m = kMethods; m->name; ++m) {
        if (std::strcmp(m->name, name) == 0) {
            // A null function puts AnswerNothing back, so a named entry can still be called after
            // its family is withdrawn.
            m->method = method ? method : &AnswerNothing;
            return true;
        }
    }
    return false;
}
