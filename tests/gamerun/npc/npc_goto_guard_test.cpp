// The NPC lane's Courier in the real program: he guards at (102, 0, 6) facing +x until the hero comes within
// 15 m of the lane's start NbStart; then his script sends him on his goto, which walks him to CourierEnd
// (108, 0, 6) at 1.4 m/s (0.7 m/s inside 3 m), turns him to face its front (+z) and hands him back to his
// guard. What a player sees: the Courier walking east along the lane, turning and standing there.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "gamerun/npc/npc_views.h"
#include "support/game_run.h"
#include "support/png.h"
#include "support/test_support.h"

namespace zorva::test {
namespace {
namespace npc_goto_guard {

using namespace std::chrono_literals;

// The Courier's distances to his start and his end, each frame, with the time.
struct Sample {
    float t = 0, start = 0, end = 0;
};

// The demo at 20 frames a second with [Debug] LogNpcMoves; the hero at NbStart 1 s in when `teleport`;
// every frame until 16 s the Courier's distances to his start (102, 0, 6) and to CourierEnd (108, 0, 6).
GameRun RunLane(GameFolder& folder, bool teleport) {
    SetFixedRateDemo(folder);
    folder.SetIni("Debug", "LogNpcMoves", "1");
    std::string demo = folder.Read("DEMO.LUA");
    const std::string initial = "gHeroTeleportTo(5, -15, 0)";
    const size_t at = demo.find(initial);
    if (at != std::string::npos) demo.erase(at, initial.size());
    demo += std::string(R"(
g_LaneRun = LuaThread()
g_LaneRun:Create(nil, function()
  while not (GetInGameAbsoluteTime and GetInGameAbsoluteTime() >= 1) do
    ThreadIdle()
  end
)") + (teleport ? "  gHeroTeleportTo(100, -2, 0)\n" : "") +
            R"(  DebugPrint("Lane run: hero placed at ", GetInGameAbsoluteTime())
  local courier = DebugGetEntity("Courier")
  while GetInGameAbsoluteTime() < 16 do
    DebugPrint("Lane run: t ", GetInGameAbsoluteTime(), " start ", courier:DistanceTo(102, -6, 0), " end ",
               courier:DistanceTo(108, -6, 0))
    ThreadIdle()
  end
  DebugPrint("Lane run: done")
end)
g_LaneRun:Start()
)";
    folder.Write("DEMO.LUA", demo);
    RunOptions options;
    options.signal = SIGTERM;
    options.timeout = 150s;
    options.signalOnLog = "Lane run: done";
    return folder.Run(options);
}

std::vector<Sample> Samples(const GameRun& run) {
    std::vector<Sample> samples;
    const std::string prefix = "Lane run: t ";
    for (const std::string& line : run.LogLines(prefix)) {
        Sample s;
        if (std::sscanf(line.c_str() + line.find(prefix) + prefix.size(), "%f start %f end %f", &s.t,
                        &s.start, &s.end) == 3)
            samples.push_back(s);
    }
    return samples;
}

// The first sample's time at or after the log line holding `text`; -1 when none.
float TimeAfter(const GameRun& run, const std::string& text) {
    bool found = false;
    for (const std::string& line : run.log) {
        if (!found && line.find(text) != std::string::npos) found = true;
        const size_t at = line.find("Lane run: t ");
        float t = 0;
        if (found && at != std::string::npos && std::sscanf(line.c_str() + at + 12, "%f", &t) == 1) return t;
    }
    return -1.0f;
}

TEST(GameRunNpcGotoGuard, TheCourierWalksToHisEndTurnsToItsFrontAndStandsGuard) {
    GameFolder folder;
    const GameRun run = RunLane(folder, true);
    ASSERT_FALSE(run.timedOut) << run.Describe();
    EXPECT_EQ(run.exitCode, kNormal) << run.Describe();
    EXPECT_FALSE(run.LogHas("ERROR")) << JoinLines(run.LogLines("ERROR"));
    // He guards from the start, with his look-around.
    EXPECT_TRUE(run.LogHasInOrder({"NPC Courier: guard at (102.", "NPC lane: awake",
                                   "NPC Courier: goto arrived at", "NPC Courier: guard at (10"}))
        << JoinLines(run.LogLines("NPC Courier")) << JoinLines(run.LogLines("NPC lane"));
    const float awake = TimeAfter(run, "NPC lane: awake");
    ASSERT_GT(awake, 0.9f) << run.Describe();
    // One arrival, on his end, facing its front, walked there.
    const std::vector<std::string> arrived = run.LogLines("NPC Courier: goto arrived at (");
    ASSERT_EQ(arrived.size(), 1u) << JoinLines(run.LogLines("NPC Courier"));
    float x = 0, y = 0, z = 0, yaw = 0;
    int teleport = -1;
    ASSERT_EQ(std::sscanf(arrived[0].c_str() + arrived[0].find(" at (") + 5,
                          "%f, %f, %f) yaw %f (teleport %d)", &x, &y, &z, &yaw, &teleport),
              5)
        << arrived[0];
    EXPECT_LE(std::hypot(x - 108.0f, z - 6.0f), 0.6f) << arrived[0];
    EXPECT_LE(std::fabs(yaw), 10.0f) << arrived[0];
    EXPECT_EQ(teleport, 0) << arrived[0];
    const float arrivedAt = TimeAfter(run, "NPC Courier: goto arrived at (");
    EXPECT_GE(arrivedAt - awake, 5.5f);
    EXPECT_LE(arrivedAt - awake, 9.0f);
    // Guarding again there: within 0.3 m of where he arrived for 5 s.
    const std::vector<std::string> guards = run.LogLines("NPC Courier: guard at (");
    ASSERT_GE(guards.size(), 2u);
    EXPECT_NE(guards.back().find("look-around 1"), std::string::npos) << guards.back();
    const std::vector<Sample> samples = Samples(run);
    ASSERT_GE(samples.size(), 200u) << run.Describe();
    float farthestFromEnd = 0.0f, fastest = 0.0f;
    size_t during = 0;
    const float arrivedEnd = std::hypot(x - 108.0f, z - 6.0f);
    for (size_t i = 0; i < samples.size(); ++i) {
        const Sample& s = samples[i];
        if (s.t > awake - 0.5f) continue;
        // Before he is woken he stands at his start.
        EXPECT_LE(s.start, 0.3f) << "t " << s.t;
    }
    for (size_t i = 1; i < samples.size(); ++i) {
        const Sample& s = samples[i];
        const float dt = s.t - samples[i - 1].t;
        if (dt > 0.0f) fastest = std::fmax(fastest, std::fabs(s.end - samples[i - 1].end) / dt);
        if (s.t >= arrivedAt && s.t <= arrivedAt + 5.0f) {
            ++during;
            farthestFromEnd = std::fmax(farthestFromEnd, std::fabs(s.end - arrivedEnd));
        }
    }
    EXPECT_GE(during, 90u);
    EXPECT_LE(farthestFromEnd, 0.3f);
    EXPECT_GT(fastest, 0.6f);
    EXPECT_LE(fastest, 1.4f * 1.1f);
}

TEST(GameRunNpcGotoGuard, WithoutTheHeroNearTheCourierKeepsHisPost) {
    GameFolder folder;
    const GameRun run = RunLane(folder, false);
    ASSERT_FALSE(run.timedOut) << run.Describe();
    EXPECT_FALSE(run.LogHas("NPC lane: awake"));
    EXPECT_FALSE(run.LogHas("NPC Courier: goto arrived"));
    EXPECT_TRUE(run.LogHas("NPC Courier: guard at (102.")) << JoinLines(run.LogLines("NPC Courier"));
    const std::vector<Sample> samples = Samples(run);
    ASSERT_GE(samples.size(), 200u) << run.Describe();
    float farthest = 0.0f;
    for (const Sample& s : samples)
        farthest = std::fmax(farthest, s.start);
    EXPECT_LE(farthest, 0.1f);
}

// As a player sees it: the DemoChapter drawn on the OpenGL device at 30 frames a second (stepped clock), the
// wide camera 9 m south of the lane and 0.5 m up, turned to the Courier at 5 s; the hero at NbStart at 7 s
// wakes him. Frame 215 (before the walk) and frame 480 (on his end, guarding) show him against the sky.
TEST(GameRunNpcGotoGuard, TheCourierIsSeenWalkingInTheLaneOnTheOpenGlDevice) {
    GameFolder folder;
    const GameRun run = RunLaneCamera(folder, "Courier", "105, 3, 0.5", "lane", 500, {215, 480});
    ASSERT_FALSE(run.timedOut) << run.Describe();
    std::map<int, Image> frames;
    ASSERT_EQ(ReadKeptFrames(folder, "lane", {215, 480}, frames), "");
    EXPECT_TRUE(run.LogHas("NPC Courier: goto arrived at (")) << JoinLines(run.LogLines("NPC Courier"));
    EXPECT_FALSE(run.LogHas("ERROR")) << JoinLines(run.LogLines("ERROR"));
    // Against the black sky above the horizon (row 165), the Courier's head and shoulders stand where the
    // camera looks at him: at his post before the walk, at his end after it.
    EXPECT_GE(BrightIn(frames[215], 460, 500, 100, 150), 40u);
    EXPECT_GE(BrightIn(frames[480], 460, 500, 100, 150), 40u);
    // Nothing else stands there against the sky.
    EXPECT_EQ(BrightIn(frames[215], 250, 310, 90, 150), 0u);
}

}  // namespace npc_goto_guard
}  // namespace
}  // namespace zorva::test
