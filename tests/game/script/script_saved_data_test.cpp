/*
 * Tests how a script table is written to an 'SCP' chunk and read back. The fixture keeps a holder
 * table at stack index 1; Save evaluates a Lua expression into its SavedData field and writes
 * that, Load reads the chunk back into the same field, and Ask evaluates an expression over the
 * result. Tests of damaged input skip Save and build the words with WriteChunk. The helpers leave
 * just the holder on the stack, so they can be called in any sequence.
 */
#include "game/script/script_saved_data.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include <lua.h>

#include "engine/script/oxlua.h"
#include "game/core/progress/chunk_stream.h"
#include "game/objects/entities/entity.h"
#include "game/script/proxies/color_proxy.h"
#include "game/script/script_proxies.h"
#include "support/script_heap.h"

namespace saved_data_test {
namespace {

// The lookup function in SetUp captures nothing, so it reaches the fixture's door through this
// pointer.
CEntity* s_door = nullptr;

class SavedDataTest : public ScriptHeapTest {
  protected:
    void SetUp() override {
        ScriptHeapTest::SetUp();
        // A failed ASSERT in the base SetUp ends that function alone, so this one has to stop by
        // itself.
        if (HasFatalFailure()) return;
        ASSERT_TRUE(stream_.Create(1 << 16));
        door_.id = 0x454E540000000004ull;
        s_door = &door_;
        // Describes references of kind 2: how to get an entity's 64-bit id, how to find the entity
        // again, with null when the id names nothing, and how to push its proxy.
        SetSavedReferenceKind(
            {2, kEntityProxyClass, [](void* e) { return static_cast<CEntity*>(e)->id; },
             [](uint64_t id) -> void* { return id == s_door->id ? s_door : nullptr; },
             [](lua_State* state, void* e) { PushEntityProxy(state, static_cast<CEntity*>(e)); }});
        lua_newtable(L);  // the holder of "SavedData", at index 1
        PushEntityProxy(L, &door_);
        lua_setfield(L, 1, "door");
    }
    void TearDown() override {
        ResetSavedReferenceKinds();
        s_door = nullptr;
        ScriptHeapTest::TearDown();
    }
    // holder.SavedData = the value of the expression (which may name `door` and `holder`), then saved.
    const uint32_t* Save(const std::string& expression) {
        const std::string chunk = "local holder = ...; local door = holder.door; return " + expression;
        EXPECT_EQ(oxLua::LoadBuffer(L, chunk.c_str(), chunk.size(), "t"), 0) << chunk;
        lua_pushvalue(L, 1);
        EXPECT_EQ(lua_pcall(L, 1, 1, 0), 0) << lua_tostring(L, -1);
        lua_setfield(L, 1, kSavedDataField);
        stream_.Clear();
        SaveScriptTable(L, kSavedDataField, stream_, 1);
        EXPECT_EQ(lua_gettop(L), 1);
        return stream_.FindChunk(nullptr, ChunkTag("SCP"), stream_.Root());
    }
    // The saved table read back into holder.SavedData; what the chunk read says.
    bool Load() {
        lua_pushnil(L);
        lua_setfield(L, 1, kSavedDataField);
        const bool whole = LoadScriptTable(L, kSavedDataField, stream_, 1);
        EXPECT_EQ(lua_gettop(L), 1);
        return whole;
    }
    // Evaluates the expression over the reloaded table `t` (and `door`).
    std::string Ask(const std::string& expression) {
        const std::string chunk =
            "local holder = ...; local t, door = holder.SavedData, holder.door; return tostring(" +
            expression + ")";
        EXPECT_EQ(oxLua::LoadBuffer(L, chunk.c_str(), chunk.size(), "t"), 0) << chunk;
        lua_pushvalue(L, 1);
        EXPECT_EQ(lua_pcall(L, 1, 1, 0), 0) << lua_tostring(L, -1);
        std::string answer = lua_tostring(L, -1) ? lua_tostring(L, -1) : "";
        lua_settop(L, 1);
        return answer;
    }
    // An 'SCP' chunk of the words.
    void WriteChunk(const std::vector<uint32_t>& words) {
        stream_.Clear();
        stream_.BeginChunk(ChunkTag("SCP"), 1, true);
        stream_.WriteWords(words.data(), words.size());
        stream_.EndChunk();
    }

