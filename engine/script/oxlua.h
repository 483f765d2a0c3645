// The script library: its record, the settings the game gives it before Init, and the one Lua state
// that every script runs in.
//
// The state's memory comes from the script heap, a fixed block laid out as a first-fit heap; every
// allocation from it (the state's own and the native records that scripts hold) goes through the heap's
// lock. Chunks are accepted as source text only: the language has no verifier for precompiled chunks, so
// a buffer that starts with the precompiled signature byte is refused (by the engine's loads and by the
// script-side loadstring, load, loadfile and dofile alike).
//
// The collector behaves as the scripts' language version had it, deterministically: the state's own
// incremental collector is parked and a threshold T (in bytes of the state's memory) decides. Setting T
// (the script manager each frame, a script's collectgarbage(kilobytes)) collects at once when the state
// already holds T; an allocation that crosses T makes a collection due, run when the engine's protected
// call returns, or at the next instruction when it happens inside a running chunk or thread (the running
// code is asked through a one-instruction hook). After an automatic collection T is twice what survived.
// Scripts read the state's kilobytes and T with gcinfo().
//
// Scripts may not create globals outside the windows the engine opens (g_LuaGlobalsCreationEnabled of 1
// or more). Every chunk the engine or a script loads runs with an environment of its own: an empty table
// that reads through to the globals and whose writes go to a native that assigns into the globals when
// the window is open or the name is (or ever was) a global, and raises "oxLua: globals creation
// disabled !!! " otherwise. Writes through _G, rawset and engine writes are not guarded.
//
// Script code cannot hang the game: every state runs under an instruction-count hook (coroutines take it
// from the state that makes them). Each call the engine makes into script code (a chunk, a handler, a
// thread's step: an oxLuaScriptCall) may run instructionBudget instructions, nested calls counting
// towards the outermost one; past them the hook raises a script error naming the script, the function
// and the budget, and raises again at each further check, so a script's own pcall cannot keep it
// running. A quit request made from outside while a call runs ends it the same way at the next check.
// Code run outside such a call (a tool's own protected call) is not counted.
#pragma once

#include <cstddef>
#include <cstdint>

#include "compat/sys/sync.h"
#include "engine/platform/oxlib.h"
#include "engine/script/oxlua_heap.h"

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
    // Loads a source-text chunk (named "?" unless a name is given) under the guarded environment and
    // runs it in protected mode. Errors, refused precompiled chunks among them, go to the global _ALERT
    // when that is a function; true when the chunk loaded and ran.
    bool DoBuffer(lua_State* state, const char* bytes, int32_t size, const char* name = nullptr);
    // Loads a source-text chunk under the guarded environment and leaves the function on the stack (0),
    // or leaves an error message (non-zero, a LUA_ERR* value). Never raises.
    static int LoadBuffer(lua_State* state, const char* bytes, size_t size, const char* name);
    // True when the global `name` holds anything but nil.
    static bool IsGlobalDefined(lua_State* state, const char* name);
    // Sets the global `name` to nil when it is defined; false when it was not.
    static bool UndefineGlobal(lua_State* state, const char* name);
    // Defines the global `name` as a native function unless the global is defined already.
    static bool RegisterFunction(lua_State* state, const char* name, oxLuaFunction function);
    // Clears the global `name` when it holds a native function.
    static bool UnregisterFunction(lua_State* state, const char* name);
    // One complete collection, in protected mode: an error raised by a finaliser is logged.
    static void ForceFullCollection(lua_State* state);
    // The _ALERT function: drops its one argument (the log gets it), returns nothing.
    static int SilentAlert(lua_State* state);

    // The collector threshold: `kilobytes` times 1024, or none for a negative value or one above
    // kLargestThresholdKb; collects at once when the state holds that much already.
    void SetCollectionThreshold(int32_t kilobytes);
    // The threshold in bytes; kNoThreshold when there is none.
    size_t CollectionThreshold() const { return threshold_; }
    // Collects when an allocation crossed the threshold. `ran` is the state whose protected call just
    // returned: its collection hook, when still set, is taken off first.
    void CollectIfDue(lua_State* ran);
    // The state that runs script code now (null when none); returns the one before.
    lua_State* SetRunning(lua_State* running) {
        lua_State* was = running_;
        running_ = running;
        return was;
    }
    lua_State* Running() const { return running_; }
    // The library whose state (or coroutine of it) this is; null for a state of no library.
    static oxLua* FromState(lua_State* state);

    static constexpr int32_t kLargestThresholdKb = 4194303;
    static constexpr size_t kNoThreshold = SIZE_MAX;

    // Script heap blocks for native records, under the heap's lock; null when the heap is full.
    void* HeapAlloc(size_t bytes);
    void HeapFree(void* p);
    compat::CriticalSection& HeapLock() { return heapLock_; }
    uint32_t HeapUsedBytes() { return heap_.UsedBytes(); }
    uint32_t HeapPeakBytes() { return heap_.PeakBytes(); }
    // Bytes the state holds, as the state counts them.
    size_t LuaBytes() const { return luaBytes_; }

    // Instructions one outermost call may run; values below 1 count as the default.
    static constexpr int64_t kDefaultInstructionBudget = 10000000;
    // Instructions between two checks of the hook (fewer when the budget is smaller).
    static constexpr int32_t kCheckInterval = 1000;
    int64_t instructionBudget = kDefaultInstructionBudget;
    // True once the game was asked to quit from outside; null when nothing asks. Called at every check.
    bool (*quitRequested)() = nullptr;
    // Calls into script code, counted from the outermost one. `what` (and `detail` when given) describe
    // the call in the error that ends it; both outlive the call.
    // EndScriptCall puts back the description of the call it returns to. The outermost call starts the
    // count of `state` (the one it runs on, when given) afresh, so that it is not charged for the
    // instructions its predecessor ran since the last check.
    void BeginScriptCall(const char* what, const char* detail, lua_State* state = nullptr);
    void EndScriptCall(const char* outerWhat, const char* outerDetail);
    const char* CallWhat() const { return callWhat_; }
    const char* CallDetail() const { return callDetail_; }
    // Instructions the running outermost call has used, as far as the hook has counted them.
    int64_t InstructionsUsed() const { return used_; }

    void* heap = nullptr;  // the script heap's block
    uint32_t heapSize = 0;
    int32_t threadObjectLimit = 128;  // collection limit for live script threads
    uint32_t librarySelection = 0;    // optional standard libraries to open
    bool initialised = false;
    lua_State* state = nullptr;  // the main script state while the library is initialised

  private:
    static void* Allocate(void* self, void* block, size_t oldSize, size_t newSize);
    // The count hook: runs a due collection, then checks the budget and the quit request.
    static void Hook(lua_State* state, struct lua_Debug* debug);
    int32_t CheckInterval() const;
    // Raises the error that ends the running call (never returns).
    void RaiseEnded(lua_State* state, struct lua_Debug* debug, bool quitting);
    // A full collection in protected mode on the main state, then T = twice what survived.
    void CollectNow();
    // Sets T; collects at once when the state holds that much.
    void SetThresholdBytes(size_t bytes);
    // One complete collection in protected mode, the threshold untouched.
    static void FullCollection(lua_State* state);

    oxLuaHeap heap_;
    compat::CriticalSection heapLock_;
    size_t luaBytes_ = 0;
    size_t ThresholdAfterCollection();
    size_t threshold_ = kNoThreshold;
    bool collectDue_ = false;
    lua_State* running_ = nullptr;
    int32_t callDepth_ = 0;
    int64_t used_ = 0;
    bool quitAtStart_ = false;
    const char* callWhat_ = nullptr;
    const char* callDetail_ = nullptr;
};

