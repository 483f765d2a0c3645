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
#include <utility>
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
// every frame until `until` s (16 unless told) the Courier's distances to his start (102, 0, 6) and to
// CourierEnd (108, 0, 6).
GameRun RunLane(GameFolder& folder, bool teleport, int until = 16) {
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
  while GetInGameAbsoluteTime() < )" +
            std::to_string(until) + R"( do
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
    float farthestFromEnd = 0.0f, fastest = 0.0f, fastestNearTheEnd = 0.0f;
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
        // Slowed to 0.7 m/s inside 3 m, he is not hurried onto his end by its braking either (2 m: past the
        // change of speed).
        if (dt > 0.0f && s.end < 2.0f && s.t <= arrivedAt)
            fastestNearTheEnd = std::fmax(fastestNearTheEnd, std::fabs(s.end - samples[i - 1].end) / dt);
        if (s.t >= arrivedAt && s.t <= arrivedAt + 5.0f) {
            ++during;
            farthestFromEnd = std::fmax(farthestFromEnd, std::fabs(s.end - arrivedEnd));
        }
    }
    EXPECT_GE(during, 90u);
    EXPECT_LE(farthestFromEnd, 0.3f);
    EXPECT_GT(fastest, 0.6f);
    EXPECT_LE(fastest, 1.4f * 1.1f);
    EXPECT_LE(fastestNearTheEnd, 0.7f * 1.1f);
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

// The layout table with the Courier north of the AI yard's wall, at (90, 0, 16) facing +x: the straight line
// to CourierEnd (108, 0, 6) meets the east wall (x 88.6 to 96 at z 14), so his AI path takes him round it.
std::string WithTheCourierBehindTheYardWall() {
    std::string layout = ReadFile((Build().sourceDir / "content" / "layout" / "demo_layout.json").string());
    const size_t courier = layout.find("{\"name\": \"Courier\"");
    if (courier == std::string::npos) return "";
    const std::string from = "\"position\": [102, 0, 6]";
    const size_t at = layout.find(from, courier);
    if (at == std::string::npos) return "";
    layout.replace(at, from.size(), "\"position\": [90, 0, 16]");
    // The Guide, a man of the Courier's colours, stands between the yard and the camera that watches him
    // there: the crafted lane has no Guide (each entry of the table is a line of its own).
    const size_t guide = layout.find("{\"name\": \"Guide\"");
    if (guide == std::string::npos) return "";
    const size_t lineBegin = layout.rfind('\n', guide);
    const size_t lineEnd = layout.find('\n', guide);
    if (lineBegin == std::string::npos || lineEnd == std::string::npos) return "";
    if (layout[lineEnd - 1] == ',') {
        layout.erase(lineBegin, lineEnd - lineBegin);  // an entry follows: its separator goes with the line
    } else {
        const size_t separator =
            layout.rfind(',', lineBegin);  // the last entry: the one before it ends the table
        if (separator == std::string::npos) return "";
        layout.erase(separator, lineEnd - separator);
    }
    return layout;
}

// Where the Courier stands at a sample: from his distances to (102, 0, 6) and (108, 0, 6), on the side of
// z above 6 (he walks from z 16 to z 6).
struct Place {
    float t = 0, x = 0, z = 0;
};

Place PlaceOf(const Sample& s) {
    const float x = 102.0f + (s.start * s.start - s.end * s.end + 36.0f) / 12.0f;
    const float dz2 = s.start * s.start - (x - 102.0f) * (x - 102.0f);
    return {s.t, x, 6.0f + std::sqrt(std::fmax(dz2, 0.0f))};
}

// The AI path's points the Courier headed for (LogNpcMoves), with where he stood when he took each.
struct Steer {
    float x = 0, z = 0, fromX = 0, fromZ = 0;
};

