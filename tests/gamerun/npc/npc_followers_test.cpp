// The NPC lane's NPCs that move on their own in the real program: the Patroller walks NbPatrolPath back
// and forth, the Ranger wanders in NbRangeZone and walks back into it when put outside, the Follower keeps
// at the hero's side, the Guide leads him along NbGuidePath, waiting for him and fetching him, and the
// Escort walks in the hero's escort formation. What a
// player sees: the Patroller standing at each corner of his path in turn, the Ranger keeping to his patch,
// the Follower standing beside the hero when he stops, the Guide at the path's end, and the Escort keeping
// to his post 2 m behind the hero.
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
namespace npc_followers {

using namespace std::chrono_literals;

struct Point {
    float x, z;
};

// NbPatrolPath's points and NbRangeZone's box.
constexpr Point kPatrolPoints[] = {{72, 20}, {72, 26}, {76, 26}, {76, 32}};
constexpr float kZoneX0 = 103.5f, kZoneX1 = 110.5f, kZoneZ0 = 7, kZoneZ1 = 15;

bool InZone(float x, float z, float margin = 0.0f) {
    return x >= kZoneX0 - margin && x <= kZoneX1 + margin && z >= kZoneZ0 - margin && z <= kZoneZ1 + margin;
}

// The demo at 20 frames a second with [Debug] LogNpcMoves; the hero at NbStart 1 s in (the lane wakes);
// the Ranger put 4 m west of his zone at 1.5 s; their places every frame until `until` s.
GameRun RunLane(GameFolder& folder, int until) {
    SetFixedRateDemo(folder);
    folder.SetIni("Debug", "LogNpcMoves", "1");
    std::string demo = WithoutTheDemosTeleport(folder.Read("DEMO.LUA"));
    demo += R"(
g_LaneRun = LuaThread()
g_LaneRun:Create(nil, function()
  while not (GetInGameAbsoluteTime and GetInGameAbsoluteTime() >= 1) do
    ThreadIdle()
  end
  gHeroTeleportTo(100, -2, 0)
  local patroller = DebugGetEntity("Patroller")
  local ranger = DebugGetEntity("Ranger")
  local moved = false
  while GetInGameAbsoluteTime() < UNTIL do
    local t = GetInGameAbsoluteTime()
    if not moved and t >= 1.5 then
      ranger:TeleportTo(100, -10.5, 0)
      moved = true
      DebugPrint("Lane run: ranger moved")
    end
    DebugPrint("Patroller run: t ", t, " d ", patroller:DistanceTo(74, -26, 0), " ",
               patroller:DistanceTo(75, -26, 0), " ", patroller:DistanceTo(74, -26, 1), " ",
               patroller:DistanceTo(74, -27, 0))
    DebugPrint("Ranger run: t ", t, " d ", ranger:DistanceTo(104, -10, 0), " ",
               ranger:DistanceTo(105, -10, 0), " ", ranger:DistanceTo(104, -10, 1), " ",
               ranger:DistanceTo(104, -11, 0))
    ThreadIdle()
  end
  DebugPrint("Lane run: done")
end)
g_LaneRun:Start()
)";
    const size_t until_at = demo.find("UNTIL");
    demo.replace(until_at, 5, std::to_string(until));
    folder.Write("DEMO.LUA", demo);
    RunOptions options;
    options.signal = SIGTERM;
    options.timeout = 300s;
    options.signalOnLog = "Lane run: done";
    return folder.Run(options);
}

struct Sample {
    float t = 0, x = 0, y = 0, z = 0;
};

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