extern oxLua g_oxLua;

// 1 or more: scripts may create globals. 0 outside the engine's windows (and before start-up).
extern int32_t g_LuaGlobalsCreationEnabled;

// Runs body(state) in a protected call on a stack frame of its own, for engine and game code that works
// on the state outside any script call: a value the full script heap cannot hold (or any script error)
// then ends the call instead of the program, and destructors of what body made run (the state raises
// C++ exceptions inside protected calls). The stack is left as it was. False when the call raised: the
// error is logged with `what`.
bool oxLuaRunProtected(lua_State* state, const char* what, void (*body)(lua_State* state, void* context),
                       void* context);
template <class Body>
bool oxLuaRunProtected(lua_State* state, const char* what, Body&& body) {
    return oxLuaRunProtected(
        state, what, [](lua_State* L, void* context) { (*static_cast<Body*>(context))(L); }, &body);
}

// One call into script code for its lifetime (see oxLua::BeginScriptCall).
class oxLuaScriptCall {
  public:
    explicit oxLuaScriptCall(const char* what, const char* detail = nullptr, oxLua& library = g_oxLua,
                             lua_State* state = nullptr)
        : library_(library), outerWhat_(library.CallWhat()), outerDetail_(library.CallDetail()) {
        library_.BeginScriptCall(what, detail, state);
    }
    ~oxLuaScriptCall() { library_.EndScriptCall(outerWhat_, outerDetail_); }
    oxLuaScriptCall(const oxLuaScriptCall&) = delete;
    oxLuaScriptCall& operator=(const oxLuaScriptCall&) = delete;

  private:
    oxLua& library_;
    const char* outerWhat_;
    const char* outerDetail_;
};

// Opens the globals-creation window for its lifetime and puts back the value it found.
class oxLuaGlobalsWindow {
  public:
    oxLuaGlobalsWindow() : saved_(g_LuaGlobalsCreationEnabled) { g_LuaGlobalsCreationEnabled = 1; }
    ~oxLuaGlobalsWindow() { g_LuaGlobalsCreationEnabled = saved_; }
    oxLuaGlobalsWindow(const oxLuaGlobalsWindow&) = delete;
    oxLuaGlobalsWindow& operator=(const oxLuaGlobalsWindow&) = delete;

  private:
    int32_t saved_;
};
