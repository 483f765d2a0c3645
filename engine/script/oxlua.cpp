#include "engine/script/oxlua.h"

#include <algorithm>

#include "engine/script/lua_thread.h"
#include "engine/script/oxlua_compat.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>

oxLua g_oxLua;
int32_t g_LuaGlobalsCreationEnabled = 0;

namespace {

// The end of the message that ends a call the game's quit came in.
constexpr const char* kQuitEndedReason = "ended, the game is quitting";

}  // namespace

namespace {

struct ProtectedBody {
    void (*body)(lua_State*, void*);
    void* context;
};

int RunProtectedBody(lua_State* L) {
    auto& run = *static_cast<ProtectedBody*>(lua_touserdata(L, 1));
    lua_settop(L, 0);
    run.body(L, run.context);
    return 0;
}

}  // namespace

bool oxLuaRunProtected(lua_State* L, const char* what, void (*body)(lua_State*, void*), void* context) {
    if (!L) return false;
    const int top = lua_gettop(L);
    oxLua* library = oxLua::FromState(L);
    oxLuaScriptCall call(what, nullptr, library ? *library : g_oxLua, L);
    ProtectedBody run{body, context};
    const int status = lua_cpcall(L, &RunProtectedBody, &run);
    if (status != 0)
        g_oxLua.Error("%s: %s", what, lua_isstring(L, -1) ? lua_tostring(L, -1) : "script error");
    lua_settop(L, top);
    return status == 0;
}

