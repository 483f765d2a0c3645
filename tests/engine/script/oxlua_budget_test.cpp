// The instruction budget of script calls and the quit request: runaway script code ends with an error
// that names it, and the state stays usable.
#include "engine/script/lua_thread.h"
#include "engine/script/oxlua.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <lauxlib.h>
#include <lua.h>

namespace {

std::vector<std::string> s_budgetAlerts;
int RecordBudgetAlert(lua_State* L) {
    const char* message = lua_tostring(L, 1);
    s_budgetAlerts.push_back(message ? message : "(not a string)");
    return 0;
}

bool s_quitAsked = false;
bool QuitAsked() {
    return s_quitAsked;
}
int AskToQuit(lua_State*) {
    s_quitAsked = true;
    return 0;
}

// Makes a block of the state's memory (crossing a low collection threshold), then yields the thread.
int AllocateAndIdle(lua_State* L) {
    lua_newuserdata(L, 4096);
    return lua_yield(L, 0);
}

class LuaBudgetTest : public ::testing::Test {
  protected:
    void SetUp() override {
        block_.resize(1 << 20);
        lua_.heap = block_.data();
        lua_.heapSize = static_cast<uint32_t>(block_.size());
        lua_.instructionBudget = kBudget;
        ASSERT_EQ(lua_.Init(), kLuaInitOk);
        L = lua_.state;
        s_budgetAlerts.clear();
        s_quitAsked = false;
        lua_.quitRequested = &QuitAsked;
        oxLua::UndefineGlobal(L, "_ALERT");
        oxLua::RegisterFunction(L, "_ALERT", RecordBudgetAlert);
        oxLua::RegisterFunction(L, "AskToQuit", AskToQuit);
        oxLua::RegisterFunction(L, "AllocateAndIdle", AllocateAndIdle);
    }
    void TearDown() override {
        g_LuaGlobalsCreationEnabled = 1;
        lua_.Term();
    }
    bool Run(const std::string& chunk, const char* name = "budget.lua") {
        oxLuaGlobalsWindow open;
        return lua_.DoBuffer(L, chunk.data(), static_cast<int32_t>(chunk.size()), name);
    }
    double Global(const char* name) {
        lua_getglobal(L, name);
        const double value = lua_tonumber(L, -1);
        lua_pop(L, 1);
        return value;
    }
    std::string Alerts() {
        std::string all;
        for (const std::string& alert : s_budgetAlerts)
            all += alert + "\n";
        return all;
    }

