// The hero's inventory layer in the running game: the demo hero's "HLIN" component goes to his slot 3 when
// he is enabled and starts in its idle state 10, where it stays, as no inventory reports a change of his
// hands. He is enabled more than once in a start, and each time the layer enters its slot anew. Start-up
// finds the hand classes it registers as their rows have them.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include "support/game_run.h"

namespace zorva::test {
namespace {

constexpr char kWaitThread[] = R"(
g_HandsThread = LuaThread()
g_HandsThread:Create(nil, function()
  while not (GetInGameAbsoluteTime and GetInGameAbsoluteTime() >= 3) do
    ThreadIdle()
  end
  print("Hands test: done")
end)
g_HandsThread:Start()
)";

TEST(GameRunHeroHands, TheDemoHerosInventoryLayerRestsInItsIdleStateTen) {
    GameFolder folder;
    folder.SetIni("Video", "PCGraphicsDevice", "\"recording\"");
    SetFixedRateDemo(folder);
    folder.SetIni("Debug", "LogHeroStates", "1");
    folder.Write("DEMO.LUA", folder.Read("DEMO.LUA") + kWaitThread);
    RunOptions options;
    options.signal = SIGTERM;
    options.timeout = std::chrono::milliseconds(120000);
    options.signalOnLog = "Hands test: done";
    const GameRun run = folder.Run(options);
    ASSERT_FALSE(run.timedOut) << run.Describe();
    EXPECT_EQ(run.exitCode, kNormal) << run.Describe();
    EXPECT_FALSE(run.LogHas("ERROR")) << run.Describe();
    const std::vector<std::string> lines = run.LogLines("Hero HLIN: state ");
    // Once each time the hero is enabled (the chapter's start enables him again).
    ASSERT_FALSE(lines.empty()) << run.Describe();
    for (const std::string& line : lines) {
        int from = 0, to = 0;
        ASSERT_EQ(std::sscanf(line.c_str() + line.find("Hero HLIN: state "), "Hero HLIN: state %d -> %d",
                              &from, &to),
                  2)
            << line;
        EXPECT_EQ(from, -1) << line;
        EXPECT_EQ(to, 10) << "its idle state: " << line;
    }
    EXPECT_FALSE(run.LogHas("hero: no inventory hand layer")) << "the stand-in is gone";
    EXPECT_FALSE(run.LogHas("Stand-in: hand layers: the hero's inventory reconciles no hand entry"))
        << "the hero's inventory gives the hand layers their entries and favourites";
    EXPECT_TRUE(run.LogHas("Hand classes: 42 of 48 registered, 0 differ")) << run.Describe();
}

}  // namespace
}  // namespace zorva::test
