// What the scripts were written against and the language build here does differently: numbers shown
// with five significant digits by tostring (and so by print), and the table sizes of table.getn, setn,
// insert, remove and unpack (a field "n", a size given by setn, else the count up to the first nil).
#include "engine/script/oxlua_compat.h"

#include <cmath>
#include <cstdio>

#include <lauxlib.h>
#include <lua.h>

namespace {

char s_sizesKey;  // registry: weak-keyed table of the sizes setn gave

void PushSizes(lua_State* L) {
    lua_pushlightuserdata(L, &s_sizesKey);
    lua_rawget(L, LUA_REGISTRYINDEX);
}

// tostring(v): a number with "%.5g"; anything else as the language's own tostring (upvalue 1) gives it.
int NumberToString(lua_State* L) {
    luaL_checkany(L, 1);
    if (lua_type(L, 1) == LUA_TNUMBER) {
        char text[48];
        std::snprintf(text, sizeof text, "%.5g", lua_tonumber(L, 1));
        lua_pushstring(L, text);
        return 1;
    }
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_pushvalue(L, 1);
    lua_call(L, 1, 1);
    return 1;
}

int GetN(lua_State* L) {
    luaL_checktype(L, 1, LUA_TTABLE);
    lua_pushinteger(L, oxLuaCompatGetN(L, 1));
    return 1;
}

int SetN(lua_State* L) {
    luaL_checktype(L, 1, LUA_TTABLE);
    oxLuaCompatSetN(L, 1, static_cast<int>(luaL_checkinteger(L, 2)));
    lua_settop(L, 1);
    return 1;
}

// table.insert(t, [pos,] value): after the last element, or at pos with the ones from pos moved up.
int Insert(lua_State* L) {
    luaL_checktype(L, 1, LUA_TTABLE);
    int n = oxLuaCompatGetN(L, 1) + 1;
    int pos = n;
    if (lua_gettop(L) == 2) {
        lua_pushvalue(L, 2);  // the value, at 3
    } else {
        pos = static_cast<int>(luaL_checkinteger(L, 2));
        if (pos > n) n = pos;
        lua_settop(L, 3);
    }
    oxLuaCompatSetN(L, 1, n);
    for (int i = n; i > pos; --i) {
        lua_rawgeti(L, 1, i - 1);
        lua_rawseti(L, 1, i);
    }
    lua_pushvalue(L, -1);
    lua_rawseti(L, 1, pos);
    return 0;
}

// table.remove(t [, pos]): the element at pos (the last by default), the ones after it moved down.
int Remove(lua_State* L) {
    luaL_checktype(L, 1, LUA_TTABLE);
    int n = oxLuaCompatGetN(L, 1);
    int pos = static_cast<int>(luaL_optinteger(L, 2, n));
    if (n <= 0) return 0;
    oxLuaCompatSetN(L, 1, n - 1);
    lua_rawgeti(L, 1, pos);
    for (; pos < n; ++pos) {
        lua_rawgeti(L, 1, pos + 1);
        lua_rawseti(L, 1, pos);
    }
    lua_pushnil(L);
    lua_rawseti(L, 1, n);
    return 1;
}

int Unpack(lua_State* L) {
    luaL_checktype(L, 1, LUA_TTABLE);
    int n = oxLuaCompatGetN(L, 1);
    if (n <= 0) return 0;
    luaL_checkstack(L, n, "table too big to unpack");
    for (int i = 1; i <= n; ++i)
        lua_rawgeti(L, 1, i);
    return n;
}

}  // namespace

int oxLuaCompatGetN(lua_State* L, int index) {
    if (index < 0 && index > LUA_REGISTRYINDEX) index = lua_gettop(L) + index + 1;
    lua_getfield(L, index, "n");
    if (lua_type(L, -1) == LUA_TNUMBER) {
        int n = static_cast<int>(lua_tointeger(L, -1));
        lua_pop(L, 1);
        return n;
    }
    lua_pop(L, 1);
    PushSizes(L);
    if (lua_istable(L, -1)) {
        lua_pushvalue(L, index);
        lua_rawget(L, -2);
        if (lua_type(L, -1) == LUA_TNUMBER) {
            int n = static_cast<int>(lua_tointeger(L, -1));
            lua_pop(L, 2);
            return n;
        }
        lua_pop(L, 1);
    }
    lua_pop(L, 1);
    int n = 0;
    for (;;) {
        lua_rawgeti(L, index, n + 1);
        bool end = lua_isnil(L, -1);
        lua_pop(L, 1);
        if (end) return n;
        ++n;
    }
}

void oxLuaCompatSetN(lua_State* L, int index, int n) {
    if (index < 0 && index > LUA_REGISTRYINDEX) index = lua_gettop(L) + index + 1;
    lua_getfield(L, index, "n");
    bool hasField = lua_type(L, -1) == LUA_TNUMBER;
    lua_pop(L, 1);
    if (hasField) {
        lua_pushliteral(L, "n");
        lua_pushinteger(L, n);
        lua_rawset(L, index);
        return;
    }
    PushSizes(L);
    if (lua_istable(L, -1)) {
        lua_pushvalue(L, index);
        lua_pushinteger(L, n);
        lua_rawset(L, -3);
    }
    lua_pop(L, 1);
}

void oxLuaOpenCompat(lua_State* L) {
    lua_pushlightuserdata(L, &s_sizesKey);
    lua_newtable(L);
    lua_newtable(L);
    lua_pushliteral(L, "k");
    lua_setfield(L, -2, "__mode");
    lua_setmetatable(L, -2);
    lua_rawset(L, LUA_REGISTRYINDEX);

    lua_getglobal(L, "tostring");
    lua_pushcclosure(L, &NumberToString, 1);
    lua_setglobal(L, "tostring");
    lua_pushcfunction(L, &Unpack);
    lua_setglobal(L, "unpack");

    lua_getglobal(L, "table");
    if (lua_istable(L, -1)) {
        static constexpr luaL_Reg kTable[] = {
            {"getn", &GetN}, {"setn", &SetN}, {"insert", &Insert}, {"remove", &Remove}};
        for (const luaL_Reg& entry : kTable) {
            lua_pushcfunction(L, entry.func);
            lua_setfield(L, -2, entry.name);
        }
    }
    lua_pop(L, 1);
}

float oxLuaToFloat(lua_State* L, int index) {
    return static_cast<float>(lua_tonumber(L, index));
}

void oxLuaPushFloat(lua_State* L, float value) {
    lua_pushnumber(L, static_cast<double>(value));
}

int32_t oxLuaFloatToInt(float value) {
    if (std::isnan(value)) return 0;
    if (value >= 2147483648.0f) return INT32_MAX;
    if (value <= -2147483648.0f) return INT32_MIN;
    return static_cast<int32_t>(value);
}

int32_t oxLuaToInt(lua_State* L, int index) {
    return oxLuaFloatToInt(oxLuaToFloat(L, index));
}
