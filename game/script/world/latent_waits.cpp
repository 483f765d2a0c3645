#include "game/script/world/latent_waits.h"

#include <cmath>
#include <cstdio>
#include <vector>

#include <lauxlib.h>
#include <lua.h>

#include "engine/platform/contract.h"
#include "engine/platform/oxlib.h"
#include "engine/script/lua_thread.h"
#include "engine/script/oxlua.h"
#include "engine/script/oxlua_binding.h"
#include "engine/script/oxlua_compat.h"
#include "game/camera/camera_manager.h"
#include "game/cinematic/cinematic.h"
#include "game/core/config/game_config.h"
#include "game/objects/actors/actor_entity.h"
#include "game/objects/behaviors/behavior.h"
#include "game/objects/entities/entity.h"
#include "game/objects/entities/subobjects.h"
#include "game/objects/hashes.h"
#include "game/objects/registry/object_host.h"
#include "game/resources/banks/resource_bank.h"  // a bank is the anchor of the references to its objects
#include "game/resources/display_instances.h"
#include "game/script/script_proxies.h"
#include "game/script/script_registry.h"
#include "game/script/world/behavior_proxy.h"

namespace {

constexpr float kNone = -1.0f;

// Cinematic state bits: played to its end, and playing.
constexpr uint32_t kCinematicEnded = 8;
constexpr uint32_t kCinematicPlaying = 4;

// Follow-path states.
constexpr int32_t kFollowPaused = 1;
constexpr int32_t kFollowMoving = 2;

struct Pool {
    std::vector<LuaBlockingParams> records;
    LuaBlockingParams* free = nullptr;
    int32_t inUse = 0;
    bool made = false;
};
Pool s_pool;

void EnsurePool() {
    if (!s_pool.made) InitLuaBlockingParamsPool(g_GameConfig.Script.MaxLuaBlockingFunctionsParams);
}

LuaBlockingParams* Take() {
    EnsurePool();
    if (s_pool.inUse >= LuaBlockingParamsCapacity() || !s_pool.free) return nullptr;
    LuaBlockingParams* record = s_pool.free;
    s_pool.free = static_cast<LuaBlockingParams*>(record->w[0].pointer);
    for (auto& slot : record->w)
        slot.pointer = nullptr;
    record->given = 0;
    record->subObject = 0;
    ++s_pool.inUse;
    return record;
}

void Give(LuaBlockingParams* record) {
    if (!record) return;
    for (CWeakRef& object : record->objects)
        object.Reset();
    record->given = 0;
    record->w[0].pointer = s_pool.free;
    s_pool.free = record;
    --s_pool.inUse;
}

LuaBlockingParams* Params(LuaThread* thread) {
    return static_cast<LuaBlockingParams*>(thread->blockingParameters);
}

// Every poll's release call: the record goes back.
bool Release(LuaThread* thread) {
    Give(Params(thread));
    thread->blockingParameters = nullptr;
    return true;
}

// The timed rule over the raw condition (already negated when asked): with a duration the condition must
// hold without a break that long; a poll that finds it false starts the count again.
bool Timed(bool condition, LuaBlockingParams::Slot& deadline, const LuaBlockingParams::Slot& duration) {
    if (duration.number == kNone || deadline.number == kNone) return condition;
    if (condition) return GameAbsoluteTime() >= deadline.number;
    deadline.number = GameAbsoluteTime() + duration.number;
    return false;
}

// Points the record's object slot at the object, anchored at its bank (none: a plain pointer).
void Hold(LuaBlockingParams& p, int slot, void* object, CWeakRefAnchor* anchor) {
    p.objects[slot].Set(object ? anchor : nullptr, object);
    if (object) p.given |= static_cast<uint8_t>(1u << slot);
}

// The object in the record's slot: null when the call gave none, or when it went away with its bank
// while the thread waited, which is logged. Every wait ends on a missing object.
void* Held(LuaBlockingParams& p, int slot, const char* wait) {
    void* object = p.objects[slot].value;
    const auto bit = static_cast<uint8_t>(1u << slot);
    if (!object && (p.given & bit)) {
        p.given &= static_cast<uint8_t>(~bit);
        OX_LOG_AT(g_oxLua, kLogWarning, "%s: the object waited on was unloaded: the wait ends", wait);
    }
    return object;
}

Vec4 PositionOf(const CEntity* entity) {
    return entity->worldMatrix.r[3];
}

bool PollTime(LuaThread* thread, bool release) {
    if (release) return Release(thread);
    LuaBlockingParams* p = Params(thread);
    return !p || GameAbsoluteTime() >= p->w[0].number;
}

bool PollZone(LuaThread* thread, bool release) {
    if (release) return Release(thread);
    LuaBlockingParams* p = Params(thread);
    if (!p) return true;
    const auto* zone = static_cast<const IScriptZone*>(Held(*p, 0, "WaitEntityInZoneEx"));
    if (!zone) return true;
    const auto* entity = static_cast<const CEntity*>(Held(*p, 1, "WaitEntityInZoneEx"));
    if (!entity) return true;
    bool inside = zone->ContainsScriptPoint(PositionOf(entity));
    if (p->w[4].flag) inside = !inside;
    return Timed(inside, p->w[2], p->w[3]);
}

bool PollDistance(LuaThread* thread, bool release) {
    if (release) return Release(thread);
    LuaBlockingParams* p = Params(thread);
    if (!p) return true;
    const auto* first = static_cast<const CEntity*>(Held(*p, 0, "WaitEntityDistanceEx"));
    if (!first) return true;
    const auto* second = static_cast<const CEntity*>(Held(*p, 1, "WaitEntityDistanceEx"));
    if (!second) return true;
    const Vec4 d = Vec4SubXYZ(PositionOf(first), PositionOf(second));
    bool closer = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z) < p->w[2].number;
    if (p->w[5].flag) closer = !closer;
    return Timed(closer, p->w[3], p->w[4]);
}