namespace {

// The first byte of a precompiled chunk (the escape character of LUA_SIGNATURE).
constexpr char kPrecompiledSignature = 27;
constexpr const char* kGlobalsCreationDisabled = "oxLua: globals creation disabled !!! ";

// Registry keys of the guarded environment and of the names the globals ever held.
char s_environmentKey;
char s_everDefinedKey;
char s_collectKey;
char s_libraryKey;

void PushEnvironment(lua_State* L) {
    lua_pushlightuserdata(L, &s_environmentKey);
    lua_rawget(L, LUA_REGISTRYINDEX);
}

// Remembers that the globals held the key at -1 (the stack stays as it was).
void MarkEverDefined(lua_State* L) {
    lua_pushlightuserdata(L, &s_everDefinedKey);
    lua_rawget(L, LUA_REGISTRYINDEX);
    if (lua_istable(L, -1)) {
        lua_pushvalue(L, -2);
        lua_pushboolean(L, 1);
        lua_rawset(L, -3);
    }
    lua_pop(L, 1);
}

// __newindex of the guarded environment: (environment, key, value), upvalue 1 the globals, 2 the names
// they ever held.
int GuardedNewIndex(lua_State* L) {
    lua_settop(L, 3);
    lua_pushvalue(L, 2);
    lua_rawget(L, lua_upvalueindex(1));
    bool present = !lua_isnil(L, -1);
    lua_pop(L, 1);
    bool allowed = present || g_LuaGlobalsCreationEnabled >= 1;
    if (!allowed) {
        lua_pushvalue(L, 2);
        lua_rawget(L, lua_upvalueindex(2));
        allowed = !lua_isnil(L, -1);
        lua_pop(L, 1);
    }
    if (!allowed) return luaL_error(L, "%s", kGlobalsCreationDisabled);
    // A name the globals hold (whoever set it) or are given stays a global when it is cleared.
    if (!lua_isnil(L, 2) && (present || !lua_isnil(L, 3))) {
        lua_pushvalue(L, 2);
        lua_pushboolean(L, 1);
        lua_rawset(L, lua_upvalueindex(2));
    }
    // An assignment as the language makes it, the globals' own metamethods included.
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_pushvalue(L, 2);
    lua_pushvalue(L, 3);
    lua_settable(L, -3);
    return 0;
}

// Builds the guarded environment and keeps it in the registry (run in protected mode).
int MakeEnvironment(lua_State* L) {
    lua_pushlightuserdata(L, &s_everDefinedKey);
    lua_newtable(L);
    lua_rawset(L, LUA_REGISTRYINDEX);

    lua_pushlightuserdata(L, &s_environmentKey);
    lua_newtable(L);  // the environment
    lua_newtable(L);  // its metatable
    lua_pushvalue(L, LUA_GLOBALSINDEX);
    lua_setfield(L, -2, "__index");
    lua_pushvalue(L, LUA_GLOBALSINDEX);
    lua_pushlightuserdata(L, &s_everDefinedKey);
    lua_rawget(L, LUA_REGISTRYINDEX);
    lua_pushcclosure(L, GuardedNewIndex, 2);
    lua_setfield(L, -2, "__newindex");
    lua_setmetatable(L, -2);
    lua_rawset(L, LUA_REGISTRYINDEX);
    return 0;
}

// Script-side loaders: text only, under the guarded environment; nil and a message on failure.
int LoadResult(lua_State* L, int status) {
    if (status == 0) return 1;
    lua_pushnil(L);
    lua_insert(L, -2);
    return 2;
}

int ScriptLoadString(lua_State* L) {
    size_t size = 0;
    const char* text = luaL_checklstring(L, 1, &size);
    // Without a name the text names itself; a refused precompiled one is named "?" in the message.
    const char* name = luaL_optstring(L, 2, size > 0 && text[0] == kPrecompiledSignature ? "?" : text);
    return LoadResult(L, oxLua::LoadBuffer(L, text, size, name));
}

// load(reader [, name]): the pieces are gathered into one text first, so the first byte can be checked.
int ScriptLoad(lua_State* L) {
    luaL_checktype(L, 1, LUA_TFUNCTION);
    const char* name = luaL_optstring(L, 2, "=(load)");
    luaL_Buffer buffer;
    luaL_buffinit(L, &buffer);
    for (;;) {
        lua_pushvalue(L, 1);
        lua_call(L, 0, 1);
        if (lua_isnil(L, -1)) {
            lua_pop(L, 1);
            break;
        }
        if (!lua_isstring(L, -1)) return luaL_error(L, "reader function must return a string");
        if (lua_objlen(L, -1) == 0) {
            lua_pop(L, 1);
            break;
        }
        luaL_addvalue(&buffer);
    }
    luaL_pushresult(&buffer);
    size_t size = 0;
    const char* text = lua_tolstring(L, -1, &size);
    return LoadResult(L, oxLua::LoadBuffer(L, text, size, name));
}

// Reads a file into a string on the stack; false (a message pushed) when it cannot be read.
bool PushFileText(lua_State* L, const char* path) {
    FILE* file = std::fopen(path, "rb");
    if (!file) {
        lua_pushfstring(L, "cannot open %s", path);
        return false;
    }
    luaL_Buffer buffer;
    luaL_buffinit(L, &buffer);
    size_t got = 0;
    do {
        char* to = luaL_prepbuffer(&buffer);
        got = std::fread(to, 1, LUAL_BUFFERSIZE, file);
        luaL_addsize(&buffer, got);
    } while (got == LUAL_BUFFERSIZE);
    bool failed = std::ferror(file) != 0;
    std::fclose(file);
    luaL_pushresult(&buffer);
    if (failed) {
        lua_pop(L, 1);
        lua_pushfstring(L, "cannot read %s", path);
        return false;
    }
    return true;
}

int LoadFileText(lua_State* L, const char* path) {
    if (!PushFileText(L, path)) return LUA_ERRFILE;
    size_t size = 0;
    const char* text = lua_tolstring(L, -1, &size);
    // A first line starting with '#' is skipped, as the language's own file loader does.
    if (size > 0 && text[0] == '#') {
        const char* line = static_cast<const char*>(std::memchr(text, '\n', size));
        size_t skipped = line ? static_cast<size_t>(line - text) : size;
        text += skipped;
        size -= skipped;
    }
    lua_pushfstring(L, "@%s", path);
    int status = oxLua::LoadBuffer(L, text, size, lua_tostring(L, -1));
    lua_replace(L, -3);  // the result takes the text's slot
    lua_pop(L, 1);       // the name
    return status;
}

int ScriptLoadFile(lua_State* L) {
    return LoadResult(L, LoadFileText(L, luaL_checkstring(L, 1)));
}

int ScriptDoFile(lua_State* L) {
    const char* path = luaL_checkstring(L, 1);
    lua_settop(L, 1);
    if (LoadFileText(L, path) != 0) return lua_error(L);
    lua_call(L, 0, LUA_MULTRET);
    return lua_gettop(L) - 1;
}

// collectgarbage([kilobytes]): sets the collector threshold (0 when absent), collecting at once when the
// state holds that much.
int ScriptCollectGarbage(lua_State* L) {
    int32_t kilobytes = static_cast<int32_t>(luaL_optinteger(L, 1, 0));
    if (oxLua* library = oxLua::FromState(L)) library->SetCollectionThreshold(kilobytes);
    return 0;
}

// gcinfo(): the kilobytes the state holds and the threshold in kilobytes.
int ScriptGcInfo(lua_State* L) {
    oxLua* library = oxLua::FromState(L);
    size_t threshold = library ? library->CollectionThreshold() : oxLua::kNoThreshold;
    lua_pushinteger(L, library ? static_cast<lua_Integer>(library->LuaBytes() / 1024) : 0);
    lua_pushinteger(L, threshold == oxLua::kNoThreshold ? oxLua::kLargestThresholdKb
                                                        : static_cast<lua_Integer>(threshold / 1024));
    return 2;
}

// Reached only when an error escapes every protected call, which the engine never lets happen: the VM
// is then in a state that cannot be run on.
int Panic(lua_State* L) {
    const char* message = lua_tostring(L, -1);
    g_oxLua.Error("script state panic: %s", message ? message : "(error object is not a string)");
    std::abort();
}

// A full collection of the language's own, after which its collector is parked again: the threshold a
// full collection leaves is the estimate of what survived times the pause, and that estimate leaves out
// the userdata whose finalisers just ran, so it can be near zero however large the pause. The collector
// would then run incremental steps at every allocation, finalising objects between any two calls.
void CollectAndPark(lua_State* L) {
    lua_gc(L, LUA_GCCOLLECT, 0);
    lua_gc(L, LUA_GCSTOP, 0);
}

int CollectInProtectedMode(lua_State* L) {
    CollectAndPark(L);
    return 0;
}

struct OpenRequest {
    uint32_t selection;
    oxLua* library;
};

// Opens the libraries inside a protected call: a full heap while opening fails the open, not the program.
int OpenLibraries(lua_State* L) {
    struct Library {
        uint32_t flag;
        const char* name;
        lua_CFunction open;
    };
    static constexpr Library kLibraries[] = {
        {0, "", luaopen_base},
        {0, LUA_TABLIBNAME, luaopen_table},
        {kLuaLibIo, LUA_IOLIBNAME, luaopen_io},
        {kLuaLibString, LUA_STRLIBNAME, luaopen_string},
        {kLuaLibMath, LUA_MATHLIBNAME, luaopen_math},
        {kLuaLibDebug, LUA_DBLIBNAME, luaopen_debug},
    };
    const auto* open = static_cast<const OpenRequest*>(lua_touserdata(L, 1));
    uint32_t selection = open->selection;
    lua_pushlightuserdata(L, &s_libraryKey);
    lua_pushlightuserdata(L, open->library);
    lua_rawset(L, LUA_REGISTRYINDEX);
    for (const Library& library : kLibraries) {
        if (library.flag != 0 && (selection & library.flag) == 0) continue;
        lua_pushcfunction(L, library.open);
        lua_pushstring(L, library.name);
        lua_call(L, 1, 0);
    }
    static constexpr luaL_Reg kLoaders[] = {
        {"loadstring", ScriptLoadString},
        {"load", ScriptLoad},
        {"loadfile", ScriptLoadFile},
        {"dofile", ScriptDoFile},
        {"collectgarbage", ScriptCollectGarbage},
        {"gcinfo", ScriptGcInfo},
    };
    for (const luaL_Reg& loader : kLoaders) {
        lua_pushcfunction(L, loader.func);
        lua_setglobal(L, loader.name);
    }
    oxLuaOpenCompat(L);
    MakeEnvironment(L);
    // The collection's protected call is made now: on a full heap there would be no room to make it.
    lua_pushlightuserdata(L, &s_collectKey);
    lua_pushcfunction(L, CollectInProtectedMode);
    lua_rawset(L, LUA_REGISTRYINDEX);
    return 0;
}

}  // namespace

