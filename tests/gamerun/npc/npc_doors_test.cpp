// The props area's door in the real program: from the start the AI walker PropDoorWalker, which may open
// doors, walks from (210, 0, 16) to its goal (210, 0, 5). Its path crosses the door's line z 10 over
// PropDoor's seed edge, whose AI door takes the walker as its user: at the shut leaf its AI asks the door
// open, the leaf swings away from it, and it walks past the hinge while the leaf stands open (positions,
// the leaf's angle).
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include "support/game_run.h"
#include "support/test_support.h"

namespace zorva::test {
namespace {
namespace npc_doors {

using namespace std::chrono_literals;

// The walker's place each frame, from its distances to a corner of the area and one metre from it along
// each axis (script points have Z up: a point (x, y, z) of the world is (x, -z, y) to the script), and the
// leaf's angle in degrees from its closed pose.
struct Sample {
    float t = 0, x = 0, y = 0, z = 0, leaf = 0;
};

constexpr float kOx = 210.0f, kOy = 0.0f, kOz = 10.0f;

GameRun RunDoor(GameFolder& folder) {
    SetFixedRateDemo(folder);
    folder.SetIni("Debug", "LogAiPaths", "1");
    std::string demo = folder.Read("DEMO.LUA");
    demo += R"(
g_DoorRun = LuaThread()
g_DoorRun:Create(nil, function()
  while not GetInGameAbsoluteTime do
    ThreadIdle()
  end
  local sentry = DebugGetEntity("PropDoorWalker")
  local door = DebugGetEntity("PropDoor")
  while GetInGameAbsoluteTime() < 17 do
    DebugPrint("Door run: t ", GetInGameAbsoluteTime(), " d ", sentry:DistanceTo(210, -10, 0), " ",
               sentry:DistanceTo(211, -10, 0), " ", sentry:DistanceTo(210, -10, 1), " ",
               sentry:DistanceTo(210, -11, 0), " leaf ", door:GetAngleTo(209.55, -15, 0.05))
    ThreadIdle()
  end
  DebugPrint("Door run: done")
end)
g_DoorRun:Start()
)";
    folder.Write("DEMO.LUA", demo);
    RunOptions options;
    options.signal = SIGTERM;
    options.timeout = 150s;
    options.signalOnLog = "Door run: done";
    return folder.Run(options);
}

std::vector<Sample> Samples(const GameRun& run) {
    std::vector<Sample> samples;
    const std::string prefix = "Door run: t ";
    for (const std::string& line : run.LogLines(prefix)) {
        Sample s;
        float d0 = 0, dx = 0, dy = 0, dz = 0;
        if (std::sscanf(line.c_str() + line.find(prefix) + prefix.size(), "%f d %f %f %f %f leaf %f", &s.t,
                        &d0, &dx, &dy, &dz, &s.leaf) != 6)
            continue;
        // |p - o|^2 - |p - (o + e)|^2 = 2 (p - o).e - 1 along each unit axis e.
        s.x = kOx + (d0 * d0 - dx * dx + 1.0f) / 2.0f;
        s.y = kOy + (d0 * d0 - dy * dy + 1.0f) / 2.0f;
        s.z = kOz + (d0 * d0 - dz * dz + 1.0f) / 2.0f;
        samples.push_back(s);
    }
    return samples;
}

// The first sample's time at or after the log line holding `text`; -1 when none.
float TimeAfter(const GameRun& run, const std::string& text) {
    bool found = false;
    for (const std::string& line : run.log) {
        if (!found && line.find(text) != std::string::npos) found = true;
        const size_t at = line.find("Door run: t ");
        float t = 0;
        if (found && at != std::string::npos && std::sscanf(line.c_str() + at + 12, "%f", &t) == 1) return t;
    }
    return -1.0f;
}

TEST(GameRunNpcDoors, AWalkerHasPropDoorOpenedAndWalksThroughIt) {
    GameFolder folder;
    const GameRun run = RunDoor(folder);
    ASSERT_FALSE(run.timedOut) << run.Describe();
    EXPECT_EQ(run.exitCode, kNormal) << run.Describe();
    EXPECT_FALSE(run.LogHas("ERROR")) << JoinLines(run.LogLines("ERROR"));
    const std::string door = JoinLines(run.LogLines("AI door PropDoor"));
    // The walker takes the door, waits at its shut leaf (state 2) while it is opened for it, and crosses.
    ASSERT_TRUE(run.LogHasInOrder(
        {"AI door PropDoor: on its edge", "AI door PropDoor: user PropDoorWalker state 1",
         "AI door PropDoor: user PropDoorWalker state 2", "AI door PropDoor: opened for PropDoorWalker",
         "AI door PropDoor: user PropDoorWalker state 3"}))
        << door << JoinLines(run.LogLines("PropDoorWalker")) << JoinLines(run.log);
    const float sent = TimeAfter(run, "AI path PropDoorWalker: ");
    const std::vector<Sample> samples = Samples(run);
    ASSERT_GT(samples.size(), 100u);
    ASSERT_GE(sent, 0.0f);
    // Shut until it asks.
    const float waiting = TimeAfter(run, "AI door PropDoor: user PropDoorWalker state 2");
    for (const Sample& s : samples) {
        if (s.t < waiting) {
            ASSERT_LT(std::fabs(s.leaf), 1.0f) << "the leaf at " << s.t;
        }
    }
    // It crosses the door's line in the doorway, the leaf past 0.5 rad, and is south of the edge's far end
    // (z < 8.8) within 12 s of setting out. It walks there: no frame moves it more than half a metre.
    const Sample* crossing = nullptr;
    const Sample* beyond = nullptr;
    for (size_t i = 0; i < samples.size(); ++i) {
        const Sample& s = samples[i];
        if (i > 0) {
            const Sample& p = samples[i - 1];
            EXPECT_LT(std::hypot(s.x - p.x, s.z - p.z), 0.5f) << "a jump at " << s.t;
        }
        if (!crossing && s.z < kOz) crossing = &s;
        if (!beyond && s.z < 8.8f) beyond = &s;
    }
    ASSERT_NE(crossing, nullptr) << door << "last at (" << samples.back().x << ", " << samples.back().z
                                 << ") at " << samples.back().t << " leaf " << samples.back().leaf
                                 << JoinLines(run.LogLines("PropDoorWalker"));
    ASSERT_NE(beyond, nullptr) << door;
    EXPECT_NEAR(crossing->x, 210.0f, 0.45f) << "past the hinge, over the edge, at " << crossing->t;
    EXPECT_GT(std::fabs(crossing->leaf), 0.5f * 180.0f / 3.14159265f)
        << "the leaf as it crosses at " << crossing->t;
    EXPECT_LE(beyond->t - sent, 12.0f) << "past the door at " << beyond->t << ", sent at " << sent;
    EXPECT_NEAR(beyond->y, 0.0f, 0.3f) << "on the ground";
}

}  // namespace npc_doors
}  // namespace
}  // namespace zorva::test
