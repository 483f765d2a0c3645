/*
 * Binds the script methods of behaviour values and phone call values to native interfaces. A
 * method receives the native object as an untyped pointer plus the Lua state, reads its arguments,
 * looks for the interface it needs on the object, calls it if found, and finishes through Nothing
 * or Answer. A behaviour of another class is therefore no script error: commands do nothing and
 * queries answer 0 or false. Registration installs both method tables and the finder that turns a
 * phone call's id into a script value. The installed cell phone is the only changeable state the
 * methods share here.
 */
#include "game/script/world/behavior_proxy.h"

#include <algorithm>

#include <lauxlib.h>
#include <lua.h>

#include "engine/platform/contract.h"
#include "engine/script/oxlua_compat.h"
#include "game/objects/behaviors/behavior.h"
#include "game/objects/hashes.h"
#include "game/objects/registry/class_registry.h"
#include "game/resources/banks/resource_bank.h"  // a bank is the anchor of its calls' values
#include "game/resources/banks/type_table.h"
#include "game/script/script_args.h"
#include "game/script/script_export.h"
#include "game/script/script_proxies.h"
#include "game/script/world/latent_waits.h"
#include "game/world/scene/anim_path.h"

namespace behavior_proxy {
namespace {

// Not owned. While it is null, ReceiveCall and SendCall answer false.
IScriptCellPhone* s_phone = nullptr;

constexpr int32_t kStopped = IScriptPathFollower::kScriptStopped;
constexpr int32_t kPaused = IScriptPathFollower::kScriptPaused;
constexpr int32_t kMoving = IScriptPathFollower::kScriptMoving;

// Tests the whole class chain, so a class derived from the coded one passes too. A null behaviour
// or one without a class description is simply not of the kind.
bool KindOf(const CBehavior* behavior, const char* code) {
    return behavior && behavior->classDesc && behavior->classDesc->IsKindOf(MakeClassCode(code));
}

// A cast from void* adjusts no address, so the pointer stored in the script value must have been
// made from a CBehavior pointer.
CBehavior* AsBehavior(void* object) {
    return static_cast<CBehavior*>(object);
}

// The behaviour's interface of the kind, when its class chain holds the code (null code: any class
// implementing it).
template <class Kind>
Kind* As(void* object, const char* code = nullptr) {
    CBehavior* behavior = AsBehavior(object);
    // The code test comes first, so a class that implements the interface but lacks the code in
    // its chain is still refused.
    if (!behavior || (code && !KindOf(behavior, code))) return nullptr;
    // A run-time cast is needed because the interface is a separate type from CBehavior; it gives
    // null when the object does not implement it.
    return dynamic_cast<Kind*>(behavior);
}

// Like As, but accepts either of the two path-following class codes. Callers choose the interface:
// IScriptPathFollower for moving, pausing and state, IScriptFollowedRoute for the route and its
// destination.
template <class Kind>
Kind* Follower(void* object) {
    CBehavior* behavior = AsBehavior(object);
    return behavior && IsScriptPathFollowerClass(*behavior) ? dynamic_cast<Kind*>(behavior) : nullptr;
}

IScriptVehicleDriver* Driver(void* object) {
    return As<IScriptVehicleDriver>(object, "NVDN");
}

int Nothing(lua_State* L) {
    return ScriptReturnNothing(L);
}

int Answer(lua_State* L, bool value) {
    return ScriptReturnBool(L, value);
}

// Together with the bool overload this makes an integer argument ambiguous, so whole numbers are
// cast to float before the call.
int Answer(lua_State* L, float value) {
    return ScriptReturnFloat(L, value);
}

// The entity argument: an entity value or nil, else the script error of the class.
CEntity* EntityArg(lua_State* L, int index) {
    // A missing argument is not nil to Lua, so leaving it out raises the type error while an
    // explicit nil passes. luaL_typerror does not return.
    if (!IsScriptProxy(L, index, kEntityProxyClass) && !lua_isnil(L, index))
        luaL_typerror(L, index, kEntityProxyClass);
    // May be null, for nil or for an entity that is gone, so callers have to allow for it.
    return ToEntityProxy(L, index);
}

int SetTarget(void*, lua_State* L) {
    if (lua_gettop(L) == 1) EntityArg(L, 1);
    return Nothing(L);
}

int VehicleStop(void* object, lua_State* L) {
    const float value = oxLuaToFloat(L, 1);
    if (IScriptVehicleDriver* driver = Driver(object)) driver->ScriptStop(value);
    return Nothing(L);
}

int VehicleStart(void* object, lua_State* L) {
    // The count picks the overload, because a missing number would read as 0 and look the same as
    // a given 0. An explicit nil counts as an argument.
    const int argc = lua_gettop(L);
    const float a = oxLuaToFloat(L, 1);
    const float b = oxLuaToFloat(L, 2);
    if (IScriptVehicleDriver* driver = Driver(object)) {
        if (argc == 0)
            driver->ScriptStart();
        else if (argc == 1)
            driver->ScriptStartWithValue(a);
        else
            driver->ScriptStartWith(a, b);
    }
    return Nothing(L);
}

int VehicleSetEngineStarted(void* object, lua_State* L) {
    const bool on = lua_toboolean(L, 1) != 0;
    if (IScriptVehicleDriver* driver = Driver(object)) driver->ScriptSetEngineStarted(on);
    return Nothing(L);
}

int VehicleSetObstacleAvoiding(void* object, lua_State* L) {
    const bool on = lua_toboolean(L, 1) != 0;
    if (IScriptVehicleDriver* driver = Driver(object)) driver->ScriptSetObstacleAvoiding(on);
    return Nothing(L);
}

int VehicleAddNotAvoided(void* object, lua_State* L) {
    // Read before the driver is looked up, so a wrong argument type raises its script error even
    // on a behaviour that drives nothing. A null actor is then ignored.
    CEntity* actor = EntityArg(L, 1);
    if (IScriptVehicleDriver* driver = Driver(object); driver && actor)
        driver->ScriptAddNotAvoidedActor(actor);
    return Nothing(L);
}

int VehicleRemNotAvoided(void* object, lua_State* L) {
    CEntity* actor = EntityArg(L, 1);
    if (IScriptVehicleDriver* driver = Driver(object); driver && actor)
        driver->ScriptRemoveNotAvoidedActor(actor);
    return Nothing(L);
}

int VehicleSetPosition(void* object, lua_State* L) {
    // Unlike the entity arguments, nil gets no exception here. The return only satisfies the
    // compiler's flow, as the error call does not come back.
    if (!IsScriptProxy(L, 1, kPositionProxyClass)) return luaL_typerror(L, 1, kPositionProxyClass);
    void* position = ToScriptProxy(L, 1, kPositionProxyClass);
    if (IScriptVehicleDriver* driver = Driver(object); driver && position)
        driver->ScriptSetTargetPosition(position);
    return Nothing(L);
}

int VehicleSetVehicleToFollow(void* object, lua_State* L) {
    const int argc = lua_gettop(L);
    CEntity* vehicle = EntityArg(L, 1);
    const float value = oxLuaToFloat(L, 2);
    if (IScriptVehicleDriver* driver = Driver(object)) {
        // The position is set before the vehicle, and only when the script gave one, so a call
        // with the vehicle alone leaves the earlier position as it was.
        if (argc >= 2) driver->ScriptSetPositionToTake(value);
        // A null vehicle is passed on, so the driver's implementation has to accept null here.
        driver->ScriptSetVehicleToFollow(vehicle);
    }
    return Nothing(L);
}

int VehicleSetPositionToTake(void* object, lua_State* L) {
    const float value = oxLuaToFloat(L, 1);
    if (IScriptVehicleDriver* driver = Driver(object)) driver->ScriptSetPositionToTake(value);
    return Nothing(L);
}

int VehicleSetSense(void* object, lua_State* L) {
    const float sense = oxLuaToFloat(L, 1);
    if (IScriptVehicleDriver* driver = Driver(object)) driver->ScriptSetSense(sense);
    return Nothing(L);
}

int CrowdCatchAttack(void* object, lua_State* L) {
    float numbers[8];
    // Missing numbers become 0, so the array is always completely filled before it reaches the
    // interface.
    for (int i = 0; i < 8; ++i)
        numbers[i] = oxLuaToFloat(L, i + 1);
    std::vector<float> list;
    if (lua_istable(L, 9)) {
        // Three entries per count of the fifth number at most; an entry that is no number counts as 0.
        const double limit = 3.0 * numbers[4];
        lua_pushnil(L);
        // The size is tested before lua_next, so no entry is fetched once the list is full. A
        // fifth number of 2 allows 6 entries; 0, a negative number or NaN allows none. Keys are
        // not looked at, only values.
        while (static_cast<double>(list.size()) < limit && lua_next(L, 9) != 0) {
            list.push_back(lua_isnumber(L, -1) ? static_cast<float>(lua_tonumber(L, -1)) : 0.0f);
            // Pops the value but leaves the key, which the next lua_next call needs to continue.
            lua_pop(L, 1);
        }
    }
    IScriptCrowdAttack* crowd = As<IScriptCrowdAttack>(object);
    return Answer(L, crowd != nullptr && crowd->LaunchCatchAttack(numbers, list));
}

int CrowdHeadAttack(void* object, lua_State* L) {
    const int32_t a = oxLuaToInt(L, 1), b = oxLuaToInt(L, 2);
    const float c = oxLuaToFloat(L, 3), d = oxLuaToFloat(L, 4);
    const int32_t e = oxLuaToInt(L, 5), f = oxLuaToInt(L, 6);
    IScriptCrowdAttack* crowd = As<IScriptCrowdAttack>(object);
    return Answer(L, crowd != nullptr && crowd->LaunchHeadAttack(a, b, c, d, e, f));
}

int DieSetDeathType(void* object, lua_State* L) {
    const int32_t type = oxLuaToInt(L, 1);
    if (IScriptDeath* death = As<IScriptDeath>(object)) death->SetDeathType(type);
    return Nothing(L);
}

// The flag is handed to the route, which decides how to express the distance. Without a followed
// route the answer is 0, which a script cannot tell from a real 0.
int FollowGetDistance(void* object, lua_State* L) {
    const bool ratio = lua_toboolean(L, 1) != 0;
    float distance = 0.0f;
    if (IScriptFollowedRoute* route = Follower<IScriptFollowedRoute>(object))
        distance = route->FollowedDistance(ratio);
    return Answer(L, distance);
}

int FollowGetTime(void* object, lua_State* L) {
    const bool ratio = lua_toboolean(L, 1) != 0;
    float time = 0.0f;
    if (IScriptFollowedRoute* route = Follower<IScriptFollowedRoute>(object))
        time = route->FollowedTime(ratio);
    return Answer(L, time);
}

int FollowGetWaypoint(void* object, lua_State* L) {
    int32_t waypoint = 0;
    if (IScriptFollowedRoute* route = Follower<IScriptFollowedRoute>(object))
        waypoint = route->FollowedWaypoint();
    return Answer(L, static_cast<float>(waypoint));
}

// The destination at a value along the path: by distance (converted to the time there) or by time.
template <bool kByDistance>
int FollowSetDestination(void* object, lua_State* L) {
    float v = oxLuaToFloat(L, 1);
    const bool ratio = lua_toboolean(L, 2) != 0;
    IScriptFollowedRoute* route = Follower<IScriptFollowedRoute>(object);
    // A non-null path implies a non-null route, so the code below tests only the path.
    const CAnimPath* path = route ? route->FollowedPath() : nullptr;
    if (path) {
        const float total = kByDistance ? path->totalLength : path->totalDuration;
        // On a path 200 long, a ratio of 0.25 becomes 50. A total of 0 skips the scaling, and the
        // clamp below then gives 0 anyway.
        if (ratio && total > 0.0f) v *= total;
        // The inner max keeps the upper bound from falling below 0, since std::clamp requires
        // ordered bounds.
        v = std::clamp(v, 0.0f, std::max(total, 0.0f));
        // The destination is stored as a time in both versions, so a distance is converted first.
        route->SetFollowDestination(true, kByDistance ? path->TimeAtDistance(v) : v);
    }
    return Nothing(L);
}

int FollowSetDestinationWaypoint(void* object, lua_State* L) {
    const int32_t index = oxLuaToInt(L, 1);
    IScriptFollowedRoute* route = Follower<IScriptFollowedRoute>(object);
    const CAnimPath* path = route ? route->FollowedPath() : nullptr;
    // Takes the smaller of the two counts, so a clamped index is valid for the position keys and
    // for their times.
    const int32_t count = path ? std::min(path->PositionKeyCount(), path->positionTimes.count) : 0;
    // Waypoints count from 0 and out-of-range ones go to the nearest end: with 5 keys, 9 becomes 4
    // and -2 becomes 0. An empty path leaves the destination unchanged.
    if (count > 0) route->SetFollowDestination(true, path->positionTimes.At(std::clamp(index, 0, count - 1)));
    return Nothing(L);
}

int FollowSetDestinationClosest(void* object, lua_State* L) {
    Mat44 transform;
    int next = 1;
    const bool read = ScriptGetMatrixArg(transform, next, L, 1);
    IScriptFollowedRoute* route = Follower<IScriptFollowedRoute>(object);
    const CAnimPath* path = route ? route->FollowedPath() : nullptr;
    if (read && path) {
        float time = 0.0f;
        // Only the time is requested; the null pointers decline the other outputs. Row 3 of the
        // matrix holds the position.
        path->FindClosestPoint(transform.r[3], &time, nullptr, nullptr, nullptr);
        route->SetFollowDestination(true, time);
    }
    return Nothing(L);
}

int FollowClearDestination(void* object, lua_State* L) {
    if (IScriptFollowedRoute* route = Follower<IScriptFollowedRoute>(object))
        route->SetFollowDestination(false, 0);
    return Nothing(L);
}

int FollowMove(void* object, lua_State* L) {
    const int argc = lua_gettop(L);
    const float value = oxLuaToFloat(L, 1);
    if (IScriptPathFollower* follower = Follower<IScriptPathFollower>(object)) {
        if (argc == 0)
            follower->FollowPathMove();
        else
            follower->FollowPathMoveWithValue(value);
    }
    return Nothing(L);
}

int FollowPause(void* object, lua_State* L) {
    const int argc = lua_gettop(L);
    const float duration = oxLuaToFloat(L, 1);
    // Without an argument the route is put in the stopped state, not the paused one. With an
    // argument, even 0, the follower is asked to pause for that duration.
    if (argc == 0) {
        if (IScriptFollowedRoute* route = Follower<IScriptFollowedRoute>(object))
            route->SetFollowState(kStopped);
    } else if (IScriptPathFollower* follower = Follower<IScriptPathFollower>(object)) {
        follower->FollowPathPause(duration);
    }
    return Nothing(L);
}

int FollowTeleport(void* object, lua_State* L) {
    IScriptFollowedRoute* route = Follower<IScriptFollowedRoute>(object);
    // Without a destination nothing happens, and the follower's state is left alone too.
    if (route && route->HasFollowDestination()) {
        route->TeleportToFollowDestination();
        // Stops after the jump. The destination is not cleared here; that is the job of
        // FollowClearDestination.
        route->SetFollowState(kStopped);
    }
    return Nothing(L);
}

// One function is made per state, because a method table entry carries only a name and a function
// pointer. A behaviour that follows no path answers false for each state.
template <int32_t kState>
int FollowIsIn(void* object, lua_State* L) {
    IScriptPathFollower* follower = Follower<IScriptPathFollower>(object);
    return Answer(L, follower != nullptr && follower->FollowPathState() == kState);
}

int TeamGuardSpawn(void* object, lua_State* L) {
    Mat44 transform;
    int next = 1;
    // An unreadable position returns no value at all, while a refused spawn returns false.
    if (!ScriptGetMatrixArg(transform, next, L, 1)) return Nothing(L);
    // `next` is the slot after the position, which may take one argument or several. Leaving out
    // the NPC is allowed and gives null.
    CEntity* npc = lua_gettop(L) >= next ? EntityArg(L, next) : nullptr;
    IScriptTeamGuard* guard = As<IScriptTeamGuard>(object);
    // The squad is asked before anything is spawned, and the NPC serves only for this question;
    // SpawnAt gets just the transform.
    if (!guard || !guard->SquadAcceptsSpawn(npc)) return Answer(L, false);
    guard->SpawnAt(transform);
    return Answer(L, true);
}

int TeamGuardUnspawn(void* object, lua_State* L) {
    CEntity* npc = EntityArg(L, 1);
    if (IScriptTeamGuard* guard = As<IScriptTeamGuard>(object)) guard->SquadUnspawn(npc);
    return Nothing(L);
}

// The null entry marks the end, as the table is registered without a count, so new methods go
// above it.
constexpr ScriptProxyMethod kBehaviorMethods[] = {
    {"BhvSetTarget", &SetTarget},
    {"BhvVehicleStop", &VehicleStop},
    {"BhvVehicleStart", &VehicleStart},
    {"BhvVehicleSetEngineStarted", &VehicleSetEngineStarted},
    {"BhvVehicleSetObstacleAvoiding", &VehicleSetObstacleAvoiding},
    {"BhvVehicleAddNotAvoidedActor", &VehicleAddNotAvoided},
    {"BhvVehicleRemNotAvoidedActor", &VehicleRemNotAvoided},
    {"BhvVehicleSetPosition", &VehicleSetPosition},
    {"BhvVehicleSetVehicleToFollow", &VehicleSetVehicleToFollow},
    {"BhvVehicleSetPositionToTake", &VehicleSetPositionToTake},
    {"BhvVehicleSetSense", &VehicleSetSense},
    {"BhvCrowdAttackLaunchCatchAttack", &CrowdCatchAttack},
    {"BhvCrowdAttackLaunchHeadAttack", &CrowdHeadAttack},
    {"BhvDieSetDeathType", &DieSetDeathType},
    {"BhvFollowPathGetDistance", &FollowGetDistance},
    {"BhvFollowPathGetTime", &FollowGetTime},
    {"BhvFollowPathGetWaypoint", &FollowGetWaypoint},
    {"BhvFollowPathSetDestinationDistance", &FollowSetDestination<true>},
    {"BhvFollowPathSetDestinationTime", &FollowSetDestination<false>},
    {"BhvFollowPathSetDestinationWaypoint", &FollowSetDestinationWaypoint},
    {"BhvFollowPathSetDestinationClosest", &FollowSetDestinationClosest},
    {"BhvFollowPathClearDestination", &FollowClearDestination},
    {"BhvFollowPathMove", &FollowMove},
    {"BhvFollowPathPause", &FollowPause},
    {"BhvFollowPathTeleport", &FollowTeleport},
    {"BhvFollowPathIsMoving", &FollowIsIn<kMoving>},
    {"BhvFollowPathIsPaused", &FollowIsIn<kPaused>},
    {"BhvTeamGuardSpawnNPC", &TeamGuardSpawn},
    {"BhvTeamGuardUnspawnNPC", &TeamGuardUnspawn},
    {nullptr, nullptr},
};

// kBit is a mask, not a bit position: flags of 3 answer true for both 1 and 2, flags of 2 only for
// the second.
template <uint32_t kBit>
int CallFlag(void* object, lua_State* L) {
    // The cast is right only because FindPhoneCall pushes the IScriptPhoneCall pointer itself. A
    // CResource pointer to the same object could have a different address.
    const auto* call = static_cast<const IScriptPhoneCall*>(object);
    return Answer(L, call != nullptr && (call->CallFlags() & kBit) != 0);
}

int ReceiveCall(void* object, lua_State* L) {
    auto* call = static_cast<IScriptPhoneCall*>(object);
    return Answer(L, call != nullptr && s_phone != nullptr && s_phone->ReceiveCall(*call));
}

int SendCall(void* object, lua_State* L) {
    auto* call = static_cast<IScriptPhoneCall*>(object);
    return Answer(L, call != nullptr && s_phone != nullptr && s_phone->SendCall(*call));
}

constexpr ScriptProxyMethod kCallMethods[] = {
    {"HasBeenRun", &CallFlag<1>},
    {"HasBeenRead", &CallFlag<2>},
    {"ReceiveCall", &ReceiveCall},
    {"SendCall", &SendCall},
    {nullptr, nullptr},
};

// A phone call named in script data: the call of the id in the bank's "CellPhoneCall" table or its parents'.
bool FindPhoneCall(lua_State* L, CResourceBank* bank, uint64_t id) {
    // Looked up on the first call and kept for later ones.
    static const size_t kCallTable = static_cast<size_t>(TypeTableIndex("CellPhoneCall"));
    // An id of 0 names no call and skips the search.
    CResource* resource = id ? CResourceBank::FindTypeObject(bank, kCallTable, id) : nullptr;
    auto* call = dynamic_cast<IScriptPhoneCall*>(resource);
    // The value is anchored to the bank that holds the call, which may be a parent of the bank
    // searched. A push that left nil counts as not found.
    return call && PushScriptProxy(L, kCellPhoneCallProxyClass, call, resource->bank) && !lua_isnil(L, -1);
}

}  // namespace
}  // namespace behavior_proxy

// Null uninstalls the phone. The object is not owned and must outlive its installation.
void SetScriptCellPhone(IScriptCellPhone* phone) {
    ZORVA_ASSERT_MAIN_THREAD();
    behavior_proxy::s_phone = phone;
}

// The single place that decides which behaviours the path methods accept; a new follower class
// outside these two chains has to be added here.
bool IsScriptPathFollowerClass(const CBehavior& behavior) {
    return behavior_proxy::KindOf(&behavior, "ETFP") || behavior_proxy::KindOf(&behavior, "AFPA");
}

void RegisterBehaviorProxyMethods() {
    ZORVA_ASSERT_MAIN_THREAD();
    // The tables are constants with static storage, so they stay valid after this call returns.
    SetScriptProxyMethods(kBehaviorProxyClass, behavior_proxy::kBehaviorMethods);
    SetScriptProxyMethods(kCellPhoneCallProxyClass, behavior_proxy::kCallMethods);
    SetScriptObjectFinder(EScriptObjectKind::CellPhoneCall, behavior_proxy::FindPhoneCall);
}
