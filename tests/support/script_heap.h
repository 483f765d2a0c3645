// A fixture for the script layer's tests: the script state on a 1 MiB heap of its own, with the proxy
// classes registered. Fixtures that need more extend SetUp and TearDown around these.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include <lua.h>

#include "engine/script/oxlua.h"
#include "game/script/script_proxies.h"

class ScriptHeapTest : public ::testing::Test {
  protected:
    void SetUp() override {
        block_.resize(1 << 20);
        g_oxLua.heap = block_.data();
        g_oxLua.heapSize = static_cast<uint32_t>(block_.size());
        ASSERT_EQ(g_oxLua.Init(), kLuaInitOk);
        L = g_oxLua.state;
        RegisterScriptProxyClasses(L);
    }
    void TearDown() override {
        g_oxLua.Term();
        g_oxLua.heap = nullptr;
        g_oxLua.heapSize = 0;
    }

    std::vector<unsigned char> block_;
    lua_State* L = nullptr;
};
