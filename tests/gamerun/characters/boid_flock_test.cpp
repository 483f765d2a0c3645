// The demo's boid flock in the running game: "DemoFlock" (class "ASHZ") spawns a swarm on the demo's ShaderZ
// swarm "DemoSwarm" where it stands, at the start of the closed spline "DemoLoop", and its path behaviour
// ("SHPA", by time, at the path's own pace) steers the swarm along the loop, the entity following the
// swarm's centre. The loop's key 1, (8, 0, 4), is at 4 s: the game is ended just after that, and the
// flock's game-end report gives where it then is.
#include <gtest/gtest.h>

#include <cmath>
#include <csignal>
#include <cstdio>
#include <string>

#include "support/game_run.h"

namespace zorva::test {
namespace {

TEST(GameRunBoidFlock, TheDemoFlockFollowsTheLoopAtThePathsPace) {
    GameFolder folder;
    SetFixedRateDemo(folder);
    std::string demo = folder.Read("DEMO.LUA");
    demo += R"(
g_FlockTestThread = LuaThread()
g_FlockTestThread:Create(nil, function()
  while not (GetInGameAbsoluteTime and GetInGameAbsoluteTime() >= 4) do
    ThreadIdle()
  end
  DebugPrint("Flock test: key 1 time reached")
end)
g_FlockTestThread:Start()
)";
    folder.Write("DEMO.LUA", demo);
    RunOptions options;
    options.signal = SIGTERM;
    options.timeout = std::chrono::milliseconds(120000);
    options.signalOnLog = "Flock test: key 1 time reached";
    const GameRun run = folder.Run(options);
    ASSERT_FALSE(run.timedOut) << run.Describe();
    EXPECT_EQ(run.exitCode, kNormal) << run.Describe();
    EXPECT_FALSE(run.LogHas("ERROR")) << run.Describe();
    EXPECT_TRUE(run.LogHas("Chapter DemoChapter current")) << run.Describe();
    const auto lines = run.LogLines("Boids DemoFlock: at (");
    ASSERT_EQ(lines.size(), 1u) << run.Describe();
    const std::string& line = lines.front();
    float x = 0, y = 0, z = 0;
    ASSERT_EQ(std::sscanf(line.c_str() + line.find("Boids DemoFlock: "),
                          "Boids DemoFlock: at (%f, %f, %f) at game end", &x, &y, &z),
              3)
        << line;
    // Four metres from where it started, within a metre of the loop's point at 4 s.
    const float distance = std::sqrt((x - 8.0f) * (x - 8.0f) + y * y + (z - 4.0f) * (z - 4.0f));
    EXPECT_LT(distance, 1.0f) << line;
}

}  // namespace
}  // namespace zorva::test
