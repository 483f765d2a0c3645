#include "engine/script/oxlua.h"
#include "engine/script/lua_thread.h"

#include <gtest/gtest.h>

#include <malloc.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>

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

bool RunChunk(oxLua& lua, lua_State* L, const std::string& chunk) {
    return lua.DoBuffer(L, chunk.data(), static_cast<int32_t>(chunk.size()));
}

// What _ALERT was handed, in order.
std::vector<std::string> s_alerts;
int RecordAlert(lua_State* L) {
    const char* message = lua_tostring(L, 1);
    s_alerts.push_back(message ? message : "(not a string)");
    return 0;
}

// The lock as the running game has it: chunks loaded while the engine holds the window open, scripts
// running later with it closed.
class GlobalsLockTest : public LuaStateTest {
  protected:
    void SetUp() override {
        LuaStateTest::SetUp();
        s_alerts.clear();
        oxLua::UndefineGlobal(L, "_ALERT");
        ASSERT_TRUE(oxLua::RegisterFunction(L, "_ALERT", RecordAlert));
        {
            oxLuaGlobalsWindow open;
            ASSERT_TRUE(RunChunk(
                lua_, L, "existing = 1\nfunction Make() fresh = 1 end\nfunction Keep() existing = 2 end"));
        }
        g_LuaGlobalsCreationEnabled = 0;
    }
    void TearDown() override {
        g_LuaGlobalsCreationEnabled = 1;
        LuaStateTest::TearDown();
    }
};

constexpr const char* kRefused = "oxLua: globals creation disabled !!! ";

TEST_F(GlobalsLockTest, ANewGlobalFromAFunctionRunLaterIsRefusedWhereItWasWritten) {
    // A chunk's top-level functions exist: the chunk ran with the window open.
    EXPECT_TRUE(oxLua::IsGlobalDefined(L, "Make"));

    // Run in a coroutine, as script threads run.
    lua_State* thread = lua_newthread(L);
    lua_getglobal(thread, "Make");
    ASSERT_EQ(lua_resume(thread, 0), LUA_ERRRUN);
    EXPECT_EQ(std::string(lua_tostring(thread, -1)), std::string("[string \"?\"]:2: ") + kRefused);
    lua_pop(L, 1);
    EXPECT_FALSE(oxLua::IsGlobalDefined(L, "fresh"));

    // Run from a chunk: the error goes to _ALERT.
    EXPECT_FALSE(RunChunk(lua_, L, "Make()"));
    ASSERT_EQ(s_alerts.size(), 1u);
    EXPECT_EQ(s_alerts[0], std::string("[string \"?\"]:2: ") + kRefused);
    EXPECT_FALSE(oxLua::IsGlobalDefined(L, "fresh"));
    EXPECT_EQ(lua_gettop(L), 0);

    // The window opens it again.
    g_LuaGlobalsCreationEnabled = 1;
    EXPECT_TRUE(RunChunk(lua_, L, "Make()"));
    EXPECT_EQ(GlobalNumber("fresh"), 1);
}

TEST_F(GlobalsLockTest, ExistingGlobalsRawAndGlobalsTableWritesAndEngineWritesPass) {
    const char* passing[] = {
        "Keep()",                    // an existing global, from a function
        "existing = 3",              // and from a chunk
        "rawset(_G, 'viaRaw', 4)",   // a raw set
        "_G.viaG = 5",               // a field of the globals table
        "local t = {} t.field = 1",  // fields of other tables
        "local l = 1 l = 2",         // locals
    };
    for (const char* chunk : passing)
        EXPECT_TRUE(RunChunk(lua_, L, chunk)) << chunk;
    EXPECT_TRUE(s_alerts.empty()) << s_alerts[0];
    EXPECT_EQ(GlobalNumber("existing"), 3);
    EXPECT_EQ(GlobalNumber("viaRaw"), 4);
    EXPECT_EQ(GlobalNumber("viaG"), 5);
    lua_pushnumber(L, 6);
    lua_setglobal(L, "byEngine");
    EXPECT_EQ(GlobalNumber("byEngine"), 6);

    // A name the globals held once stays assignable after it was cleared.
    EXPECT_TRUE(oxLua::UndefineGlobal(L, "existing"));
    EXPECT_FALSE(oxLua::UndefineGlobal(L, "existing"));
    EXPECT_FALSE(oxLua::IsGlobalDefined(L, "existing"));
    EXPECT_TRUE(RunChunk(lua_, L, "existing = 7"));
    EXPECT_EQ(GlobalNumber("existing"), 7);
    EXPECT_FALSE(RunChunk(lua_, L, "neverSeen = nil"));
}