const CActorEntity* AsActor(const CEntity* entity) {
    return entity->IsKindOf(CActorEntity::s_ClassDesc.code) ? static_cast<const CActorEntity*>(entity)
                                                            : nullptr;
}

// The actor's sub-object of the name hash, through its sorted table when it has one; null without a model.
const oxGfxInstance* SubObject(const CActorEntity& actor, uint64_t name) {
    return actor.display ? FindSubInstance(actor.subInstances, name, actor.display) : nullptr;
}

// A view-frustum test against the current camera, nothing testing occlusion: of the named sub-object's
// sphere (grown by 1 %) while the actor still has a model, else of the actor's bounding sphere; of the
// position of any other entity. The sub-object is looked up again at each poll by its name's hash: the
// model, and the node with it, may go while the thread waits.
}  // namespace

bool IsSeenByHero(const CEntity& entity, uint64_t subObject) {
    if (const CActorEntity* actor = AsActor(&entity)) {
        const oxGfxInstance* sub = subObject ? SubObject(*actor, subObject) : nullptr;
        BoundingSphere sphere;
        if (sub && sub->node && ComputeNodeBoundingSphere(*sub->node, sphere))
            return g_CameraManager.IsSphereInCameraView(sphere.centre, sphere.radius, nullptr, 0.0f);
        return g_CameraManager.IsSphereInCameraView(actor->worldSphere.centre, actor->worldSphere.radius,
                                                    nullptr, 0.0f);
    }
    return g_CameraManager.IsPointInCameraView(nullptr, PositionOf(&entity), 0.0f);
}