TEST(GameRunNpcFollowers, ThePatrollerWalksHisPathBackAndForthAndTheRangerStaysInHisZone) {
    GameFolder folder;
    const GameRun run = RunLane(folder, 36);
    ASSERT_FALSE(run.timedOut) << run.Describe();
    EXPECT_FALSE(run.LogHas("ERROR")) << JoinLines(run.LogLines("ERROR"));
    // The patrol's choices: back and forth from the point he stands on.
    const std::vector<std::string> chosen = run.LogLines("NPC Patroller: patrol waypoint ");
    std::vector<int> indices;
    for (const std::string& line : chosen) {
        int index = -1;
        if (std::sscanf(line.c_str() + line.find("waypoint ") + 9, "%d", &index) == 1)
            indices.push_back(index);
    }
    ASSERT_GE(indices.size(), 8u) << JoinLines(chosen);
    EXPECT_EQ(std::vector<int>(indices.begin(), indices.begin() + 8),
              (std::vector<int>{0, 1, 2, 3, 2, 1, 0, 1}))
        << JoinLines(chosen);
    // Where he is seen: at the path's points in that order, standing at each (0.6 m: his arrival radius and
    // the sampling).
    const std::vector<Sample> walked = Samples(run, "Patroller run: t ", 74.0f, 0.0f, 26.0f);
    ASSERT_GE(walked.size(), 400u) << run.Describe();
    std::vector<int> visited;
    for (const Sample& s : walked)
        for (int i = 0; i < 4; ++i)
            if (std::hypot(s.x - kPatrolPoints[i].x, s.z - kPatrolPoints[i].z) < 0.6f &&
                (visited.empty() || visited.back() != i))
                visited.push_back(i);
    ASSERT_GE(visited.size(), 7u) << "visited " << visited.size();
    EXPECT_EQ(std::vector<int>(visited.begin(), visited.begin() + 7),
              (std::vector<int>{0, 1, 2, 3, 2, 1, 0}));
    // He walks at his 1.4 m/s between the points and brakes onto each: 0.6 m before a point he is slower
    // than 2 m before it.
    int approaches = 0;
    float cruise = -1.0f;
    for (size_t i = 1; i < walked.size(); ++i) {
        const Sample &a = walked[i - 1], &b = walked[i];
        const float dt = b.t - a.t;
        if (dt <= 0.0f) continue;
        const float v = std::hypot(b.x - a.x, b.z - a.z) / dt;
        float to = 1e9f, before = 1e9f;
        for (const Point& p : kPatrolPoints)
            if (std::hypot(b.x - p.x, b.z - p.z) < to) {
                to = std::hypot(b.x - p.x, b.z - p.z);
                before = std::hypot(a.x - p.x, a.z - p.z);
            }
        if (before > 2.0f && to <= 2.0f) cruise = v;
        if (cruise > 0.0f && before > 0.6f && to <= 0.6f) {
            ++approaches;
            EXPECT_GE(cruise, 1.3f) << "t " << b.t;
            EXPECT_LE(v, 1.2f) << "t " << b.t << ", " << cruise << " m/s 2 m before";
            cruise = -1.0f;
        }
    }
    EXPECT_GE(approaches, 6);
    // The Ranger, put outside his zone, is back inside within 15 s, and every point he chooses lies inside.
    ASSERT_TRUE(run.LogHas("Lane run: ranger moved")) << run.Describe();
    const std::vector<Sample> ranged = Samples(run, "Ranger run: t ", 104.0f, 0.0f, 10.0f);
    float back = -1.0f;
    for (const Sample& s : ranged)
        if (s.t > 1.6f && InZone(s.x, s.z)) {
            back = s.t;
            break;
        }
    ASSERT_GT(back, 1.6f) << "never back in the zone: " << JoinLines(run.LogLines("NPC Ranger"));
    EXPECT_LE(back, 1.5f + 15.0f);
    for (const Sample& s : ranged) {
        if (s.t <= back + 2.0f) continue;
        EXPECT_TRUE(InZone(s.x, s.z, 0.5f)) << "t " << s.t << " at " << s.x << " " << s.z;
    }
    const std::vector<std::string> wanders = run.LogLines("NPC Ranger: wander to (");
    ASSERT_GE(wanders.size(), 2u) << JoinLines(run.LogLines("NPC Ranger"));
    for (const std::string& line : wanders) {
        float x = 0, y = 0, z = 0;
        ASSERT_EQ(std::sscanf(line.c_str() + line.find("to (") + 4, "%f, %f, %f", &x, &y, &z), 3) << line;
        EXPECT_TRUE(InZone(x, z)) << line;
    }
}

