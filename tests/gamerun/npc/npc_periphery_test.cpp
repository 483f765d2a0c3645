// The NPC classes' periphery in the real program, in the demo chapter at 20 frames a second: every NPC
// class code is found at start-up, and the chapter's set-up orders the Sentry to guard with his NPC
// behaviour.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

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
  while not (GetInGameAbsoluteTime and GetInGameAbsoluteTime() >= 8) do ThreadIdle() end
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

// The block wave DemoWave runs its host WaveHost 8 m along DemoBlockPath in 10 s over the blocks WaveBlock1
// to 3 (lengths 1, 1, 2: offsets 0, 2 and 4 m). Each block's progress runs over its segment and half the
// next one's: the first is two thirds through when the second starts, and the third starts under the host
// at 4 m, x 87.
struct BlockStart {
    int block = 0;
    float s = -1, x = -1, y = -1, z = -1;
    std::vector<float> progress;  // every block's, as the start is logged
};

std::vector<BlockStart> BlockStarts(const GameRun& run) {
    std::vector<BlockStart> starts;
    for (const std::string& line : run.log) {
        const size_t at = line.find("Path block DemoWave: block ");
        if (at == std::string::npos) continue;
        BlockStart start;
        float progress = 0;
        int block = 0, phase = 0;
        if (std::sscanf(line.c_str() + at,
                        "Path block DemoWave: block %d starts at s %f, host at (%f, %f, %f)", &start.block,
                        &start.s, &start.x, &start.y, &start.z) == 5) {
            starts.push_back(start);
        } else if (!starts.empty() &&
                   std::sscanf(line.c_str() + at, "Path block DemoWave: block %d progress %f phase %d",
                               &block, &progress, &phase) == 3) {
            starts.back().progress.push_back(progress);
        }
    }
    return starts;
}

TEST(GameRunNpcPeriphery, TheBlockWaveReachesEachBlockInTurnWithOverlappingProgress) {
    GameFolder folder;
    const GameRun run = RunDemoChapter(folder);
    ASSERT_FALSE(run.timedOut) << run.Describe();
    const std::vector<BlockStart> starts = BlockStarts(run);
    ASSERT_EQ(starts.size(), 3u) << JoinLines(run.LogLines("Path block"));
    for (size_t i = 0; i < starts.size(); ++i) {
        EXPECT_EQ(starts[i].block, int(i + 1));
        ASSERT_EQ(starts[i].progress.size(), 3u) << JoinLines(run.LogLines("Path block"));
        // The host is where the wave is: on the path's line, s metres from x 83.
        EXPECT_NEAR(starts[i].x, 83.0f + starts[i].s, 0.01f);
        EXPECT_NEAR(starts[i].z, 28.4f, 0.01f);
    }
    // At 20 frames a second the wave moves 0.04 m a frame.
    EXPECT_NEAR(starts[0].s, 0.0f, 0.05f);
    EXPECT_NEAR(starts[1].s, 2.0f, 0.05f);
    EXPECT_NEAR(starts[1].progress[0], 2.0f / 3.0f, 0.02f);
    EXPECT_EQ(starts[1].progress[2], 0.0f);
    EXPECT_NEAR(starts[2].s, 4.0f, 0.05f);
    EXPECT_NEAR(starts[2].x, 87.0f, 0.1f);
    EXPECT_EQ(starts[2].progress[0], 1.0f);
    EXPECT_NEAR(starts[2].progress[1], 0.5f, 0.02f) << "its window: its 2 m and half the last block's 4 m";
}

}  // namespace npc_periphery
}  // namespace
}  // namespace zorva::test
