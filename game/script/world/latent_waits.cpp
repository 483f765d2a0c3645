#include "game/script/world/latent_waits.h"

#include <cmath>
#include <cstdio>
#include <vector>

#include <lauxlib.h>
#include <lua.h>

#include "engine/script/lua_thread.h"
#include "engine/script/oxlua_binding.h"
#include "engine/script/oxlua_compat.h"
#include "game/camera/camera_manager.h"
#include "game/cinematic/cinematic.h"
#include "game/core/config/game_config.h"
#include "game/objects/behaviors/behavior.h"
#include "game/objects/entities/entity.h"
#include "game/objects/registry/object_host.h"
#include "game/script/script_proxies.h"
#include "game/script/script_registry.h"

namespace {

constexpr const char* kBehaviorProxyClass = "CBehaviorProxy";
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
    ++s_pool.inUse;
    return record;
}

void Give(LuaBlockingParams* record) {
    if (!record) return;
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
    if (!p || !p->w[0].pointer || !p->w[1].pointer) return true;
    const auto* zone = static_cast<const IScriptZone*>(p->w[0].pointer);
    bool inside = zone->ContainsScriptPoint(PositionOf(static_cast<CEntity*>(p->w[1].pointer)));
    if (p->w[4].flag) inside = !inside;
    return Timed(inside, p->w[2], p->w[3]);
}

bool PollDistance(LuaThread* thread, bool release) {
    if (release) return Release(thread);
    LuaBlockingParams* p = Params(thread);
    if (!p || !p->w[0].pointer || !p->w[1].pointer) return true;
    const Vec4 d = Vec4SubXYZ(PositionOf(static_cast<CEntity*>(p->w[0].pointer)),
                              PositionOf(static_cast<CEntity*>(p->w[1].pointer)));
    bool closer = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z) < p->w[2].number;
    if (p->w[5].flag) closer = !closer;
    return Timed(closer, p->w[3], p->w[4]);
}

// A view-frustum test of the entity's position against the current camera; nothing tests occlusion.
bool PollSeen(LuaThread* thread, bool release) {
    if (release) return Release(thread);
    LuaBlockingParams* p = Params(thread);
    if (!p || !p->w[0].pointer) return true;
    bool seen = g_CameraManager.IsPointInCameraView(nullptr,
                                                    PositionOf(static_cast<CEntity*>(p->w[0].pointer)), 0.0f);
    if (p->w[4].flag) seen = !seen;
    return Timed(seen, p->w[2], p->w[3]);
}

bool PollCinematic(LuaThread* thread, bool release) {
    if (release) return Release(thread);
    LuaBlockingParams* p = Params(thread);
    if (!p || !p->w[0].pointer) return true;
    auto* entity = static_cast<CEntity*>(p->w[0].pointer);
    if (!entity->IsKindOf(CCinematic::s_ClassDesc.code)) return true;
    const uint32_t state = static_cast<CCinematic*>(entity)->state;
    return (state & kCinematicEnded) && !(state & kCinematicPlaying);
}

IScriptPathFollower* Follower(void* behavior) {
    return dynamic_cast<IScriptPathFollower*>(static_cast<CBehavior*>(behavior));
}

// A behaviour that is no path follower answers "stopped".
template <int32_t State>
bool PollFollower(LuaThread* thread, bool release) {
    if (release) return Release(thread);
    LuaBlockingParams* p = Params(thread);
    if (!p || !p->w[0].pointer) return true;
    IScriptPathFollower* follower = Follower(p->w[0].pointer);
    return !follower || follower->FollowPathState() != State;
}

// No entity has a facial component yet: nothing is left to play.
bool PollFacial(LuaThread* thread, bool release) {
    if (release) return Release(thread);
    return true;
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
        p->w[0].pointer = zone;
        p->w[1].pointer = entity;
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
        p->w[0].pointer = first;
        p->w[1].pointer = second;
        p->w[2].number = distance;
        SetDuration(*p, 3, 4, timed, duration);
        p->w[5].flag = negate ? 1 : 0;
    }
    return Block(L, thread, p, &PollDistance);
}

int WaitEntitySeenByHeroEx(lua_State* L) {
    LuaThread* thread = CallingThread(L, "WaitEntitySeenByHeroEx");
    const int argc = lua_gettop(L);
    CEntity* entity = EntityArg(L, 1);
    const bool negate = lua_toboolean(L, 3) != 0;
    const bool timed = argc == 4;
    const float duration = timed ? oxLuaToFloat(L, 4) : 0.0f;
    LuaBlockingParams* p = TakeIfFree();
    if (p) {
        p->w[0].pointer = entity;
        p->w[1].pointer = nullptr;  // sub-objects are looked up once actor models offer them to scripts
        SetDuration(*p, 2, 3, timed, duration);
        p->w[4].flag = negate ? 1 : 0;
    }
    return Block(L, thread, p, &PollSeen);
}

int WaitEndOfCinEx(lua_State* L) {
    LuaThread* thread = CallingThread(L, "WaitEndOfCinEx");
    CEntity* entity = EntityArg(L, 1);
    LuaBlockingParams* p = TakeIfFree();
    if (p) p->w[0].pointer = entity;
    return Block(L, thread, p, &PollCinematic);
}

int BhvFollowPathMoveEx(lua_State* L) {
    LuaThread* thread = CallingThread(L, "BhvFollowPathMoveEx");
    const int argc = lua_gettop(L);
    void* behavior = ClassArg(L, 1, kBehaviorProxyClass);
    const float value = argc != 1 ? oxLuaToFloat(L, 2) : 0.0f;
    LuaBlockingParams* p = TakeIfFree();
    if (p) {
        p->w[0].pointer = behavior;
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
        p->w[0].pointer = behavior;
        if (IScriptPathFollower* follower = behavior ? Follower(behavior) : nullptr)
            follower->FollowPathPause(duration);
    }
    return Block(L, thread, p, &PollFollower<kFollowPaused>);
}

int WaitEndOfFacialAnimationEx(lua_State* L) {
    LuaThread* thread = CallingThread(L, "WaitEndOfFacialAnimationEx");
    CEntity* entity = EntityArg(L, 1);
    LuaBlockingParams* p = TakeIfFree();
    if (p) p->w[0].pointer = entity;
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
    for (ScriptFunctionRecord& record : s_functions)
        RegisterScriptFunction(record);
}
