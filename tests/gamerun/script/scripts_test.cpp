// The script layer in the running game: start-up scripts create messages and call the utility functions
// that start-up registers, and the script manager collects script-created messages in play.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <future>
#include <string>
#include <vector>

#include "support/game_run.h"
#include "support/test_paths.h"
#include "support/test_support.h"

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

// The shipped demo's start-up script, played twenty times in the demo chapter, ten games at once, which
// loads the machine as a player's busy one would (the banks come in late against the game time): its
// threads find the entities they use, or wait for them, in every run, and no run ends in a script error.
// Each run plays until the lamp beside the arc goes out, three seconds into the game.
TEST(ScriptsInGame, TheDemoScriptRaisesNoErrorInTwentyRunsUnderLoad) {
    constexpr int kRuns = 20, kAtOnce = 10;
    for (int round = 0; round < kRuns / kAtOnce; ++round) {
        std::vector<GameFolder> folders(kAtOnce);
        std::vector<std::future<GameRun>> runs;
        for (GameFolder& folder : folders) {
            folder.SetIni("Banks", "StartChapter", "\"DemoChapter\"");
            runs.push_back(std::async(std::launch::async, [&folder] {
                RunOptions options;
                options.signal = SIGTERM;
                options.signalOnLog = "Lamp PostLamp: light LampLight off";
                options.timeout = std::chrono::milliseconds(SanitizedBuild() ? 240000 : 120000);
                return folder.Run(options);
            }));
        }
        for (int i = 0; i < kAtOnce; ++i) {
            SCOPED_TRACE("run " + std::to_string(round * kAtOnce + i + 1));
            GameRun run = runs[static_cast<size_t>(i)].get();
            EXPECT_FALSE(run.timedOut) << run.Describe();
            EXPECT_EQ(run.exitCode, kNormal) << run.Describe();
            EXPECT_FALSE(run.LogHas("script error")) << run.Describe();
            EXPECT_TRUE(
                run.LogHasInOrder({"Demo thread: DemoFireSystem burnt", "Demo thread: PostLamp put out",
                                   "Lamp PostLamp: light LampLight off"}))
                << run.Describe();
        }
    }
}