// Globals that the engine or the libraries defined, cleared by a script with the window closed, stay
// names the script may set again.
TEST_F(GlobalsLockTest, AGlobalAScriptClearedStaysAssignable) {
    lua_pushnumber(L, 1);
    lua_setglobal(L, "fromEngine");
    EXPECT_TRUE(RunChunk(lua_, L, "fromEngine = nil"));
    EXPECT_FALSE(oxLua::IsGlobalDefined(L, "fromEngine"));
    EXPECT_TRUE(RunChunk(lua_, L, "fromEngine = 2"));
    EXPECT_EQ(GlobalNumber("fromEngine"), 2);
    EXPECT_TRUE(RunChunk(lua_, L, "local keep = print print = nil print = keep"));
    EXPECT_TRUE(oxLua::IsGlobalDefined(L, "print"));
    EXPECT_TRUE(s_alerts.empty()) << s_alerts[0];
}

TEST_F(GlobalsLockTest, ScriptLoadedChunksRunUnderTheLockAndPrecompiledOnesAreRefused) {
    const char* refused[] = {
        "loadstring('made = 1')()",
        "load(function() local s = piece piece = nil return s end)",  // reads a global only
        "local done = false\n"
        "local f = load(function() if done then return nil end done = true return 'viaLoad = 1' end)\n"
        "f()",
    };
    EXPECT_FALSE(RunChunk(lua_, L, refused[0]));
    EXPECT_FALSE(oxLua::IsGlobalDefined(L, "made"));
    EXPECT_FALSE(RunChunk(lua_, L, refused[2]));
    EXPECT_FALSE(oxLua::IsGlobalDefined(L, "viaLoad"));
    for (const std::string& alert : s_alerts)
        EXPECT_NE(alert.find(kRefused), std::string::npos) << alert;

    g_LuaGlobalsCreationEnabled = 1;
    ASSERT_TRUE(RunChunk(lua_, L,
                         "a, b = loadstring('\\27Lua')\n"
                         "c, d = load(function() if c then return nil end c = true return '\\27Lua' end)\n"
                         "e = loadstring('return 40 + 2')()"));
    lua_getglobal(L, "a");
    EXPECT_TRUE(lua_isnil(L, -1));
    lua_getglobal(L, "b");
    EXPECT_STREQ(lua_tostring(L, -1), "chunk \"?\" refused: precompiled chunks are not run");
    lua_getglobal(L, "d");
    EXPECT_STREQ(lua_tostring(L, -1), "chunk \"=(load)\" refused: precompiled chunks are not run");
    lua_settop(L, 0);
    EXPECT_EQ(GlobalNumber("e"), 42);
}

TEST_F(LuaStateTest, LoadFileAndDoFileRunTextAndRefuseADumpedChunk) {
    lua_State* compiler = luaL_newstate();
    ASSERT_EQ(luaL_loadstring(compiler, "dumped = 1"), 0);
    std::string bytecode;
    lua_dump(compiler, Writer, &bytecode);
    lua_close(compiler);
    std::string dir = ::testing::TempDir();
    std::string dumped = dir + "/oxlua_dumped.luc";
    std::string text = dir + "/oxlua_text.lua";
    FILE* file = std::fopen(dumped.c_str(), "wb");
    std::fwrite(bytecode.data(), 1, bytecode.size(), file);
    std::fclose(file);
    file = std::fopen(text.c_str(), "wb");
    std::fputs("#!first line skipped\nfromFile = (fromFile or 0) + 1 return 5\n", file);
    std::fclose(file);

    lua_pushstring(L, dumped.c_str());
    lua_setglobal(L, "dumpedPath");
    lua_pushstring(L, text.c_str());
    lua_setglobal(L, "textPath");
    ASSERT_TRUE(RunChunk(lua_, L,
                         "f1, e1 = loadfile(dumpedPath)\n"
                         "ok2, e2 = pcall(dofile, dumpedPath)\n"
                         "r3 = dofile(textPath)\n"
                         "loadfile(textPath)()\n"
                         "f4, e4 = loadfile(textPath .. '.missing')"));
    EXPECT_FALSE(oxLua::IsGlobalDefined(L, "dumped"));
    EXPECT_FALSE(oxLua::IsGlobalDefined(L, "f1"));
    lua_getglobal(L, "e1");
    EXPECT_NE(std::string(lua_tostring(L, -1)).find("precompiled chunks are not run"), std::string::npos);
    lua_getglobal(L, "ok2");
    EXPECT_FALSE(lua_toboolean(L, -1));
    lua_getglobal(L, "e4");
    EXPECT_NE(std::string(lua_tostring(L, -1)).find("cannot open"), std::string::npos);
    lua_settop(L, 0);
    EXPECT_EQ(GlobalNumber("r3"), 5);
    EXPECT_EQ(GlobalNumber("fromFile"), 2);
    std::remove(dumped.c_str());
    std::remove(text.c_str());
}