std::vector<Steer> Steers(const GameRun& run) {
    std::vector<Steer> steers;
    for (const std::string& line : run.LogLines("NPC Courier: goto steers for (")) {
        Steer s;
        float y = 0, fromY = 0;
        if (std::sscanf(line.c_str() + line.find(" for (") + 6, "%f, %f, %f) from (%f, %f, %f)", &s.x, &y,
                        &s.z, &s.fromX, &fromY, &s.fromZ) == 6)
            steers.push_back(s);
    }
    return steers;
}

// The wall the straight line meets: x 88.6 to 96 at z 14, half a metre thick; the Courier's radius 0.45.
constexpr float kWallEastEnd = 96.0f, kWallWestEnd = 88.6f, kWallZ = 14.0f;

TEST(GameRunNpcGotoGuard, BehindTheYardWallTheCourierWalksRoundItAlongHisAiPath) {
    GameFolder folder;
    const std::string layout = WithTheCourierBehindTheYardWall();
    ASSERT_FALSE(layout.empty());
    ASSERT_EQ(folder.BuildBank(GameFolder::DemoBankManifest(), "zorva.bnk", {}, layout), 0);
    const GameRun run = RunLane(folder, true, 30);
    ASSERT_FALSE(run.timedOut) << run.Describe();
    EXPECT_FALSE(run.LogHas("ERROR")) << JoinLines(run.LogLines("ERROR"));
    const std::string courier = JoinLines(run.LogLines("NPC Courier"));
    // He walks it: never inside the wall, and he passes the wall's line beyond its east end.
    const std::vector<Sample> samples = Samples(run);
    ASSERT_GE(samples.size(), 400u) << run.Describe();
    float crossedAt = -1.0f;
    Place last = PlaceOf(samples.front());
    for (const Sample& sample : samples) {
        const Place p = PlaceOf(sample);
        EXPECT_FALSE(std::fabs(p.z - kWallZ) < 0.6f && p.x > kWallWestEnd - 0.3f && p.x < kWallEastEnd + 0.3f)
            << "t " << p.t << " at (" << p.x << ", " << p.z << ")";
        if (crossedAt < 0.0f && last.z > kWallZ && p.z <= kWallZ) crossedAt = p.x;
        last = p;
    }
    EXPECT_GT(crossedAt, kWallEastEnd + 0.45f) << courier;
    // His path: no point of it lies in the wall's footprint; its last leg (from where he took it to his end)
    // passes the wall's line beyond the wall's east end, where the straight line from his post (at x 93.6)
    // meets the wall.
    const std::vector<Steer> steers = Steers(run);
    ASSERT_GE(steers.size(), 2u) << courier;
    for (const Steer& s : steers)
        EXPECT_FALSE(std::fabs(s.z - kWallZ) < 0.7f && s.x > kWallWestEnd - 0.45f &&
                     s.x < kWallEastEnd + 0.45f)
            << s.x << ", " << s.z;
    const Steer& leg = steers.back();
    EXPECT_LE(std::hypot(leg.x - 108.0f, leg.z - 6.0f), 0.5f) << courier;
    ASSERT_GT(leg.fromZ, kWallZ) << courier;
    const float legCrossing = leg.fromX + (leg.x - leg.fromX) * (leg.fromZ - kWallZ) / (leg.fromZ - leg.z);
    EXPECT_GT(legCrossing, kWallEastEnd + 0.45f) << courier;
    // On the last leg he keeps to it: within 0.6 m of its line (he turns onto it at his turning speed).
    const float lx = leg.x - leg.fromX, lz = leg.z - leg.fromZ, length = std::hypot(lx, lz);
    ASSERT_GT(length, 1.0f) << courier;
    size_t onLeg = 0;
    for (const Sample& sample : samples) {
        const Place p = PlaceOf(sample);
        const float along = ((p.x - leg.fromX) * lx + (p.z - leg.fromZ) * lz) / length;
        if (along < 0.5f || along > length - 0.5f) continue;
        ++onLeg;
        EXPECT_LE(std::fabs(((p.x - leg.fromX) * lz - (p.z - leg.fromZ) * lx) / length), 0.6f)
            << "t " << p.t << " at (" << p.x << ", " << p.z << ")";
    }
    EXPECT_GE(onLeg, 20u) << courier;
    // He reaches his end (his goto's final turn begins there), later than the straight line's 20.6 m at
    // 1.4 m/s would have brought him.
    const float awake = TimeAfter(run, "NPC lane: awake");
    const float reached = TimeAfter(run, "NPC Courier: state 29 -> 30");
    ASSERT_GT(awake, 0.0f) << courier;
    ASSERT_GT(reached, 0.0f) << courier;
    EXPECT_GE(reached - awake, 20.6f / 1.4f) << courier;
    EXPECT_LE(samples.back().end, 0.6f) << courier;
    // Coming off the last leg heading south-east, his final turn to the end's front (+z) is some 130
    // degrees: its animation ends before he is round, and he turns the rest standing, within the goto's 3
    // degrees of the front.
    const std::vector<std::string> arrived = run.LogLines("NPC Courier: goto arrived at (");
    ASSERT_EQ(arrived.size(), 1u) << courier;
    float yaw = 180.0f;
    ASSERT_EQ(std::sscanf(arrived[0].c_str() + arrived[0].find(") yaw ") + 6, "%f", &yaw), 1) << arrived[0];
    EXPECT_LE(std::fabs(std::remainder(yaw, 360.0f)), 3.0f) << arrived[0];
}