uint32_t oxLua::Init() {
    if (heapSize < 1) return kLuaInitNoHeapSize;
    if (!heap) return kLuaInitNoHeap;
    heap_.Init(heap, heapSize);
    luaBytes_ = 0;
    g_LuaGlobalsCreationEnabled = 1;
    if (!OpenState(librarySelection)) {
        heap_.Clear();
        return kLuaInitNoState;
    }
    RegisterLuaThreadClass(threadObjectLimit, state, this);
    RegisterFunction(state, "ThreadIdle", LuaThreadIdle);
    initialised = true;
    return kLuaInitOk;
}

void oxLua::Term() {
    CloseState();
    heap_.Clear();
    initialised = false;
}

void* oxLua::Allocate(void* self, void* block, size_t oldSize, size_t newSize) {
    auto* lua = static_cast<oxLua*>(self);
    if (newSize == 0) {
        if (block) lua->luaBytes_ -= oldSize;
        lua->HeapFree(block);
        return nullptr;
    }
    void* moved = nullptr;
    if (newSize <= INT32_MAX) {
        std::lock_guard<compat::CriticalSection> hold(lua->heapLock_);
        moved = lua->heap_.Realloc(block, static_cast<int32_t>(newSize));
    }
    if (!moved) {
        // The language relies on a shrink never failing: the block then stays where it is.
        if (block && newSize <= oldSize) {
            lua->luaBytes_ -= oldSize - newSize;
            return block;
        }
        return nullptr;
    }
    lua->luaBytes_ += newSize - (block ? oldSize : 0);
    if (!lua->collectDue_ && lua->luaBytes_ >= lua->threshold_) {
        // The state cannot collect from inside its allocator: the running code does at its next
        // instruction, its count hook asked to check after one, unless it has a hook that is not the
        // library's (then the collection waits for the return).
        lua->collectDue_ = true;
        if (lua->running_) {
            lua_Hook hook = lua_gethook(lua->running_);
            if (!hook || hook == &oxLua::Hook) lua_sethook(lua->running_, &oxLua::Hook, LUA_MASKCOUNT, 1);
        }
    }
    return moved;
}