// The demo at 20 frames a second with [Debug] LogNpcMoves; the hero at NbStart 1 s in (the lane wakes), the
// forward key held 60 frames from 2 s; his place and the Follower's every frame until 15 s.
GameRun RunFollow(GameFolder& folder) {
    SetFixedRateDemo(folder);
    folder.SetIni("Debug", "LogNpcMoves", "1");
    std::string demo = WithoutTheDemosTeleport(folder.Read("DEMO.LUA"));
    demo += R"(
g_FollowRun = LuaThread()
g_FollowRun:Create(nil, function()
  while not (GetInGameAbsoluteTime and GetInGameAbsoluteTime() >= 1) do
    ThreadIdle()
  end
  gHeroTeleportTo(100, -2, 0)
  local hero = DebugGetEntity("Hero")
  local follower = DebugGetEntity("Follower")
  local said = false
  while GetInGameAbsoluteTime() < 15 do
    local t = GetInGameAbsoluteTime()
    if not said and t >= 2 then
      DebugPrint("Follow run: go")
      said = true
    end
    DebugPrint("Hero run: t ", t, " d ", hero:DistanceTo(100, -6, 0), " ", hero:DistanceTo(101, -6, 0), " ",
               hero:DistanceTo(100, -6, 1), " ", hero:DistanceTo(100, -7, 0))
    DebugPrint("Follower run: t ", t, " d ", follower:DistanceTo(100, -6, 0), " ",
               follower:DistanceTo(101, -6, 0), " ", follower:DistanceTo(100, -6, 1), " ",
               follower:DistanceTo(100, -7, 0))
    DebugPrint("Follower run: count ", gHeroGetNbFollowingNpc())
    ThreadIdle()
  end
  DebugPrint("Follow run: done")
end)
g_FollowRun:Start()
)";
    folder.Write("DEMO.LUA", demo);
    RunOptions options;
    options.signal = SIGTERM;
    options.timeout = 120s;
    options.signalOnLog = "Follow run: done";
    options.keys = "W*120";
    options.keysAfter = "Follow run: go";
    return folder.Run(options);
}

TEST(GameRunNpcFollowers, TheFollowerWalksAfterTheHeroAndStandsAtHisSide) {
    GameFolder folder;
    const GameRun run = RunFollow(folder);
    ASSERT_FALSE(run.timedOut) << run.Describe();
    EXPECT_FALSE(run.LogHas("ERROR")) << JoinLines(run.LogLines("ERROR"));
    const std::vector<Sample> hero = Samples(run, "Hero run: t ", 100.0f, 0.0f, 6.0f);
    const std::vector<Sample> follower = Samples(run, "Follower run: t ", 100.0f, 0.0f, 6.0f);
    ASSERT_EQ(hero.size(), follower.size());
    ASSERT_GE(hero.size(), 200u) << run.Describe();
    // The hero walked, then stood: the last frame he moved.
    float stopped = -1.0f;
    for (size_t i = 1; i < hero.size(); ++i)
        if (std::hypot(hero[i].x - hero[i - 1].x, hero[i].z - hero[i - 1].z) > 0.005f) stopped = hero[i].t;
    ASSERT_GT(stopped, 2.0f);
    const float walked = std::hypot(hero.back().x - 100.0f, hero.back().z - 2.0f);
    ASSERT_GE(walked, 2.5f) << "the hero walked " << walked << " to " << hero.back().x << " " << hero.back().z
                            << " follower " << follower.back().x << " " << follower.back().z << " stopped "
                            << stopped << JoinLines(run.LogLines("NPC Follower"));
    ASSERT_LE(stopped + 4.0f, hero.back().t) << "stopped at " << stopped;
    // The Follower came along: 4 s after the hero stops he stands 1.5 to 3 m from him, on his left side
    // (the side nearer to where he began, x below the hero's).
    size_t at = 0;
    while (at < hero.size() && hero[at].t < stopped + 4.0f)
        ++at;
    ASSERT_LT(at, hero.size());
    const float apart = std::hypot(follower[at].x - hero[at].x, follower[at].z - hero[at].z);
    EXPECT_GE(apart, 1.5f) << "hero " << hero[at].x << " " << hero[at].z << " follower " << follower[at].x
                           << " " << follower[at].z;
    EXPECT_LE(apart, 3.0f) << "hero " << hero[at].x << " " << hero[at].z << " follower " << follower[at].x
                           << " " << follower[at].z;
    EXPECT_LE(follower[at].x, hero[at].x - 1.0f) << "hero " << hero[at].x << " follower " << follower[at].x;
    EXPECT_GE(std::hypot(follower[at].x - 98.0f, follower[at].z - 4.0f), 1.0f) << "he left his post";
    const std::vector<std::string> counts = run.LogLines("Follower run: count ");
    ASSERT_FALSE(counts.empty());
    EXPECT_NE(counts.back().find("count 1"), std::string::npos) << counts.back();
}

