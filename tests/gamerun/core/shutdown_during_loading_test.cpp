// Stopping the game while its banks load: SIGTERM during the demo chapter's bank loading ends the run
// through the same shutdown as a finished one, and everything the stand-ins took from the banks (the
// swarm material, the particle image) is given back before the render library reports its pools.
#include <gtest/gtest.h>

#include <array>
#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include "support/game_run.h"

namespace zorva::test {
namespace {

TEST(ShutdownDuringLoading, SigtermWhileTheBanksLoadLeaksNothing) {
    // Signalled as the bank's objects come in: each line is written while the bank still loads.
    for (const char* loading : {"Light ", "Height map ", "Effect DEMO_SPARKS.PRT: particles drawn"}) {
        GameFolder folder;
        folder.SetIni("Banks", "StartChapter", "\"DemoChapter\"");
        RunOptions options;
        options.signal = SIGTERM;
        options.signalOnLog = loading;
        const GameRun run = folder.Run(options);
        ASSERT_FALSE(run.timedOut) << loading << run.Describe();
        EXPECT_EQ(run.exitCode, kNormal) << loading << run.Describe();
        EXPECT_FALSE(run.RenderLogHas("----->LEAK")) << loading << run.Describe();
        EXPECT_FALSE(run.RenderLogHas("is not registered")) << loading << run.Describe();
        EXPECT_FALSE(run.LogHas("is not terminated")) << loading << run.Describe();
    }
}

// The banks' own lines of a run that hold `what`.
std::vector<std::string> BankLines(const GameRun& run, const char* what) {
    std::vector<std::string> lines;
    for (const std::string& line : run.LogLines(what))
        if (line.find("Bank ") != std::string::npos) lines.push_back(line);
    return lines;
}

// The demo chapter in a folder of its own, with `ini` (section, key, value) and `env` set, ended by SIGTERM
// once its log holds `signalOnLog`.
GameRun QuitDemoChapter(const std::vector<std::array<std::string, 3>>& ini,
                        const std::vector<std::pair<std::string, std::string>>& env,
                        const std::string& signalOnLog) {
    GameFolder folder;
    // The real clock: a quit's wait for the slowed (sleeping) bank work is measured on the wall clock.
    UseGameClock(folder, GameClock::kReal);
    folder.SetIni("Banks", "StartChapter", "\"DemoChapter\"");
    for (const auto& [section, key, value] : ini)
        folder.SetIni(section, key, value);
    RunOptions options;
    options.env = env;
    options.signal = SIGTERM;
    options.signalOnLog = signalOnLog;
    return folder.Run(options);
}

// A quit that ended as a finished run does: the game's normal exit code, no error, nothing left to the
// render library or the managers.
void ExpectCleanQuit(const GameRun& run) {
    ASSERT_FALSE(run.timedOut) << run.Describe();
    EXPECT_EQ(run.signal, 0) << run.Describe();
    EXPECT_EQ(run.exitCode, kNormal) << run.Describe();
    EXPECT_TRUE(run.LogLines("ERROR").empty()) << run.Describe();
    EXPECT_FALSE(run.RenderLogHas("----->LEAK")) << run.Describe();
    EXPECT_FALSE(run.LogHas("is not terminated")) << run.Describe();
}

// A quit that arrives while a slow loader is filling the demo chapter's lists: the load stops before the
// next record, and the banks go as a finished run's do. Slowed so that the quit surely lands between two
// records whatever the machine's load.
TEST(ShutdownDuringLoading, AQuitDuringASlowLoadCancelsItBetweenTwoRecords) {
    // Signalled at the third graphics record of the main bank's lists: a dozen more follow, 200 ms apart.
    const GameRun run =
        QuitDemoChapter({}, {{"ZORVA_TEST_BANK_LOAD_DELAY_MS", "200"}}, "Instance 494E535400000001 loaded");
    ExpectCleanQuit(run);
    EXPECT_EQ(BankLines(run, ": loading cancelled").size(), 1u) << run.Describe();
    EXPECT_TRUE(run.LogHas("ZORVA_TEST_BANK_LOAD_DELAY_MS: the banks are slowed by 200 ms for a test"))
        << run.Describe();
    EXPECT_FALSE(run.LogHas("loaded (id")) << run.Describe();  // no bank completed its load
    // Cut within a record or two of the quit: the main bank's later records were never read.
    EXPECT_FALSE(run.LogHas("Instance 494E5354000000C0 loaded")) << run.Describe();
}

// A quit in play whose banks unload slowly (each type table's deinit and destroy sleeps 150 ms, about 8 s in
// all): the game waits for every bank to be unloaded before it frees the engine, and ends normally.
TEST(ShutdownDuringLoading, AQuitWaitsForASlowUnloadAndFreesEverything) {
    const GameRun run =
        QuitDemoChapter({}, {{"ZORVA_TEST_BANK_UNLOAD_DELAY_MS", "150"}}, "Bank zorva_sector.bnk loaded");
    ExpectCleanQuit(run);
    // Every bank that loaded is unloaded, and the unload took the slowed time.
    const size_t loaded = BankLines(run, " loaded (id").size();
    EXPECT_GE(loaded, 2u) << run.Describe();
    EXPECT_EQ(BankLines(run, " unloaded").size(), loaded) << run.Describe();
    EXPECT_TRUE(run.LogHas("ZORVA_TEST_BANK_UNLOAD_DELAY_MS: the banks are slowed by 150 ms for a test"))
        << run.Describe();
    EXPECT_GT(run.duration - run.signalledAt, std::chrono::milliseconds(3000)) << run.Describe();
}

// A script thread that looks the Watcher up every frame and waits on his face, while a quit unloads his
// bank slowly: once the bank is past its unload step the lookup answers nothing and no wait holds him, so
// no poll reads him after his table has gone (an earlier lookup there handed the thread a dangling entity).
TEST(ShutdownDuringLoading, AScriptLookingAnEntityUpDuringTheUnloadGetsNothingOnceItsBankCloses) {
    GameFolder folder;
    folder.SetIni("Banks", "StartChapter", "\"DemoChapter\"");
    folder.Write("DEMO.LUA", folder.Read("DEMO.LUA") + R"(
g_UnloadProbe = LuaThread()
g_UnloadProbe:Create(nil, function()
  local found = 0
  while true do
    local watcher = DebugGetEntity("Watcher")
    if watcher then
      found = found + 1
      WaitEndOfFacialAnimationEx(watcher)
    elseif found > 0 then
      DebugPrint("Unload probe: the Watcher is gone after " .. found .. " lookups")
      found = 0
    end
    ThreadIdle()
  end
end)
g_UnloadProbe:Start()
)");
    RunOptions options;
    options.env = {{"ZORVA_TEST_BANK_UNLOAD_DELAY_MS", "150"}};
    options.signal = SIGTERM;
    options.signalOnLog = "Bank zorva_sector.bnk loaded";
    const GameRun run = folder.Run(options);
    ExpectCleanQuit(run);
    const std::vector<std::string> gone = run.LogLines("Unload probe: the Watcher is gone after ");
    ASSERT_EQ(gone.size(), 1u) << run.Describe();
    unsigned lookups = 0;
    ASSERT_EQ(std::sscanf(gone[0].c_str() + gone[0].find("gone after "), "gone after %u lookups", &lookups),
              1)
        << gone[0];
    EXPECT_GT(lookups, 1u) << gone[0];  // found frame after frame before the quit
    // Gone as soon as his bank closed, before his own table's unload step ends him: a lookup between the two
    // handed the thread an entity its wait kept polling after he was destroyed.
    EXPECT_TRUE(
        run.LogHasInOrder({"Bank zorva_sector.bnk unloaded", "Unload probe: the Watcher is gone",
                           "Actor Watcher: progressive-mesh detail driven", "Bank zorva.bnk unloaded"}))
        << run.Describe();
}

// Every cluster in streaming reach: the sector bank loads at once beside the main bank, with its display
// lists and deferred graphics, and the quit comes while they are in use. Both banks unload before the
// engine is freed (in the starved stage this runs on one busy processor, where a timer once freed them
// under the render thread).
TEST(ShutdownDuringLoading, AQuitWithEveryClusterInReachUnloadsEveryBankFirst) {
    const GameRun run =
        QuitDemoChapter({{"Streaming", "DistLoadSector", "1000"}}, {}, "Bank zorva_sector.bnk loaded");
    ExpectCleanQuit(run);
    EXPECT_TRUE(run.LogHasInOrder({"Bank zorva_sector.bnk loaded", "Bank zorva_sector.bnk unloaded",
                                   "Bank zorva.bnk unloaded", "MAX MEMORY USAGE"}))
        << run.Describe();
}

}  // namespace
}  // namespace zorva::test
