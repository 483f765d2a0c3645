// What the game's script layer adds to a call into a script: an event call (CallBool) and a message call
// (CallMessage) on a bound handler against a bare protected call of the same function; an entity method
// through its value against the same native registered plainly; and a thread pass over 256 script threads
// of which 128 wait in a latent function (their polls only) against 256 that all resume.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <lauxlib.h>
#include <lua.h>

#include "bench/settings.h"
#include "engine/script/lua_thread.h"
#include "engine/script/oxlua.h"
#include "game/objects/entities/entity.h"
#include "game/objects/messages/entity_messages.h"
#include "game/objects/registry/object_host.h"
#include "game/resources/banks/kind_list.h"
#include "game/script/script_classes.h"
#include "game/script/script_messages.h"
#include "game/script/script_proxies.h"
#include "game/script/script_registry.h"
#include "game/script/world/latent_waits.h"

namespace {

// Calls per benchmark iteration. The Lua loops in BM_EntityMethod and BM_PlainNative spell the
// same 1000 in their text, so both must change together or the items figure goes wrong.
constexpr int kCallsPerRun = 1000;

// The game time bound to the script layer. Nothing here advances it, so it stays 0 and a wait of
// 1e9 cannot run out.
float s_now = 0.0f;

// Drops whatever argument the loop passes and returns one false, so the measured cost is the call
// itself rather than any work.
int IsDisplayedPlain(lua_State* L) {
    lua_settop(L, 0);
    lua_pushboolean(L, 0);
    return 1;
}

struct State {
    // 4 << 20 bytes, 4 MiB, lent to g_oxLua as its heap. It has to stay in place and keep its size
    // until the destructor has called Term.
    std::vector<unsigned char> block = std::vector<unsigned char>(4 << 20);
    lua_State* L = nullptr;
    std::string text =
        "Door = {}\nfunction Door:Init() return true end\n"
        "function Door:OnMsgUserDefined(sender, message) return true end\n";
    // Points at the bytes of `text` without copying them, so `text` must not change while the
    // chunk is in use.
    CDataBlockRecord chunk;
    CScriptClass* door = nullptr;
    CBoundScript handler;
    CEntity entity;

