// The script layer in the running game: start-up scripts create messages and call the utility functions
// that start-up registers, and the script manager collects script-created messages in play.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "support/game_run.h"

namespace zorva::test {
namespace {

// The game reports a script that raises an error as `script error: [string "NAME"]:LINE: ...` (names
// upper-cased).
std::string ChunkError(const std::string& upperName) {
    return "script error: [string \"" + upperName + "\"]";
}

TEST(ScriptsInGame, StartUpScriptMakesMessagesAndCallsTheUtilityFunctions) {
    GameFolder folder;
    folder.Write("x.lua", R"(
local hit = CMsgEntHit()
assert(hit:GetType() == 3, "a script-made hit has damage type 3")
assert(hit:GetDamage() == 10, "and damage 10")
assert(Mod(-7, 3) == -1, "Mod keeps the sign of the dividend")
for i = 1, 20 do
  local r = RangeRandom(5, 1)
  assert(r >= 1 and r <= 5, "RangeRandom draws between the smaller and the larger bound")
end
assert(Min(4) == 4 and Max() == 0)
print("script layer: hit " .. hit:GetType() .. "/" .. hit:GetDamage() .. ", Mod(-7, 3) = " .. Mod(-7, 3))
)");
    folder.SetIni("Scripts", "ExecuteScriptAfterMainBank", "\"x.lua\"");
    GameRun run = folder.Run();
    ASSERT_EQ(run.exitCode, kNormal) << run.Describe();
    EXPECT_FALSE(run.LogHas(ChunkError("X.LUA"))) << run.Describe();
    EXPECT_NE(run.out.find("script layer: hit 3/10, Mod(-7, 3) = -1"), std::string::npos) << run.Describe();
}

// What the test above relies on: a failing assertion of a start-up script is in the log.
TEST(ScriptsInGame, FailingAssertionOfAStartUpScriptIsLogged) {
    GameFolder folder;
    folder.Write("y.lua", "assert(Mod(-7, 3) == 1, \"Mod(-7, 3) is 1\")\n");
    folder.SetIni("Scripts", "ExecuteScriptAfterMainBank", "\"y.lua\"");
    GameRun run = folder.Run();
    ASSERT_EQ(run.exitCode, kNormal) << run.Describe();
    EXPECT_TRUE(run.LogHas(ChunkError("Y.LUA"))) << run.Describe();
    EXPECT_TRUE(run.LogHas("Mod(-7, 3) is 1")) << run.Describe();
}

// A script makes as many messages as [Script] MaxMessagesBeforeGC allows and drops them, with the
// script collector stopped ([Script] MaxMemoryBeforeGC at its no-collection value): only the script
// manager's per-frame check can collect them. A sentinel value says when it is collected: in play, while
// the script functions are defined, or when the script manager stops and removes them.
void MessagePressureRun(const std::string& limit, const std::string& expected) {
    GameFolder folder;
    folder.Write("gc.lua", R"(
collectgarbage("stop")
local sentinel = newproxy(true)
getmetatable(sentinel).__gc = function()
  print("sentinel collected " .. (GetInGameAbsoluteTime and "in play" or "at the end"))
end
sentinel = nil
for i = 1, 8 do
  local hit = CMsgEntHit()
end
)");
    folder.SetIni("Scripts", "ExecuteScriptAfterMainBank", "\"gc.lua\"");
    folder.SetIni("Script", "MaxMessagesBeforeGC", limit);
    folder.SetIni("Script", "MaxMemoryBeforeGC", "4194304");
    folder.SetIni("Banks", "StartChapter", "\"Demo\"");
    RunOptions options;
    options.signal = SIGTERM;
    options.signalOnLog = "Entity Door: first update";  // the first frame in play is done
    GameRun run = folder.Run(options);
    ASSERT_FALSE(run.timedOut) << run.Describe();
    EXPECT_EQ(run.exitCode, kNormal) << run.Describe();
    EXPECT_FALSE(run.LogHas(ChunkError("GC.LUA"))) << run.Describe();
    EXPECT_NE(run.out.find("sentinel collected " + expected), std::string::npos) << run.Describe();
}

TEST(ScriptsInGame, ScriptMessagesAtTheLimitAreCollectedInPlay) {
    MessagePressureRun("8", "in play");
}

TEST(ScriptsInGame, ScriptMessagesBelowTheLimitStayUntilTheEnd) {
    MessagePressureRun("9", "at the end");
}

// The demo's start-up script runs a script thread each frame that waits one second of game time; a
// thread that raises ends alone, reported in the log, and the others go on. A watcher thread notes when
// the demo thread finished and then ends the run through a log line.
TEST(ScriptsInGame, ScriptThreadsStepEachFrameAndARaisingOneEndsAlone) {
    GameFolder folder;
    folder.Write("threads.lua", R"(
g_Bad = LuaThread()
g_Bad:Create(nil, function() ThreadIdle() error("thread boom") end)
g_Bad:Start()
g_Watch = LuaThread()
g_Watch:Create(nil, function()
  while not g_DemoThread:IsFinished() do ThreadIdle() end
  print("demo thread finished at " .. GetInGameAbsoluteTime() .. " s")
  print("bad thread finished: " .. tostring(g_Bad:IsFinished()))
  ThreadIdle()
  error("watch done")
end)
g_Watch:Start()
)");
    folder.SetIni("Scripts", "ExecuteScriptAfterInitialLoading", "\"threads.lua\"");
    folder.SetIni("Banks", "StartChapter", "\"Demo\"");
    RunOptions options;
    options.signal = SIGTERM;
    options.signalOnLog = "watch done";
    GameRun run = folder.Run(options);
    ASSERT_FALSE(run.timedOut) << run.Describe();
    EXPECT_EQ(run.exitCode, kNormal) << run.Describe();
    EXPECT_FALSE(run.LogHas("script threads step")) << run.Describe();
    EXPECT_TRUE(run.LogHas("thread boom")) << run.Describe();
    EXPECT_NE(run.out.find("bad thread finished: true"), std::string::npos) << run.Describe();

    size_t line = run.out.find("Demo thread: 1 s after ");
    ASSERT_NE(line, std::string::npos) << run.Describe();
    EXPECT_GT(std::atoi(run.out.c_str() + line + std::strlen("Demo thread: 1 s after ")), 1)
        << run.Describe();
    size_t finished = run.out.find("demo thread finished at ");
    ASSERT_NE(finished, std::string::npos) << run.Describe();
    EXPECT_GT(finished, line);
    EXPECT_GE(std::atof(run.out.c_str() + finished + std::strlen("demo thread finished at ")), 1.0)
        << run.Describe();
}

}  // namespace
}  // namespace zorva::test