TEST_F(LuaStateTest, AssignmentsThroughTheEnvironmentKeepTheGlobalsMetamethods) {
    ASSERT_TRUE(RunChunk(lua_, L,
                         "setmetatable(_G, {__newindex = function(t, k, v) rawset(t, k, v * 2) end})\n"
                         "doubled = 4"));
    EXPECT_EQ(GlobalNumber("doubled"), 8);
}

TEST_F(LuaStateTest, ChunksAreNamedQuestionMarkAndErrorsGoToAlert) {
    s_alerts.clear();
    ASSERT_TRUE(oxLua::UndefineGlobal(L, "_ALERT"));
    ASSERT_TRUE(oxLua::RegisterFunction(L, "_ALERT", RecordAlert));
    EXPECT_FALSE(RunChunk(lua_, L, "\nerror('boom')"));
    EXPECT_FALSE(RunChunk(lua_, L, "x = = 1"));
    ASSERT_EQ(s_alerts.size(), 2u);
    EXPECT_EQ(s_alerts[0], "[string \"?\"]:2: boom");
    EXPECT_EQ(s_alerts[1].rfind("[string \"?\"]:1:", 0), 0u) << s_alerts[1];
    // Without an _ALERT function the error is still only a false result.
    ASSERT_TRUE(oxLua::UndefineGlobal(L, "_ALERT"));
    EXPECT_FALSE(RunChunk(lua_, L, "error('boom')"));
    EXPECT_EQ(lua_gettop(L), 0);
}

TEST_F(LuaStateTest, SilentAlertIsTheDefaultAlertAndDropsItsArgument) {
    lua_getglobal(L, "_ALERT");
    EXPECT_EQ(lua_tocfunction(L, -1), &oxLua::SilentAlert);
    lua_pushstring(L, "dropped");
    EXPECT_EQ(lua_pcall(L, 1, LUA_MULTRET, 0), 0);
    EXPECT_EQ(lua_gettop(L), 0);
}

TEST_F(LuaStateTest, ARaisingFinaliserDuringAFullCollectionIsContained) {
    ASSERT_TRUE(
        RunChunk(lua_, L, "local p = newproxy(true) getmetatable(p).__gc = function() error('gc boom') end"));
    oxLua::ForceFullCollection(L);
    EXPECT_EQ(lua_gettop(L), 0);
    EXPECT_TRUE(RunChunk(lua_, L, "after = 1"));
}

TEST_F(LuaStateTest, TheStateCountsItsOwnBytes) {
    auto counted = [&] {
        return static_cast<size_t>(lua_gc(L, LUA_GCCOUNT, 0)) * 1024 +
               static_cast<size_t>(lua_gc(L, LUA_GCCOUNTB, 0));
    };
    EXPECT_EQ(lua_.LuaBytes(), counted());
    ASSERT_TRUE(RunChunk(lua_, L, "t = {} for i = 1, 1000 do t[i] = {i} end"));
    EXPECT_EQ(lua_.LuaBytes(), counted());
    ASSERT_TRUE(RunChunk(lua_, L, "t = nil"));
    oxLua::ForceFullCollection(L);
    EXPECT_EQ(lua_.LuaBytes(), counted());
    EXPECT_LE(lua_.LuaBytes(), lua_.HeapUsedBytes());
}

