/*
 * Wraps native objects as Lua userdata whose block starts with the object's address, giving each
 * class a global method table M and a metatable MT kept in the registry under the class name.
 * BeginClass has to run first: AddMethod fills M, and both push functions raise an error while MT
 * is absent. In a method call DispatchSelf checks argument 1 against MT and removes it, and the
 * closure's upvalues supply the record and context. At collection GetGCObject tells whether the
 * native object goes with its value. Separately, a linked list of class records supports forced
 * collections by live count.
 */
#include "engine/script/oxlua_binding.h"

#include <cstring>

#include <lauxlib.h>
#include <lua.h>

#include "engine/platform/contract.h"
#include "engine/script/oxlua.h"

namespace {

oxLuaClassRecord* s_firstClass = nullptr;

constexpr const char* kValuesField = "udata";
constexpr const char* kNotOwnedField = "ntrash";

// Pushes the class metatable's table `field` (a weak table of the mode), creating it when absent; the
// class metatable is at `mt`.
void PushWeakTable(lua_State* L, int mt, const char* field, const char* mode) {
    // The index must be absolute, because the pushes below would shift a relative one before the
    // final store.
    lua_getfield(L, mt, field);
    if (lua_istable(L, -1)) return;
    lua_pop(L, 1);
    lua_newtable(L);
    lua_pushstring(L, mode);
    lua_setfield(L, -2, "__mode");
    lua_pushvalue(L, -1);
    lua_setmetatable(L, -2);  // the table is its own metatable
    lua_pushvalue(L, -1);
    lua_setfield(L, mt, field);
}

// Pushes the class metatable a value carries: its metatable, or for the per-object class that
// metatable's raw __metatable. False (nothing pushed) when the value has none.
bool PushClassMetatable(lua_State* L, int index, bool perObject) {
    // Only full userdata passes; a light userdata has no block to read. With perObject the pushed
    // value can be nil, when the metatable has no such field, so callers test for a table.
    if (lua_type(L, index) != LUA_TUSERDATA || !lua_getmetatable(L, index)) return false;
    if (!perObject) return true;
    lua_pushliteral(L, "__metatable");
    // A raw read keeps the lookup from falling through MT's __index into the methods.
    lua_rawget(L, -2);
    lua_remove(L, -2);
    return true;
}

// Gives the value at `value` its metatable: MT, or for the per-object class a metatable A of its own over
// a field table B (MT at `mt`).
void SetValueMetatable(lua_State* L, int value, int mt, bool perObject, oxLuaFunction tostring,
                       oxLuaFunction gc) {
    // Script fields live in B, one per value: after obj.hp = 5, reading obj.hp finds it in B,
    // while obj.move misses B and goes through MT's __index to M. Lua reads __gc and __tostring
    // raw from a value's direct metatable, so A needs its own copies.
    if (perObject) {
        lua_newtable(L);  // A
        int a = lua_gettop(L);
        lua_newtable(L);  // B, falling back to MT and so to the methods
        lua_pushvalue(L, mt);
        lua_setmetatable(L, -2);
        lua_pushvalue(L, -1);
        lua_setfield(L, a, "__index");
        lua_setfield(L, a, "__newindex");
        lua_pushcfunction(L, gc);
        lua_setfield(L, a, "__gc");
        lua_pushcfunction(L, tostring);
        lua_setfield(L, a, "__tostring");
        lua_pushvalue(L, mt);
        lua_setfield(L, a, "__metatable");
        lua_pushvalue(L, mt);
        lua_setmetatable(L, a);
        lua_setmetatable(L, value);
    } else {
        lua_pushvalue(L, mt);
        lua_setmetatable(L, value);
    }
}

}  // namespace