// The demo at 20 frames a second with [Debug] LogNpcMoves; the hero put 1 m before the Guide at 1 s (he
// wakes), at (99, 0, 37), a metre before the path's end, at 14 s; the Guide's place every frame until 34 s.
GameRun RunGuide(GameFolder& folder) {
    SetFixedRateDemo(folder);
    folder.SetIni("Debug", "LogNpcMoves", "1");
    std::string demo = WithoutTheDemosTeleport(folder.Read("DEMO.LUA"));
    demo += R"(
g_GuideRun = LuaThread()
g_GuideRun:Create(nil, function()
  while not (GetInGameAbsoluteTime and GetInGameAbsoluteTime() >= 1) do
    ThreadIdle()
  end
  gHeroTeleportTo(99, -22, 0)
  local guide = DebugGetEntity("Guide")
  local moved = false
  while GetInGameAbsoluteTime() < 34 do
    local t = GetInGameAbsoluteTime()
    if not moved and t >= 14 then
      gHeroTeleportTo(99, -37, 0)
      moved = true
      DebugPrint("Guide run: hero at the end")
    end
    DebugPrint("Guide run: t ", t, " d ", guide:DistanceTo(99, -30, 0), " ", guide:DistanceTo(100, -30, 0), " ",
               guide:DistanceTo(99, -30, 1), " ", guide:DistanceTo(99, -31, 0))
    ThreadIdle()
  end
  DebugPrint("Guide run: done")
end)
g_GuideRun:Start()
)";
    folder.Write("DEMO.LUA", demo);
    RunOptions options;
    options.signal = SIGTERM;
    options.timeout = 300s;
    options.signalOnLog = "Guide run: done";
    return folder.Run(options);
}

// The distance and the time of a "lead" line ("NPC Guide: lead WHAT at D m (waypoint N)").
struct LeadLine {
    std::string what;
    float d = 0;
    size_t line = 0;
};

TEST(GameRunNpcFollowers, TheGuideWaitsFetchesTheHeroAndFinishesAtTheLastPoint) {
    GameFolder folder;
    const GameRun run = RunGuide(folder);
    ASSERT_FALSE(run.timedOut) << run.Describe();
    EXPECT_FALSE(run.LogHas("ERROR")) << JoinLines(run.LogLines("ERROR"));
    std::vector<LeadLine> leads;
    float t = 0;
    std::vector<float> times;
    for (size_t i = 0; i < run.log.size(); ++i) {
        const std::string& line = run.log[i];
        const size_t sample = line.find("Guide run: t ");
        if (sample != std::string::npos) std::sscanf(line.c_str() + sample + 13, "%f", &t);
        const size_t at = line.find("NPC Guide: lead ");
        if (at == std::string::npos) continue;
        char what[16] = {};
        LeadLine l;
        if (std::sscanf(line.c_str() + at + 16, "%15s at %f m", what, &l.d) != 2) continue;
        l.what = what;
        l.line = i;
        leads.push_back(l);
        times.push_back(t);
    }
    const std::string all = JoinLines(run.LogLines("NPC Guide: lead "));
    ASSERT_GE(leads.size(), 4u) << all;
    // He walked off until the hero, standing, was just over 6 m behind, and waited.
    EXPECT_EQ(leads[0].what, "wait") << all;
    EXPECT_GT(leads[0].d, 6.0f) << all;
    EXPECT_LE(leads[0].d, 6.3f) << all;
    // After 5 s of waiting he went back to fetch him, and waited again once within 3 m, then led on.
    EXPECT_EQ(leads[1].what, "fetch") << all;
    // The times are read back from two-decimal log lines: their difference is only good to a rounding.
    EXPECT_GE(times[1] - times[0], 5.0f - 1e-3f) << all;
    EXPECT_LE(times[1] - times[0], 5.3f) << all;
    EXPECT_EQ(leads[2].what, "wait") << all;
    EXPECT_LE(leads[2].d, 3.0f) << all;
    EXPECT_EQ(leads[3].what, "lead") << all;
    // Put a metre before the path's end, the hero is led there: the Guide finishes once, at the last point.
    const std::vector<std::string> finished = run.LogLines("NPC Guide: lead finished");
    ASSERT_EQ(finished.size(), 1u) << all;
    EXPECT_NE(finished[0].find("(waypoint 3)"), std::string::npos) << finished[0];
    const std::vector<Sample> walked = Samples(run, "Guide run: t ", 99.0f, 0.0f, 30.0f);
    ASSERT_FALSE(walked.empty());
    const Sample& last = walked.back();
    EXPECT_LE(std::hypot(last.x - 99.0f, last.z - 38.0f), 0.6f) << last.x << " " << last.z << "\n" << all;
}

