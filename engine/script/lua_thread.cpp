#include "engine/script/lua_thread.h"

#include <new>

#include <lauxlib.h>
#include <lua.h>

#include "engine/script/oxlua.h"
#include "engine/script/oxlua_binding.h"

LuaThread* g_CurrentLuaThread = nullptr;

namespace {

constexpr const char* kClassName = "LuaThread";

LuaThread* s_runList = nullptr;
LuaThread* s_walkNext = nullptr;  // the stepping pass's next record
LuaThread* s_resuming = nullptr;  // the record whose coroutine runs now
int32_t s_liveCount = 0;
int32_t s_limit = 128;
lua_State* s_state = nullptr;
oxLua* s_library = nullptr;

void Unlink(LuaThread* thread) {
    if (s_walkNext == thread) s_walkNext = thread->next;
    if (thread->previous)
        thread->previous->next = thread->next;
    else if (s_runList == thread)
        s_runList = thread->next;
    if (thread->next) thread->next->previous = thread->previous;
    thread->next = nullptr;
    thread->previous = nullptr;
}

int ToString(lua_State* L) {
    return oxLuaBinding::ToString(L, kClassName);
}

// Collecting a thread object destroys its thread and frees the record (after the resume that runs it,
// when it is the one running).
int Collect(lua_State* L) {
    auto* thread = static_cast<LuaThread*>(oxLuaBinding::GetGCObject(L, false));
    if (!thread) return 0;
    *static_cast<void**>(lua_touserdata(L, 1)) = nullptr;
    if (!(thread->flags & LuaThread::kReleased)) LuaThread::Destroy(thread, L);
    if (thread == s_resuming)
        thread->freePending = true;
    else
        LuaThread::Free(thread);
    return 0;
}

// The object of the record given as light userdata, as the call's one result.
int PushOwned(lua_State* L) {
    oxLuaBinding::PushObject(L, kClassName, false, lua_touserdata(L, 1), true, &ToString, &Collect);
    return 1;
}

// LuaThread() or LuaThread:new(): a new thread object, nil when the heap is full.
int Construct(lua_State* L) {
    // Pushed before the record exists: pushing it may raise on a full heap.
    lua_pushcfunction(L, &PushOwned);
    LuaThread* thread = LuaThread::New();
    if (!thread) {
        lua_pushnil(L);
        return 1;
    }
    // Made in protected mode, so that a full heap does not leave the record behind, and made once: the
    // object comes back as the call's result. Pushing the record again would look it up in the class's
    // weak cache, from which a collection at the call's return may already have taken the first object,
    // whose finaliser would then free the record under the second.
    lua_pushlightuserdata(L, thread);
    if (lua_pcall(L, 1, 1, 0) != 0) {
        LuaThread::Free(thread);
        return lua_error(L);
    }
    return 1;
}

struct Method {
    const char* name;
    int (*method)(LuaThread* thread, lua_State* L);
};

// Checks and removes the thread object, then runs the method.
int Dispatch(lua_State* L) {
    const auto* method = static_cast<const Method*>(oxLuaBinding::MethodRecord(L));
    auto* thread = static_cast<LuaThread*>(oxLuaBinding::DispatchSelf(L, kClassName, false));
    if (!thread) return luaL_error(L, "%s used after it was collected", kClassName);
    return method->method(thread, L);
}

int MethodCreate(LuaThread* thread, lua_State* L) {
    if (!LuaThread::Create(thread, L)) return luaL_error(L, "%s:Create: no function to run", kClassName);
    return 0;
}
int MethodDestroy(LuaThread* thread, lua_State* L) {
    LuaThread::Destroy(thread, L);
    return 0;
}
int MethodStart(LuaThread* thread, lua_State*) {
    thread->flags = (thread->flags & ~LuaThread::kFinished) | LuaThread::kRunning;
    thread->startMarker = -1;
    return 0;
}
int MethodStop(LuaThread* thread, lua_State*) {
    thread->flags = (thread->flags & ~LuaThread::kRunning) | LuaThread::kFinished;
    return 0;
}
int MethodPause(LuaThread* thread, lua_State*) {
    thread->flags |= LuaThread::kPaused;
    return 0;
}
int MethodResume(LuaThread* thread, lua_State*) {
    thread->flags &= ~LuaThread::kPaused;
    return 0;
}
template <uint32_t Flag>
int MethodIs(LuaThread* thread, lua_State* L) {
    lua_pushboolean(L, (thread->flags & Flag) != 0);
    return 1;
}

int RegisterClass(lua_State* L) {
    static constexpr Method kMethods[] = {
        {"Create", MethodCreate},
        {"Destroy", MethodDestroy},
        {"Start", MethodStart},
        {"Stop", MethodStop},
        {"Pause", MethodPause},
        {"Resume", MethodResume},
        {"IsFinished", MethodIs<LuaThread::kFinished>},
        {"IsPaused", MethodIs<LuaThread::kPaused>},
        {"IsRunning", MethodIs<LuaThread::kRunning>},
        {nullptr, nullptr},
    };
    oxLuaBinding::RegisterClass(L, kClassName, false, nullptr, kMethods, &ToString, &Collect, &Construct,
                                &Dispatch);
    return 0;
}

// Hands a failed thread's message to _ALERT on the main state; the message leaves the coroutine.
void Alert(lua_State* coroutine) {
    if (!s_state) {
        lua_pop(coroutine, 1);
        return;
    }
    int top = lua_gettop(s_state);
    lua_xmove(coroutine, s_state, 1);
    lua_getglobal(s_state, "_ALERT");
    if (lua_isfunction(s_state, -1)) {
        lua_insert(s_state, -2);
        if (lua_pcall(s_state, 1, 0, 0) != 0) {
            const char* message = lua_tostring(s_state, -1);
            if (s_library) s_library->Error("_ALERT failed: %s", message ? message : "?");
        }
    }
    lua_settop(s_state, top);
}

}  // namespace

