// The Playground's detour station in the real program: PgDetour, a copy of the Courier, guards at
// (171, 0, 168) beside PgDetourWall, a short wall (x 174.25 to 174.75, z 166.5 to 169.5) across the straight
// way to his goto's end (178, 0, 168). Put at the station's marker, the hero wakes him; his AI path takes
// him round one of the wall's ends, and he stands on its far side. What a player sees: the man walking round
// the wall, never through it, to the other side, where he turns on the spot a few degrees to face his
// goto's end's front (yaw 124 degrees, south-east) before his guard takes him over.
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
namespace playground_detour {

using namespace std::chrono_literals;

constexpr float kPostX = 171.0f, kPostZ = 168.0f, kEndX = 178.0f, kEndZ = 168.0f, kEndYaw = 124.0f;
// The wall's middle line and half length; the walker's radius.
constexpr float kWallX = 174.5f, kWallZ = 168.0f, kWallHalfLength = 1.5f, kRadius = 0.45f;

struct Sample {
    float t = 0, x = 0, z = 0;
};

// The Playground at 20 frames a second with [Debug] LogNpcMoves; the hero put at the station's marker
// (169.5, 0, 161) at 1 s; PgDetour's place each frame until 1 s after he stands on his
// end, or 20 s.
GameRun RunDetour(GameFolder& folder) {
    SetFixedRateDemo(folder);
    folder.SetIni("Banks", "StartChapter", "\"Playground\"");
    folder.SetIni("Debug", "LogNpcMoves", "1");
    std::string demo = WithoutTheDemosTeleport(folder.Read("DEMO.LUA"));
    demo += R"(
g_DetourRun = LuaThread()
g_DetourRun:Create(nil, function()
  while not (GetInGameAbsoluteTime and GetInGameAbsoluteTime() >= 1) do
    ThreadIdle()
  end
  gHeroTeleportTo(169.5, -161, 0)
  local walker = DebugGetEntity("PgDetour")
  local stop = 20
  while GetInGameAbsoluteTime() < stop do
    local t = GetInGameAbsoluteTime()
    if stop == 20 and walker:DistanceTo(178, -168, 0) < 0.3 then
      stop = t + 2
    end
    DebugPrint("Detour run: t ", t, " d ", walker:DistanceTo(171, -168, 0), " ", walker:DistanceTo(172, -168, 0),
               " ", walker:DistanceTo(171, -169, 0))
    ThreadIdle()
  end
  DebugPrint("Detour run: done")
end)
g_DetourRun:Start()
)";
    folder.Write("DEMO.LUA", demo);
    RunOptions options;
    options.signal = SIGTERM;
    options.timeout = 120s;
    options.signalOnLog = "Detour run: done";
    return folder.Run(options);
}

// His places from his distances to his post (171, 0, 168) and to the points 1 m east and 1 m north of it.
std::vector<Sample> Samples(const GameRun& run) {
    std::vector<Sample> samples;
    const std::string prefix = "Detour run: t ";
    for (const std::string& line : run.LogLines(prefix)) {
        Sample s;
        float d0 = 0, dx = 0, dz = 0;
        if (std::sscanf(line.c_str() + line.find(prefix) + prefix.size(), "%f d %f %f %f", &s.t, &d0, &dx,
                        &dz) != 4)
            continue;
        s.x = kPostX + (d0 * d0 - dx * dx + 1.0f) / 2.0f;
        s.z = kPostZ + (d0 * d0 - dz * dz + 1.0f) / 2.0f;
        samples.push_back(s);
    }
    return samples;
}

TEST(GameRunPlaygroundDetour, AtTheDetourStationHeWalksRoundTheWallToItsFarSide) {
    GameFolder folder;
    const GameRun run = RunDetour(folder);
    ASSERT_FALSE(run.timedOut) << run.Describe();
    EXPECT_FALSE(run.LogHas("ERROR")) << JoinLines(run.LogLines("ERROR"));
    const std::string walker = JoinLines(run.LogLines("NPC PgDetour"));
    ASSERT_TRUE(run.LogHasInOrder({"NPC detour: awake", "NPC PgDetour: goto arrived at ("})) << walker;
    const std::vector<Sample> samples = Samples(run);
    ASSERT_GE(samples.size(), 60u) << run.Describe();
    // Never inside the wall, and he passes its line beyond one of its ends.
    float crossedAt = 0.0f;
    bool crossed = false;
    for (size_t i = 0; i < samples.size(); ++i) {
        const Sample& s = samples[i];
        EXPECT_FALSE(std::fabs(s.x - kWallX) < 0.25f + kRadius - 0.1f &&
                     std::fabs(s.z - kWallZ) < kWallHalfLength + kRadius - 0.15f)
            << "t " << s.t << " at (" << s.x << ", " << s.z << ")\n"
            << walker;
        if (!crossed && i > 0 && samples[i - 1].x < kWallX && s.x >= kWallX) {
            crossed = true;
            crossedAt = s.z;
        }
    }
    ASSERT_TRUE(crossed) << walker;
    EXPECT_GT(std::fabs(crossedAt - kWallZ), kWallHalfLength + kRadius - 0.15f) << crossedAt << "\n"
                                                                                << walker;
    // He arrives once, on the far side, walked there.
    const std::vector<std::string> arrived = run.LogLines("NPC PgDetour: goto arrived at (");
    ASSERT_EQ(arrived.size(), 1u) << walker;
    float x = 0, y = 0, z = 0, yaw = 0;
    int teleport = -1;
    ASSERT_EQ(std::sscanf(arrived[0].c_str() + arrived[0].find(" at (") + 5,
                          "%f, %f, %f) yaw %f (teleport %d)", &x, &y, &z, &yaw, &teleport),
              5)
        << arrived[0];
    EXPECT_LE(std::hypot(x - kEndX, z - kEndZ), 0.6f) << arrived[0];
    EXPECT_EQ(teleport, 0) << arrived[0];
    // He walked in heading about 130 degrees: only a small turn is left, and he made it.
    EXPECT_LE(std::fabs(yaw - kEndYaw), 4.5f) << arrived[0];
    const Sample& last = samples.back();
    EXPECT_LE(std::hypot(last.x - kEndX, last.z - kEndZ), 0.6f) << last.x << ", " << last.z;
}

}  // namespace playground_detour
}  // namespace
}  // namespace zorva::test
