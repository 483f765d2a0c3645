#include "engine/script/oxlua.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

extern "C" {
#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>
}

namespace {

class LuaStateTest : public ::testing::Test {
  protected:
    void SetUp() override {
        block_.resize(1 << 20);
        lua_.heap = block_.data();
        lua_.heapSize = static_cast<uint32_t>(block_.size());
        ASSERT_EQ(lua_.Init(), kLuaInitOk);
        L = lua_.state;
    }
    void TearDown() override { lua_.Term(); }

    double GlobalNumber(const char* name) {
        lua_getglobal(L, name);
        double value = lua_tonumber(L, -1);
        lua_pop(L, 1);
        return value;
    }

    std::vector<unsigned char> block_;
    oxLua lua_;
    lua_State* L = nullptr;
};

int Twice(lua_State* L) {
    lua_pushnumber(L, 2 * luaL_checknumber(L, 1));
    return 1;
}

int Writer(lua_State*, const void* p, size_t size, void* out) {
    auto* bytes = static_cast<std::string*>(out);
    bytes->append(static_cast<const char*>(p), size);
    return 0;
}

TEST(LuaInit, RefusesAMissingHeap) {
    oxLua lua;
    EXPECT_EQ(lua.Init(), kLuaInitNoHeapSize);
    unsigned char byte = 0;
    lua.heapSize = 4096;
    EXPECT_EQ(lua.Init(), kLuaInitNoHeap);
    lua.heap = &byte;
    lua.heapSize = 0;
    EXPECT_EQ(lua.Init(), kLuaInitNoHeapSize);
    EXPECT_FALSE(lua.initialised);
}

TEST(LuaInit, AHeapTooSmallForTheStateGivesNoState) {
    std::vector<unsigned char> block(2048);
    oxLua lua;
    lua.heap = block.data();
    lua.heapSize = static_cast<uint32_t>(block.size());
    EXPECT_EQ(lua.Init(), kLuaInitNoState);
    EXPECT_EQ(lua.state, nullptr);
    lua.Term();
}

TEST_F(LuaStateTest, TheStateLivesOnTheScriptHeapAndOpensOnlyBaseAndTable) {
    EXPECT_GT(lua_.HeapUsedBytes(), 0u);
    ASSERT_TRUE(lua_.DoBuffer(L, "t = {} table.insert(t, 5) n = t[1]", 34));
    EXPECT_EQ(GlobalNumber("n"), 5);
    lua_getglobal(L, "string");
    EXPECT_TRUE(lua_isnil(L, -1));
    lua_pop(L, 1);
}

TEST_F(LuaStateTest, RunsTextChunksAndRefusesPrecompiledOnes) {
    const std::string text = "x = 41 + 1";
    ASSERT_TRUE(lua_.DoBuffer(L, text.data(), static_cast<int32_t>(text.size())));
    EXPECT_EQ(GlobalNumber("x"), 42);

    // A real precompiled chunk, as the language's own compiler writes it.
    lua_State* compiler = luaL_newstate();
    ASSERT_EQ(luaL_loadstring(compiler, "x = 7"), 0);
    std::string bytecode;
    lua_dump(compiler, Writer, &bytecode);
    lua_close(compiler);
    ASSERT_EQ(bytecode[0], 27);
    EXPECT_FALSE(lua_.DoBuffer(L, bytecode.data(), static_cast<int32_t>(bytecode.size()), "dumped"));
    EXPECT_EQ(GlobalNumber("x"), 42);
    EXPECT_EQ(lua_gettop(L), 0);
}

TEST_F(LuaStateTest, ErrorsAreCaughtAndLeaveTheStackAsItWas) {
    const char* cases[] = {"error('boom')", "this is not lua", "local t = nil; t.x = 1"};
    for (const char* chunk : cases) {
        EXPECT_FALSE(lua_.DoBuffer(L, chunk, static_cast<int32_t>(std::strlen(chunk)))) << chunk;
        EXPECT_EQ(lua_gettop(L), 0) << chunk;
    }
    EXPECT_FALSE(lua_.DoBuffer(L, nullptr, 0));
    EXPECT_FALSE(lua_.DoBuffer(L, "x = 1", -1));
    EXPECT_TRUE(lua_.DoBuffer(L, "", 0));
}

TEST_F(LuaStateTest, ExhaustingTheHeapIsAScriptErrorNotACrash) {
    const char* chunk = "t = {} for i = 1, 1000000 do t[i] = {i} end";
    EXPECT_FALSE(lua_.DoBuffer(L, chunk, static_cast<int32_t>(std::strlen(chunk))));
    lua_pushnil(L);
    lua_setglobal(L, "t");
    oxLua::ForceFullCollection(L);
    EXPECT_TRUE(lua_.DoBuffer(L, "y = 3", 5));
}

TEST_F(LuaStateTest, RegisterAndUnregisterKeepScriptValues) {
    EXPECT_TRUE(oxLua::RegisterFunction(L, "Twice", Twice));
    ASSERT_TRUE(lua_.DoBuffer(L, "r = Twice(21)", 13));
    EXPECT_EQ(GlobalNumber("r"), 42);
    EXPECT_FALSE(oxLua::RegisterFunction(L, "r", Twice));  // a script value stays
    EXPECT_EQ(GlobalNumber("r"), 42);

    EXPECT_TRUE(oxLua::UnregisterFunction(L, "Twice"));
    EXPECT_FALSE(oxLua::UnregisterFunction(L, "Twice"));
    ASSERT_TRUE(lua_.DoBuffer(L, "function F() end", 16));
    EXPECT_FALSE(oxLua::UnregisterFunction(L, "F"));  // a script function stays
    lua_getglobal(L, "F");
    EXPECT_TRUE(lua_isfunction(L, -1));
    lua_pop(L, 1);
}

}  // namespace
