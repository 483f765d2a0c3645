#include "engine/script/oxlua.h"

#include <cstdio>
#include <cstring>
#include <mutex>

extern "C" {
#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>
}

oxLua g_oxLua;

namespace {

// The first byte of a precompiled chunk (the escape character of LUA_SIGNATURE).
constexpr char kPrecompiledSignature = 27;

// A full script heap is an ordinary answer to the language (it raises a memory error), not a report.
void IgnoreHeapFailure(oxMemMaster*, uint32_t, uint32_t, const char*, int) {}

}  // namespace

uint32_t oxLua::Init() {
    if (heapSize < 1) return kLuaInitNoHeapSize;
    if (!heap) return kLuaInitNoHeap;
    // The heap wants a 16-byte aligned range.
    auto base = reinterpret_cast<uintptr_t>(heap);
    uintptr_t aligned = (base + 15) & ~uintptr_t{15};
    uint64_t usable = heapSize > aligned - base ? (heapSize - (aligned - base)) & ~uint64_t{15} : 0;
    heap_.name = "Lua";
    heap_.strategy = oxMemMasterDef::kFirstFit;
    heap_.failureHandler = IgnoreHeapFailure;
    if (!heap_.Init(reinterpret_cast<void*>(aligned), static_cast<uint32_t>(usable))) {
        Error("the script heap cannot be laid over %u bytes", heapSize);
        return kLuaInitNoHeap;
    }
    if (!OpenState(librarySelection)) {
        heap_.Destroy();
        return kLuaInitNoState;
    }
    initialised = true;
    return kLuaInitOk;
}

void oxLua::Term() {
    CloseState();
    if (heap_.Base()) heap_.Destroy();
    initialised = false;
}

void* oxLua::Allocate(void* self, void* block, size_t oldSize, size_t newSize) {
    auto* lua = static_cast<oxLua*>(self);
    if (newSize == 0) {
        lua->HeapFree(block);
        return nullptr;
    }
    // The language relies on shrinking never failing: a block keeps its place when it gets smaller.
    if (block && newSize <= oldSize) return block;
    void* grown = lua->HeapAlloc(newSize);
    if (grown && block) {
        std::memcpy(grown, block, oldSize);
        lua->HeapFree(block);
    }
    return grown;
}

void* oxLua::HeapAlloc(size_t bytes) {
    if (bytes > UINT32_MAX) return nullptr;
    std::lock_guard<compat::CriticalSection> hold(heap_.Lock());
    return heap_.Alloc(static_cast<uint32_t>(bytes), 16, __FILE__, __LINE__);
}

void oxLua::HeapFree(void* p) {
    if (!p) return;
    std::lock_guard<compat::CriticalSection> hold(heap_.Lock());
    heap_.Free(p);
}

namespace {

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
    uint32_t selection = *static_cast<const uint32_t*>(lua_touserdata(L, 1));
    for (const Library& library : kLibraries) {
        if (library.flag != 0 && (selection & library.flag) == 0) continue;
        lua_pushcfunction(L, library.open);
        lua_pushstring(L, library.name);
        lua_call(L, 1, 0);
    }
    return 0;
}

}  // namespace

bool oxLua::OpenState(uint32_t selection) {
    state = lua_newstate(&oxLua::Allocate, this);
    if (!state) return false;
    if (lua_cpcall(state, OpenLibraries, &selection) != 0) {
        Error("the script state cannot open its libraries: %s", lua_tostring(state, -1));
        lua_close(state);
        state = nullptr;
        return false;
    }
    return true;
}

void oxLua::CloseState() {
    if (!state) return;
    lua_close(state);
    state = nullptr;
}

bool oxLua::DoBuffer(lua_State* L, const char* bytes, int32_t size, const char* name) {
    if (!L || !bytes || size < 0) return false;
    if (size > 0 && bytes[0] == kPrecompiledSignature) {
        Error("script chunk \"%s\" refused: precompiled chunks are not run", name ? name : "?");
        return false;
    }
    char chunkName[128];
    std::snprintf(chunkName, sizeof chunkName, "=%s", name ? name : "?");
    int top = lua_gettop(L);
    if (luaL_loadbuffer(L, bytes, static_cast<size_t>(size), chunkName) != 0 ||
        lua_pcall(L, 0, LUA_MULTRET, 0) != 0) {
        const char* message = lua_tostring(L, -1);
        Error("script chunk \"%s\": %s", name ? name : "?",
              message ? message : "(error object is not a string)");
        lua_settop(L, top);
        return false;
    }
    return true;
}

bool oxLua::RegisterFunction(lua_State* L, const char* name, oxLuaFunction function) {
    lua_getglobal(L, name);
    bool defined = !lua_isnil(L, -1);
    lua_pop(L, 1);
    if (defined) return false;
    lua_pushcfunction(L, function);
    lua_setglobal(L, name);
    return true;
}

bool oxLua::UnregisterFunction(lua_State* L, const char* name) {
    lua_getglobal(L, name);
    bool native = lua_iscfunction(L, -1) != 0;
    lua_pop(L, 1);
    if (!native) return false;
    lua_pushnil(L);
    lua_setglobal(L, name);
    return true;
}

void oxLua::ForceFullCollection(lua_State* L) {
    lua_gc(L, LUA_GCCOLLECT, 0);
}