void* oxLua::HeapAlloc(size_t bytes) {
    if (bytes > INT32_MAX) return nullptr;
    std::lock_guard<compat::CriticalSection> hold(heapLock_);
    return heap_.Alloc(static_cast<int32_t>(bytes));
}

void oxLua::HeapFree(void* p) {
    if (!p) return;
    std::lock_guard<compat::CriticalSection> hold(heapLock_);
    if (!heap_.Free(p)) Error("a block that is not on the script heap was freed (%p)", p);
}

bool oxLua::OpenState(uint32_t selection) {
    threshold_ = kNoThreshold;
    collectDue_ = false;
    running_ = nullptr;
    state = lua_newstate(&oxLua::Allocate, this);
    if (!state) return false;
    lua_atpanic(state, Panic);
    // The state's own collector is parked for good: stopped now and after every full collection the
    // engine makes. The threshold below decides when to collect.
    lua_gc(state, LUA_GCSTOP, 0);
    lua_gc(state, LUA_GCSETPAUSE, INT_MAX);
    OpenRequest request = {selection, this};
    if (lua_cpcall(state, OpenLibraries, &request) != 0) {
        Error("the script state cannot open its libraries: %s", lua_tostring(state, -1));
        lua_close(state);
        state = nullptr;
        return false;
    }
    RegisterFunction(state, "_ALERT", SilentAlert);
    // Every coroutine takes the hook from the state that makes it.
    lua_sethook(state, &oxLua::Hook, LUA_MASKCOUNT, CheckInterval());
    callDepth_ = 0;
    used_ = 0;
    // Until the script manager sets it: four times what the open state holds.
    threshold_ = 4 * luaBytes_;
    return true;
}

