// The Playground's detour station in the real program: PgDetour, a copy of the Courier, guards at
// (174, 0, 168) behind PgDetourWall, a short wall (x 172.5 to 175.5, z 164.25 to 164.75) across the straight
// way to his goto's end (174, 0, 161). Put at the station's marker, the hero wakes him; his AI path takes
// him round the wall's end, and he stands on its far side facing the hero. What a player sees: the man
// walking round the wall, never through it, and turning to him on the other side.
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

constexpr float kEndX = 174.0f, kEndZ = 161.0f;
// The wall's middle line and half length; the walker's radius.
constexpr float kWallX = 174.0f, kWallZ = 164.5f, kWallHalfLength = 1.5f, kRadius = 0.45f;

struct Sample {
    float t = 0, x = 0, z = 0;
};

// The Playground at 20 frames a second with [Debug] LogNpcMoves; the hero put at the station's marker
// (180, 0, 164.5) at 1 s when `near`; PgDetour's place each frame until 4 s after he stands on his end (his
// final turn), or 20 s.
GameRun RunDetour(GameFolder& folder, bool near) {
    SetFixedRateDemo(folder);
    folder.SetIni("Banks", "StartChapter", "\"Playground\"");
    folder.SetIni("Debug", "LogNpcMoves", "1");
    std::string demo = WithoutTheDemosTeleport(folder.Read("DEMO.LUA"));
    demo += std::string(R"(
g_DetourRun = LuaThread()
g_DetourRun:Create(nil, function()
  while not (GetInGameAbsoluteTime and GetInGameAbsoluteTime() >= 1) do
    ThreadIdle()
  end
)") + (near ? "  gHeroTeleportTo(180, -164.5, 0)\n" : "") +
            R"(  local walker = DebugGetEntity("PgDetour")
  local stop = 20
  while GetInGameAbsoluteTime() < stop do
    local t = GetInGameAbsoluteTime()
    if stop == 20 and walker:DistanceTo(174, -161, 0) < 0.3 then
      stop = t + 4
    end
    DebugPrint("Detour run: t ", t, " d ", walker:DistanceTo(174, -168, 0), " ", walker:DistanceTo(175, -168, 0),
               " ", walker:DistanceTo(174, -167, 0))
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

// His places from his distances to his post (174, 0, 168) and to the points 1 m east and 1 m south of it.
std::vector<Sample> Samples(const GameRun& run) {
    std::vector<Sample> samples;
    const std::string prefix = "Detour run: t ";
    for (const std::string& line : run.LogLines(prefix)) {
        Sample s;
        float d0 = 0, dx = 0, dz = 0;
        if (std::sscanf(line.c_str() + line.find(prefix) + prefix.size(), "%f d %f %f %f", &s.t, &d0, &dx,
                        &dz) != 4)
            continue;
        s.x = 174.0f + (d0 * d0 - dx * dx + 1.0f) / 2.0f;
        s.z = 168.0f - (d0 * d0 - dz * dz + 1.0f) / 2.0f;
        samples.push_back(s);
    }
    return samples;
}

TEST(GameRunPlaygroundDetour, AtTheDetourStationHeWalksRoundTheWallToItsFarSide) {
    GameFolder folder;
    const GameRun run = RunDetour(folder, true);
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
        EXPECT_FALSE(std::fabs(s.z - kWallZ) < 0.25f + kRadius - 0.1f &&
                     std::fabs(s.x - kWallX) < kWallHalfLength + kRadius - 0.15f)
            << "t " << s.t << " at (" << s.x << ", " << s.z << ")\n"
            << walker;
        if (!crossed && i > 0 && samples[i - 1].z > kWallZ && s.z <= kWallZ) {
            crossed = true;
            crossedAt = s.x;
        }
    }
    ASSERT_TRUE(crossed) << walker;
    EXPECT_GT(std::fabs(crossedAt - kWallX), kWallHalfLength + kRadius - 0.15f) << crossedAt << "\n"
                                                                                << walker;
    // He arrives once, on the far side, walked there, facing the hero (+x).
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
    EXPECT_LE(std::fabs(yaw - 90.0f), 10.0f) << arrived[0];
    const Sample& last = samples.back();
    EXPECT_LE(std::hypot(last.x - kEndX, last.z - kEndZ), 0.6f) << last.x << ", " << last.z;
}

}  // namespace playground_detour
}  // namespace
}  // namespace zorva::test