// What the test above guards against, made certain: the demo's fire system absent from the main bank (as
// it is while a slow bank has yet to make it). The thread that asks it waits for it instead of raising,
// and the other threads go on: the lamp goes out three seconds in.
TEST(ScriptsInGame, TheDemoScriptWaitsForAnEntityItsBankHasNotMade) {
    GameFolder folder;
    folder.SetIni("Banks", "StartChapter", "\"DemoChapter\"");
    const std::string manifest =
        ReplaceOnce(ReadFile(SourceDir() + "/content/banks/zorva/zorva.json"),
                    R"("value": "DemoFireSystem"})", R"("value": "DemoFireSystemLater"})");
    ASSERT_EQ(folder.BuildBank(manifest, "zorva.bnk", SourceDir() + "/content/banks/zorva"), 0);
    RunOptions options;
    options.signal = SIGTERM;
    options.signalOnLog = "Lamp PostLamp: light LampLight off";
    GameRun run = folder.Run(options);
    EXPECT_FALSE(run.timedOut) << run.Describe();
    EXPECT_EQ(run.exitCode, kNormal) << run.Describe();
    EXPECT_FALSE(run.LogHas("script error")) << run.Describe();
    EXPECT_FALSE(run.LogHas("Demo thread: DemoFireSystem burnt")) << run.Describe();
    EXPECT_TRUE(run.LogHas("Demo thread: PostLamp put out")) << run.Describe();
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
// collector threshold at its no-collection value ([Script] MaxMemoryBeforeGC 4194304): only the script
// manager's per-frame check of the message classes can collect them. A script thread watches a weak
// table of the messages for 30 frames of play and says whether they went (its closing error ends the
// run).
void MessagePressureRun(const std::string& limit, const std::string& expected) {
    GameFolder folder;
    folder.Write("gc.lua", R"(
local weak = setmetatable({}, {__mode = "v"})
for i = 1, 8 do
  weak[i] = CMsgEntHit()
end
g_Watch = LuaThread()
g_Watch:Create(nil, function()
  while GetInGameAbsoluteTime() <= 0 do ThreadIdle() end
  local frames = 0
  while next(weak) ~= nil and frames < 30 do
    frames = frames + 1
    ThreadIdle()
  end
  print(next(weak) == nil and "messages collected in play" or "messages held for 30 frames")
  error("message watch done")
end)
g_Watch:Start()
)");
    folder.SetIni("Scripts", "ExecuteScriptAfterMainBank", "\"gc.lua\"");
    folder.SetIni("Script", "MaxMessagesBeforeGC", limit);
    folder.SetIni("Script", "MaxMemoryBeforeGC", "4194304");
    folder.SetIni("Banks", "StartChapter", "\"Demo\"");
    // Thirty frames stay half a second of play however slowly the machine draws them: the scripts'
    // allocations over a longer stretch would start a collection of their own.
    folder.SetIni("Video", "MinFPS", "60");
    folder.SetIni("Video", "MaxFPS", "60");
    RunOptions options;
    options.signal = SIGTERM;
    options.signalOnLog = "message watch done";
    GameRun run = folder.Run(options);
    ASSERT_FALSE(run.timedOut) << run.Describe();
    EXPECT_EQ(run.exitCode, kNormal) << run.Describe();
    EXPECT_NE(run.out.find(expected), std::string::npos) << run.Describe();
}

TEST(ScriptsInGame, ScriptMessagesAtTheLimitAreCollectedInPlay) {
    MessagePressureRun("8", "messages collected in play");
}

TEST(ScriptsInGame, ScriptMessagesBelowTheLimitStayInPlay) {
    MessagePressureRun("9", "messages held for 30 frames");
}

// The main bank's global script runs with the values its record sets as globals: a number, the Door, a
// colour and a text, printed through DebugPrint into the log.
TEST(ScriptsInGame, TheGlobalScriptSeesItsValuesAndPrintsThemToTheLog) {
    GameFolder folder;
    GameRun run = folder.Run();
    ASSERT_EQ(run.exitCode, kNormal) << run.Describe();
    EXPECT_TRUE(run.LogHas("[SCRIPT]: globals Zorva 3 (entity 'Door') 0.500000")) << run.Describe();
    EXPECT_FALSE(run.LogHas("ERROR")) << run.Describe();
}

// The record hands the script the Cart's path follower by its bank id; the follower answers its methods
// itself (at the start of the path, moving, not paused; a behaviour that is no follower would answer
// "0 false false"). A missing value or an unknown method stops the script first.
TEST(ScriptsInGame, TheGlobalScriptDrivesTheCartsPathFollower) {
    GameFolder folder;
    GameRun run = folder.Run();
    ASSERT_EQ(run.exitCode, kNormal) << run.Describe();
    EXPECT_TRUE(run.LogHas("[SCRIPT]: cart path 0 false true")) << run.Describe();
}

// The main bank's game settings give scripts the game's constants before the start-up scripts run; a
// script that assigns one keeps its value only until they are defined again. gcinfo() reports the
// threshold the script manager sets from [Script] MaxMemoryBeforeGC once play runs.
TEST(ScriptsInGame, ConstantsAreDefinedByTheMainBankAndTheThresholdByTheScriptManager) {
    GameFolder folder;
    folder.Write("k.lua", R"(
print("constants: " .. COLL_SYS_COLLIDE_ONLY_VHC_AND_HERO .. " " .. CTX_CHR_IS_UNBLOCKING_WAY .. " " ..
      SCR_ACHIEVEMENT_BLOODY_MARY .. " " .. MSG_HIT_TYPE_HANDLER .. " " .. tostring(CTX_IS_11))
g_Watch = LuaThread()
g_Watch:Create(nil, function()
  local frames = 0
  while select(2, gcinfo()) ~= 1500 and frames < 300 do
    frames = frames + 1
    ThreadIdle()
  end
  local used, threshold = gcinfo()
  print("threshold in play: " .. threshold)
  error("constants watch done")
end)
g_Watch:Start()
)");
    folder.SetIni("Scripts", "ExecuteScriptAfterMainBank", "\"k.lua\"");
    folder.SetIni("Script", "MaxMemoryBeforeGC", "1500");
    folder.SetIni("Banks", "StartChapter", "\"Demo\"");
    RunOptions options;
    options.signal = SIGTERM;
    options.signalOnLog = "constants watch done";
    GameRun run = folder.Run(options);
    ASSERT_FALSE(run.timedOut) << run.Describe();
    EXPECT_EQ(run.exitCode, kNormal) << run.Describe();
    EXPECT_NE(run.out.find("constants: 26 83 54 10 nil"), std::string::npos) << run.Describe();
    EXPECT_NE(run.out.find("threshold in play: 1500"), std::string::npos) << run.Describe();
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
