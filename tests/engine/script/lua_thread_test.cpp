#include "engine/script/lua_thread.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include <lauxlib.h>
#include <lua.h>

#include "engine/script/oxlua.h"

namespace {

std::vector<std::string> s_threadAlerts;
int RecordThreadAlert(lua_State* L) {
    const char* message = lua_tostring(L, 1);
    s_threadAlerts.push_back(message ? message : "(not a string)");
    return 0;
}

class LuaThreadTest : public ::testing::Test {
  protected:
    void SetUp() override {
        block_.resize(1 << 20);
        lua_.heap = block_.data();
        lua_.heapSize = static_cast<uint32_t>(block_.size());
        lua_.threadObjectLimit = 256;
        ASSERT_EQ(lua_.Init(), kLuaInitOk);
        L = lua_.state;
        s_threadAlerts.clear();
        oxLua::UndefineGlobal(L, "_ALERT");
        oxLua::RegisterFunction(L, "_ALERT", RecordThreadAlert);
    }
    void TearDown() override {
        g_LuaGlobalsCreationEnabled = 1;
        lua_.Term();
    }
    void Run(const std::string& chunk) {
        oxLuaGlobalsWindow open;
        ASSERT_TRUE(lua_.DoBuffer(L, chunk.data(), static_cast<int32_t>(chunk.size()))) << chunk;
    }
    // The value of a script expression, as text.
    std::string Eval(const std::string& expression) {
        std::string chunk = "return " + expression;
        EXPECT_EQ(luaL_loadstring(L, chunk.c_str()), 0);
        EXPECT_EQ(lua_pcall(L, 0, 1, 0), 0) << lua_tostring(L, -1);
        std::string text = lua_isboolean(L, -1) ? (lua_toboolean(L, -1) ? "true" : "false")
                           : lua_isnil(L, -1)   ? "nil"
                                                : lua_tostring(L, -1);
        lua_pop(L, 1);
        return text;
    }
    uint32_t Flags(const char* global) {
        lua_getglobal(L, global);
        auto** cell = static_cast<LuaThread**>(lua_touserdata(L, -1));
        lua_pop(L, 1);
        return cell && *cell ? (*cell)->flags : 0;
    }

