// The NPC lane's Victim and Newcomer in the real program. The Victim: he guards at (72, 0, 4) until the hero
// comes near the lane's start NbStart; then his script sends him north on his goto into the death zone
// NbDeathZone (a 2 m cube at (72, 1, 9)), whose fire kills him. His die behaviour plays its 1.0-s fire death
// and freezes his body where it lies. What a player sees: the Victim walking north, falling in the zone and
// lying still there. The Newcomer guards at (70.5, 0, 2); 3 s after the lane wakes his spawn behaviour puts
// him on NbSpawnPoint (74, 0, 14), where he enters the world for 2 s and then stands guard.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "gamerun/npc/npc_views.h"
#include "support/game_run.h"
#include "support/png.h"
#include "support/test_support.h"

namespace zorva::test {
namespace {
namespace npc_life {

using namespace std::chrono_literals;

// An NPC's place each frame, found from his distances to four points (script points have Z up: a
// point (x, y, z) of the world is (x, -z, y) to the script).
struct Sample {
    float t = 0, x = 0, y = 0, z = 0;
};

// The demo at 20 frames a second with [Debug] LogNpcMoves; the hero at NbStart 1 s in; the Victim's place
// and the Newcomer's every frame until 14 s.
GameRun RunLane(GameFolder& folder) {
    SetFixedRateDemo(folder);
    folder.SetIni("Debug", "LogNpcMoves", "1");
    std::string demo = folder.Read("DEMO.LUA");
    const std::string initial = "gHeroTeleportTo(5, -15, 0)";
    const size_t at = demo.find(initial);
    if (at != std::string::npos) demo.erase(at, initial.size());
    demo += R"(
g_LaneRun = LuaThread()
g_LaneRun:Create(nil, function()
  while not (GetInGameAbsoluteTime and GetInGameAbsoluteTime() >= 1) do
    ThreadIdle()
  end
  gHeroTeleportTo(100, -2, 0)
  local victim = DebugGetEntity("Victim")
  local newcomer = DebugGetEntity("Newcomer")
  while GetInGameAbsoluteTime() < 14 do
    DebugPrint("Victim run: t ", GetInGameAbsoluteTime(), " d ", victim:DistanceTo(72, -6, 0), " ",
               victim:DistanceTo(73, -6, 0), " ", victim:DistanceTo(72, -6, 1), " ",
               victim:DistanceTo(72, -7, 0))
    DebugPrint("Newcomer run: t ", GetInGameAbsoluteTime(), " d ", newcomer:DistanceTo(74, -14, 0), " ",
               newcomer:DistanceTo(75, -14, 0), " ", newcomer:DistanceTo(74, -14, 1), " ",
               newcomer:DistanceTo(74, -15, 0))
    ThreadIdle()
  end
  DebugPrint("Victim run: done")
end)
g_LaneRun:Start()
)";
    folder.Write("DEMO.LUA", demo);
    RunOptions options;
    options.signal = SIGTERM;
    options.timeout = 150s;
    options.signalOnLog = "Victim run: done";
    return folder.Run(options);
}

// The places logged under the prefix, from the distances to a point o and to o plus each unit axis.
std::vector<Sample> Samples(const GameRun& run, const std::string& prefix, float ox, float oy, float oz) {
    std::vector<Sample> samples;
    for (const std::string& line : run.LogLines(prefix)) {
        Sample s;
        float d0 = 0, dx = 0, dy = 0, dz = 0;
        if (std::sscanf(line.c_str() + line.find(prefix) + prefix.size(), "%f d %f %f %f %f", &s.t, &d0, &dx,
                        &dy, &dz) != 5)
            continue;
        // |p - o|^2 - |p - (o + e)|^2 = 2 (p - o).e - 1 along each unit axis e.
        s.x = ox + (d0 * d0 - dx * dx + 1.0f) / 2.0f;
        s.y = oy + (d0 * d0 - dy * dy + 1.0f) / 2.0f;
        s.z = oz + (d0 * d0 - dz * dz + 1.0f) / 2.0f;
        samples.push_back(s);
    }
    return samples;
}

// The first sample's time at or after the log line holding `text`; -1 when none.
float TimeAfter(const GameRun& run, const std::string& text) {
    bool found = false;
    for (const std::string& line : run.log) {
        if (!found && line.find(text) != std::string::npos) found = true;
        const size_t at = line.find("Victim run: t ");
        float t = 0;
        if (found && at != std::string::npos && std::sscanf(line.c_str() + at + 14, "%f", &t) == 1) return t;
    }
    return -1.0f;
}

TEST(GameRunNpcLife, TheVictimDiesByFireInTheZoneAndHisBodyIsFrozenThere) {
    GameFolder folder;
    const GameRun run = RunLane(folder);
    ASSERT_FALSE(run.timedOut) << run.Describe();
    EXPECT_EQ(run.exitCode, kNormal) << run.Describe();
    EXPECT_FALSE(run.LogHas("ERROR")) << JoinLines(run.LogLines("ERROR"));
    // The zone's fire (kind 7) chooses the fire death, which freezes the body at the end of its clip.
    ASSERT_TRUE(run.LogHasInOrder({"NPC Victim: dies (kind 7)", "NPC Victim: die state 32 (ConfigDieFire)",
                                   "NPC Victim: frozen after "}))
        << JoinLines(run.LogLines("NPC Victim"));
    EXPECT_EQ(run.LogLines("NPC Victim: dies (").size(), 1u) << JoinLines(run.LogLines("NPC Victim"));
    const std::vector<std::string> frozen = run.LogLines("NPC Victim: frozen after ");
    ASSERT_EQ(frozen.size(), 1u) << JoinLines(frozen);
    float after = 0.0f;
    ASSERT_EQ(std::sscanf(frozen[0].c_str() + frozen[0].find("after ") + 6, "%f", &after), 1) << frozen[0];
    EXPECT_GE(after, 0.95f) << frozen[0];
    EXPECT_LE(after, 1.2f) << frozen[0];
    // He walked north from his post before he died.
    const std::vector<Sample> samples = Samples(run, "Victim run: t ", 72.0f, 0.0f, 6.0f);
    ASSERT_GE(samples.size(), 200u) << run.Describe();
    EXPECT_LE(std::hypot(samples.front().x - 72.0f, samples.front().z - 4.0f), 0.3f)
        << samples.front().x << " " << samples.front().z;
    const float died = TimeAfter(run, "NPC Victim: dies (kind 7)");
    const float frozenAt = TimeAfter(run, "NPC Victim: frozen after ");
    ASSERT_GT(died, 1.0f);
    ASSERT_GT(frozenAt, died);
    // From the frozen moment to the end his body lies inside the zone's cube and does not move.
    const Sample* still = nullptr;
    size_t checked = 0;
    for (const Sample& s : samples) {
        if (s.t < frozenAt) continue;
        if (!still) still = &s;
        ++checked;
        EXPECT_LE(std::fabs(s.x - 72.0f), 1.0f + 0.45f) << "t " << s.t << " x " << s.x;
        EXPECT_LE(std::fabs(s.z - 9.0f), 1.0f + 0.45f) << "t " << s.t << " z " << s.z;
        EXPECT_LE(std::hypot(s.x - still->x, s.z - still->z), 0.05f) << "t " << s.t;
        EXPECT_LE(std::fabs(s.y - still->y), 0.05f) << "t " << s.t;
    }
    EXPECT_GE(checked, 40u) << "frozen at " << frozenAt;
    // Dying, a human is heard: from his death on, his death stimulus (5 m, 100, 1 s, senses 0x4061) is
    // posted to the AI world where his body lies, every 0.33 s (seven frames), and never before.
    std::vector<float> posts;
    bool dead = false;
    float now = 0.0f;
    for (const std::string& line : run.log) {
        if (line.find("NPC Victim: dies (kind 7)") != std::string::npos) dead = true;
        const size_t frame = line.find("Victim run: t ");
        if (frame != std::string::npos) std::sscanf(line.c_str() + frame + 14, "%f", &now);
        const size_t at = line.find(" posted: at (");
        if (at == std::string::npos ||
            line.find("radius 5.00, intensity 100.00, duration 1.00, senses 0x4061/0x4061") ==
                std::string::npos)
            continue;
        EXPECT_TRUE(dead) << line;
        // His side goes with it (a man of no team is of side 0), so that who hears it knows whose it is.
        EXPECT_NE(line.find("0x4061/0x4061/0x0, side 0"), std::string::npos) << line;
        float x = 0, y = 0, z = 0;
        ASSERT_EQ(std::sscanf(line.c_str() + at + 13, "%f, %f, %f", &x, &y, &z), 3) << line;
        EXPECT_LE(std::fabs(x - 72.0f), 1.0f + 0.45f) << line;
        EXPECT_LE(std::fabs(z - 9.0f), 1.0f + 0.45f) << line;
        posts.push_back(now);
    }
    ASSERT_GE(posts.size(), static_cast<size_t>((14.0f - died) / 0.35f) - 1) << "died at " << died;
    EXPECT_LE(posts.front(), died + 0.06f) << "the first on the first frame";
    for (size_t i = 1; i < posts.size(); ++i) {
        if (posts[i] >= 13.9f) break;
        EXPECT_NEAR(posts[i] - posts[i - 1], 0.35f, 0.03f) << "post " << i;
    }
}

TEST(GameRunNpcLife, TheNewcomerEntersAtTheSpawnPointAndGuardsThere) {
    GameFolder folder;
    const GameRun run = RunLane(folder);
    ASSERT_FALSE(run.timedOut) << run.Describe();
    EXPECT_FALSE(run.LogHas("ERROR")) << JoinLines(run.LogLines("ERROR"));
    ASSERT_TRUE(run.LogHasInOrder({"NPC Newcomer: guard at (70.50", "NPC Newcomer: spawn finished after ",
                                   "NPC Newcomer: guard at (74."}))
        << JoinLines(run.LogLines("NPC Newcomer"));
    const std::vector<std::string> finished = run.LogLines("NPC Newcomer: spawn finished after ");
    ASSERT_EQ(finished.size(), 1u) << JoinLines(finished);
    float after = 0, x = 0, y = 0, z = 0;
    ASSERT_EQ(std::sscanf(finished[0].c_str() + finished[0].find("after ") + 6, "%f s at (%f, %f, %f)",
                          &after, &x, &y, &z),
              4)
        << finished[0];
    EXPECT_GT(after, 2.0f) << finished[0];
    EXPECT_LE(after, 2.1f) << finished[0];
    EXPECT_LE(std::fabs(x - 74.0f), 0.05f) << finished[0];
    EXPECT_LE(std::fabs(z - 14.0f), 0.05f) << finished[0];
    // He stood at his post, and his guard holds him on the spawn point.
    const std::vector<Sample> samples = Samples(run, "Newcomer run: t ", 74.0f, 0.0f, 14.0f);
    ASSERT_GE(samples.size(), 200u) << run.Describe();
    EXPECT_LE(std::hypot(samples.front().x - 70.5f, samples.front().z - 2.0f), 0.3f)
        << samples.front().x << " " << samples.front().z;
    const Sample& last = samples.back();
    EXPECT_LE(std::hypot(last.x - 74.0f, last.z - 14.0f), 0.1f) << last.x << " " << last.z;
}

// As a player sees it: the DemoChapter drawn on the OpenGL device at 30 frames a second (stepped clock), the
// wide camera 6 m west of the death zone and 0.5 m up, following the Victim from 5 s; the hero at NbStart at
// 7 s wakes the lane. Frame 290 shows him upright against the sky; frame 480, long after his death, shows
// nothing of him above the horizon there: his frozen body lies on the ground.
TEST(GameRunNpcLife, TheVictimIsSeenStandingThenLyingInTheZoneOnTheOpenGlDevice) {
    GameFolder folder;
    const GameRun run = RunLaneCamera(folder, "Victim", "66, -9, 0.5", "victim", 500, {290, 480});
    ASSERT_FALSE(run.timedOut) << run.Describe();
    std::map<int, Image> frames;
    ASSERT_EQ(ReadKeptFrames(folder, "victim", {290, 480}, frames), "");
    EXPECT_TRUE(run.LogHas("NPC Victim: frozen after ")) << JoinLines(run.LogLines("NPC Victim"));
    EXPECT_FALSE(run.LogHas("ERROR")) << JoinLines(run.LogLines("ERROR"));
    // Against the black sky above the horizon (row 170), where the camera looks at him: his upright body
    // before his death; nothing once he lies on the ground.
    const size_t standing = BrightIn(frames[290], 405, 455, 95, 165);
    const size_t lying = BrightIn(frames[480], 405, 455, 95, 165);
    EXPECT_GE(standing, 40u) << "lying " << lying;
    EXPECT_LE(lying, 2u) << "standing " << standing;
}

}  // namespace npc_life
}  // namespace
}  // namespace zorva::test
