// The NPC classes' periphery in the real program, in the demo chapter at 20 frames a second: every NPC
// class code is found at start-up, and the chapter's set-up orders the Sentry to guard with his NPC
// behaviour.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <string>

#include "support/game_run.h"
#include "support/test_support.h"

namespace zorva::test {
namespace {
namespace npc_periphery {

using namespace std::chrono_literals;

GameRun RunDemoChapter(GameFolder& folder) {
    SetFixedRateDemo(folder);
    folder.Write("DEMO.LUA", folder.Read("DEMO.LUA") + R"(
g_PeripheryRun = LuaThread()
g_PeripheryRun:Create(nil, function()
  while not (GetInGameAbsoluteTime and GetInGameAbsoluteTime() >= 2) do ThreadIdle() end
  DebugPrint("Periphery run: done")
end)
g_PeripheryRun:Start()
)");
    RunOptions options;
    options.signal = SIGTERM;
    options.timeout = 120s;
    options.signalOnLog = "Periphery run: done";
    return folder.Run(options);
}

TEST(GameRunNpcPeriphery, EveryClassCodeIsFoundAndTheSentryIsOrderedToGuard) {
    GameFolder folder;
    const GameRun run = RunDemoChapter(folder);
    ASSERT_FALSE(run.timedOut) << run.Describe();
    EXPECT_EQ(run.exitCode, kNormal) << run.Describe();
    EXPECT_FALSE(run.LogHas("ERROR")) << JoinLines(run.LogLines("ERROR"));
    EXPECT_TRUE(run.LogHas("NPC class codes: 6 entity, 24 behaviour, 12 message classes"))
        << JoinLines(run.LogLines("NPC class codes"));
    EXPECT_FALSE(run.LogHas("not registered")) << JoinLines(run.LogLines("not registered"));
    const std::vector<std::string> guards = run.LogLines("Chapter DemoChapter: custom set-up");
    ASSERT_EQ(guards.size(), 1u) << JoinLines(guards);
    EXPECT_NE(guards[0].find("Chapter DemoChapter: custom set-up 1 for Sentry (guard order 1)"),
              std::string::npos)
        << guards[0];
}

}  // namespace npc_periphery
}  // namespace
}  // namespace zorva::test
