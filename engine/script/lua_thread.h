// Script threads: each LuaThread wraps one coroutine of the script state and the function it runs. The
// frame resumes every running thread once (StepAll); a thread gives up the rest of its frame with the
// script function ThreadIdle. Scripts make threads through the script class LuaThread; engine code may
// own records too and drive them with Create, Destroy and Step.
#pragma once

#include <cstdint>

struct lua_State;
class oxLua;

struct LuaThread;
// Polled by the stepper while a latent function blocks the thread; with release true it gives back its
// parameters. True when the wait is over.
using LuaThreadPoll = bool (*)(LuaThread* thread, bool release);

struct LuaThread {
    enum : uint32_t {
        kRunning = 1,
        kPaused = 2,
        kFinished = 4,
        kBlocked = 8,
        kReleased = 16,
        kListed = 32,
    };

    int32_t threadRef = -1;    // registry reference keeping the coroutine alive
    int32_t functionRef = -1;  // registry reference of the function the thread runs
    uint32_t flags = kReleased;
    void* blockingParameters = nullptr;
    uint8_t selfGiven = 0;
    LuaThreadPoll poll = nullptr;
    int32_t startMarker = -1;  // -1 until a latent function suspends the thread
    lua_State* coroutine = nullptr;
    LuaThread* next = nullptr;
    LuaThread* previous = nullptr;
    // The coroutine returned or failed: resuming it again would run whatever it left on its stack.
    bool ended = false;
    // Freed once the resume that is running it returns.
    bool freePending = false;
    // A coroutine reference released while the coroutine runs: let go after the resume.
    int32_t deferredThreadRef = -1;

    // Takes the state's values 1..n (object or nil, function, arguments), makes the coroutine and lists
    // the record, not running. False (nothing taken) without a function.
    static bool Create(LuaThread* thread, lua_State* state);
    // Releases the coroutine and leaves the run list; the record stays allocated.
    static void Destroy(LuaThread* thread, lua_State* state);
    // Once per frame: steps every listed thread, then collects when the live thread objects reached
    // their limit.
    static void StepAll(lua_State* state);
    static void Step(LuaThread* thread);

    // Records from the script heap, counted as live thread objects; null when the heap is full.
    static LuaThread* New();
    static void Free(LuaThread* thread);
    static int32_t LiveCount();
};

// The record being stepped, null outside the stepping pass.
extern LuaThread* g_CurrentLuaThread;

// Registers the script class LuaThread and ThreadIdle on the state, with the collection limit of live
// thread objects; the records come from the library's heap.
void RegisterLuaThreadClass(int32_t threadObjectLimit, lua_State* state, oxLua* library);
// Forgets the state (at close): the run list is empty then, every record having been collected.
void ForgetLuaThreadState(lua_State* state);
// The script function ThreadIdle: ends the calling thread's frame.
int LuaThreadIdle(lua_State* state);