// Where an escort waits: the chapter, his name, where he stands and his meeting point (the hero within 2.5 m
// of it wakes him).
struct EscortStation {
    const char* chapter;
    const char* name;
    float x, z;
    float meetX, meetZ;
};

constexpr EscortStation kLaneEscort = {nullptr, "Escort", 118.0f, 2.0f, 118.0f, 4.0f};
constexpr EscortStation kPlaygroundEscort = {"Playground", "PgEscort", 242.0f, 104.0f, 242.0f, 106.5f};

// The chapter at 20 frames a second; the hero put at the escort's meeting point at 1 s (the escort wakes),
// the forward key held 200 frames from 2 s (past the 3 m after which his formation follows him); his place
// and the escort's every frame until 15 s.
GameRun RunEscort(GameFolder& folder, const EscortStation& station) {
    SetFixedRateDemo(folder);
    if (station.chapter) folder.SetIni("Banks", "StartChapter", std::string("\"") + station.chapter + "\"");
    folder.SetIni("Debug", "LogNpcMoves", "1");
    std::string demo = WithoutTheDemosTeleport(folder.Read("DEMO.LUA"));
    char head[256];
    std::snprintf(head, sizeof head, "g_EscortAt = {x = %.2f, y = %.2f, name = \"%s\"}\n", station.meetX,
                  -station.meetZ, station.name);
    demo += head;
    demo += R"(
g_EscortRun = LuaThread()
g_EscortRun:Create(nil, function()
  while not (GetInGameAbsoluteTime and GetInGameAbsoluteTime() >= 1) do
    ThreadIdle()
  end
  local x, y = g_EscortAt.x, g_EscortAt.y
  gHeroTeleportTo(x, y, 0)
  local hero = DebugGetEntity("Hero")
  local escort = DebugGetEntity(g_EscortAt.name)
  local said = false
  while GetInGameAbsoluteTime() < 15 do
    local t = GetInGameAbsoluteTime()
    if not said and t >= 2 then
      DebugPrint("Escort run: go")
      said = true
    end
    DebugPrint("Hero run: t ", t, " d ", hero:DistanceTo(x, y, 0), " ", hero:DistanceTo(x + 1, y, 0), " ",
               hero:DistanceTo(x, y, 1), " ", hero:DistanceTo(x, y - 1, 0))
    DebugPrint("Escort run: t ", t, " d ", escort:DistanceTo(x, y, 0), " ", escort:DistanceTo(x + 1, y, 0), " ",
               escort:DistanceTo(x, y, 1), " ", escort:DistanceTo(x, y - 1, 0))
    DebugPrint("Escort run: count ", gHeroGetNbEscortingNpc())
    ThreadIdle()
  end
  DebugPrint("Escort run: done")
end)
g_EscortRun:Start()
)";
    folder.Write("DEMO.LUA", demo);
    RunOptions options;
    options.signal = SIGTERM;
    options.timeout = 120s;
    options.signalOnLog = "Escort run: done";
    options.keys = "W*200";
    options.keysAfter = "Escort run: go";
    return folder.Run(options);
}

