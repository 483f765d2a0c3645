// The hero swings the demo's CarryCrate in the program built with ThreadSanitizer: the world steps with
// the held crate's contact and impact listeners on its controller (their contact-added events arrive inside
// the step, under the controller's listener lock, and the impact records are consumed between the steps)
// while the render thread, the job workers and the mixer run beside it. A race in that code ends the run
// with the sanitizer's report on standard error.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <string>

#include "support/game_run.h"

namespace zorva::test {
namespace {

using namespace std::chrono_literals;

TEST(GameRunThreads, TheHeldCrateSwingsWithoutADataRace) {
    GameFolder folder;
    folder.SetIni("Video", "PCGraphicsDevice", "\"gl\"");
    folder.SetIni("Debug", "LogHeroStates", "1");
    folder.SetIni("Cheat", "UseCommandCheats", "0");
    SetFixedRateDemo(folder);
    std::string demo = folder.Read("DEMO.LUA");
    const std::string teleport = "gHeroTeleportTo(5, -15, 0)";
    const size_t at = demo.find(teleport);
    if (at != std::string::npos) demo.erase(at, teleport.size());
    demo +=
        "\ng_SwingThread = LuaThread()\ng_SwingThread:Create(nil, function()\n"
        "  while not (GetInGameAbsoluteTime and GetInGameAbsoluteTime() >= 5.5) do\n"
        "    ThreadIdle()\n  end\n"
        "  gHeroTeleportTo(1.0, -2.0, 0)\n  DebugPrint(\"Swing test: placed\")\n"
        "  while GetInGameAbsoluteTime() < 12 do\n    ThreadIdle()\n  end\n"
        "  DebugPrint(\"Swing test: done\")\nend)\ng_SwingThread:Start()\n";
    folder.Write("DEMO.LUA", demo);
    RunOptions options;
    options.signal = SIGTERM;
    options.timeout = 300s;
    options.signalOnLog = "Swing test: done";
    // E takes the crate, a tap of the back key flicks the stick: the blow.
    options.keys = "E K*30 S K*40";
    options.keysAfter = "Swing test: placed";
    GameRun run = folder.Run(options);
    ASSERT_FALSE(run.timedOut) << run.Describe();
    EXPECT_TRUE(run.LogHasInOrder(
        {"Hero HLHC: state take -> hold", "Hero HLHC: state hold -> blow", "Hero HLHC: state blow -> hold"}))
        << JoinLines(run.LogLines("Hero HLHC"));
    EXPECT_EQ(run.err.find("ThreadSanitizer"), std::string::npos) << run.err;
}

}  // namespace
}  // namespace zorva::test