namespace {

bool PollSeen(LuaThread* thread, bool release) {
    if (release) return Release(thread);
    LuaBlockingParams* p = Params(thread);
    if (!p) return true;
    const auto* entity = static_cast<const CEntity*>(Held(*p, 0, "WaitEntitySeenByHeroEx"));
    if (!entity) return true;
    bool seen = IsSeenByHero(*entity, p->subObject);
    if (p->w[4].flag) seen = !seen;
    return Timed(seen, p->w[2], p->w[3]);
}

bool PollCinematic(LuaThread* thread, bool release) {
    if (release) return Release(thread);
    LuaBlockingParams* p = Params(thread);
    if (!p) return true;
    auto* entity = static_cast<CEntity*>(Held(*p, 0, "WaitEndOfCinEx"));
    if (!entity || !entity->IsKindOf(CCinematic::s_ClassDesc.code)) return true;
    const uint32_t state = static_cast<CCinematic*>(entity)->state;
    return (state & kCinematicEnded) && !(state & kCinematicPlaying);
}

CWeakRefAnchor* BehaviorAnchor(void* behavior) {
    return behavior ? static_cast<CBehavior*>(behavior)->bank : nullptr;
}

IScriptPathFollower* Follower(void* behavior) {
    return dynamic_cast<IScriptPathFollower*>(static_cast<CBehavior*>(behavior));
}

// A behaviour that is no path follower answers "stopped".
template <int32_t State>
bool PollFollower(LuaThread* thread, bool release) {
    if (release) return Release(thread);
    LuaBlockingParams* p = Params(thread);
    if (!p) return true;
    void* behavior = Held(*p, 0, State == kFollowMoving ? "BhvFollowPathMoveEx" : "BhvFollowPathPauseEx");
    if (!behavior) return true;
    IScriptPathFollower* follower = Follower(behavior);
    return !follower || follower->FollowPathState() != State;
}

// Ends once the entity's facial component has nothing left to play (at once for an entity without one).
bool PollFacial(LuaThread* thread, bool release) {
    if (release) return Release(thread);
    LuaBlockingParams* p = Params(thread);
    if (!p) return true;
    auto* entity = static_cast<CEntity*>(Held(*p, 0, "WaitEndOfFacialAnimationEx"));
    // While a bank unloads, its entities are cleared before it lets go of the weak references to them: a
    // cleared entity (no class any more) has nothing left to play, and its object is not asked.
    if (!entity || !entity->classDesc) return true;
    const auto* facial = dynamic_cast<const IScriptFacial*>(entity);
    return !facial || !facial->HasFacialComponent() || facial->FacialWaiting();
}

// The thread a latent call blocks; raises a script error outside a script thread.
LuaThread* CallingThread(lua_State* L, const char* name) {
    LuaThread* thread = g_CurrentLuaThread;
    if (!thread || thread->coroutine != L) luaL_error(L, "%s: called outside a script thread", name);
    return thread;
}

// An entity argument: a CEntityProxy value (a type error otherwise) whose entity may be gone.
CEntity* EntityArg(lua_State* L, int index) {
    if (!IsScriptProxy(L, index, kEntityProxyClass)) luaL_typerror(L, index, kEntityProxyClass);
    return ToEntityProxy(L, index);
}

void* ClassArg(lua_State* L, int index, const char* className) {
    if (lua_isuserdata(L, index)) {
        if (IsScriptProxy(L, index, className)) return ToScriptProxy(L, index, className);
        lua_getfield(L, LUA_REGISTRYINDEX, className);
        const bool registered = lua_istable(L, -1);
        lua_pop(L, 1);
        if (registered && oxLuaBinding::IsObject(L, className, false, index))
            return oxLuaBinding::ToObject(L, className, false, index);
    }
    luaL_error(L, "%s expected, got %s", className,
               lua_type(L, index) == LUA_TNONE ? "no value" : luaL_typename(L, index));
    return nullptr;
}

// The common end of every latent call: the record on the thread, the thread blocked, the coroutine
// yielded.
int Block(lua_State* L, LuaThread* thread, LuaBlockingParams* record, LuaThreadPoll poll) {
    lua_settop(L, 0);
    thread->blockingParameters = record;
    thread->poll = poll;
    thread->flags |= LuaThread::kBlocked;
    thread->startMarker = 0;
    return lua_yield(L, 0);
}

LuaBlockingParams* TakeIfFree() {
    EnsurePool();
    return s_pool.inUse == LuaBlockingParamsCapacity() ? nullptr : Take();
}

// The optional duration: the deadline and the duration, or none for both.
void SetDuration(LuaBlockingParams& p, int deadline, int duration, bool given, float value) {
    p.w[deadline].number = given ? GameAbsoluteTime() + value : kNone;
    p.w[duration].number = given ? value : kNone;
}

int WaitTimeEx(lua_State* L) {
    LuaThread* thread = CallingThread(L, "WaitTimeEx");
    const float seconds = oxLuaToFloat(L, 1);
    LuaBlockingParams* p = TakeIfFree();
    if (p) p->w[0].number = GameAbsoluteTime() + seconds;
    return Block(L, thread, p, &PollTime);
}

int WaitEntityInZoneEx(lua_State* L) {
    LuaThread* thread = CallingThread(L, "WaitEntityInZoneEx");
    const int argc = lua_gettop(L);
    CEntity* entity = EntityArg(L, 1);
    auto* zone = static_cast<IScriptZone*>(ClassArg(L, 2, kZoneProxyClass));
    const bool negate = lua_toboolean(L, 3) != 0;
    const bool timed = argc == 4;
    const float duration = timed ? oxLuaToFloat(L, 4) : 0.0f;
    LuaBlockingParams* p = TakeIfFree();
    if (p) {
        Hold(*p, 0, zone, ToScriptProxyAnchor(L, 2, kZoneProxyClass));
        Hold(*p, 1, entity, ToScriptProxyAnchor(L, 1, kEntityProxyClass));
        SetDuration(*p, 2, 3, timed, duration);
        p->w[4].flag = negate ? 1 : 0;
    }
    return Block(L, thread, p, &PollZone);
}

int WaitEntityDistanceEx(lua_State* L) {
    LuaThread* thread = CallingThread(L, "WaitEntityDistanceEx");
    const int argc = lua_gettop(L);
    CEntity* first = EntityArg(L, 1);
    CEntity* second = EntityArg(L, 2);
    const float distance = oxLuaToFloat(L, 3);
    const bool negate = lua_toboolean(L, 4) != 0;
    const bool timed = argc == 5;
    const float duration = timed ? oxLuaToFloat(L, 5) : 0.0f;
    LuaBlockingParams* p = TakeIfFree();
    if (p) {
        Hold(*p, 0, first, ToScriptProxyAnchor(L, 1, kEntityProxyClass));
        Hold(*p, 1, second, ToScriptProxyAnchor(L, 2, kEntityProxyClass));
        p->w[2].number = distance;
        SetDuration(*p, 3, 4, timed, duration);
        p->w[5].flag = negate ? 1 : 0;
    }
    return Block(L, thread, p, &PollDistance);
}

// The hash of the sub-object name at argument 2 (a number in its text form) when the entity is an actor
// with a model that has a sub-object of that name; 0 otherwise.
}  // namespace