// The state's allocator: size 0 frees, anything else moves the block; a shrink the full heap cannot
// serve keeps the block where it is (the language needs every shrink to succeed), a growth fails.
TEST_F(LuaStateTest, TheStatesAllocatorKeepsABlockWhoseShrinkFindsNoRoom) {
    void* ud = nullptr;
    lua_Alloc allocate = lua_getallocf(L, &ud);
    size_t before = lua_.LuaBytes();
    auto* block = static_cast<char*>(allocate(ud, nullptr, 0, 1000));
    ASSERT_NE(block, nullptr);
    std::memset(block, 'k', 1000);
    EXPECT_EQ(lua_.LuaBytes(), before + 1000);
    std::vector<void*> filler;
    while (void* p = lua_.HeapAlloc(16))
        filler.push_back(p);

    EXPECT_EQ(allocate(ud, block, 1000, 10), block);
    EXPECT_EQ(block[9], 'k');
    EXPECT_EQ(lua_.LuaBytes(), before + 10);
    EXPECT_EQ(allocate(ud, block, 10, 2000), nullptr);
    EXPECT_EQ(lua_.LuaBytes(), before + 10);

    lua_.HeapFree(filler.back());
    filler.pop_back();
    lua_.HeapFree(filler.back());
    filler.pop_back();
    auto* moved = static_cast<char*>(allocate(ud, block, 10, 5));  // room again: the block moves
    ASSERT_NE(moved, nullptr);
    EXPECT_NE(moved, block);
    EXPECT_EQ(moved[4], 'k');
    EXPECT_EQ(allocate(ud, moved, 5, 0), nullptr);
    EXPECT_EQ(lua_.LuaBytes(), before);
    for (void* p : filler)
        lua_.HeapFree(p);
    EXPECT_TRUE(RunChunk(lua_, L, "after = 1"));
}

}  // namespace

namespace {

// The collector on a 2 MiB heap: the state's own is parked, the threshold decides.
class LuaCollectorTest : public ::testing::Test {
  protected:
    void SetUp() override {
        block_.resize(2 << 20);
        lua_.heap = block_.data();
        lua_.heapSize = static_cast<uint32_t>(block_.size());
        ASSERT_EQ(lua_.Init(), kLuaInitOk);
        L = lua_.state;
    }
    void TearDown() override { lua_.Term(); }
    bool Run(const char* text) { return lua_.DoBuffer(L, text, static_cast<int32_t>(std::strlen(text))); }

