// The script library: its record, the settings the game gives it before Init, and the one Lua state
// that every script runs in.
//
// The state's memory comes from the script heap, a fixed block laid out as a first-fit heap; every
// allocation from it (the state's own and the native records that scripts hold) goes through the heap's
// lock. Chunks are accepted as source text only: the language has no verifier for precompiled chunks, so
// a buffer that starts with the precompiled signature byte is refused.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/platform/memory/memmaster.h"
#include "engine/platform/oxlib.h"

struct lua_State;
using oxLuaFunction = int (*)(lua_State*);

// Optional standard libraries opened by OpenState (the base and table libraries always are).
enum : uint32_t {
    kLuaLibIo = 1,
    kLuaLibString = 2,
    kLuaLibMath = 4,
    kLuaLibDebug = 8,
};

// Init results.
enum : uint32_t {
    kLuaInitOk = 0,
    kLuaInitNoHeapSize = 1,
    kLuaInitNoHeap = 2,
    kLuaInitNoState = 3,
};

class oxLua : public oxLib {
  public:
    oxLua() : oxLib("OxLua", 1, 1, 1) {}
    // Lays the script heap over the block and opens the state with the library selection.
    uint32_t Init() override;
    // Closes the state and forgets the heap; the block stays with whoever gave it.
    void Term() override;

    // Opens the state on the script heap with the base and table libraries and the selected ones.
    bool OpenState(uint32_t selection);
    // Closes the state when one is open.
    void CloseState();
    // Loads a source-text chunk and runs it in protected mode; the name defaults to "?". Errors and
    // refused precompiled chunks are logged; true when the chunk loaded and ran.
    bool DoBuffer(lua_State* state, const char* bytes, int32_t size, const char* name = nullptr);
    // Defines the global `name` as a native function unless the global is defined already.
    static bool RegisterFunction(lua_State* state, const char* name, oxLuaFunction function);
    // Clears the global `name` when it holds a native function.
    static bool UnregisterFunction(lua_State* state, const char* name);
    static void ForceFullCollection(lua_State* state);

    // Script heap blocks for native records, under the heap's lock; null when the heap is full.
    void* HeapAlloc(size_t bytes);
    void HeapFree(void* p);
    compat::CriticalSection& HeapLock() { return heap_.Lock(); }
    uint32_t HeapUsedBytes() { return heap_.UsedBytes(); }

    void* heap = nullptr;  // the script heap's block
    uint32_t heapSize = 0;
    int32_t threadObjectLimit = 128;  // collection limit for live script threads
    uint32_t librarySelection = 0;    // optional standard libraries to open
    bool initialised = false;
    lua_State* state = nullptr;  // the main script state while the library is initialised

  private:
    static void* Allocate(void* self, void* block, size_t oldSize, size_t newSize);

    oxMemMasterDef heap_;
};

extern oxLua g_oxLua;