LuaThread* LuaThread::New() {
    void* memory = s_library ? s_library->HeapAlloc(sizeof(LuaThread)) : nullptr;
    if (!memory) return nullptr;
    ++s_liveCount;
    return new (memory) LuaThread();
}

void LuaThread::Free(LuaThread* thread) {
    if (!thread) return;
    --s_liveCount;
    thread->~LuaThread();
    if (s_library) s_library->HeapFree(thread);
}

int32_t LuaThread::LiveCount() {
    return s_liveCount;
}

bool LuaThread::Create(LuaThread* thread, lua_State* L) {
    int n = lua_gettop(L);
    if (n < 2 || !lua_isfunction(L, 2)) return false;
    // A record holding a coroutine lets it go first, so that it is listed once.
    if (!(thread->flags & kReleased)) Destroy(thread, L);
    thread->poll = nullptr;
    thread->blockingParameters = nullptr;
    lua_State* coroutine = lua_newthread(L);
    thread->threadRef = luaL_ref(L, LUA_REGISTRYINDEX);
    lua_pushvalue(L, 2);
    thread->functionRef = luaL_ref(L, LUA_REGISTRYINDEX);
    thread->coroutine = coroutine;
    // The function, the object when one was given, then the arguments.
    lua_checkstack(L, n + 1);
    lua_pushvalue(L, 2);
    thread->selfGiven = lua_isnil(L, 1) ? 0 : 1;
    if (thread->selfGiven) lua_pushvalue(L, 1);
    for (int i = 3; i <= n; ++i)
        lua_pushvalue(L, i);
    lua_xmove(L, coroutine, lua_gettop(L) - n);
    lua_pop(L, n);
    thread->startMarker = -1;
    thread->flags = kListed;
    thread->ended = false;
    thread->previous = nullptr;
    thread->next = s_runList;
    if (s_runList) s_runList->previous = thread;
    s_runList = thread;
    return true;
}

