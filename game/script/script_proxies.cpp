#include "game/script/script_proxies.h"

#include "game/objects/countdown_entity.h"

extern "C" {
#include <lauxlib.h>
#include <lua.h>
}

namespace {

constexpr const char* kValuesField = "udata";

// Pushes the class's weak-valued table of live values, creating it on first use; the class metatable
// must be on top of the stack.
void PushValueTable(lua_State* L) {
    lua_getfield(L, -1, kValuesField);
    if (lua_istable(L, -1)) return;
    lua_pop(L, 1);
    lua_newtable(L);
    lua_pushstring(L, "v");
    lua_setfield(L, -2, "__mode");
    lua_pushvalue(L, -1);
    lua_setmetatable(L, -2);  // the table is its own metatable
    lua_pushvalue(L, -1);
    lua_setfield(L, -3, kValuesField);
}

int ProxyToString(lua_State* L) {
    lua_getmetatable(L, 1);
    lua_getfield(L, -1, "__name");
    void* const* cell = static_cast<void* const*>(lua_touserdata(L, 1));
    lua_pushfstring(L, "%s (%p)", lua_tostring(L, -1), cell ? *cell : nullptr);
    return 1;
}

// The entity of the method's self, raising the argument error when self is not an entity value.
CEntity* SelfEntity(lua_State* L) {
    CEntity* entity = ToEntityProxy(L, 1);
    if (!entity) luaL_typerror(L, 1, kEntityProxyClass);
    return entity;
}

// The countdown of the method's self; null for an entity of another class, which the methods leave alone.
CCountdownEntity* SelfCountdown(lua_State* L) {
    CEntity* entity = SelfEntity(L);
    return entity->IsKindOf(CCountdownEntity::s_ClassDesc.code) ? static_cast<CCountdownEntity*>(entity)
                                                                : nullptr;
}

int CountdownStart(lua_State* L) {
    if (CCountdownEntity* countdown = SelfCountdown(L))
        countdown->Start(static_cast<float>(lua_tonumber(L, 2)));
    return 0;
}

int CountdownStop(lua_State* L) {
    if (CCountdownEntity* countdown = SelfCountdown(L)) countdown->Cancel();
    return 0;
}

int CountdownGetRemainingTime(lua_State* L) {
    const CCountdownEntity* countdown = SelfCountdown(L);
    lua_pushnumber(L, countdown ? countdown->GetRemainingTime() : 0);
    return 1;
}

constexpr luaL_Reg kEntityMethods[] = {{"CountdownStart", &CountdownStart},
                                       {"CountdownStop", &CountdownStop},
                                       {"CountdownGetRemainingTime", &CountdownGetRemainingTime}};

// Makes the methods the values' index; the class metatable is on top of the stack.
void SetEntityMethods(lua_State* L) {
    lua_newtable(L);
    for (const luaL_Reg& method : kEntityMethods) {
        lua_pushcfunction(L, method.func);
        lua_setfield(L, -2, method.name);
    }
    lua_setfield(L, -2, "__index");
}

}  // namespace

void RegisterScriptProxyClasses(lua_State* L) {
    for (const char* name : {kEntityProxyClass, kZoneProxyClass, kPositionProxyClass}) {
        luaL_newmetatable(L, name);
        lua_pushstring(L, name);
        lua_setfield(L, -2, "__name");
        lua_pushcfunction(L, ProxyToString);
        lua_setfield(L, -2, "__tostring");
        if (name == kEntityProxyClass) SetEntityMethods(L);
        lua_pop(L, 1);
    }
}

bool PushScriptProxy(lua_State* L, const char* className, void* object) {
    luaL_getmetatable(L, className);
    if (!object || !lua_istable(L, -1)) {
        lua_pop(L, 1);
        lua_pushnil(L);
        return object == nullptr;
    }
    PushValueTable(L);  // metatable, values
    lua_pushlightuserdata(L, object);
    lua_rawget(L, -2);
    if (lua_isnil(L, -1)) {
        lua_pop(L, 1);
        auto* cell = static_cast<void**>(lua_newuserdata(L, sizeof(void*)));
        *cell = object;
        lua_pushvalue(L, -3);
        lua_setmetatable(L, -2);
        lua_pushlightuserdata(L, object);
        lua_pushvalue(L, -2);
        lua_rawset(L, -4);
    }
    lua_replace(L, -3);  // the value takes the metatable's place
    lua_pop(L, 1);
    return true;
}

void* ToScriptProxy(lua_State* L, int index, const char* className) {
    void* const* cell = static_cast<void* const*>(lua_touserdata(L, index));
    if (!cell || lua_islightuserdata(L, index) || !lua_getmetatable(L, index)) return nullptr;
    luaL_getmetatable(L, className);
    bool same = lua_rawequal(L, -1, -2) != 0;
    lua_pop(L, 2);
    return same ? *cell : nullptr;
}
