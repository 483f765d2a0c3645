// The AI thread beside the frames of the real program: it starts with the game, takes one step per frame
// through the hand-shake, answers a query two hand-shakes after it was posted, keeps stepping (by 0 s)
// while the pause menu holds the game, and stops with the game's quit after exactly one more step.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "support/game_run.h"

namespace zorva::test {
namespace {
namespace ai_thread {

using namespace std::chrono_literals;

struct StopLine {
    unsigned handShakes = 0, paused = 0, steps = 0;
    double worldTime = -1.0;
};

bool ParseStopLine(const GameRun& run, StopLine& out) {
    for (const std::string& line : run.LogLines("AI manager: ")) {
        const size_t at = line.find("AI manager: ");
        if (std::sscanf(line.c_str() + at,
                        "AI manager: %u hand-shakes (%u paused), %u steps, world time %lf s", &out.handShakes,
                        &out.paused, &out.steps, &out.worldTime) == 4)
            return true;
    }
    return false;
}

TEST(GameRunAiThread, TheAiThreadStepsBesideTheFramesThroughPauseAndQuit) {
    GameFolder folder;
    SetFixedRateDemo(folder);
    // Right after hand-shake 40 a query without segments is posted for the hero's AI entity.
    folder.SetIni("Debug", "AiProbeQueryFrame", "40");
    RunOptions options;
    options.stayAtMenu = true;
    // In play: Escape opens the in-game menu, which holds the game paused while Shift is held; Return on its
    // first item, Resume, closes it.
    options.keys = "Escape Left_Shift*100 Return Left_Shift*100";
    options.keysAfter = "Path DemoLoop: key 1";
    options.signal = SIGTERM;
    // Ended once the hero has walked on to the path's next key after the menu closed: by the game's own
    // progress, not by the wall clock, which a loaded machine lets run ahead of the game's time.
    options.signalWhen = [&folder] {
        if (!folder.Exists("Zorva.log")) return false;
        const std::string log = folder.Read("Zorva.log");
        const size_t closed = log.find("Menus: in-game menu closed");
        return closed != std::string::npos && log.find("Path DemoLoop: key 2", closed) != std::string::npos;
    };
    options.timeout = 120s;
    const GameRun run = folder.Run(options);
    ASSERT_FALSE(run.timedOut) << run.Describe();
    EXPECT_EQ(run.exitCode, kNormal) << run.Describe();
    EXPECT_TRUE(run.LogLines("ERROR").empty()) << run.Describe();

    // The query reaches the AI side at hand-shake 41, the step after it answers it (no segment, and the
    // hero's AI entity exists: it passes, 1), the game reads the answer after 42 and it is gone after 43.
    EXPECT_TRUE(run.LogHasInOrder({"AI probe: query 1 posted at hand-shake 40",
                                   "AI probe: query 1 answered at hand-shake 42, result 1",
                                   "AI probe: query 1 gone at hand-shake 43"}))
        << run.Describe();
    EXPECT_EQ(run.LogLines("AI probe: ").size(), 3u) << run.Describe();

    StopLine stop;
    ASSERT_TRUE(ParseStopLine(run, stop)) << run.Describe();
    EXPECT_GT(stop.handShakes, 100u);
    EXPECT_GE(stop.paused, 15u);
    // One step per hand-shake, and the stop's own.
    EXPECT_EQ(stop.steps, stop.handShakes + 1);
    // A running frame steps by its game time, 0.05 s, a paused one by 0 s, and the last step reuses the last
    // duration. Frames whose game time is frozen while a bank loads also step by 0 s (unpaused, so the line
    // does not count them): the world time is whole frames of 0.05 s, at most one per running hand-shake and
    // the stop, and at least the game time the hero's walk from the path's second key to its third took.
    const double running = 0.05 * (stop.handShakes - stop.paused + 1);
    const double frames = stop.worldTime / 0.05;
    EXPECT_NEAR(frames, std::round(frames), 0.02) << stop.worldTime;
    EXPECT_LE(stop.worldTime, running + 0.001);
    double keyTimes[2] = {-1.0, -1.0};
    for (int key = 1; key <= 2; ++key) {
        const std::vector<std::string> lines =
            run.LogLines("Path DemoLoop: key " + std::to_string(key) + " ");
        const size_t at = lines.empty() ? std::string::npos : lines[0].find(", time ");
        if (at != std::string::npos) keyTimes[key - 1] = std::strtod(lines[0].c_str() + at + 7, nullptr);
    }
    ASSERT_GT(keyTimes[1], keyTimes[0]) << run.Describe();
    EXPECT_GE(stop.worldTime, keyTimes[1] - keyTimes[0]) << stop.worldTime;
    // What the player sees: the menu opens and closes over the walk, and the hero walks on to the path's
    // next key after it.
    EXPECT_TRUE(run.LogHasInOrder({"Path DemoLoop: key 1", "Menus: in-game menu open",
                                   "Menus: in-game menu closed", "Path DemoLoop: key 2", "AI manager: "}))
        << run.Describe();
}

}  // namespace ai_thread
}  // namespace
}  // namespace zorva::test