uint64_t SeenSubObjectArg(lua_State* L, int index, const CEntity* entity) {
    const char* name = lua_type(L, index) == LUA_TSTRING || lua_type(L, index) == LUA_TNUMBER
                           ? lua_tostring(L, index)
                           : nullptr;
    const CActorEntity* actor = name && entity ? AsActor(entity) : nullptr;
    if (!actor) return 0;
    const uint64_t hash = HashString(name);
    return SubObject(*actor, hash) ? hash : 0;
}

namespace {

int WaitEntitySeenByHeroEx(lua_State* L) {
    LuaThread* thread = CallingThread(L, "WaitEntitySeenByHeroEx");
    const int argc = lua_gettop(L);
    CEntity* entity = EntityArg(L, 1);
    const bool negate = lua_toboolean(L, 3) != 0;
    const bool timed = argc == 4;
    const float duration = timed ? oxLuaToFloat(L, 4) : 0.0f;
    LuaBlockingParams* p = TakeIfFree();
    if (p) {
        Hold(*p, 0, entity, ToScriptProxyAnchor(L, 1, kEntityProxyClass));
        p->subObject = SeenSubObjectArg(L, 2, entity);
        SetDuration(*p, 2, 3, timed, duration);
        p->w[4].flag = negate ? 1 : 0;
    }
    return Block(L, thread, p, &PollSeen);
}

int WaitEndOfCinEx(lua_State* L) {
    LuaThread* thread = CallingThread(L, "WaitEndOfCinEx");
    CEntity* entity = EntityArg(L, 1);
    LuaBlockingParams* p = TakeIfFree();
    if (p) Hold(*p, 0, entity, ToScriptProxyAnchor(L, 1, kEntityProxyClass));
    return Block(L, thread, p, &PollCinematic);
}

int BhvFollowPathMoveEx(lua_State* L) {
    LuaThread* thread = CallingThread(L, "BhvFollowPathMoveEx");
    const int argc = lua_gettop(L);
    void* behavior = ClassArg(L, 1, kBehaviorProxyClass);
    const float value = argc != 1 ? oxLuaToFloat(L, 2) : 0.0f;
    LuaBlockingParams* p = TakeIfFree();
    if (p) {
        Hold(*p, 0, behavior, BehaviorAnchor(behavior));
        if (IScriptPathFollower* follower = behavior ? Follower(behavior) : nullptr) {
            if (argc == 1)
                follower->FollowPathMove();
            else
                follower->FollowPathMoveWithValue(value);
        }
    }
    return Block(L, thread, p, &PollFollower<kFollowMoving>);
}

int BhvFollowPathPauseEx(lua_State* L) {
    LuaThread* thread = CallingThread(L, "BhvFollowPathPauseEx");
    void* behavior = ClassArg(L, 1, kBehaviorProxyClass);
    const float duration = oxLuaToFloat(L, 2);
    LuaBlockingParams* p = TakeIfFree();
    if (p) {
        Hold(*p, 0, behavior, BehaviorAnchor(behavior));
        if (IScriptPathFollower* follower = behavior ? Follower(behavior) : nullptr)
            follower->FollowPathPause(duration);
    }
    return Block(L, thread, p, &PollFollower<kFollowPaused>);
}

int WaitEndOfFacialAnimationEx(lua_State* L) {
    LuaThread* thread = CallingThread(L, "WaitEndOfFacialAnimationEx");
    CEntity* entity = EntityArg(L, 1);
    LuaBlockingParams* p = TakeIfFree();
    if (p) Hold(*p, 0, entity, ToScriptProxyAnchor(L, 1, kEntityProxyClass));
    return Block(L, thread, p, &PollFacial);
}

ScriptFunctionRecord s_functions[] = {
    {"WaitTimeEx", &WaitTimeEx},
    {"WaitEntityInZoneEx", &WaitEntityInZoneEx},
    {"WaitEntityDistanceEx", &WaitEntityDistanceEx},
    {"WaitEntitySeenByHeroEx", &WaitEntitySeenByHeroEx},
    {"WaitEndOfCinEx", &WaitEndOfCinEx},
    {"BhvFollowPathMoveEx", &BhvFollowPathMoveEx},
    {"BhvFollowPathPauseEx", &BhvFollowPathPauseEx},
    {"WaitEndOfFacialAnimationEx", &WaitEndOfFacialAnimationEx},
};

}  // namespace

void InitLuaBlockingParamsPool(int32_t capacity) {
    // The records' references leave their banks' lists before the records' memory goes.
    for (LuaBlockingParams& record : s_pool.records)
        for (CWeakRef& object : record.objects)
            object.Reset();
    s_pool.records.assign(capacity > 0 ? static_cast<size_t>(capacity) : 0, LuaBlockingParams{});
    s_pool.free = nullptr;
    for (size_t i = s_pool.records.size(); i-- > 0;) {
        s_pool.records[i].w[0].pointer = s_pool.free;
        s_pool.free = &s_pool.records[i];
    }
    s_pool.inUse = 0;
    s_pool.made = true;
}

int32_t LuaBlockingParamsInUse() {
    return s_pool.inUse;
}

int32_t LuaBlockingParamsCapacity() {
    return static_cast<int32_t>(s_pool.records.size());
}

void RegisterLatentScriptFunctions() {
    ZORVA_ASSERT_MAIN_THREAD();
    for (ScriptFunctionRecord& record : s_functions)
        RegisterScriptFunction(record);
}
