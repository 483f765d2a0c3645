#include "game/script/script_proxies.h"

#include <new>

#include "game/objects/entities/countdown_entity.h"
#include "game/objects/weak_ref.h"
#include "game/resources/banks/resource_bank.h"  // an entity's bank is the anchor of its references
#include "game/script/script_registry.h"

extern "C" {
#include <lauxlib.h>
#include <lua.h>
}

namespace {

constexpr const char* kValuesField = "udata";

// The userdata of a value.
struct CProxyCell {
    CWeakRef ref;
};

// The cell at the index when it is a value of the class, else null.
CProxyCell* ProxyCell(lua_State* L, int index, const char* className) {
    auto* cell = static_cast<CProxyCell*>(lua_touserdata(L, index));
    if (!cell || lua_islightuserdata(L, index) || !lua_getmetatable(L, index)) return nullptr;
    luaL_getmetatable(L, className);
    bool same = lua_rawequal(L, -1, -2) != 0;
    lua_pop(L, 2);
    return same ? cell : nullptr;
}

// A collected value leaves its anchor's list.
int ProxyCollect(lua_State* L) {
    if (auto* cell = static_cast<CProxyCell*>(lua_touserdata(L, 1))) cell->ref.Reset();
    return 0;
}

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
    const auto* cell = static_cast<const CProxyCell*>(lua_touserdata(L, 1));
    lua_pushfstring(L, "%s (%p)", lua_tostring(L, -1), cell ? cell->ref.value : nullptr);
    return 1;
}

// The entity of the method's self, raising the argument error when self is not an entity value; null for
// a value whose entity is gone.
CEntity* SelfEntity(lua_State* L) {
    if (!IsScriptProxy(L, 1, kEntityProxyClass)) luaL_typerror(L, 1, kEntityProxyClass);
    return ToEntityProxy(L, 1);
}

// The countdown of the method's self; null for an entity of another class or none, which the methods
// leave alone.
CCountdownEntity* SelfCountdown(lua_State* L) {
    CEntity* entity = SelfEntity(L);
    return entity && entity->IsKindOf(CCountdownEntity::s_ClassDesc.code)
               ? static_cast<CCountdownEntity*>(entity)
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
        lua_pushcfunction(L, ProxyCollect);
        lua_setfield(L, -2, "__gc");
        if (name == kEntityProxyClass) SetEntityMethods(L);
        lua_pop(L, 1);
    }
}

void RegisterScriptProxyModule() {
    static ScriptModuleRecord module = {.open = [](lua_State* L, void*) { RegisterScriptProxyClasses(L); }};
    RegisterScriptModule(module);
}

bool PushScriptProxy(lua_State* L, const char* className, void* object, CWeakRefAnchor* anchor) {
    luaL_getmetatable(L, className);
    if (!object || !lua_istable(L, -1)) {
        lua_pop(L, 1);
        lua_pushnil(L);
        return object == nullptr;
    }
    PushValueTable(L);  // metatable, values
    lua_pushlightuserdata(L, object);
    lua_rawget(L, -2);
    // A value made for an earlier object at the same address refers to nothing by now: it is replaced.
    const auto* found = static_cast<const CProxyCell*>(lua_touserdata(L, -1));
    if (!found || found->ref.value != object) {
        lua_pop(L, 1);
        auto* cell = new (lua_newuserdata(L, sizeof(CProxyCell))) CProxyCell();
        cell->ref.Set(anchor, object);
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

bool PushEntityProxy(lua_State* L, CEntity* entity) {
    return PushScriptProxy(L, kEntityProxyClass, entity, entity ? entity->bank : nullptr);
}

bool IsScriptProxy(lua_State* L, int index, const char* className) {
    return ProxyCell(L, index, className) != nullptr;
}

void* ToScriptProxy(lua_State* L, int index, const char* className) {
    const CProxyCell* cell = ProxyCell(L, index, className);
    return cell ? cell->ref.value : nullptr;
}