// The hero walked a few metres and stood: the escort left where he stood and ends at his post, 2 m behind
// the hero along his walk, and the hero counts one escort.
void ExpectTheEscortAtHisPost(const GameRun& run, const EscortStation& station) {
    ASSERT_FALSE(run.timedOut) << run.Describe();
    EXPECT_FALSE(run.LogHas("ERROR")) << JoinLines(run.LogLines("ERROR"));
    const std::vector<Sample> hero = Samples(run, "Hero run: t ", station.meetX, 0.0f, station.meetZ);
    const std::vector<Sample> escort = Samples(run, "Escort run: t ", station.meetX, 0.0f, station.meetZ);
    ASSERT_EQ(hero.size(), escort.size());
    ASSERT_GE(hero.size(), 150u) << run.Describe();
    // His walk gives his facing, his post is 2 m behind him.
    size_t started = 0;
    while (started < hero.size() && hero[started].t < 2.0f)
        ++started;
    ASSERT_LT(started, hero.size());
    const Sample& from = hero[started];
    const Sample& to = hero.back();
    const float walked = std::hypot(to.x - from.x, to.z - from.z);
    ASSERT_GE(walked, 3.5f) << "the hero walked " << walked;
    const float fx = (to.x - from.x) / walked, fz = (to.z - from.z) / walked;
    const float px = to.x - 2.0f * fx, pz = to.z - 2.0f * fz;
    const Sample& last = escort.back();
    EXPECT_LE(std::hypot(last.x - px, last.z - pz), 0.5f)
        << "hero " << to.x << " " << to.z << " post " << px << " " << pz << " escort " << last.x << " "
        << last.z << JoinLines(run.LogLines(std::string("NPC ") + station.name));
    // He came along: he left where he stood.
    EXPECT_GE(std::hypot(last.x - station.x, last.z - station.z), 1.0f) << "he left his place";
    const std::vector<std::string> counts = run.LogLines("Escort run: count ");
    ASSERT_FALSE(counts.empty());
    EXPECT_NE(counts.back().find("count 1"), std::string::npos) << counts.back();
}

TEST(GameRunNpcFollowers, TheEscortKeepsToHisPostBehindTheHero) {
    GameFolder folder;
    ExpectTheEscortAtHisPost(RunEscort(folder, kLaneEscort), kLaneEscort);
}

// The Playground's escort station: the same man, met at its marker.
TEST(GameRunNpcFollowers, ThePlaygroundEscortKeepsToHisPostBehindTheHero) {
    GameFolder folder;
    ExpectTheEscortAtHisPost(RunEscort(folder, kPlaygroundEscort), kPlaygroundEscort);
}

