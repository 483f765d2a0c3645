// Ropes in the running game: the demo's ropes are laid along their paths when the chapter's bank makes
// them, DemoRope hangs from its world point and lies on the ground for its last half metre, keeps its
// length and falls asleep; its entity follows the middle of its chain.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include "support/game_run.h"

namespace zorva::test {
namespace {

// One "Rope NAME: tip (x, y, z), length L, asleep A, jobs J" line.
struct RopeLogLine {
    float x = 0, y = 0, z = 0, length = 0;
    int asleep = -1, jobs = -1;
};

bool ParseRopeLine(const std::string& line, const std::string& name, RopeLogLine& out) {
    const std::string head = "Rope " + name + ": tip (";
    const size_t at = line.find(head);
    if (at == std::string::npos) return false;
    return std::sscanf(line.c_str() + at + head.size(), "%f, %f, %f), length %f, asleep %d, jobs %d", &out.x,
                       &out.y, &out.z, &out.length, &out.asleep, &out.jobs) == 6;
}

// The rope's lines, each with whether it came after the log line holding `marker`.
std::vector<std::pair<RopeLogLine, bool>> RopeLines(const GameRun& run, const std::string& name,
                                                    const std::string& marker) {
    std::vector<std::pair<RopeLogLine, bool>> lines;
    bool after = false;
    for (const std::string& line : run.log) {
        if (line.find(marker) != std::string::npos) after = true;
        RopeLogLine parsed;
        if (ParseRopeLine(line, name, parsed)) lines.emplace_back(parsed, after);
    }
    return lines;
}

// The demo chapter with the ropes' log on and a watcher that, once DemoRope exists, waits 4 s of game time,
// logs where the rope entity stands against the middle of its chain (scripts' points have Z up), then
// ends the run half a second later.
GameRun PlayDemoWithRopeWatch(GameFolder& folder) {
    folder.SetIni("Banks", "StartChapter", "\"DemoChapter\"");
    folder.SetIni("Physics", "LogRopes", "1");
    folder.Write("ropes.lua", R"(
g_RopeWatch = LuaThread()
g_RopeWatch:Create(nil, function()
  local rope = DebugGetEntity("DemoRope")
  while not rope do
    ThreadIdle()
    rope = DebugGetEntity("DemoRope")
  end
  local start = GetInGameAbsoluteTime()
  while GetInGameAbsoluteTime() < start + 4 do ThreadIdle() end
  DebugPrint("rope watch at 4 s: entity ", rope:DistanceTo(42, -36, 3.05), " from the chain's middle")
  while GetInGameAbsoluteTime() < start + 4.5 do ThreadIdle() end
  error("rope watch done")
end)
g_RopeWatch:Start()
)");
    folder.SetIni("Scripts", "ExecuteScriptAfterMainBank", "\"ropes.lua\"");
    RunOptions options;
    options.signal = SIGTERM;
    options.signalOnLog = "rope watch done";
    return folder.Run(options);
}

TEST(GameRunRopes, TheDemoRopeHangsFromItsPointLiesOnTheGroundAndFallsAsleep) {
    GameFolder folder;
    GameRun run = PlayDemoWithRopeWatch(folder);
    ASSERT_FALSE(run.timedOut) << run.Describe();
    EXPECT_FALSE(run.LogHas("ERROR")) << run.Describe();
    // 15 of its pool of 30 laid along its 7 m path, tied at its head.
    EXPECT_TRUE(run.LogHas("Rope DemoRope: 15/30 particles, length 7.000, 1 links, 0 constraints"))
        << run.Describe();
    const auto lines = RopeLines(run, "DemoRope", "rope watch at 4 s");
    ASSERT_GE(lines.size(), 8u) << run.Describe();
    for (const auto& [line, after] : lines) {
        // The tip lies on the ground, its 5 cm radius over it, and never sinks into it.
        EXPECT_GE(line.y, 0.03f) << run.Describe();
        EXPECT_NEAR(line.x, 42.5f, 0.1f) << run.Describe();
    }
    const auto later = std::find_if(lines.begin(), lines.end(), [](const auto& l) { return l.second; });
    ASSERT_NE(later, lines.end()) << run.Describe();
    EXPECT_NEAR(later->first.length, 7.0f, 0.07f) << run.Describe();
    EXPECT_NEAR(later->first.y, 0.05f, 0.02f) << run.Describe();
    EXPECT_EQ(later->first.asleep, 1) << run.Describe();
    // The entity stands at the middle of its chain, 3.5 m below the head.
    const std::vector<std::string> watch = run.LogLines("rope watch at 4 s: entity ");
    ASSERT_EQ(watch.size(), 1u) << run.Describe();
    float offset = -1.0f;
    ASSERT_EQ(std::sscanf(watch[0].c_str() + watch[0].find("entity ") + 7, "%f", &offset), 1)
        << run.Describe();
    EXPECT_LT(offset, 0.05f) << run.Describe();
}

}  // namespace
}  // namespace zorva::test
