#include "game/script/script_saved_data.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include <lua.h>

#include "engine/script/oxlua.h"
#include "game/core/progress/chunk_stream.h"

namespace {

class SavedDataTest : public ::testing::Test {
  protected:
    void SetUp() override {
        heap_.resize(1 << 20);
        g_oxLua.heap = heap_.data();
        g_oxLua.heapSize = uint32_t(heap_.size());
        ASSERT_EQ(g_oxLua.Init(), kLuaInitOk);
        L = g_oxLua.state;
        ASSERT_TRUE(stream_.Create(4096));
    }
    void TearDown() override {
        g_oxLua.Term();
        g_oxLua.heap = nullptr;
        g_oxLua.heapSize = 0;
    }
    // An 'SCP' chunk holding the words.
    void WriteChunk(const std::vector<uint32_t>& words) {
        stream_.BeginChunk(ChunkTag("SCP"), 1, true);
        stream_.WriteWords(words.data(), words.size());
        stream_.EndChunk();
    }
    bool TableExists() {
        lua_getglobal(L, kSavedDataTable);
        bool table = lua_istable(L, -1);
        lua_pop(L, 1);
        return table;
    }

    std::vector<unsigned char> heap_;
    lua_State* L = nullptr;
    CChunkWriter stream_;
};

uint32_t FloatBits(float f) {
    uint32_t bits;
    std::memcpy(&bits, &f, 4);
    return bits;
}

TEST_F(SavedDataTest, ACutOrNaNKeyedChunkRestoresNothing) {
    // Two entries announced, one present: number key 1 -> number 5.
    WriteChunk({2, LUA_TNUMBER, FloatBits(1), LUA_TNUMBER, FloatBits(5)});
    EXPECT_FALSE(LoadScriptSavedData(L, stream_, nullptr));
    EXPECT_FALSE(TableExists());
    EXPECT_EQ(lua_gettop(L), 0);

    stream_.Clear();
    WriteChunk({1, LUA_TNUMBER, FloatBits(std::nanf("")), LUA_TBOOLEAN, 1});
    EXPECT_FALSE(LoadScriptSavedData(L, stream_, nullptr));
    EXPECT_FALSE(TableExists());

    stream_.Clear();
    WriteChunk({1, 7 /* a table */, 0, LUA_TBOOLEAN, 1});
    EXPECT_FALSE(LoadScriptSavedData(L, stream_, nullptr));

    stream_.Clear();
    EXPECT_TRUE(LoadScriptSavedData(L, stream_, nullptr));  // no chunk: nothing happens
    EXPECT_FALSE(TableExists());
}

TEST_F(SavedDataTest, WritesOnlyTables) {
    EXPECT_FALSE(WriteScriptSavedData(L, kSavedDataTable, stream_));
    EXPECT_EQ(stream_.FindChunk(nullptr, ChunkTag("SCP"), stream_.Root()), nullptr);
}

}  // namespace