    std::vector<unsigned char> block_;
    oxLua lua_;
    lua_State* L = nullptr;
};

TEST_F(LuaThreadTest, AThreadRunsUntilItsIdleEachFrameAndEndsFinishedAndStillRunning) {
    Run(R"(
log = {}
t = LuaThread()
t:Create(nil, function(a, b)
  log[table.getn(log) + 1] = a + b
  ThreadIdle()
  log[table.getn(log) + 1] = "x"
  return function() log[table.getn(log) + 1] = "again" end
end, 1, 2)
)");
    EXPECT_EQ(Flags("t"), 32u);  // listed, waiting for Start
    LuaThread::StepAll(L);
    EXPECT_EQ(Eval("table.getn(log)"), "0");  // not started: never resumed
    Run("t:Start()");
    LuaThread::StepAll(L);
    EXPECT_EQ(Eval("table.concat(log, ',')"), "3");
    EXPECT_EQ(Eval("t:IsFinished()"), "false");
    LuaThread::StepAll(L);
    EXPECT_EQ(Eval("table.concat(log, ',')"), "3,x");
    EXPECT_EQ(Eval("t:IsFinished()"), "true");
    EXPECT_EQ(Eval("t:IsRunning()"), "true");
    EXPECT_EQ(Flags("t"), 37u);
    // Started again, the ended coroutine runs nothing: what it returned is not called.
    Run("t:Start()");
    LuaThread::StepAll(L);
    LuaThread::StepAll(L);
    EXPECT_EQ(Eval("table.concat(log, ',')"), "3,x");
    EXPECT_EQ(Eval("t:IsFinished()"), "true");
    EXPECT_TRUE(s_threadAlerts.empty());
}

TEST_F(LuaThreadTest, AnObjectGivenToCreateIsTheFirstArgumentAndPauseHoldsTheThread) {
    Run(R"(
seen = {}
obj = {name = "obj"}
t = LuaThread:new()
t:Create(obj, function(self, n) while true do seen[table.getn(seen) + 1] = self.name .. n ThreadIdle() end end, 7)
t:Start()
)");
    LuaThread::StepAll(L);
    Run("t:Pause()");
    LuaThread::StepAll(L);
    EXPECT_EQ(Eval("table.concat(seen, ',')"), "obj7");
    EXPECT_EQ(Eval("t:IsPaused()"), "true");
    Run("t:Resume()");
    LuaThread::StepAll(L);
    EXPECT_EQ(Eval("table.concat(seen, ',')"), "obj7,obj7");
    Run("t:Stop()");
    LuaThread::StepAll(L);
    EXPECT_EQ(Eval("table.getn(seen)"), "2");
    EXPECT_EQ(Eval("t:IsFinished()"), "true");
    Run("t:Destroy() t:Destroy()");
    EXPECT_EQ(Flags("t"), 16u);
}

TEST_F(LuaThreadTest, AnErrorEndsOnlyItsThreadAndGoesToAlert) {
    Run(R"(
count = 0
bad = LuaThread() bad:Create(nil, function() error("boom") end) bad:Start()
good = LuaThread() good:Create(nil, function() while true do count = count + 1 ThreadIdle() end end) good:Start()
)");
    LuaThread::StepAll(L);
    LuaThread::StepAll(L);
    EXPECT_EQ(Eval("count"), "2");
    EXPECT_EQ(Eval("bad:IsFinished()"), "true");
    EXPECT_EQ(Eval("good:IsFinished()"), "false");
    ASSERT_EQ(s_threadAlerts.size(), 1u);
    EXPECT_EQ(s_threadAlerts[0], "[string \"?\"]:3: boom");
}

// The pass runs the newest thread first: the failing thread sits between one stepped before it and one
// stepped after it, and both run in the very pass where it fails and in every pass after, while its
// error reaches _ALERT once.
TEST_F(LuaThreadTest, AnErrorInThePassLetsTheThreadsAfterItRunInThatPass) {
    Run(R"(
seen = {}
function Counter(name) return function() while true do seen[name] = (seen[name] or 0) + 1 ThreadIdle() end end end
after = LuaThread() after:Create(nil, Counter("after")) after:Start()
bad = LuaThread() bad:Create(nil, function() seen.bad = 1 error("boom") end) bad:Start()
before = LuaThread() before:Create(nil, Counter("before")) before:Start()
)");
    LuaThread::StepAll(L);
    EXPECT_EQ(Eval("seen.bad"), "1");
    EXPECT_EQ(Eval("seen.before"), "1");
    EXPECT_EQ(Eval("seen.after"), "1");  // stepped after the failure, in the same pass
    EXPECT_EQ(Eval("bad:IsFinished()"), "true");
    LuaThread::StepAll(L);
    LuaThread::StepAll(L);
    EXPECT_EQ(Eval("seen.before"), "3");
    EXPECT_EQ(Eval("seen.after"), "3");
    ASSERT_EQ(s_threadAlerts.size(), 1u);
    EXPECT_EQ(s_threadAlerts[0], "[string \"?\"]:5: boom");
}

TEST_F(LuaThreadTest, ANewGlobalFromAThreadIsRefusedAndReported) {
    Run(R"(
function Make() fresh = 1 end
existing = 0
t = LuaThread() t:Create(nil, function() existing = 1 Make() end) t:Start()
)");
    g_LuaGlobalsCreationEnabled = 0;
    LuaThread::StepAll(L);
    EXPECT_EQ(Eval("existing"), "1");
    EXPECT_EQ(Eval("fresh"), "nil");
    ASSERT_EQ(s_threadAlerts.size(), 1u);
    EXPECT_EQ(s_threadAlerts[0], "[string \"?\"]:2: oxLua: globals creation disabled !!! ");
}

TEST_F(LuaThreadTest, MethodsCheckTheirObject) {
    const char* cases[][2] = {
        {"methods.IsRunning()", "LuaThread expected, got no value"},
        {"methods.IsRunning({})", "LuaThread expected, got table"},
        {"methods.Start(newproxy(true))", "LuaThread expected, got userdata"},
    };
    Run("methods = LuaThread");
    for (auto& c : cases) {
        std::string chunk = std::string("ok, message = pcall(function() ") + c[0] + " end)";
        Run(chunk);
        EXPECT_EQ(Eval("ok"), "false") << c[0];
        EXPECT_NE(Eval("message").find(c[1]), std::string::npos) << Eval("message");
    }
    Run("ok, message = pcall(function() LuaThread():Create(nil) end)");
    EXPECT_EQ(Eval("ok"), "false");
    // Something to run that is no function is refused at once, not left to fail when stepped.
    Run("t = LuaThread() ok, message = pcall(function() t:Create(nil, 5) end)");
    EXPECT_EQ(Eval("ok"), "false");
    EXPECT_NE(Eval("message").find("no function to run"), std::string::npos) << Eval("message");
    EXPECT_EQ(Flags("t"), 16u);  // still released: nothing listed
}

// A latent wait blocks the thread until its poll says it is over: the poll then gives its parameters
// back once, and the thread runs again from the next pass.
int s_polls = 0;
int s_releases = 0;
bool s_waitOver = false;
bool CountingPoll(LuaThread*, bool release) {
    (release ? s_releases : s_polls) += 1;
    return s_waitOver;
}

TEST_F(LuaThreadTest, ABlockedThreadWaitsForItsPollWhichGivesItsParametersBackOnce) {
    Run(R"(
steps = 0
t = LuaThread() t:Create(nil, function() while true do steps = steps + 1 ThreadIdle() end end) t:Start()
)");
    lua_getglobal(L, "t");
    LuaThread* thread = *static_cast<LuaThread**>(lua_touserdata(L, -1));
    lua_pop(L, 1);
    s_polls = s_releases = 0;
    s_waitOver = false;
    thread->poll = &CountingPoll;
    thread->flags |= LuaThread::kBlocked;
    LuaThread::StepAll(L);
    LuaThread::StepAll(L);
    EXPECT_EQ(Eval("steps"), "0");
    EXPECT_EQ(s_polls, 2);
    EXPECT_EQ(s_releases, 0);
    s_waitOver = true;
    LuaThread::StepAll(L);  // the wait ends: released, not yet resumed
    EXPECT_EQ(s_releases, 1);
    EXPECT_EQ(thread->poll, nullptr);
    EXPECT_EQ(thread->flags & LuaThread::kBlocked, 0u);
    LuaThread::StepAll(L);
    EXPECT_EQ(Eval("steps"), "1");
    EXPECT_EQ(s_releases, 1);
}

// What a thread's function returns is let go when the thread ends, though the thread object and its
// coroutine live on.
TEST_F(LuaThreadTest, WhatAnEndedThreadReturnedIsLetGo) {
    Run(R"(
kept = setmetatable({}, {__mode = "v"})
t = LuaThread() t:Create(nil, function() local r = {} kept[1] = r return r, r end) t:Start()
)");
    LuaThread::StepAll(L);
    EXPECT_EQ(Eval("t:IsFinished()"), "true");
    oxLua::ForceFullCollection(L);
    EXPECT_EQ(Eval("type(kept[1])"), "nil");
    EXPECT_EQ(Eval("type(t)"), "userdata");
}

// Collecting the object of a thread destroys it; collecting it from inside its own resume leaves the
// stepper and the rest of the run list sound.
TEST_F(LuaThreadTest, CollectedThreadsLeaveTheRunList) {
    Run(R"(
count = 0
other = LuaThread() other:Create(nil, function() while true do count = count + 1 ThreadIdle() end end) other:Start()
local dropped = LuaThread()
dropped:Create(nil, function() while true do count = count + 100 ThreadIdle() end end) dropped:Start()
self = LuaThread()
self:Create(nil, function() self = nil collectgarbage() ThreadIdle() count = count + 1000 end) self:Start()
)");
    int32_t live = LuaThread::LiveCount();
    LuaThread::StepAll(L);  // self drops its own object and collects: self and dropped go
    EXPECT_EQ(LuaThread::LiveCount(), live - 2);
    LuaThread::StepAll(L);
    EXPECT_EQ(Eval("count"), "2");
}

// A thread made again from inside its own function (once or more) runs the new function from the next
// frame on, and the coroutines it let go are not held by the registry any more.
TEST_F(LuaThreadTest, AThreadCreatedAgainFromItsOwnFunctionRunsTheNewOne) {
    auto registryThreads = [this] {
        int count = 0;
        lua_pushnil(L);
        while (lua_next(L, LUA_REGISTRYINDEX)) {
            count += lua_isthread(L, -1) ? 1 : 0;
            lua_pop(L, 1);
        }
        return count;
    };
    const char* again[] = {"t:Create(nil, Second)", "t:Create(nil, Second) t:Create(nil, Second)"};
    for (const char* create : again) {
        Run(std::string(R"(
log = {}
function Second() log[table.getn(log) + 1] = "second" end
t = LuaThread()
t:Create(nil, function()
  log[table.getn(log) + 1] = "first"
  )") + create +
            R"(
  t:Start()
end)
t:Start()
)");
        LuaThread::StepAll(L);
        EXPECT_EQ(Eval("table.concat(log, ',')"), "first") << create;
        LuaThread::StepAll(L);
        EXPECT_EQ(Eval("table.concat(log, ',')"), "first,second") << create;
        EXPECT_EQ(Eval("t:IsFinished()"), "true") << create;
        EXPECT_EQ(registryThreads(), 1) << create;
        Run("t:Destroy() t = nil");
    }
    EXPECT_TRUE(s_threadAlerts.empty()) << s_threadAlerts[0];
}

TEST_F(LuaThreadTest, AtTheLimitOfLiveThreadObjectsEveryPassCollects) {
    Run("threads = {} for i = 1, 256 do threads[i] = LuaThread() end");
    for (int pass = 0; pass < 3; ++pass) {
        Run("gone = setmetatable({newproxy(false)}, {__mode = 'v'})");
        LuaThread::StepAll(L);
        EXPECT_EQ(Eval("type(gone[1])"), "nil") << pass;
    }
    Run("threads[1] = nil");  // the pass that finds 255 collects nothing: the next collection frees one
    Run("gone = setmetatable({newproxy(false)}, {__mode = 'v'})");
    LuaThread::StepAll(L);
    Run("gone = setmetatable({newproxy(false)}, {__mode = 'v'})");
    LuaThread::StepAll(L);
    EXPECT_NE(Eval("type(gone[1])"), "nil");
}

TEST_F(LuaThreadTest, ThreadIdleOutsideAThreadIsAScriptError) {
    EXPECT_FALSE(lua_.DoBuffer(L, "ThreadIdle()", 12));
    EXPECT_EQ(s_threadAlerts.size(), 1u);
}

TEST_F(LuaThreadTest, AThreadMakingFourTimesTheHeapInGarbageInOneResumeFinishes) {
    Run(R"(
t = LuaThread()
t:Create(nil, function()
  for i = 1, 16384 do local s = {} for j = 1, 16 do s[j] = j end end
  done = true
end)
t:Start()
)");
    LuaThread::StepAll(L);
    EXPECT_EQ(Eval("done"), "true");
    EXPECT_TRUE(s_threadAlerts.empty()) << s_threadAlerts[0];
    EXPECT_LT(lua_.HeapPeakBytes(), block_.size());
}

// The language collects at the end of a call when its collector runs (here: a whole cycle at every
// check). A thread object made in the constructor must be the one the script gets, its record alive as
// long as the object is.
TEST_F(LuaThreadTest, ObjectsMadeWhileTheCollectorRunsKeepTheirRecords) {
    const int32_t before = LuaThread::LiveCount();
    lua_gc(L, LUA_GCSETPAUSE, 0);
    lua_gc(L, LUA_GCSETSTEPMUL, 0);
    lua_gc(L, LUA_GCRESTART, 0);
    Run("threads = {} for i = 1, 20 do threads[i] = LuaThread() end");
    lua_gc(L, LUA_GCSTOP, 0);
    lua_gc(L, LUA_GCSETPAUSE, INT_MAX);
    oxLua::ForceFullCollection(L);
    EXPECT_EQ(LuaThread::LiveCount(), before + 20);
    Run("n = 0 for i = 1, 20 do threads[i]:Create(nil, function() n = n + 1 end) threads[i]:Start() end");
    LuaThread::StepAll(L);
    EXPECT_EQ(Eval("n"), "20");
    Run("threads = nil");
    oxLua::ForceFullCollection(L);
    EXPECT_EQ(LuaThread::LiveCount(), before);
}

}  // namespace