    std::vector<unsigned char> block_;
    oxLua lua_;
    lua_State* L = nullptr;
};

TEST_F(LuaCollectorTest, SettingTheThresholdCollectsWhenTheStateHoldsThatMuch) {
    lua_.SetCollectionThreshold(-1);
    EXPECT_EQ(lua_.CollectionThreshold(), oxLua::kNoThreshold);
    // Garbage up to 780 KB: nothing collects it while there is no threshold.
    ASSERT_TRUE(Run("junk = {} local i = 0 while gcinfo() < 780 do i = i + 1 junk[i] = {} end junk = nil"));
    size_t held = lua_.LuaBytes();
    ASSERT_GE(held, 786432u);
    lua_.SetCollectionThreshold(static_cast<int32_t>(held / 1024 + 1));
    EXPECT_EQ(lua_.LuaBytes(), held);  // below the threshold: nothing collected
    lua_.SetCollectionThreshold(768);  // 786432 bytes: the state holds more
    EXPECT_LT(lua_.LuaBytes(), size_t{200} << 10);
    EXPECT_EQ(lua_.CollectionThreshold(), 2 * lua_.LuaBytes());
    // None from 4194304 kilobytes on.
    lua_.SetCollectionThreshold(4194304);
    EXPECT_EQ(lua_.CollectionThreshold(), oxLua::kNoThreshold);
    lua_.SetCollectionThreshold(4194303);
    EXPECT_EQ(lua_.CollectionThreshold(), size_t{4194303} * 1024);
}

TEST_F(LuaCollectorTest, ScriptsSetTheThresholdInKilobytesAndReadItWithGcInfo) {
    ASSERT_TRUE(Run("collectgarbage(100000) local used, threshold = gcinfo() a, b = used, threshold"));
    EXPECT_EQ(lua_.CollectionThreshold(), size_t{100000} * 1024);
    ASSERT_TRUE(Run("collectgarbage(-1) local used, threshold = gcinfo() c = threshold"));
    ASSERT_TRUE(Run("d = pcall(collectgarbage, 'stop')"));  // a number is asked, as the scripts knew it
    lua_getglobal(L, "b");
    EXPECT_EQ(lua_tonumber(L, -1), 100000);
    lua_getglobal(L, "a");
    EXPECT_GT(lua_tonumber(L, -1), 0);
    lua_getglobal(L, "c");
    EXPECT_EQ(lua_tonumber(L, -1), 4194303);
    lua_getglobal(L, "d");
    EXPECT_FALSE(lua_toboolean(L, -1));
    lua_settop(L, 0);
    // collectgarbage() collects at once and leaves twice what survived.
    ASSERT_TRUE(Run("junk = {} for i = 1, 2000 do junk[i] = {} end junk = nil collectgarbage()"));
    EXPECT_EQ(lua_.CollectionThreshold(), 2 * lua_.LuaBytes());
}

// A chunk that makes far more garbage than the heap holds runs to its end: crossing the threshold has
// the running chunk collect at its next instruction.
TEST_F(LuaCollectorTest, AChunkMakingGarbageBeyondTheHeapCollectsOnTheWay) {
    lua_.SetCollectionThreshold(768);
    ASSERT_TRUE(Run("for i = 1, 200000 do local t = {i, i} end done = true"));
    lua_getglobal(L, "done");
    EXPECT_TRUE(lua_toboolean(L, -1));
    lua_settop(L, 0);
    // Without a threshold the same chunk fills the heap: a script error, not a crash.
    lua_.SetCollectionThreshold(-1);
    EXPECT_FALSE(Run("for i = 1, 200000 do local t = {i, i} end"));
}

// With most of the heap held by live data, twice what survives is more than the heap holds: the threshold
// stays within the heap's free room, so garbage is collected before the heap is full.
TEST_F(LuaCollectorTest, TheThresholdStaysWithinTheHeapWhenLiveDataFillsMostOfIt) {
    lua_.SetCollectionThreshold(768);
    ASSERT_TRUE(Run("keep = {} local i = 0 while gcinfo() < 800 do i = i + 1 keep[i] = {i} end"));
    ASSERT_TRUE(Run("collectgarbage()"));
    EXPECT_LT(lua_.CollectionThreshold(), 2 * lua_.LuaBytes())
        << lua_.LuaBytes() << " " << lua_.HeapUsedBytes() << " " << lua_.CollectionThreshold();
    EXPECT_LT(lua_.HeapUsedBytes() + (lua_.CollectionThreshold() - lua_.LuaBytes()), lua_.heapSize);
    lua_State* was = lua_.SetRunning(L);
    ASSERT_EQ(luaL_loadstring(L, "for i = 1, 200000 do local t = {i, i} end return 7"), 0);
    EXPECT_EQ(lua_pcall(L, 0, 1, 0), 0) << lua_tostring(L, -1) << " " << lua_.LuaBytes() << " "
                                        << lua_.HeapUsedBytes() << " " << lua_.CollectionThreshold();
    lua_.SetRunning(was);
    lua_settop(L, 0);
}

// The language's own threshold after a full collection is its estimate of what survived times the pause,
// and that estimate can be near zero (a pause of 0 makes the threshold zero here). Whichever way the
// engine collects, the language's collector stays parked afterwards: a finaliser runs only in a
// collection the engine decides, not in the middle of the next call.
TEST_F(LuaCollectorTest, EveryFullCollectionLeavesTheLanguagesCollectorParked) {
    const struct {
        const char* way;
        std::function<void()> collect;
    } ways[] = {
        {"forced", [&] { oxLua::ForceFullCollection(L); }},
        {"collectgarbage()", [&] { EXPECT_TRUE(Run("collectgarbage()")); }},
        {"a chunk crossing the threshold",
         [&] {
             lua_.SetCollectionThreshold(256);
             EXPECT_TRUE(Run("for i = 1, 50000 do local t = {i} end"));
         }},
    };
    for (const auto& way : ways) {
        lua_gc(L, LUA_GCSETPAUSE, 0);
        way.collect();
        lua_.SetCollectionThreshold(-1);
        ASSERT_TRUE(
            Run("finalised = false local p = newproxy(true)"
                " getmetatable(p).__gc = function() finalised = true end p = nil"
                " for i = 1, 5000 do local t = {i} end"));
        lua_getglobal(L, "finalised");
        EXPECT_FALSE(lua_toboolean(L, -1)) << way.way;
        lua_pop(L, 1);
        oxLua::ForceFullCollection(L);
        lua_getglobal(L, "finalised");
        EXPECT_TRUE(lua_toboolean(L, -1)) << way.way;
        lua_pop(L, 1);
    }
}

// ForceFullCollection keeps the threshold the state had.
TEST_F(LuaCollectorTest, AForcedCollectionKeepsTheThreshold) {
    lua_.SetCollectionThreshold(1000);
    oxLua::ForceFullCollection(L);
    EXPECT_EQ(lua_.CollectionThreshold(), size_t{1000} * 1024);
}

}  // namespace