// The Playground at 20 frames a second with [Debug] LogNpcMoves; the hero put at the escort station's marker
// at 1 s (PgEscort wakes and stands at his post behind him); at 3 s the station's hostile man,
// PgEscortThreat, is put 3 m east of the escort; both places every frame until 9 s.
GameRun RunEscortThreat(GameFolder& folder) {
    SetFixedRateDemo(folder);
    folder.SetIni("Banks", "StartChapter", "\"Playground\"");
    folder.SetIni("Debug", "LogNpcMoves", "1");
    std::string demo = WithoutTheDemosTeleport(folder.Read("DEMO.LUA"));
    demo += R"(
g_ThreatRun = LuaThread()
g_ThreatRun:Create(nil, function()
  while not (GetInGameAbsoluteTime and GetInGameAbsoluteTime() >= 1) do
    ThreadIdle()
  end
  gHeroTeleportTo(242, -106.5, 0)
  local escort = DebugGetEntity("PgEscort")
  local threat = DebugGetEntity("PgEscortThreat")
  local moved = false
  while GetInGameAbsoluteTime() < 9 do
    local t = GetInGameAbsoluteTime()
    if not moved and t >= 3 then
      local x = 242 + (escort:DistanceTo(242, -106.5, 0) ^ 2 - escort:DistanceTo(243, -106.5, 0) ^ 2 + 1) / 2
      local z = 106.5 + (escort:DistanceTo(242, -106.5, 0) ^ 2 - escort:DistanceTo(242, -107.5, 0) ^ 2 + 1) / 2
      threat:TeleportTo(x + 3, -z, 0)
      moved = true
      DebugPrint("Threat run: moved")
    end
    DebugPrint("Escort run: t ", t, " d ", escort:DistanceTo(242, -106.5, 0), " ", escort:DistanceTo(243, -106.5, 0),
               " ", escort:DistanceTo(242, -106.5, 1), " ", escort:DistanceTo(242, -107.5, 0))
    DebugPrint("Threat run: t ", t, " d ", threat:DistanceTo(242, -106.5, 0), " ", threat:DistanceTo(243, -106.5, 0),
               " ", threat:DistanceTo(242, -106.5, 1), " ", threat:DistanceTo(242, -107.5, 0))
    ThreadIdle()
  end
  DebugPrint("Threat run: done")
end)
g_ThreatRun:Start()
)";
    folder.Write("DEMO.LUA", demo);
    RunOptions options;
    options.signal = SIGTERM;
    options.timeout = 120s;
    options.signalOnLog = "Threat run: done";
    return folder.Run(options);
}

// A hostile man put beside the escort: the escort's hide-and-flee block asks, his behaviour goes to the
// hide-and-flee state, and he walks away from the man, out of the threat's mid radius (5 m for one man of
// category 2), leaving his post.
TEST(GameRunNpcFollowers, ThePlaygroundEscortKeepsAwayFromAHostileMan) {
    GameFolder folder;
    const GameRun run = RunEscortThreat(folder);
    ASSERT_FALSE(run.timedOut) << run.Describe();
    EXPECT_FALSE(run.LogHas("ERROR")) << JoinLines(run.LogLines("ERROR"));
    const std::string moves = JoinLines(run.LogLines("NPC PgEscort:"));
    ASSERT_TRUE(run.LogHas("Threat run: moved")) << run.Describe();
    const std::vector<Sample> escort = Samples(run, "Escort run: t ", 242.0f, 0.0f, 106.5f);
    const std::vector<Sample> threat = Samples(run, "Threat run: t ", 242.0f, 0.0f, 106.5f);
    ASSERT_EQ(escort.size(), threat.size());
    ASSERT_GE(escort.size(), 100u) << run.Describe();
    // Before the man came he stood at his post, within 3 m of the hero; nobody threatened him.
    size_t moved = 0;
    while (moved < escort.size() && escort[moved].t < 3.1f)
        ++moved;
    ASSERT_LT(moved + 1, escort.size());
    const Sample& before = escort[moved - 1];
    EXPECT_LE(std::hypot(before.x - 242.0f, before.z - 106.5f), 3.0f) << before.x << " " << before.z;
    // The man stood 3 m from him; his behaviour went to hide and flee, and he walked away from the man.
    EXPECT_LE(std::hypot(threat[moved].x - escort[moved].x, threat[moved].z - escort[moved].z), 3.5f);
    EXPECT_NE(moves.find("-> 10 (module NPHF)"), std::string::npos) << moves;
    float farthest = 0.0f;
    for (size_t i = moved; i < escort.size(); ++i)
        farthest = std::fmax(farthest, std::hypot(threat[i].x - escort[i].x, threat[i].z - escort[i].z));
    EXPECT_GE(farthest, 5.0f) << moves;
    const Sample& last = escort.back();
    const Sample& man = threat.back();
    EXPECT_GE(std::hypot(man.x - last.x, man.z - last.z), 5.0f)
        << "escort " << last.x << " " << last.z << " man " << man.x << " " << man.z << "\n"
        << moves;
    // Away from the man: west of where he stood.
    EXPECT_LT(last.x, before.x - 1.0f) << moves;
}

}  // namespace npc_followers
}  // namespace
}  // namespace zorva::test