namespace oxLuaBinding {

void BeginClass(lua_State* L, const char* name, bool perObject, const oxLuaMetamethod* metamethods,
                oxLuaFunction tostring, oxLuaFunction gc, oxLuaFunction constructor, void* context) {
    ZORVA_ASSERT_MAIN_THREAD();
    lua_checkstack(L, 8);
    lua_newtable(L);  // M
    int m = lua_gettop(L);
    // A name registered before gets its existing MT back, which is then pointed at the new, empty
    // M.
    luaL_newmetatable(L, name);  // MT
    int mt = lua_gettop(L);
    lua_pushvalue(L, mt);
    lua_pushstring(L, name);
    lua_rawset(L, LUA_REGISTRYINDEX);  // and the metatable to the name
    lua_pushvalue(L, m);
    lua_setglobal(L, name);
    lua_pushvalue(L, m);
    // A script's getmetatable(value) yields M instead of MT for a shared-metatable class.
    // CheckObject also takes a non-nil __metatable as the sign that a class made the value.
    lua_setfield(L, mt, "__metatable");
    lua_pushvalue(L, m);
    lua_setfield(L, mt, "__index");
    if (!perObject) {
        lua_pushcfunction(L, tostring);
        lua_setfield(L, mt, "__tostring");
        lua_pushcfunction(L, gc);
        lua_setfield(L, mt, "__gc");
        for (const oxLuaMetamethod* meta = metamethods; meta && meta->name; ++meta) {
            lua_pushcfunction(L, meta->function);
            lua_setfield(L, mt, meta->name);
        }
    }
    // Calling M, or M.new, constructs.
    lua_newtable(L);
    lua_pushlightuserdata(L, context);
    // M(...) passes M itself as argument 1, as __call does, while M.new(...) passes only the
    // caller's arguments.
    lua_pushcclosure(L, constructor, 1);
    lua_pushvalue(L, -1);
    lua_setfield(L, m, "new");
    lua_setfield(L, -2, "__call");
    lua_setmetatable(L, m);
    lua_settop(L, m - 1);
}

void AddMethod(lua_State* L, const char* className, const char* methodName, const void* record,
               oxLuaFunction dispatcher, void* context) {
    lua_getglobal(L, className);
    // A class without a global table is skipped silently, so a method added before BeginClass is
    // lost.
    if (!lua_istable(L, -1)) {
        lua_pop(L, 1);
        return;
    }
    // The push order fixes the upvalue numbers: record is 1 and context is 2, as MethodRecord and
    // MethodContext read them.
    lua_pushlightuserdata(L, const_cast<void*>(record));
    lua_pushlightuserdata(L, context);
    lua_pushcclosure(L, dispatcher, 2);
    lua_setfield(L, -2, methodName);
    lua_pop(L, 1);
}

const void* MethodRecord(lua_State* L) {
    return lua_touserdata(L, lua_upvalueindex(1));
}

void* MethodContext(lua_State* L) {
    return lua_touserdata(L, lua_upvalueindex(2));
}

int PushObject(lua_State* L, const char* name, bool perObject, void* object, bool owned,
               oxLuaFunction tostring, oxLuaFunction gc, size_t blockBytes,
               void (*initBlock)(void*, void*, void*), void* initContext) {
    // Null becomes nil on the stack, yet the result is 0; otherwise the result is the absolute
    // index of the pushed value.
    if (!object) {
        lua_pushnil(L);
        return 0;
    }
    lua_checkstack(L, 8);
    int base = lua_gettop(L);
    lua_getfield(L, LUA_REGISTRYINDEX, name);
    if (!lua_istable(L, -1)) return luaL_error(L, "%s missing metatable", name);
    int mt = base + 1;
    // Weak values let this cache find an object's value again without keeping it alive.
    PushWeakTable(L, mt, kValuesField, "v");
    int values = base + 2;
    lua_pushlightuserdata(L, object);
    lua_rawget(L, values);
    void* const* found = static_cast<void* const*>(lua_touserdata(L, -1));
    // Reuse keeps one value per address, so script equality and per-object fields hold across
    // pushes. The ownership recorded at the first push stays; `owned` is not looked at here. A
    // block that no longer holds this address is replaced by a new value.
    if (found && *found == object) {
        lua_replace(L, base + 1);
        lua_settop(L, base + 1);
        return base + 1;
    }
    lua_pop(L, 1);
    if (blockBytes < sizeof(void*)) blockBytes = sizeof(void*);
    void* block = lua_newuserdata(L, blockBytes);
    std::memset(block, 0, blockBytes);
    if (initBlock)
        initBlock(block, object, initContext);
    else
        *static_cast<void**>(block) = object;
    int value = lua_gettop(L);
    lua_pushlightuserdata(L, object);
    lua_pushvalue(L, value);
    lua_rawset(L, values);
    // The mark is stored before the value gets its __gc, so an error raised in between cannot
    // leave a collectable value that looks owned. Weak keys let the mark disappear with the value.
    if (!owned) {
        PushWeakTable(L, mt, kNotOwnedField, "k");
        lua_pushvalue(L, value);
        lua_pushboolean(L, 1);
        lua_rawset(L, -3);
        lua_pop(L, 1);
    }
    SetValueMetatable(L, value, mt, perObject, tostring, gc);
    lua_replace(L, base + 1);
    lua_settop(L, base + 1);
    return base + 1;
}

int PushNewObject(lua_State* L, const char* name, bool perObject, oxLuaFunction tostring, oxLuaFunction gc,
                  size_t blockBytes, void (*initBlock)(void*, void*), void* initContext) {
    lua_checkstack(L, 8);
    const int base = lua_gettop(L);
    lua_getfield(L, LUA_REGISTRYINDEX, name);
    if (!lua_istable(L, -1)) return luaL_error(L, "%s missing metatable", name);
    const int mt = base + 1;
    if (blockBytes < sizeof(void*)) blockBytes = sizeof(void*);
    void* block = lua_newuserdata(L, blockBytes);
    std::memset(block, 0, blockBytes);
    // The callback has to put the address in the first word, which ToObject and GetGCObject read.
    // The value enters neither weak table, so it counts as owned, and a later PushObject of the
    // same address makes a second value.
    if (initBlock) initBlock(block, initContext);
    const int value = lua_gettop(L);
    SetValueMetatable(L, value, mt, perObject, tostring, gc);
    lua_replace(L, base + 1);
    lua_settop(L, base + 1);
    return base + 1;
}

bool IsObject(lua_State* L, const char* name, bool perObject, int index) {
    if (!PushClassMetatable(L, index, perObject)) return false;
    lua_getfield(L, LUA_REGISTRYINDEX, name);
    // Identity of the metatable decides, not the name, and an unregistered class matches nothing.
    bool same = lua_istable(L, -1) && lua_rawequal(L, -1, -2) != 0;
    lua_pop(L, 2);
    return same;
}

void* ToObject(lua_State* L, const char* name, bool perObject, int index) {
    if (!IsObject(L, name, perObject, index)) return nullptr;
    return *static_cast<void* const*>(lua_touserdata(L, index));
}

void* CheckObject(lua_State* L, const char* name, bool perObject, int index) {
    if (IsObject(L, name, perObject, index)) return *static_cast<void* const*>(lua_touserdata(L, index));
    // A value of another script class given where the per-object class is wanted: its metatable
    // names a class, just not this one. Anything else (no userdata, or a userdata no class made) is the
    // argument error: its block cannot be trusted to hold an address.
    if (perObject && PushClassMetatable(L, index, false)) {
        lua_pushliteral(L, "__metatable");
        lua_rawget(L, -2);
        const bool ofAClass = !lua_isnil(L, -1);
        lua_pop(L, 2);
        if (ofAClass) luaL_error(L, "%s missing metatable", name);
    }
    luaL_typerror(L, index, name);
    return nullptr;
}

void* GetGCObject(lua_State* L, bool perObject) {
    void* const* block = static_cast<void* const*>(lua_touserdata(L, 1));
    if (!block || !PushClassMetatable(L, 1, perObject)) return nullptr;
    // Owned is the default: only an entry in the class's not-owned table changes it. Lua 5.1 keeps
    // weak keys of a userdata until after its finaliser has run, so the mark is still readable
    // here.
    bool owned = true;
    if (lua_istable(L, -1)) {
        lua_getfield(L, -1, kNotOwnedField);
        if (lua_istable(L, -1)) {
            lua_pushvalue(L, 1);
            lua_rawget(L, -2);
            owned = lua_isnil(L, -1);
            lua_pop(L, 1);
        }
        lua_pop(L, 1);
    }
    lua_pop(L, 1);
    return owned ? *block : nullptr;
}

void* DispatchSelf(lua_State* L, const char* name, bool perObject) {
    void* object = CheckObject(L, name, perObject, 1);
    // The arguments move down by one: for obj:f(10), the 10 goes from index 2 to index 1.
    lua_remove(L, 1);
    return object;
}

int ToString(lua_State* L, const char* name) {
    void* const* block = static_cast<void* const*>(lua_touserdata(L, 1));
    lua_pushfstring(L, "%s (%p)", name, block ? *block : nullptr);
    return 1;
}

bool CollectGarbageIfAbove(int32_t count, int32_t limit, lua_State* L) {
    // Reaching the limit is enough: with a limit of 128, a count of 127 does nothing and 128
    // collects. True means a collection was run, not that the count fell.
    if (count < limit) return false;
    oxLua::ForceFullCollection(L);
    return true;
}

}  // namespace oxLuaBinding

void oxLuaRegisterClassRecord(oxLuaClassRecord& record) {
    // Linking a record twice would corrupt the list; re-adding the head would make it its own
    // successor and the walk endless. The list stores the record's address, so the record must
    // stay alive while listed.
    for (const oxLuaClassRecord* r = s_firstClass; r; r = r->next)
        if (r == &record) return;
    record.next = s_firstClass;
    s_firstClass = &record;
}

oxLuaClassRecord* oxLuaFirstClassRecord() {
    return s_firstClass;
}

bool oxLuaCollectClassIfAbove(oxLuaClassRecord& record, lua_State* state) {
    // A record without a counter counts as 0, so it collects only when its limit is 0 or less.
    int32_t count = record.liveCount ? record.liveCount(record) : 0;
    return oxLuaBinding::CollectGarbageIfAbove(count, record.limit, state);
}