    static constexpr int64_t kBudget = 20000;
    std::vector<unsigned char> block_;
    oxLua lua_;
    lua_State* L = nullptr;
};

// Each runaway form ends the chunk before the statement after it, with one error naming the script, the
// function and the budget; the next chunk runs.
TEST_F(LuaBudgetTest, RunawayCodeEndsWithAnErrorNamingScriptFunctionAndBudget) {
    struct Case {
        const char* chunk;
        const char* function;  // as the error names it
    };
    const Case cases[] = {
        {"while true do end\nafter = 1", "its main chunk"},
        {"function spin() while true do end end\nspin()\nafter = 1", "function \"spin\""},
        // A tail call does not grow the stack: only the budget ends it (a tail-called function has no name).
        {"local function down(n) return down(n + 1) end\ndown(0)\nafter = 1", "the function at line 1"},
        // The script's own pcall catches the first error, not the ones after it.
        {"while true do pcall(function() while true do end end) end\nafter = 1", ""},
        {"coroutine = nil\nlocal t = {}\nwhile true do t[1] = {} end\nafter = 1", "its main chunk"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.chunk);
        s_budgetAlerts.clear();
        EXPECT_FALSE(Run(c.chunk));
        ASSERT_EQ(s_budgetAlerts.size(), 1u) << Alerts();
        EXPECT_NE(s_budgetAlerts[0].find("[string \"budget.lua\"]:"), std::string::npos) << s_budgetAlerts[0];
        EXPECT_NE(s_budgetAlerts[0].find("script \"budget.lua\""), std::string::npos) << s_budgetAlerts[0];
        EXPECT_NE(s_budgetAlerts[0].find(c.function), std::string::npos) << s_budgetAlerts[0];
        EXPECT_NE(s_budgetAlerts[0].find("(chunk budget.lua)"), std::string::npos) << s_budgetAlerts[0];
        EXPECT_NE(s_budgetAlerts[0].find("ran past its budget of 20000 instructions"), std::string::npos)
            << s_budgetAlerts[0];
        EXPECT_EQ(Global("after"), 0);
        ASSERT_TRUE(Run("after = 2"));
        EXPECT_EQ(Global("after"), 2);
        ASSERT_TRUE(Run("after = nil"));
    }
}

// The budget is per call: chunks that each stay below it run however many there are, and the error
// reports where the loop was.
TEST_F(LuaBudgetTest, TheBudgetIsCountedPerOutermostCall) {
    const std::string chunk = "local n = 0 for i = 1, 2000 do n = n + i end total = (total or 0) + n";
    for (int i = 0; i < 20; ++i)
        ASSERT_TRUE(Run(chunk)) << i << "\n" << Alerts();
    EXPECT_EQ(Global("total"), 20.0 * 2001000);
    // Nested calls count towards the outermost one: two such chunks in one call go past it.
    {
        oxLuaScriptCall outer("test call", nullptr, lua_);
        EXPECT_TRUE(Run("local n = 0 for i = 1, 7000 do n = n + i end"));
        EXPECT_GT(lua_.InstructionsUsed(), 12000);
        EXPECT_FALSE(Run("local n = 0 for i = 1, 7000 do n = n + i end"));
    }
    ASSERT_EQ(s_budgetAlerts.size(), 1u) << Alerts();
    EXPECT_EQ(s_budgetAlerts[0].rfind("[string \"budget.lua\"]:1: script \"budget.lua\", its main chunk", 0),
              0u)
        << s_budgetAlerts[0];
    EXPECT_EQ(lua_.InstructionsUsed(), 0);
    EXPECT_TRUE(Run(chunk)) << Alerts();
}

// A script thread whose step runs past the budget ends as a raising thread does; the others go on.
TEST_F(LuaBudgetTest, AThreadPastItsBudgetIsFinishedAndTheOthersStep) {
    ASSERT_TRUE(Run(R"(
steps = 0
spinner = LuaThread()
spinner:Create(nil, function() ThreadIdle() while true do end end)
spinner:Start()
counter = LuaThread()
counter:Create(nil, function() while true do steps = steps + 1 ThreadIdle() end end)
counter:Start()
)"));
    for (int i = 0; i < 4; ++i)
        LuaThread::StepAll(L);
    EXPECT_EQ(Global("steps"), 4);
    ASSERT_EQ(s_budgetAlerts.size(), 1u) << Alerts();
    EXPECT_NE(s_budgetAlerts[0].find("the function at line 4 (script thread step): ran past its budget"),
              std::string::npos)
        << s_budgetAlerts[0];
    ASSERT_TRUE(Run("finished = spinner:IsFinished() and 1 or 0"));
    EXPECT_EQ(Global("finished"), 1);
}

// A quit request that comes while a call runs ends it at the next check; one made before a call began
// lets that call finish (the shutdown's own calls).
TEST_F(LuaBudgetTest, AQuitRequestEndsTheCallRunningWhenItCame) {
    lua_.instructionBudget = oxLua::kDefaultInstructionBudget;
    EXPECT_FALSE(Run("AskToQuit()\nwhile true do end"));
    ASSERT_EQ(s_budgetAlerts.size(), 1u) << Alerts();
    EXPECT_NE(
        s_budgetAlerts[0].find("[string \"budget.lua\"]:2: script \"budget.lua\", its main chunk (chunk "
                               "budget.lua): ended, the game is quitting"),
        std::string::npos)
        << s_budgetAlerts[0];
    EXPECT_LT(lua_.InstructionsUsed(), 1);
    ASSERT_TRUE(Run("local n = 0 for i = 1, 100000 do n = n + 1 end done = n"));
    EXPECT_EQ(Global("done"), 100000);
}

// A collection made due inside a chunk still runs at the next instruction, and the hook then goes back to
// its interval.
TEST_F(LuaBudgetTest, ADueCollectionRunsAtTheNextInstructionAndTheIntervalComesBack) {
    lua_.instructionBudget = oxLua::kDefaultInstructionBudget;
    lua_.SetCollectionThreshold(64);
    ASSERT_TRUE(Run("for i = 1, 20000 do local t = {i} end"));
    EXPECT_LT(lua_.LuaBytes(), 200u * 1024);
    EXPECT_EQ(lua_gethook(L) != nullptr, true);
    EXPECT_EQ(lua_gethookcount(L), oxLua::kCheckInterval);
    lua_.instructionBudget = 10;
    EXPECT_FALSE(Run("while true do end"));
    EXPECT_EQ(lua_gethookcount(L), 10);
}

// A budget below 1 counts as the default: code far beyond the fixture's budget but within the default runs.
TEST_F(LuaBudgetTest, ABudgetBelowOneIsTheDefault) {
    for (int64_t budget : {0, -5}) {
        lua_.instructionBudget = budget;
        EXPECT_TRUE(Run("local n = 0 for i = 1, 100000 do n = n + 1 end done = n")) << budget << Alerts();
        EXPECT_EQ(Global("done"), 100000) << budget;
        EXPECT_EQ(lua_gethookcount(L), oxLua::kCheckInterval) << budget;
    }
}

// A due collection inside a chunk runs once: the objects made after it stay until the threshold is crossed
// again, however many checks pass.
TEST_F(LuaBudgetTest, ACollectionInsideAChunkRunsOnceForItsCrossing) {
    lua_.instructionBudget = oxLua::kDefaultInstructionBudget;
    ASSERT_TRUE(Run(R"(
collectgarbage(gcinfo() + 16)
for i = 1, 2000 do local t = {i, i, i, i} end
local weak = setmetatable({}, {__mode = "v"})
weak[1] = {}
for i = 1, 5000 do end
kept = weak[1] ~= nil and 1 or 0
)")) << Alerts();
    EXPECT_EQ(Global("kept"), 1);
}

// A collection made due by a native's allocation just before the thread yields runs when the step
// returns, and the coroutine's hook goes back to its interval: a check after every instruction would count
// a whole interval each time and end the thread's next step long before its budget.
TEST_F(LuaBudgetTest, AThreadThatYieldsRightAfterACrossingGetsItsIntervalBack) {
    lua_.instructionBudget = 200000;
    ASSERT_TRUE(Run(R"(
worker = LuaThread()
worker:Create(nil, function()
  collectgarbage(gcinfo() + 1)
  AllocateAndIdle()
  local n = 0
  for i = 1, 30000 do n = n + 1 end
  counted = n
end)
worker:Start()
)"));
    LuaThread::StepAll(L);
    lua_getglobal(L, "worker");
    auto** cell = static_cast<LuaThread**>(lua_touserdata(L, -1));
    lua_pop(L, 1);
    ASSERT_TRUE(cell && *cell && (*cell)->coroutine);
    EXPECT_EQ(lua_gethookcount((*cell)->coroutine), oxLua::kCheckInterval);
    LuaThread::StepAll(L);
    EXPECT_EQ(Global("counted"), 30000) << Alerts();
    EXPECT_TRUE(s_budgetAlerts.empty()) << Alerts();
}

// A script name too long for the message still leaves the budget in it.
TEST_F(LuaBudgetTest, ALongScriptNameKeepsTheBudgetInTheMessage) {
    const std::string name(700, 'n');
    EXPECT_FALSE(Run("while true do end", name.c_str()));
    ASSERT_EQ(s_budgetAlerts.size(), 1u);
    const std::string& message = s_budgetAlerts[0];
    EXPECT_NE(message.find("script \"nnnnnnnn"), std::string::npos) << message;
    EXPECT_NE(message.find("ran past its budget of 20000 instructions"), std::string::npos) << message;
}

// The budget allows as many instructions as it says: a chunk that ends within it runs, one that needs
// more ends at the first check past it.
TEST_F(LuaBudgetTest, ACallMayRunItsBudgetAndNoMore) {
    lua_.instructionBudget = 10;  // also the interval of the checks
    EXPECT_TRUE(Run("local n = 0 for i = 1, 3 do n = n + i end sum = n")) << Alerts();  // 12 instructions
    EXPECT_EQ(Global("sum"), 6);
    EXPECT_FALSE(Run("local n = 0 for i = 1, 8 do n = n + i end sum = n"));  // 22 instructions
    EXPECT_EQ(Global("sum"), 6);
}

// A tool's own protected calls, outside any of the engine's, are not counted: however many instructions
// they run, alone or together, none is ended.
TEST_F(LuaBudgetTest, ProtectedCallsOutsideTheEnginesCallsAreNotCounted) {
    ASSERT_EQ(luaL_loadstring(L, "local n = 0 for i = 1, 50000 do n = n + 1 end return n"), 0);
    const int chunk = luaL_ref(L, LUA_REGISTRYINDEX);
    for (int i = 0; i < 5; ++i) {
        lua_rawgeti(L, LUA_REGISTRYINDEX, chunk);
        ASSERT_EQ(lua_pcall(L, 0, 1, 0), 0) << i << ": " << lua_tostring(L, -1);
        EXPECT_EQ(lua_tonumber(L, -1), 50000);
        lua_pop(L, 1);
    }
    EXPECT_EQ(lua_.InstructionsUsed(), 0);
    luaL_unref(L, LUA_REGISTRYINDEX, chunk);
}

}  // namespace