namespace {

// The language is built as C++: an error raised in a native unwinds its frame, destructors included.
int g_Unwound = 0;
struct CountsItsEnd {
    ~CountsItsEnd() { ++g_Unwound; }
};
int RaisesWithALocal(lua_State* L) {
    CountsItsEnd local;
    return luaL_error(L, "raised with a local");
}

TEST_F(LuaStateTest, AnErrorUnwindsTheNativeFramesItCrosses) {
    lua_register(L, "RaisesWithALocal", RaisesWithALocal);
    g_Unwound = 0;
    const char* chunk = "assert(not pcall(RaisesWithALocal))";
    EXPECT_TRUE(lua_.DoBuffer(L, chunk, static_cast<int32_t>(std::strlen(chunk))));
    EXPECT_EQ(g_Unwound, 1);
}

}  // namespace

namespace {

// The heap running out at every point of a run, from the state's opening to a thread's frame and a
// collection with a raising finaliser: every entry fails cleanly, and closing the state gives back every
// byte.
TEST(LuaShortOfMemory, RunningOutAnywhereFailsCleanlyAndLeaksNothing) {
    const char* chunk = R"(
local p = newproxy(true) getmetatable(p).__gc = function() error("gc boom") end p = nil
t = LuaThread()
t:Create(nil, function(a) local s = {} for i = 1, 200 do s[i] = {i, tostring(i)} ThreadIdle() end end, 1)
t:Start()
local x = {} for i = 1, 300 do x[i] = "v" .. i end
)";
    std::vector<unsigned char> block(160 << 10);
    int opened = 0;
    for (uint32_t size = 24 << 10; size <= block.size(); size += 1536) {
        oxLua lua;
        lua.heap = block.data();
        lua.heapSize = size;
        if (lua.Init() != kLuaInitOk) continue;
        ++opened;
        lua_State* L = lua.state;
        lua.SetCollectionThreshold(0);  // collect as often as it can
        lua.DoBuffer(L, chunk, static_cast<int32_t>(std::strlen(chunk)));
        for (int frame = 0; frame < 3; ++frame)
            LuaThread::StepAll(L);
        oxLua::ForceFullCollection(L);
        EXPECT_EQ(lua_gettop(L), 0) << size;
        lua.CloseState();
        EXPECT_EQ(lua.LuaBytes(), 0u) << size;
        EXPECT_EQ(lua.HeapUsedBytes(), 0u) << size;
        lua.Term();
    }
    EXPECT_GT(opened, 20);
}

}  // namespace

namespace {

// After Init the state takes nothing from the process's heap: scripts that build and keep 100 KB of
// tables, threads that run and a collection leave glibc's count of bytes in use where it was.
TEST_F(LuaCollectorTest, ScriptsTakeNothingFromTheProcessHeap) {
    const char* chunk = R"(
kept = {} for i = 1, 2000 do kept[i] = {i, "s" .. i} end
t = LuaThread() t:Create(nil, function() for i = 1, 3 do kept[i] = {} ThreadIdle() end end) t:Start()
)";
    size_t before = mallinfo2().uordblks;
    {
        oxLuaGlobalsWindow open;
        ASSERT_TRUE(Run(chunk));
    }
    for (int frame = 0; frame < 4; ++frame)
        LuaThread::StepAll(L);
    oxLua::ForceFullCollection(L);
    EXPECT_EQ(mallinfo2().uordblks, before);
    EXPECT_GT(lua_.LuaBytes(), size_t{100} << 10);
}

}  // namespace