void LuaThread::Destroy(LuaThread* thread, lua_State* L) {
    if (thread->flags & kReleased) return;
    if ((thread->flags & kBlocked) && thread->poll) thread->poll(thread, true);
    thread->poll = nullptr;
    thread->blockingParameters = nullptr;
    // The coroutine that runs now stays referenced until its resume returns. Only the first release
    // during a resume lets that one go: a coroutine created within the resume has never run.
    if (thread == s_resuming && thread->deferredThreadRef == -1)
        thread->deferredThreadRef = thread->threadRef;
    else
        luaL_unref(L, LUA_REGISTRYINDEX, thread->threadRef);
    luaL_unref(L, LUA_REGISTRYINDEX, thread->functionRef);
    thread->threadRef = -1;
    thread->functionRef = -1;
    thread->coroutine = nullptr;
    thread->flags = kReleased;
    Unlink(thread);
    thread->startMarker = -1;
}

void LuaThread::Step(LuaThread* thread) {
    uint32_t flags = thread->flags;
    if (flags & (kPaused | kFinished)) return;
    if (!(flags & kRunning)) return;
    if (flags & kBlocked) {
        if (thread->poll && thread->poll(thread, false)) {
            thread->poll(thread, true);
            thread->poll = nullptr;
            thread->blockingParameters = nullptr;
            thread->flags = (thread->flags & ~kBlocked) | kRunning;
        }
        return;
    }
    lua_State* coroutine = thread->coroutine;
    if (!coroutine || thread->ended) {
        thread->flags |= kFinished;
        return;
    }
    // A step that runs past the instruction budget fails as any raising step: the thread ends.
    oxLuaScriptCall call("script thread step", nullptr, s_library ? *s_library : g_oxLua, coroutine);
    // Before the first resume the function itself lies under its arguments.
    int values = lua_gettop(coroutine);
    if (lua_status(coroutine) != LUA_YIELD) --values;
    s_resuming = thread;
    lua_State* was = s_library ? s_library->SetRunning(coroutine) : nullptr;
    int status = lua_resume(coroutine, values);
    if (s_library) s_library->SetRunning(was);
    s_resuming = nullptr;
    if (status != LUA_YIELD) {
        if (status != 0) Alert(coroutine);
        lua_settop(coroutine, 0);
        // A record made again during the resume holds a new coroutine, which has yet to run.
        if (thread->coroutine == coroutine) {
            thread->ended = true;
            thread->flags |= kFinished;
        }
    }
    if (thread->deferredThreadRef != -1) {
        luaL_unref(s_state ? s_state : coroutine, LUA_REGISTRYINDEX, thread->deferredThreadRef);
        thread->deferredThreadRef = -1;
    }
    if (thread->freePending) Free(thread);
    // Last: the collection may free the record, and the coroutine once it is no longer referenced.
    if (s_library) s_library->CollectIfDue(coroutine);
}

void LuaThread::StepAll(lua_State* L) {
    for (LuaThread* thread = s_runList; thread; thread = s_walkNext) {
        s_walkNext = thread->next;
        if (!(thread->flags & kListed)) continue;
        g_CurrentLuaThread = thread;
        Step(thread);
    }
    s_walkNext = nullptr;
    g_CurrentLuaThread = nullptr;
    if (L && s_liveCount >= s_limit) oxLua::ForceFullCollection(L);
}

int LuaThreadIdle(lua_State* L) {
    return lua_yield(L, 0);
}

void RegisterLuaThreadClass(int32_t threadObjectLimit, lua_State* L, oxLua* library) {
    s_limit = threadObjectLimit;
    s_state = L;
    s_library = library;
    if (lua_cpcall(L, RegisterClass, nullptr) != 0) {
        library->Error("the script class LuaThread cannot be registered: %s", lua_tostring(L, -1));
        lua_pop(L, 1);
    }
}

void ForgetLuaThreadState(lua_State* L) {
    if (s_state != L) return;
    s_state = nullptr;
    s_runList = nullptr;
    s_walkNext = nullptr;
    g_CurrentLuaThread = nullptr;
}