    CChunkWriter stream_;
    CEntity door_;
};

// Takes four characters plus the closing zero and copies them in memory order; shorter texts need
// their padding zeros written out.
uint32_t Word(const char (&text)[5]) {
    uint32_t word;
    std::memcpy(&word, text, 4);
    return word;
}

TEST_F(SavedDataTest, ABooleanEntryIsWrittenByteForByte) {
    const uint32_t* chunk = Save("{a = true}");
    ASSERT_NE(chunk, nullptr);
    const uint8_t expected[] = {0x50, 0x43, 0x53, 0x01, 0x04, 0x00, 0xC0, 0x00, 0x01, 0x00, 0x00, 0x00,
                                0x00, 0x00, 0x00, 0x00, 0x61, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00};
    EXPECT_EQ(std::memcmp(chunk, expected, sizeof expected), 0);
}

TEST_F(SavedDataTest, SizesAndCountsFollowWhatCanBeWritten) {
    // The content is one word for the count, then for an entry its type, its key with the closing
    // zero rounded up to whole words, and its value. So {abcd = true} takes 1 + 1 + 2 + 1 = 5. A
    // colour has four value words, a reference two. The nested {x = 1} needs four, which gives 1 +
    // 1 + 1 + 4 = 7 for {t = {x = 1}}. Skipped entries add to neither number.
    struct Case {
        const char* table;
        uint32_t contentWords;
        uint32_t count;
    } cases[] = {
        {"{}", 1, 0},
        {"{abc = true}", 4, 1},   // "abc" and its zero: one word
        {"{abcd = true}", 5, 1},  // "abcd" and its zero: two words
        {"{f = print, n = 1}", 4, 1},
        {"{[true] = 1, [{}] = 2, n = 1}", 4, 1},  // keys with no text are skipped
        {"{s = 'hello'}", 5, 1},                  // "hello" and its zero: two words
        {"{c = CColorProxy(1, 2, 3, 4)}", 7, 1},
        {"{d = door}", 5, 1},
        {"{t = {x = 1}}", 7, 1},
    };
    for (const Case& c : cases) {
        const uint32_t* chunk = Save(c.table);
        ASSERT_NE(chunk, nullptr) << c.table;
        EXPECT_EQ(ChunkLengthOf(chunk), c.contentWords) << c.table;
        EXPECT_EQ(chunk[2], c.count) << c.table;
    }
}

TEST_F(SavedDataTest, ValuesComeBackWithNumberKeysAsTexts) {
    ASSERT_NE(Save("{10, 20, [1.5] = 'x', [123456] = 'y', flag = false, t = {deep = {n = -2}}, "
                   "c = CColorProxy(1, 0.5, 0, 1), d = door}"),
              nullptr);
    ASSERT_TRUE(Load());
    EXPECT_EQ(Ask("t['1']"), "10");
    EXPECT_EQ(Ask("t['2']"), "20");
    EXPECT_EQ(Ask("t[1]"), "nil");
    EXPECT_EQ(Ask("t['1.5']"), "x");
    // Number keys become texts of at most five significant digits, so 123456 turns into
    // 1.2346e+05.
    EXPECT_EQ(Ask("t['1.2346e+05']"), "y");
    EXPECT_EQ(Ask("t.flag"), "false");
    EXPECT_EQ(Ask("t.t.deep.n"), "-2");
    EXPECT_EQ(Ask("t.c:GetG()"), "0.5");
    EXPECT_EQ(Ask("rawequal(t.d, door)"), "true");
}

// A colour is written red, green, blue, alpha and comes back channel for channel: four distinct values,
// so a writer or reader that swaps any two channels (b, g, r, a among them) is seen.
TEST_F(SavedDataTest, AColourIsWrittenRedGreenBlueAlphaAndComesBackWhole) {
    const uint32_t* chunk = Save("{c = CColorProxy(0.125, 0.25, 0.75, 0.5)}");
    ASSERT_NE(chunk, nullptr);
    // Two header words and seven content words end at chunk[8], the last channel read below, so a
    // shorter chunk must stop the test here.
    ASSERT_EQ(ChunkLengthOf(chunk), 7u);
    EXPECT_EQ(chunk[3], 10u);  // the colour's type
    const float written[4] = {0.125f, 0.25f, 0.75f, 0.5f};
    for (int k = 0; k < 4; ++k) {
        float value = 0;
        std::memcpy(&value, &chunk[5 + k], sizeof value);
        EXPECT_EQ(value, written[k]) << "channel " << k;
    }
    ASSERT_TRUE(Load());
    EXPECT_EQ(Ask("t.c:GetR()"), "0.125");
    EXPECT_EQ(Ask("t.c:GetG()"), "0.25");
    EXPECT_EQ(Ask("t.c:GetB()"), "0.75");
    EXPECT_EQ(Ask("t.c:GetA()"), "0.5");
}

// Saved words too short to hold the count read back as an empty table, the read reported not whole.
TEST_F(SavedDataTest, WordsWithoutTheCountComeBackAsAnEmptyTable) {
    const uint32_t none = 0;
    const char* why = nullptr;
    // A table is pushed even though the read fails, so the caller finds one new value above the
    // holder.
    EXPECT_FALSE(ImportSavedTable(L, &none, 0, &why));
    ASSERT_EQ(lua_gettop(L), 2);
    EXPECT_TRUE(lua_istable(L, 2));
    lua_pushnil(L);
    EXPECT_EQ(lua_next(L, 2), 0);
    ASSERT_NE(why, nullptr);
    EXPECT_STREQ(why, "the chunk holds no count");
    lua_settop(L, 1);
}

// A stream with no room for the chunk: nothing is written and the save says so.
TEST_F(SavedDataTest, AStreamWithNoRoomForTheChunkWritesNothing) {
    CChunkWriter full;
    ASSERT_TRUE(full.Create(kChunkHeaderWords * 4));  // the root's header and nothing more
    ASSERT_NE(Save("{a = true}"), nullptr);           // holder.SavedData set
    EXPECT_FALSE(SaveScriptTable(L, kSavedDataField, full, 1));
    EXPECT_EQ(full.FindChunk(nullptr, ChunkTag("SCP"), full.Root()), nullptr);
    EXPECT_EQ(lua_gettop(L), 1);
}

TEST_F(SavedDataTest, AReferenceWhoseObjectIsNotLoadedComesBackAbsent) {
    ASSERT_NE(Save("{d = door, n = 1}"), nullptr);
    // The lookup compares with the door's current id, so changing it makes the saved one unknown,
    // as if the entity were not loaded.
    door_.id = 99;  // the saved id names nothing now
    ASSERT_TRUE(Load());
    EXPECT_EQ(Ask("t.d"), "nil");
    EXPECT_EQ(Ask("t.n"), "1");
}

TEST_F(SavedDataTest, TablesOnTheirOwnPathAreSkipped) {
    // t refers to itself directly and through sub. Following either link would never end, so a
    // table already being written is left out and not counted.
    const uint32_t* chunk =
        Save("(function() local t = {n = 1}; t.self = t; t.sub = {back = t, m = 2}; return t end)()");
    ASSERT_NE(chunk, nullptr);
    EXPECT_EQ(chunk[2], 2u);  // n and sub
    ASSERT_TRUE(Load());
    EXPECT_EQ(Ask("t.self"), "nil");
    EXPECT_EQ(Ask("t.sub.back"), "nil");
    EXPECT_EQ(Ask("t.sub.m"), "2");
}

TEST_F(SavedDataTest, TablesDeeperThanTheReaderReadsAreNotWritten) {
    ASSERT_NE(
        Save(
            "(function() local t = {}; local c = t; for i = 1, 40 do c.x = {}; c = c.x end; return t end)()"),
        nullptr);
    ASSERT_TRUE(Load());
    std::string path = "t";
    // t is level one, so kSavedDataMaxDepth - 1 steps lead to the deepest table written. The 41
    // tables built above must outnumber that limit for the next check to mean anything.
    for (int i = 1; i < kSavedDataMaxDepth; ++i)
        path += ".x";
    EXPECT_EQ(Ask("type(" + path + ")"), "table");
    EXPECT_EQ(Ask(path + ".x"), "nil");
}

TEST_F(SavedDataTest, NothingIsWrittenForAValueThatIsNoTable) {
    EXPECT_EQ(Save("5"), nullptr);
    EXPECT_EQ(Save("nil"), nullptr);
}

TEST_F(SavedDataTest, AChunkThatDoesNotReadWholeKeepsWhatCameBeforeTheFault) {
    const uint32_t a = Word("a\0\0\0"), abcd = Word("abcd");
    // The cases share a good first entry: type 0, key a, value 1. What follows is an unknown type
    // 7, a key or a text (type 6) with no zero byte, a colour (type 10) with two of its four
    // words, or nothing although the count says five. Where the damaged entry names a again, the
    // first value must still stand.
    struct Case {
        const char* what;
        std::vector<uint32_t> words;
    } cases[] = {
        {"an unknown type", {3, 0, a, 1, 7, a, 5, 0, a, 1}},
        {"a key without its end", {2, 0, a, 1, 0, abcd}},
        {"a text without its end", {2, 0, a, 1, 6, a, abcd}},
        {"a value cut short", {2, 0, a, 1, 10, a, 0, 0}},
        {"more entries announced than held", {5, 0, a, 1}},
    };
    for (const Case& c : cases) {
        WriteChunk(c.words);
        EXPECT_FALSE(Load()) << c.what;
        EXPECT_EQ(Ask("t.a"), "true") << c.what;
    }
}

TEST_F(SavedDataTest, NestingIsBoundedOnRead) {
    std::vector<uint32_t> words{1};
    const uint32_t x = Word("x\0\0\0");
    // Type 9 is a table, and the 1 after its key is the nested count. This makes 41 tables, one
    // inside the other, past the reader's limit; the read reports failure but keeps the upper
    // levels.
    for (int i = 0; i < 40; ++i)
        words.insert(words.end(), {9, x, 1});
    words.insert(words.end(), {0, x, 1});
    WriteChunk(words);
    EXPECT_FALSE(Load());
    EXPECT_EQ(Ask("type(t.x.x)"), "table");
}

TEST_F(SavedDataTest, NoChunkLeavesTheFieldAlone) {
    stream_.Clear();
    lua_pushinteger(L, 4);
    lua_setfield(L, 1, kSavedDataField);
    // Called directly because Load would first set the field to nil. A stream without the chunk is
    // no failure: the result is true and the 4 stays.
    EXPECT_TRUE(LoadScriptTable(L, kSavedDataField, stream_, 1));
    EXPECT_EQ(Ask("t"), "4");
}

}  // namespace
}  // namespace saved_data_test