    // The heap is set before Init, and L can be taken only after it, since each registration that
    // follows needs it. The Door chunk runs after the registrations, and the handler is bound
    // last, once the class knows its message function.
    State() {
        g_oxLua.heap = block.data();
        g_oxLua.heapSize = static_cast<uint32_t>(block.size());
        if (g_oxLua.Init() != kLuaInitOk) std::abort();
        L = g_oxLua.state;
        g_oxLua.SetCollectionThreshold(768);
        RegisterScriptProxyClasses(L);
        RegisterScriptMessageClassRecords();
        RegisterScriptMessageClasses(L, 1 << 20);
        RegisterLuaThreadClass(1024, L, &g_oxLua);
        RegisterLatentScriptFunctions();
        for (ScriptFunctionRecord* f = FirstScriptFunction(); f; f = f->next)
            oxLua::RegisterFunction(L, f->name, f->function);
        lua_register(L, "IsDisplayedPlain", IsDisplayedPlain);
        BindGameAbsoluteTime(&s_now);
        InitLuaBlockingParamsPool(256);
        chunk.data = reinterpret_cast<const uint8_t*>(text.data());
        chunk.size = static_cast<uint32_t>(text.size());
        door = RunScriptChunkClass(chunk, "Door");
        if (!door) std::abort();
        door->RegisterFunction(static_cast<int>(CMsgEntUserDefined::s_ClassInfo.scriptName->scriptId),
                               CMsgEntUserDefined::s_ClassInfo.scriptName->name);
        if (!BindScriptHandler(handler, *door, &entity)) std::abort();
        // The global `door` is the entity's value, while `Door` is the class table; Lua tells them
        // apart by case. lua_setglobal pops the value, which leaves the stack level.
        PushEntityProxy(L, &entity);
        lua_setglobal(L, "door");
    }
    // The handler and the thread records let go of the Lua state while it still exists; Term comes
    // last.
    ~State() {
        UnbindScriptHandler(handler);
        delete chunk.object;
        BindGameAbsoluteTime(nullptr);
        ForgetLuaThreadState(L);
        g_oxLua.Term();
    }
    // Compiles the source without running it. luaL_ref pops the function and returns its registry
    // reference, which the caller pushes again for each run.
    int Load(const char* source) {
        if (oxLua::LoadBuffer(L, source, std::strlen(source), "bench") != 0) {
            std::fprintf(stderr, "bench chunk not loaded: %s\n", lua_tostring(L, -1));
            std::abort();
        }
        return luaL_ref(L, LUA_REGISTRYINDEX);
    }
};

// One state for every benchmark: the script library is the game's one.
State& Shared() {
    // Built on the first call and then kept for the whole process. The full collection on each
    // call clears what the previous benchmark left, before any timing starts.
    static State* state = new State();
    oxLua::ForceFullCollection(state->L);
    return *state;
}

void BM_CallBool(benchmark::State& state) {
    State& s = Shared();
    for (auto _ : state)
        for (int i = 0; i < kCallsPerRun; ++i)
            benchmark::DoNotOptimize(CallScriptBool(s.handler, 0));
    state.SetItemsProcessed(state.iterations() * kCallsPerRun);
}

// One message object, built outside the timed loop, serves all the calls, so its construction is
// not part of the figure.
void BM_CallMessage(benchmark::State& state) {
    State& s = Shared();
    CMsgEntUserDefined message;
    for (auto _ : state)
        for (int i = 0; i < kCallsPerRun; ++i)
            benchmark::DoNotOptimize(CallScriptMessage(s.handler, &s.entity, message));
    state.SetItemsProcessed(state.iterations() * kCallsPerRun);
}

// The same Init function called with its instance by a bare protected call.
void BM_BarePcall(benchmark::State& state) {
    State& s = Shared();
    lua_getglobal(s.L, "Door");
    lua_getfield(s.L, -1, "Init");
    // luaL_ref pops the function and leaves the Door table on top, which the next line removes.
    const int function = luaL_ref(s.L, LUA_REGISTRYINDEX);
    lua_pop(s.L, 1);
    PushScriptInstance(s.handler);
    const int instance = luaL_ref(s.L, LUA_REGISTRYINDEX);
    for (auto _ : state)
        for (int i = 0; i < kCallsPerRun; ++i) {
            // The function goes below its single argument, the instance. The protected call
            // consumes both and leaves one result, popped at the end, so the stack does not grow
            // over the 1000 calls.
            lua_rawgeti(s.L, LUA_REGISTRYINDEX, function);
            lua_rawgeti(s.L, LUA_REGISTRYINDEX, instance);
            if (lua_pcall(s.L, 1, 1, 0) != 0) std::abort();
            benchmark::DoNotOptimize(lua_toboolean(s.L, -1));
            lua_pop(s.L, 1);
        }
    state.SetItemsProcessed(state.iterations() * kCallsPerRun);
}

// A chunk calling the method 1000 times through the entity value, against a plain native.
void RunLoop(benchmark::State& state, const char* source) {
    // The 1000 calls run inside Lua, so the one protected call per iteration is spread over all of
    // them. The source must loop kCallsPerRun times for the items figure to hold.
    State& s = Shared();
    const int chunk = s.Load(source);
    for (auto _ : state) {
        lua_rawgeti(s.L, LUA_REGISTRYINDEX, chunk);
        if (lua_pcall(s.L, 0, 0, 0) != 0) std::abort();
    }
    state.SetItemsProcessed(state.iterations() * kCallsPerRun);
}

void BM_EntityMethod(benchmark::State& state) {
    RunLoop(state, "for i = 1, 1000 do door:IsDisplayed() end");
}

void BM_PlainNative(benchmark::State& state) {
    RunLoop(state, "for i = 1, 1000 do IsDisplayedPlain(door) end");
}

// 256 threads, of which the first `waiting` wait in WaitTimeEx for ever and the others idle each frame.
void StepThreads(benchmark::State& state, int waiting) {
    State& s = Shared();
    std::string text =
        "g_Threads = {}\nfor i = 1, 256 do\n local t = LuaThread()\n"
        " t:Create(nil, function() if i <= " +
        std::to_string(waiting) +
        " then WaitTimeEx(1e9) end while true do ThreadIdle() end end)\n"
        " t:Start()\n g_Threads[i] = t\nend\n";
    {
        // Open for this block alone, in which the chunk creates the global g_Threads; it is closed
        // again before the threads are stepped.
        oxLuaGlobalsWindow open;
        if (!g_oxLua.DoBuffer(s.L, text.c_str(), static_cast<int32_t>(text.size()))) std::abort();
    }
    // One untimed pass, so that the threads can reach their WaitTimeEx or first ThreadIdle before
    // the clock starts.
    LuaThread::StepAll(s.L);
    for (auto _ : state)
        LuaThread::StepAll(s.L);
    // g_Threads is the chunk's reference to its 256 threads. Clearing it and collecting lets them
    // go, so one run's threads do not add to the passes of the next.
    lua_pushnil(s.L);
    lua_setglobal(s.L, "g_Threads");
    oxLua::ForceFullCollection(s.L);
    // Waiting threads count as items too: a pass is 256 items whether 128 of them only poll or
    // none do.
    state.SetItemsProcessed(state.iterations() * 256);
}

void BM_StepAllHalfWaiting(benchmark::State& state) {
    StepThreads(state, 128);
}

void BM_StepAllNoneWaiting(benchmark::State& state) {
    StepThreads(state, 0);
}

BENCHMARK(BM_CallBool);
BENCHMARK(BM_CallMessage);
BENCHMARK(BM_BarePcall);
BENCHMARK(BM_EntityMethod);
BENCHMARK(BM_PlainNative);
BENCHMARK(BM_StepAllHalfWaiting);
BENCHMARK(BM_StepAllNoneWaiting);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    bench::RunBothSettings({{"BM_CallBool", "BM_BarePcall"},
                            {"BM_CallMessage", "BM_BarePcall"},
                            {"BM_EntityMethod", "BM_PlainNative"},
                            {"BM_StepAllHalfWaiting", "BM_StepAllNoneWaiting"}});
    benchmark::Shutdown();
    return 0;
}
