// Runs script text in a test's script state and reads back what a call returned. A chunk that raises is a
// test failure unless the caller asks for the error's text.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include <lua.h>

#include "engine/script/oxlua.h"

namespace zorva::test {

inline bool RunScript(lua_State* L, const std::string& chunk, std::string* error = nullptr) {
    EXPECT_EQ(oxLua::LoadBuffer(L, chunk.c_str(), chunk.size(), "t"), 0) << chunk;
    if (lua_pcall(L, 0, 0, 0) == 0) return true;
    const char* text = lua_tostring(L, -1);
    if (error)
        *error = text ? text : "";
    else
        ADD_FAILURE() << chunk << ": " << (text ? text : "");
    lua_pop(L, 1);
    return false;
}

// The number of values the call returns; the first one is left in global "r".
inline int ScriptResultCount(lua_State* L, const std::string& call) {
    EXPECT_TRUE(RunScript(L, "n, r = (function(...) return select('#', ...), ... end)(" + call + ")"))
        << call;
    lua_getglobal(L, "n");
    const int n = static_cast<int>(lua_tonumber(L, -1));
    lua_pop(L, 1);
    return n;
}

// The one number the call returns.
inline lua_Number ScriptNumber(lua_State* L, const std::string& call) {
    EXPECT_EQ(ScriptResultCount(L, call), 1) << call;
    lua_getglobal(L, "r");
    const lua_Number value = lua_tonumber(L, -1);
    lua_pop(L, 1);
    return value;
}

// The one boolean the call returns.
inline bool ScriptBool(lua_State* L, const std::string& call) {
    EXPECT_EQ(ScriptResultCount(L, call), 1) << call;
    lua_getglobal(L, "r");
    EXPECT_TRUE(lua_isboolean(L, -1)) << call;
    const bool value = lua_toboolean(L, -1) != 0;
    lua_pop(L, 1);
    return value;
}

}  // namespace zorva::test
