// Script code that never returns, in each place the game runs scripts: the call is ended at its
// instruction budget ([Script] MaxInstructionsPerCall) with one logged line naming it, the game plays on,
// and a signal still ends the run at once.
#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "support/game_run.h"

namespace zorva::test {
namespace {

using namespace std::chrono_literals;

// Started after the initial loading: logs how much game time has passed once play has gone on for half a
// second of it and the runaway threads are finished, which ends the run through SIGTERM (the log is written
// at once, standard output is not).
constexpr const char* kWatcher = R"(
g_Watch = LuaThread()
g_Watch:Create(nil, function()
  while GetInGameAbsoluteTime() < 0.5 do ThreadIdle() end
  -- The runaway threads have had their step: play went on after them, not only beside them.
  while (g_Spin and not g_Spin:IsFinished()) or (g_Waiter and not g_Waiter:IsFinished()) do ThreadIdle() end
  DebugPrint("runaway watch: play went on to ", GetInGameAbsoluteTime(), " s")
end)
g_Watch:Start()
)";

struct Runaway {
    const char* name;
    std::function<void(GameFolder&)> setUp;
    const char* line;    // in the one log line that ends the runaway call
    const char* before;  // on standard output: a statement before the runaway ran
};

// The main bank with one of its script files replaced by `text`.
void ReplaceBankScript(GameFolder& folder, const std::string& file, const std::string& text) {
    const std::string path = folder.Write("RUNAWAY_" + file, text);
    const std::string manifest = ReplaceOnce(GameFolder::DemoBankManifest(), "\"file\": \"" + file + "\"",
                                             "\"file\": \"" + path + "\"");
    ASSERT_EQ(folder.BuildBank(manifest, "zorva.bnk"), 0);
}

// A start-up script with the text, run after the main bank.
void StartUpScript(GameFolder& folder, const std::string& text) {
    folder.Write("runaway.lua", text);
    folder.SetIni("Scripts", "ExecuteScriptAfterMainBank", "\"runaway.lua\"");
}

std::string SourceFile(const std::string& relative) {
    return ReadFile((Build().sourceDir / relative).string());
}

const Runaway kRunaways[] = {
    {"bank script",
     [](GameFolder& folder) {
         ReplaceBankScript(folder, "GLOBALS.LUA",
                           SourceFile("content/banks/zorva/GLOBALS.LUA") +
                               "\nprint(\"bank script: looping\")\nwhile true do end\n");
     },
     "script \"global script\", its main chunk (chunk global script): ran past its budget of 10000000 "
     "instructions",
     "bank script: looping"},
    {"Init handler",
     [](GameFolder& folder) {
         ReplaceBankScript(
             folder, "DEMODOOR.LUA",
             ReplaceOnce(SourceFile("content/banks/zorva/DEMODOOR.LUA"), "  local door = self.entity\n",
                         "  print(\"Init: looping\")\n  while true do end\n"));
     },
     "script \"DoorScript\", the function at line 11 (handler DoorScript:Init): ran past its budget of "
     "10000000 instructions",
     "Init: looping"},
    {"script thread",
     [](GameFolder& folder) {
         StartUpScript(folder, R"(
g_Spin = LuaThread()
g_Spin:Create(nil, function()
  ThreadIdle()
  print("thread: looping")
  while true do end
end)
g_Spin:Start()
)");
     },
     "[string \"RUNAWAY.LUA\"]:6: script \"RUNAWAY.LUA\", the function at line 3 (script thread step): ran "
     "past its budget of 10000000 instructions",
     "thread: looping"},
    {"DEMO.LUA",
     [](GameFolder& folder) {
         folder.Write("DEMO.LUA",
                      folder.Read("DEMO.LUA") + "\nprint(\"DEMO.LUA: looping\")\nwhile true do end\n");
     },
     "script \"DEMO.LUA\", its main chunk (chunk DEMO.LUA): ran past its budget of 10000000 instructions",
     "DEMO.LUA: looping"},
    {"after a latent wait",
     [](GameFolder& folder) {
         StartUpScript(folder, R"(
g_Waiter = LuaThread()
g_Waiter:Create(nil, function()
  WaitTimeEx(0.1)
  print("wait over: looping")
  while true do end
end)
g_Waiter:Start()
)");
     },
     "(script thread step): ran past its budget of 10000000 instructions", "wait over: looping"},
    {"recursive function",
     [](GameFolder& folder) {
         StartUpScript(folder, R"(
local function deeper(n) return deeper(n + 1) end
print("recursion: starting")
deeper(0)
)");
     },
     "script \"RUNAWAY.LUA\", the function at line 2 (chunk RUNAWAY.LUA): ran past its budget of 10000000 "
     "instructions",
     "recursion: starting"},
};

class RunawayScriptsInGame : public ::testing::TestWithParam<Runaway> {};

TEST_P(RunawayScriptsInGame, EndsWithItsLineAndPlayGoesOn) {
    const Runaway& c = GetParam();
    GameFolder folder;
    // The real clock: the quit's time after the signal is measured.
    UseGameClock(folder, GameClock::kReal);
    c.setUp(folder);
    folder.Write("watch.lua", kWatcher);
    folder.SetIni("Scripts", "ExecuteScriptAfterInitialLoading", "\"watch.lua\"");
    folder.SetIni("Banks", "StartChapter", "\"DemoChapter\"");
    RunOptions options;
    options.signal = SIGTERM;
    options.signalOnLog = "runaway watch: play went on";
    const GameRun run = folder.Run(options);
    ASSERT_FALSE(run.timedOut) << run.Describe();
    EXPECT_EQ(run.exitCode, kNormal) << run.Describe();
    EXPECT_NE(run.out.find(c.before), std::string::npos) << run.Describe();
    EXPECT_EQ(run.LogLines("ran past its budget").size(), 1u) << run.Describe();
    EXPECT_TRUE(run.LogHas(c.line)) << "missing: " << c.line << run.Describe();
    // A value computed after the runaway: the game time the watcher saw pass.
    const std::vector<std::string> watch = run.LogLines("runaway watch: play went on to ");
    ASSERT_EQ(watch.size(), 1u) << run.Describe();
    const std::string& line = watch[0];
    EXPECT_GE(std::atof(line.c_str() + line.find(" to ") + 4), 0.5) << line;
    ASSERT_GE(run.signalledAt.count(), 0) << run.Describe();
    EXPECT_LT(run.duration - run.signalledAt, SanitizedBuild() ? 20s : 5s) << run.Describe();
}

INSTANTIATE_TEST_SUITE_P(Inputs, RunawayScriptsInGame, ::testing::ValuesIn(kRunaways),
                         [](const ::testing::TestParamInfo<Runaway>& info) {
                             std::string name;
                             for (const char* p = info.param.name; *p; ++p)
                                 if (std::isalnum(static_cast<unsigned char>(*p))) name += *p;
                             return name;
                         });

// With a budget too large to matter, a thread looping for good holds the frame: SIGTERM still ends the
// run, the quit request ending the script call at its next check.
TEST(RunawayScriptsInGame, ASignalEndsALoopingScriptThread) {
    GameFolder folder;
    // The real clock: the quit's time after the signal is measured.
    UseGameClock(folder, GameClock::kReal);
    StartUpScript(folder, R"(
g_Spin = LuaThread()
g_Spin:Create(nil, function()
  ThreadIdle()
  DebugPrint("endless thread: looping")
  while true do end
end)
g_Spin:Start()
)");
    folder.SetIni("Script", "MaxInstructionsPerCall", "2147483647");
    folder.SetIni("Banks", "StartChapter", "\"DemoChapter\"");
    RunOptions options;
    options.signal = SIGTERM;
    options.signalOnLog = "endless thread: looping";
    const GameRun run = folder.Run(options);
    ASSERT_FALSE(run.timedOut) << run.Describe();
    EXPECT_EQ(run.exitCode, kNormal) << run.Describe();
    EXPECT_TRUE(
        run.LogHas("[string \"RUNAWAY.LUA\"]:6: script \"RUNAWAY.LUA\", the function at line 3 (script "
                   "thread step): ended, the game is quitting"))
        << run.Describe();
    // Ended by the quit, the step is no script's error: a player's normal quit logs none.
    EXPECT_FALSE(run.LogHas("script error")) << run.Describe();
    EXPECT_FALSE(run.LogHas("ERROR")) << run.Describe();
    ASSERT_GE(run.signalledAt.count(), 0) << run.Describe();
    EXPECT_LT(run.duration - run.signalledAt, SanitizedBuild() ? 20s : 5s) << run.Describe();
}

}  // namespace
}  // namespace zorva::test