void oxLua::CloseState() {
    if (!state) return;
    threshold_ = kNoThreshold;
    running_ = nullptr;
    lua_close(state);
    ForgetLuaThreadState(state);
    state = nullptr;
    collectDue_ = false;
}

int oxLua::LoadBuffer(lua_State* L, const char* bytes, size_t size, const char* name) {
    if (size > 0 && bytes[0] == kPrecompiledSignature) {
        lua_pushfstring(L, "chunk \"%s\" refused: precompiled chunks are not run", name ? name : "?");
        return LUA_ERRSYNTAX;
    }
    int status = luaL_loadbuffer(L, bytes, size, name ? name : "?");
    if (status != 0) return status;
    PushEnvironment(L);
    if (lua_istable(L, -1))
        lua_setfenv(L, -2);
    else
        lua_pop(L, 1);
    return 0;
}

bool oxLua::DoBuffer(lua_State* L, const char* bytes, int32_t size, const char* name) {
    if (!L || !bytes || size < 0) return false;
    int top = lua_gettop(L);
    oxLuaScriptCall call("chunk", name ? name : "?", *this, L);
    lua_State* was = SetRunning(L);
    bool failed =
        LoadBuffer(L, bytes, static_cast<size_t>(size), name) != 0 || lua_pcall(L, 0, LUA_MULTRET, 0) != 0;
    SetRunning(was);
    if (failed) {
        // As the language's own dobuffer: the message goes to _ALERT when that is a function.
        lua_getglobal(L, "_ALERT");
        if (lua_isfunction(L, -1)) {
            lua_insert(L, -2);
            if (lua_pcall(L, 1, 0, 0) != 0) Error("_ALERT failed: %s", lua_tostring(L, -1));
        } else {
            lua_pop(L, 1);
            const char* message = lua_tostring(L, -1);
            Error("script chunk \"%s\": %s", name ? name : "?",
                  message ? message : "(error object is not a string)");
        }
        lua_settop(L, top);
        CollectIfDue(L);
        return false;
    }
    CollectIfDue(L);
    return true;
}

int oxLua::SilentAlert(lua_State* L) {
    const char* message = lua_tostring(L, 1);
    // A call the quit ended is the quit's own doing, whichever step it came in: no script's error.
    if (message && std::strstr(message, kQuitEndedReason)) {
        g_oxLua.Message("script ended: %s", message);
        lua_settop(L, 0);
        return 0;
    }
    g_oxLua.Error("script error: %s", message ? message : "(error object is not a string)");
    lua_settop(L, 0);
    return 0;
}

bool oxLua::IsGlobalDefined(lua_State* L, const char* name) {
    lua_getglobal(L, name);
    bool defined = !lua_isnil(L, -1);
    lua_pop(L, 1);
    return defined;
}

bool oxLua::UndefineGlobal(lua_State* L, const char* name) {
    if (!IsGlobalDefined(L, name)) return false;
    lua_pushstring(L, name);
    MarkEverDefined(L);
    lua_pop(L, 1);
    lua_pushnil(L);
    lua_setglobal(L, name);
    return true;
}