// The column of a box where most pixels have the Courier's lit colour (about 0xBF7847), with their count.
std::pair<uint32_t, size_t> CourierColumn(const Image& image, uint32_t x0, uint32_t x1, uint32_t y0,
                                          uint32_t y1) {
    std::pair<uint32_t, size_t> best = {0, 0};
    for (uint32_t x = x0; x < x1 && x < image.width; ++x) {
        size_t n = 0;
        for (uint32_t y = y0; y < y1 && y < image.height; ++y) {
            const uint32_t px = image.At(x, y);
            const int r = int(px >> 24), g = int((px >> 16) & 0xFF), b = int((px >> 8) & 0xFF);
            if (std::abs(r - 0xBF) <= 24 && std::abs(g - 0x78) <= 24 && std::abs(b - 0x47) <= 24) ++n;
        }
        if (n > best.second) best = {x, n};
    }
    return best;
}

// As a player sees it: the Courier behind the yard's wall on the OpenGL device, the wide camera north-east of
// the yard at (110, 0.5, 26) turned to him at his post (the picture's middle column, 320). Woken at 7 s, he
// is seen on his way: his head and body against the black sky above the horizon still near the middle at
// frame 380 (he walks away from the camera, north-east round the yard's crate), then at column 405 at frame
// 470, where his path turns him round the wall's east end.
TEST(GameRunNpcGotoGuard, BehindTheYardWallTheCourierIsSeenOnHisWayRoundItOnTheOpenGlDevice) {
    GameFolder folder;
    const std::string layout = WithTheCourierBehindTheYardWall();
    ASSERT_FALSE(layout.empty());
    ASSERT_EQ(folder.BuildBank(GameFolder::DemoBankManifest(), "zorva.bnk", {}, layout), 0);
    const GameRun run = RunLaneCamera(folder, "Courier", "110, -26, 0.5", "yard", 480, {380, 470});
    ASSERT_FALSE(run.timedOut) << run.Describe();
    std::map<int, Image> frames;
    ASSERT_EQ(ReadKeptFrames(folder, "yard", {380, 470}, frames), "");
    EXPECT_FALSE(run.LogHas("ERROR")) << JoinLines(run.LogLines("ERROR"));
    EXPECT_TRUE(run.LogHas("NPC Courier: goto steers for (")) << JoinLines(run.LogLines("NPC Courier"));
    const auto before = CourierColumn(frames[380], 250, 480, 148, 170);
    const auto after = CourierColumn(frames[470], 250, 480, 148, 170);
    EXPECT_GE(before.second, 10u);
    EXPECT_NEAR(double(before.first), 333.0, 12.0);
    EXPECT_GE(after.second, 10u);
    EXPECT_NEAR(double(after.first), 405.0, 12.0);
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
