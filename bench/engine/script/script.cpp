// The script state's costs against the plain language: a native call and a global read and write from
// a chunk under the globals lock (the guarded environment) against the same on a plain state; the
// script heap on an allocation trace recorded from a demo-like script against glibc's realloc and the
// language's default allocator; a full collection at 0.5 and 1.5 MiB live against the language's own
// incremental collector completing a cycle; a thread pass over 256 script threads against resuming 256
// coroutines by hand.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>

#include "bench/settings.h"
#include "engine/script/lua_thread.h"
#include "engine/script/oxlua.h"
#include "engine/script/oxlua_heap.h"

namespace {

// Pairs each cost of the game's script state with a plain counterpart, and main hands the pairs to
// RunBothSettings by name. GameState and PlainState offer the same L and Load, so one RunChunk
// template can time a chunk on either. For the heap, a Recorder acts as a Lua allocator while a
// script runs, and Replay later feeds the recorded steps to each allocator under test. Setup,
// recording and the filling of live data all happen before the timed loops.
constexpr int kCallsPerRun = 1000;

int Noop(lua_State*) {
    return 0;
}

// The game's state: 2 MiB heap, guarded environment, collector threshold as the game sets it.
struct GameState {
    std::vector<unsigned char> block = std::vector<unsigned char>(2 << 20);
    oxLua lua;
    lua_State* L = nullptr;
    // The heap fields are set before Init, and L is valid only after it succeeds. Noop is
    // registered before global creation is turned off in the last line.
    GameState() {
        lua.heap = block.data();
        lua.heapSize = static_cast<uint32_t>(block.size());
        lua.threadObjectLimit = 256;
        if (lua.Init() != kLuaInitOk) std::abort();
        L = lua.state;
        lua.SetCollectionThreshold(768);
        lua_register(L, "Noop", Noop);
        g_LuaGlobalsCreationEnabled = 0;
    }
    // Term runs before the members are destroyed, so the heap block is still there while the state
    // shuts down.
    ~GameState() { lua.Term(); }
    // Loads a chunk under the guarded environment and keeps the function in the registry.
    int Load(const char* text) {
        if (oxLua::LoadBuffer(L, text, std::strlen(text), "bench") != 0) std::abort();
        // luaL_ref pops the function and returns an integer key. The registry entry also keeps the
        // function from being collected between runs.
        return luaL_ref(L, LUA_REGISTRYINDEX);
    }
};

struct PlainState {
    lua_State* L = luaL_newstate();
    PlainState() {
        luaL_openlibs(L);
        lua_register(L, "Noop", Noop);
    }
    ~PlainState() { lua_close(L); }
    int Load(const char* text) {
        if (luaL_loadstring(L, text) != 0) std::abort();
        return luaL_ref(L, LUA_REGISTRYINDEX);
    }
};

// Times one precompiled chunk: it is loaded once, then fetched from the registry and called in
// each iteration, so parsing is not measured.
template <class State>
void RunChunk(benchmark::State& state, const char* text) {
    State s;
    if constexpr (std::is_same_v<State, GameState>) {
        // The new global needs the window, which lasts only to the end of this block. The timed
        // loop below therefore runs with it closed.
        oxLuaGlobalsWindow open;
        luaL_dostring(s.L, "counter = 0");
    } else {
        luaL_dostring(s.L, "counter = 0");
    }
    int ref = s.Load(text);
    for (auto _ : state) {
        // lua_pcall pops the function it calls, so it has to be pushed anew each time. With no
        // arguments and no results the stack ends level.
        lua_rawgeti(s.L, LUA_REGISTRYINDEX, ref);
        if (lua_pcall(s.L, 0, 0, 0) != 0) {
            state.SkipWithError(lua_tostring(s.L, -1));
            // SkipWithError does not leave the loop by itself.
            break;
        }
    }
    // kCallsPerRun has to equal the loop bound written in both chunks below.
    state.SetItemsProcessed(state.iterations() * kCallsPerRun);
}

const char* const kCalls = "for i = 1, 1000 do Noop() end";
const char* const kGlobals = "for i = 1, 1000 do counter = counter + 1 end";

void Guarded_NativeCall(benchmark::State& state) {
    RunChunk<GameState>(state, kCalls);
}
void Plain_NativeCall(benchmark::State& state) {
    RunChunk<PlainState>(state, kCalls);
}
void Guarded_GlobalReadWrite(benchmark::State& state) {
    RunChunk<GameState>(state, kGlobals);
}
void Plain_GlobalReadWrite(benchmark::State& state) {
    RunChunk<PlainState>(state, kGlobals);
}
BENCHMARK(Guarded_NativeCall);
BENCHMARK(Plain_NativeCall);
BENCHMARK(Guarded_GlobalReadWrite);
BENCHMARK(Plain_GlobalReadWrite);

// ---- The allocation trace ----------------------------------------------------------------------------

struct TraceStep {
    int32_t block;  // the block the step works on (an index into the live blocks)
    uint32_t oldSize, newSize;
};

// Gives each new block the next free index and keeps it when the block is resized or moved, so the
// trace does not depend on addresses. A block made, grown and freed as the sixth one yields three
// steps that all carry index 5.
struct Recorder {
    std::vector<TraceStep> steps;
    std::vector<void*> blocks;
    static void* Allocate(void* self, void* p, size_t oldSize, size_t newSize) {
        auto* r = static_cast<Recorder*>(self);
        int32_t index = -1;
        if (p) {
            // Searches from the newest entry back. Freed entries hold null, so an address that
            // realloc hands out again matches only the block now living there.
            for (size_t i = r->blocks.size(); i-- > 0;)
                if (r->blocks[i] == p) {
                    index = static_cast<int32_t>(i);
                    break;
                }
        }
        void* result = nullptr;
        if (newSize == 0) {
            std::free(p);
        } else {
            result = std::realloc(p, newSize);
        }
        // A new block is appended; a known one has its address replaced. Freeing stores null,
        // which retires the index for good.
        if (index < 0) {
            index = static_cast<int32_t>(r->blocks.size());
            r->blocks.push_back(result);
        } else {
            r->blocks[static_cast<size_t>(index)] = result;
        }
        // A new block gets old size 0, whatever size the caller passed along with the null
        // pointer.
        r->steps.push_back({index, static_cast<uint32_t>(p ? oldSize : 0), static_cast<uint32_t>(newSize)});
        return result;
    }
};

// The demo's kind of work: script threads idling a few frames, messages of tables and strings made and
// dropped, collected along the way.
const std::vector<TraceStep>& Trace() {
    // Recorded once, on the first call, so the allocators are compared on exactly the same steps.
    static const std::vector<TraceStep> trace = [] {
        Recorder recorder;
        lua_State* L = lua_newstate(&Recorder::Allocate, &recorder);
        luaL_openlibs(L);
        // 32 threads over 20 frames make 640 messages, with a full collection at frames 5, 10, 15
        // and 20. The threads are still suspended at their last yield when the script ends.
        luaL_dostring(L, R"(
local threads = {}
for t = 1, 32 do
  threads[t] = coroutine.create(function()
    for frame = 1, 20 do
      local message = {type = "hit", damage = frame * t, where = {x = frame, y = t, z = 0}}
      message.text = "thread " .. t .. " frame " .. frame
      coroutine.yield()
    end
  end)
end
for frame = 1, 20 do
  for t = 1, 32 do coroutine.resume(threads[t]) end
  if frame % 5 == 0 then collectgarbage() end
end
)");
        // Closing before the steps are returned puts the release of everything still held, the
        // state included, into the trace.
        lua_close(L);
        return recorder.steps;
    }();
    return trace;
}

template <class Realloc, class Free>
void Replay(benchmark::State& state, Realloc reallocate, Free release) {
    const std::vector<TraceStep>& trace = Trace();
    std::vector<void*> blocks;
    for (auto _ : state) {
        // A step introduces at most one block, so as many slots as steps are enough for any index.
        // They start out null, which makes the first step of a block a fresh allocation.
        blocks.assign(trace.size(), nullptr);
        for (const TraceStep& step : trace) {
            // A reference, so the address after a move is stored for the block's next step.
            void*& block = blocks[static_cast<size_t>(step.block)];
            if (step.newSize == 0) {
                release(block, step.oldSize);
                block = nullptr;
            } else {
                block = reallocate(block, step.oldSize, step.newSize);
            }
        }
        for (void* block : blocks)
            if (block) release(block, 0);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(trace.size()));
}

void ScriptHeap_Trace(benchmark::State& state) {
    // Declared before the heap that works inside it, so it is destroyed after it.
    std::vector<unsigned char> block(8 << 20);
    oxLuaHeap heap;
    heap.Init(block.data(), static_cast<uint32_t>(block.size()));
    Replay(
        state,
        [&](void* p, uint32_t, uint32_t size) {
            void* moved = heap.Realloc(p, static_cast<int32_t>(size));
            // A null stored here would turn the block's next step into a fresh allocation and
            // spoil the comparison, so running out of room stops the program.
            if (!moved) std::abort();
            return moved;
        },
        [&](void* p, uint32_t) { heap.Free(p); });
}

void Glibc_Trace(benchmark::State& state) {
    Replay(
        state, [](void* p, uint32_t, uint32_t size) { return std::realloc(p, size); },
        [](void* p, uint32_t) { std::free(p); });
}

void LuaDefault_Trace(benchmark::State& state) {
    lua_State* L = luaL_newstate();
    void* ud = nullptr;
    // Fills in ud as well, and the allocator expects that same pointer back on each call. The
    // state stays open until the replay is done.
    lua_Alloc alloc = lua_getallocf(L, &ud);
    Replay(
        state, [&](void* p, uint32_t oldSize, uint32_t size) { return alloc(ud, p, oldSize, size); },
        [&](void* p, uint32_t oldSize) { alloc(ud, p, oldSize, 0); });
    lua_close(L);
}
BENCHMARK(ScriptHeap_Trace);
BENCHMARK(Glibc_Trace);
BENCHMARK(LuaDefault_Trace);

// ---- Collections ------------------------------------------------------------------------------------

// Live tables until the state holds about `kib` KiB.
void FillLive(lua_State* L, int64_t kib) {
    // The outer table stays on the stack while it is filled, so the collector can reach it and all
    // it holds.
    lua_newtable(L);
    // LUA_GCCOUNT is in KiB and covers the whole state, so what the libraries already use counts
    // towards the target.
    for (int i = 1; lua_gc(L, LUA_GCCOUNT, 0) < kib; ++i) {
        lua_createtable(L, 4, 0);
        lua_rawseti(L, -2, i);
    }
    lua_setglobal(L, "live");
}

void FullCollection_Live(benchmark::State& state) {
    GameState s;
    s.lua.SetCollectionThreshold(-1);
    FillLive(s.L, state.range(0));
    for (auto _ : state)
        oxLua::ForceFullCollection(s.L);
}

void IncrementalCycle_Live(benchmark::State& state) {
    PlainState s;
    FillLive(s.L, state.range(0));
    // Stops automatic collection once the live data is built, leaving the explicit steps below to
    // drive the cycles.
    lua_gc(s.L, LUA_GCSTOP, 0);
    for (auto _ : state) {
        // A step returns nonzero when it finishes a cycle, so each iteration runs on until one is
        // complete.
        while (lua_gc(s.L, LUA_GCSTEP, 0) == 0) {
        }
    }
}
// Sizes in KiB. The larger one has to fit in GameState's heap of 2048 KiB along with the rest of
// the state.
BENCHMARK(FullCollection_Live)->Arg(512)->Arg(1536)->Unit(benchmark::kMicrosecond);
BENCHMARK(IncrementalCycle_Live)->Arg(512)->Arg(1536)->Unit(benchmark::kMicrosecond);

// ---- Script threads ---------------------------------------------------------------------------------

void StepAll_Threads(benchmark::State& state) {
    GameState s;
    {
        oxLuaGlobalsWindow open;
        // Each thread idles in an endless loop, so none finishes and each pass has all 256 to
        // step. That number equals the threadObjectLimit set in GameState and is repeated in the
        // item count below.
        luaL_dostring(s.L, R"(
threads = {}
for i = 1, 256 do
  local t = LuaThread()
  t:Create(nil, function() while true do ThreadIdle() end end)
  t:Start()
  threads[i] = t
end
)");
    }
    for (auto _ : state)
        LuaThread::StepAll(s.L);
    state.SetItemsProcessed(state.iterations() * 256);
}

void Plain_ResumeThreads(benchmark::State& state) {
    PlainState s;
    luaL_dostring(s.L, R"(
threads = {}
for i = 1, 256 do threads[i] = coroutine.create(function() while true do coroutine.yield() end end) end
)");
    lua_getglobal(s.L, "threads");
    std::vector<lua_State*> coroutines;
    for (int i = 1; i <= 256; ++i) {
        lua_rawgeti(s.L, -1, i);
        // The raw pointer stays valid after the pop because the threads table still holds the
        // coroutine.
        coroutines.push_back(lua_tothread(s.L, -1));
        lua_pop(s.L, 1);
    }
    for (auto _ : state) {
        // The first pass starts each coroutine and later ones continue it after its yield. Nothing
        // is passed in either direction, so the coroutine stacks do not grow.
        for (lua_State* co : coroutines)
            lua_resume(co, 0);
    }
    state.SetItemsProcessed(state.iterations() * 256);
}
BENCHMARK(StepAll_Threads);
BENCHMARK(Plain_ResumeThreads);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    // The names are plain strings that repeat the benchmark functions' names, so renaming a
    // function means changing it here too.
    bench::RunBothSettings({{"Guarded_NativeCall", "Plain_NativeCall"},
                            {"Guarded_GlobalReadWrite", "Plain_GlobalReadWrite"},
                            {"ScriptHeap_Trace", "Glibc_Trace"},
                            {"ScriptHeap_Trace", "LuaDefault_Trace"},
                            {"FullCollection_Live", "IncrementalCycle_Live"},
                            {"StepAll_Threads", "Plain_ResumeThreads"}});
    benchmark::Shutdown();
    return 0;
}