bool oxLua::RegisterFunction(lua_State* L, const char* name, oxLuaFunction function) {
    if (IsGlobalDefined(L, name)) return false;
    lua_pushcfunction(L, function);
    lua_setglobal(L, name);
    return true;
}

bool oxLua::UnregisterFunction(lua_State* L, const char* name) {
    lua_getglobal(L, name);
    bool native = lua_iscfunction(L, -1) != 0;
    lua_pop(L, 1);
    if (!native) return false;
    return UndefineGlobal(L, name);
}

void oxLua::ForceFullCollection(lua_State* L) {
    // The threshold stays as it was (a state holding it still collects again, as setting it does).
    oxLua* library = FromState(L);
    size_t threshold = library ? library->threshold_ : kNoThreshold;
    FullCollection(L);
    if (library) library->collectDue_ = false;
    if (library) library->SetThresholdBytes(threshold);
}

void oxLua::FullCollection(lua_State* L) {
    lua_pushlightuserdata(L, &s_collectKey);
    lua_rawget(L, LUA_REGISTRYINDEX);
    int status = 0;
    if (lua_isfunction(L, -1)) {
        status = lua_pcall(L, 0, 0, 0);
    } else {
        lua_pop(L, 1);
        status = lua_cpcall(L, CollectInProtectedMode, nullptr);
    }
    if (status != 0) {
        const char* message = lua_tostring(L, -1);
        g_oxLua.Error("a finaliser failed during a full collection: %s",
                      message ? message : "(error object is not a string)");
        lua_pop(L, 1);
    }
}

oxLua* oxLua::FromState(lua_State* L) {
    if (!L) return nullptr;
    lua_pushlightuserdata(L, &s_libraryKey);
    lua_rawget(L, LUA_REGISTRYINDEX);
    auto* library = static_cast<oxLua*>(lua_touserdata(L, -1));
    lua_pop(L, 1);
    return library;
}

void oxLua::SetCollectionThreshold(int32_t kilobytes) {
    SetThresholdBytes(kilobytes < 0 || kilobytes > kLargestThresholdKb
                          ? kNoThreshold
                          : static_cast<size_t>(kilobytes) * 1024);
}

void oxLua::SetThresholdBytes(size_t bytes) {
    threshold_ = bytes;
    // A collection made due by the old threshold is the new one's to decide.
    collectDue_ = false;
    if (state && luaBytes_ >= threshold_) CollectNow();
}

void oxLua::CollectNow() {
    FullCollection(state);
    collectDue_ = false;
    threshold_ = ThresholdAfterCollection();
}

size_t oxLua::ThresholdAfterCollection() {
    // Twice what survived, but never beyond a quarter of the heap's free room (a block costs the heap more
    // than the state counts for it): with a threshold the heap cannot reach, the heap fills up before a
    // collection is due, and from then on every allocation fails (the language does not collect when one
    // does).
    const size_t used = heap_.UsedBytes();
    const size_t room = heapSize > used ? heapSize - used : 0;
    return std::min(2 * luaBytes_, luaBytes_ + room / 4);
}

void oxLua::CollectIfDue(lua_State* ran) {
    // The hook asked to check after one instruction goes back to its interval.
    if (ran && lua_gethook(ran) == &oxLua::Hook && lua_gethookcount(ran) != CheckInterval())
        lua_sethook(ran, &oxLua::Hook, LUA_MASKCOUNT, CheckInterval());
    if (collectDue_ && state) CollectNow();
}

int32_t oxLua::CheckInterval() const {
    const int64_t budget = instructionBudget > 0 ? instructionBudget : kDefaultInstructionBudget;
    return budget < kCheckInterval ? static_cast<int32_t>(budget) : kCheckInterval;
}

void oxLua::BeginScriptCall(const char* what, const char* detail, lua_State* L) {
    if (callDepth_++ == 0) {
        used_ = 0;
        quitAtStart_ = quitRequested && quitRequested();
        // Only the outermost call: a nested one starting afresh would drop what its caller ran since the
        // last check, and a loop making such calls would never be counted.
        if (L && lua_gethook(L) == &oxLua::Hook) lua_sethook(L, &oxLua::Hook, LUA_MASKCOUNT, CheckInterval());
    }
    callWhat_ = what;
    callDetail_ = detail;
}

void oxLua::EndScriptCall(const char* outerWhat, const char* outerDetail) {
    if (callDepth_ > 0 && --callDepth_ == 0) used_ = 0;
    callWhat_ = outerWhat;
    callDetail_ = outerDetail;
}

void oxLua::Hook(lua_State* L, lua_Debug* debug) {
    oxLua* library = FromState(L);
    if (!library) return;
    // The count this check was asked after: the instructions run since the one before.
    const int32_t counted = lua_gethookcount(L);
    const int32_t interval = library->CheckInterval();
    if (counted != interval) lua_sethook(L, &oxLua::Hook, LUA_MASKCOUNT, interval);
    if (library->collectDue_) {
        // Inside the running code's protected call: an error of a finaliser ends that code, as any error.
        library->collectDue_ = false;
        CollectAndPark(L);
        library->threshold_ = library->ThresholdAfterCollection();
    }
    // Code run outside the engine's calls (a tool's own protected call) has no budget to answer to.
    if (library->callDepth_ == 0) return;
    // A check asked for early (a due collection) cannot tell how many instructions ran since the one
    // before: it counts a whole interval, so that code which allocates all the time is not undercounted.
    library->used_ += counted == interval ? counted : interval;
    const int64_t budget =
        library->instructionBudget > 0 ? library->instructionBudget : kDefaultInstructionBudget;
    // A quit asked for before the call began leaves it to finish (the game's own shutdown calls).
    const bool quitting = library->quitRequested && !library->quitAtStart_ && library->quitRequested();
    if (quitting || library->used_ > budget) library->RaiseEnded(L, debug, quitting);
}

void oxLua::RaiseEnded(lua_State* L, lua_Debug* debug, bool quitting) {
    char function[96];
    int line = -1;
    const char* where = "?";
    const char* script = "?";
    if (debug && lua_getinfo(L, "Sln", debug)) {
        line = debug->currentline;
        where = debug->short_src;
        script = debug->source ? debug->source : "?";
        if (*script == '=' || *script == '@') ++script;
        if (debug->name)
            std::snprintf(function, sizeof function, "function \"%.64s\"", debug->name);
        else if (debug->what && std::strcmp(debug->what, "main") == 0)
            std::snprintf(function, sizeof function, "its main chunk");
        else
            std::snprintf(function, sizeof function, "the function at line %d", debug->linedefined);
    } else {
        std::snprintf(function, sizeof function, "a function");
    }
    char reason[64];
    if (quitting)
        std::snprintf(reason, sizeof reason, "%s", kQuitEndedReason);
    else
        std::snprintf(
            reason, sizeof reason, "ran past its budget of %lld instructions",
            static_cast<long long>(instructionBudget > 0 ? instructionBudget : kDefaultInstructionBudget));
    // Each name is cut to a length that leaves room for the reason, which ends the message.
    char message[768];
    std::snprintf(message, sizeof message, "%.80s:%d: script \"%.160s\", %s%s%.96s%s%.160s%s: %s", where,
                  line, script, function, callWhat_ ? " (" : "", callWhat_ ? callWhat_ : "",
                  callWhat_ && callDetail_ ? " " : "", callWhat_ && callDetail_ ? callDetail_ : "",
                  callWhat_ ? ")" : "", reason);
    lua_pushstring(L, message);
    lua_error(L);
}
