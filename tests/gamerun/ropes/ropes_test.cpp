// Ropes in the running game: the demo's ropes are laid along their paths when the chapter's bank makes
// them, DemoRope hangs from its world point and lies on the ground for its last half metre, keeps its
// length and falls asleep; its entity follows the middle of its chain. The box dropped past DemoSwingRope
// sets it swinging at the period of a hanging chain, its spring solves shared out over the job workers
// while both ropes are awake, and solved in place, to the same period, without them. DemoCable holds the
// 10 kg DemoCableWeight let go 30 degrees out: the weight swings on the cable's 2 m as a pendulum. The
// hero set down at "RopeCatchSpot", before DemoRope and facing it, passes its catch test; with its
// "take_blocker" zone moved onto the spot he is never offered the catch. DemoRotor flies onto its path,
// along it and reports its end 10 s after it was made, its rotor nodes turning all the while.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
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
  rope:DestroyRopeConstraint("NoSuchKnot")
  while GetInGameAbsoluteTime() < start + 5 do ThreadIdle() end
  DebugPrint("rope watch: electrified")
  rope:EnableRopeElectricCableEffect(true)
  while GetInGameAbsoluteTime() < start + 6 do ThreadIdle() end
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
    // A constraint name the rope does not carry changes nothing: it sleeps on until it is electrified,
    // and the jolts then keep it awake.
    const auto jolted = RopeLines(run, "DemoRope", "rope watch: electrified");
    bool asleepBefore = true, awakeAfter = false;
    for (size_t i = 0; i < jolted.size() && i < lines.size(); ++i) {
        if (lines[i].second && !jolted[i].second) asleepBefore = asleepBefore && jolted[i].first.asleep == 1;
        if (jolted[i].second) awakeAfter = awakeAfter || jolted[i].first.asleep == 0;
    }
    EXPECT_TRUE(asleepBefore) << run.Describe();
    EXPECT_TRUE(awakeAfter) << run.Describe();
    // The entity stands at the middle of its chain, 3.5 m below the head.
    const std::vector<std::string> watch = run.LogLines("rope watch at 4 s: entity ");
    ASSERT_EQ(watch.size(), 1u) << run.Describe();
    float offset = -1.0f;
    ASSERT_EQ(std::sscanf(watch[0].c_str() + watch[0].find("entity ") + 7, "%f", &offset), 1)
        << run.Describe();
    EXPECT_LT(offset, 0.05f) << run.Describe();
}

// The demo chapter with the ropes' log on, [Physics] "EnableRopeMultithread" as given, until 12 s of game
// time have passed since the swing rope was made.
GameRun PlayDemoUntilTheSwingRopeSwung(GameFolder& folder, bool multithreaded) {
    folder.SetIni("Banks", "StartChapter", "\"DemoChapter\"");
    folder.SetIni("Physics", "LogRopes", "1");
    folder.SetIni("Physics", "EnableRopeMultithread", multithreaded ? "1" : "0");
    folder.Write("swing.lua", R"(
g_SwingWatch = LuaThread()
g_SwingWatch:Create(nil, function()
  while not DebugGetEntity("DemoSwingRope") do ThreadIdle() end
  local start = GetInGameAbsoluteTime()
  while GetInGameAbsoluteTime() < start + 12 do ThreadIdle() end
  error("swing watch done")
end)
g_SwingWatch:Start()
)");
    folder.SetIni("Scripts", "ExecuteScriptAfterMainBank", "\"swing.lua\"");
    RunOptions options;
    options.signal = SIGTERM;
    options.signalOnLog = "swing watch done";
    return folder.Run(options);
}

// The swing rope's tip over time (its lines come every 0.25 s of game time), what it shows: how long the tip
// stayed put, how far it swung, the times at which it crossed x = 46 going up (+x), interpolated between
// lines, and the jobs its lines report while it swung.
struct RopeSwing {
    float stillUntil = 0;
    float reach = 0;
    std::vector<float> upward;
    std::vector<int> jobs;
};

RopeSwing SwingOf(const GameRun& run) {
    RopeSwing swing;
    const auto lines = RopeLines(run, "DemoSwingRope", "\x01");
    bool moved = false;
    for (size_t i = 0; i < lines.size(); ++i) {
        const RopeLogLine& l = lines[i].first;
        const float t = 0.25f * float(i);
        if (!moved && std::fabs(l.x - 46.0f) <= 0.01f) swing.stillUntil = t;
        if (std::fabs(l.x - 46.0f) > 0.01f) moved = true;
        swing.reach = std::max(swing.reach, std::fabs(l.x - 46.0f));
        if (moved) swing.jobs.push_back(l.jobs);
        if (i > 0 && moved && lines[i - 1].first.x < 46.0f && l.x >= 46.0f) {
            const float x0 = lines[i - 1].first.x;
            swing.upward.push_back(t - 0.25f + 0.25f * (46.0f - x0) / (l.x - x0));
        }
    }
    return swing;
}

TEST(GameRunRopes, TheBoxThatFallsPastTheSwingRopeSetsItSwingingAtAHangingChainsPeriod) {
    // A hanging chain's first mode: 5.2255 sqrt(L / g) for its 4 m.
    const float period = 5.2255f * std::sqrt(4.0f / 9.81f);
    for (bool multithreaded : {true, false}) {
        SCOPED_TRACE(multithreaded ? "jobs" : "in place");
        GameFolder folder;
        GameRun run = PlayDemoUntilTheSwingRopeSwung(folder, multithreaded);
        ASSERT_FALSE(run.timedOut) << run.Describe();
        EXPECT_FALSE(run.LogHas("ERROR")) << run.Describe();
        EXPECT_TRUE(run.LogHas("Rope DemoSwingRope: 30/30 particles, length 4.000, 1 links, 0 constraints"))
            << run.Describe();
        const RopeSwing swing = SwingOf(run);
        // It hangs still until the box, dropped from 6.5 m, reaches it (about 0.5 s later).
        EXPECT_GE(swing.stillUntil, 0.25f) << run.Describe();
        EXPECT_GT(swing.reach, 0.05f) << run.Describe();
        ASSERT_GE(swing.upward.size(), 3u) << run.Describe();
        EXPECT_NEAR((swing.upward[2] - swing.upward[0]) / 2.0f, period, 0.1f * period) << run.Describe();
        ASSERT_FALSE(swing.jobs.empty()) << run.Describe();
        // The five ropes (the three demo ropes and the Playground's PgRope and PgWallRope, made in every
        // chapter) are solved while the swing rope moves (the cable's weight keeps the cable awake): shared
        // out over four jobs, or none in place.
        EXPECT_EQ(swing.jobs.front(), multithreaded ? 4 : 0) << run.Describe();
    }
}

// A chapter with the ropes' log on, until 10 s of game time have passed since the cable was made; every
// half second a watcher logs how far the weight's centre stands from the cable's anchor (scripts' points
// have Z up).
struct CableStation {
    const char* chapter;
    const char* cable;
    const char* weight;
    float anchor[3];
};
constexpr CableStation kDemoCable = {"DemoChapter", "DemoCable", "DemoCableWeight", {38.0f, 4.0f, 40.0f}};
constexpr CableStation kPlaygroundCable = {"Playground", "PgCable", "PgCableWeight", {178.0f, 4.0f, 184.0f}};

GameRun PlayWhileTheCableSwings(GameFolder& folder, const CableStation& station) {
    folder.SetIni("Banks", "StartChapter", std::string("\"") + station.chapter + "\"");
    folder.SetIni("Physics", "LogRopes", "1");
    char anchor[96];
    std::snprintf(anchor, sizeof anchor, "%g, %g, %g", double(station.anchor[0]), double(-station.anchor[2]),
                  double(station.anchor[1]));
    folder.Write("cable.lua", std::string(R"(
g_CableWatch = LuaThread()
g_CableWatch:Create(nil, function()
  while not DebugGetEntity(")") + station.cable +
                                  R"(") do ThreadIdle() end
  local weight = DebugGetEntity(")" +
                                  station.weight + R"(")
  local start = GetInGameAbsoluteTime()
  local next = start + 0.5
  while GetInGameAbsoluteTime() < start + 10 do
    if GetInGameAbsoluteTime() >= next then
      DebugPrint("cable watch: weight ", weight:DistanceTo()" +
                                  anchor + R"(), " from the anchor")
      next = next + 0.5
    end
    ThreadIdle()
  end
  error("cable watch done")
end)
g_CableWatch:Start()
)");
    folder.SetIni("Scripts", "ExecuteScriptAfterMainBank", "\"cable.lua\"");
    RunOptions options;
    options.signal = SIGTERM;
    options.signalOnLog = "cable watch done";
    return folder.Run(options);
}

// The cable's tip (the weight's link point) and the weight itself stay on the cable's 2 m from its anchor,
// in the cable's plane, and swing out to both sides at a pendulum's period.
void ExpectTheCableSwingsItsWeight(const GameRun& run, const CableStation& station) {
    // A point mass on a light 2 m line: 2 pi sqrt(L / g).
    const float period = 2.0f * 3.14159265f * std::sqrt(2.0f / 9.81f);
    EXPECT_FALSE(run.LogHas("ERROR")) << run.Describe();
    EXPECT_TRUE(run.LogHas(std::string("Rope ") + station.cable +
                           ": 12/12 particles, length 2.000, 2 links, 0 constraints"))
        << run.Describe();
    const auto lines = RopeLines(run, station.cable, "\x01");
    ASSERT_GE(lines.size(), 30u) << run.Describe();
    const float ax = station.anchor[0], ay = station.anchor[1], az = station.anchor[2];
    float reach = 0.0f;
    std::vector<float> upward;
    for (size_t i = 0; i < lines.size(); ++i) {
        const RopeLogLine& l = lines[i].first;
        const float dx = l.x - ax, dy = l.y - ay, dz = l.z - az;
        EXPECT_NEAR(std::sqrt(dx * dx + dy * dy + dz * dz), 2.0f, 0.06f) << i << run.Describe();
        EXPECT_NEAR(l.z, az, 0.05f) << i << run.Describe();
        reach = std::max(reach, std::fabs(dx));
        // Let go 30 degrees out, it never swings up to its anchor's height.
        EXPECT_LT(l.y, ay - 1.5f) << i << run.Describe();
        if (i > 0 && lines[i - 1].first.x < ax && l.x >= ax) {
            const float x0 = lines[i - 1].first.x;
            upward.push_back(0.25f * float(i) - 0.25f + 0.25f * (ax - x0) / (l.x - x0));
        }
    }
    // It swings out to both sides, close to the 1 m it was let go at.
    EXPECT_GT(reach, 0.8f) << run.Describe();
    ASSERT_GE(upward.size(), 3u) << run.Describe();
    EXPECT_NEAR((upward[2] - upward[0]) / 2.0f, period, 0.08f * period) << run.Describe();
    // The weight itself, not only the rope's end, stays on the cable's length.
    const std::vector<std::string> watch = run.LogLines("cable watch: weight ");
    ASSERT_GE(watch.size(), 10u) << run.Describe();
    for (const std::string& line : watch) {
        float distance = -1.0f;
        ASSERT_EQ(std::sscanf(line.c_str() + line.find("weight ") + 7, "%f", &distance), 1) << run.Describe();
        EXPECT_NEAR(distance, 2.0f, 0.06f) << line;
    }
}

TEST(GameRunRopes, TheCableHoldsItsWeightTwoMetresFromItsAnchorAndSwingsAsAPendulum) {
    GameFolder folder;
    GameRun run = PlayWhileTheCableSwings(folder, kDemoCable);
    ASSERT_FALSE(run.timedOut) << run.Describe();
    ExpectTheCableSwingsItsWeight(run, kDemoCable);
}

// The Playground's crate is drawn on its body: each time the swing stops it at one end of its arc (its actor
// reports it at rest there), the model stands where the body is, 2 m from the anchor, on one side and on the
// other.
void ExpectTheCrateDrawnWhereItSwings(const GameRun& run) {
    EXPECT_TRUE(
        run.LogHas("Actor PgCableWeight: model 424F444D00001900 shown in the 3-D scene with 1 instances"))
        << run.Describe();
    const std::vector<std::string> ends = run.LogLines("Actor PgCableWeight: node ");
    ASSERT_GE(ends.size(), 4u) << run.Describe();
    int west = 0, east = 0;
    for (const std::string& line : ends) {
        double at[6] = {};
        ASSERT_EQ(std::sscanf(line.c_str() + line.find(" at ("),
                              " at (%lf, %lf, %lf), its model drawn at (%lf, %lf, %lf)", &at[0], &at[1],
                              &at[2], &at[3], &at[4], &at[5]),
                  6)
            << line;
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(at[3 + k], at[k], 1e-3) << line;
        const double dx = at[3] - 178.0, dy = at[4] - 4.0, dz = at[5] - 184.0;
        EXPECT_NEAR(std::sqrt(dx * dx + dy * dy + dz * dz), 2.0, 0.06) << line;
        EXPECT_LT(dy, -1.5) << line;
        west += dx < -0.7;
        east += dx > 0.7;
    }
    EXPECT_GE(west, 2) << run.Describe();
    EXPECT_GE(east, 2) << run.Describe();
}

// The Playground's cable station as shipped: PgCable pulls its crate round its anchor at (178, 4, 184).
TEST(GameRunRopes, ThePlaygroundCableSwingsItsDrawnCrateAsAPendulum) {
    GameFolder folder;
    GameRun run = PlayWhileTheCableSwings(folder, kPlaygroundCable);
    ASSERT_FALSE(run.timedOut) << run.Describe();
    ExpectTheCableSwingsItsWeight(run, kPlaygroundCable);
    ExpectTheCrateDrawnWhereItSwings(run);
}

// DemoCable in a crafted bank whose weight's link holds a dead section: the last 6 cm of the cable are held
// fixed in the weight's frame. The cable still pulls the weight along itself: the weight swings on its 2 m
// below the anchor at the same period, never gaining height.
TEST(GameRunRopes, ACableWhoseWeightHoldsADeadSectionStillSwingsItAsAPendulum) {
    std::string manifest = GameFolder::DemoBankManifest();
    const size_t cable = manifest.find(R"("value": "DemoCable")");
    ASSERT_NE(cable, std::string::npos);
    // The elements of one array share a layout: the anchor's link gets the key too, with none (-1).
    for (const auto& [ratio, dead] :
         std::vector<std::pair<std::string, std::string>>{{"1.0", "0.97"}, {"0.0", "-1.0"}}) {
        const std::string from =
            R"({"name": "PivotAsRatioOnPath", "type": "FLOAT", "value": )" + ratio + "},";
        const size_t at = manifest.find(from, cable);
        ASSERT_NE(at, std::string::npos) << from;
        manifest.insert(at + from.size(),
                        R"( {"name": "DeadSectionControl", "type": "FLOAT", "value": )" + dead + "},");
    }
    // The Playground's copy of the cable holds the same dead section: its crate is drawn where it swings.
    for (const CableStation& station : {kDemoCable, kPlaygroundCable}) {
        SCOPED_TRACE(station.cable);
        GameFolder folder;
        ASSERT_EQ(folder.BuildBank(manifest, "zorva.bnk"), 0);
        GameRun run = PlayWhileTheCableSwings(folder, station);
        ASSERT_FALSE(run.timedOut) << run.Describe();
        EXPECT_TRUE(run.LogHas(std::string("Rope ") + station.cable + ": hold 1 at (")) << run.Describe();
        ExpectTheCableSwingsItsWeight(run, station);
        if (std::string(station.cable) == kPlaygroundCable.cable) ExpectTheCrateDrawnWhereItSwings(run);
    }
}

// The demo chapter (its bank built from `manifest` when one is given): once DemoRope exists the hero is
// set down at RopeCatchSpot (42, 0, 35.4) a second later (once the demo's own start has placed him),
// facing +z toward the rope 0.6 m before him, and the run ends 1.5 s of game time after that.
GameRun PlayDemoWithTheHeroBeforeTheRope(GameFolder& folder, const std::string& manifest = {}) {
    if (!manifest.empty()) {
        EXPECT_EQ(folder.BuildBank(manifest, "zorva.bnk"), 0);
    }
    folder.SetIni("Banks", "StartChapter", "\"DemoChapter\"");
    folder.Write("catch.lua", R"(
g_CatchWatch = LuaThread()
g_CatchWatch:Create(nil, function()
  while not DebugGetEntity("DemoRope") do ThreadIdle() end
  -- after the demo's own start has placed him
  local made = GetInGameAbsoluteTime()
  while GetInGameAbsoluteTime() < made + 1 do ThreadIdle() end
  gHeroTeleportTo(42, -35.4, 0)
  DebugPrint("catch watch: the hero stands at the spot")
  local start = GetInGameAbsoluteTime()
  while GetInGameAbsoluteTime() < start + 1.5 do ThreadIdle() end
  error("catch watch done")
end)
g_CatchWatch:Start()
)");
    folder.SetIni("Scripts", "ExecuteScriptAfterMainBank", "\"catch.lua\"");
    RunOptions options;
    options.signal = SIGTERM;
    options.signalOnLog = "catch watch done";
    return folder.Run(options);
}

TEST(GameRunRopes, TheHeroBeforeTheRopePassesItsCatchTestUnlessATakeBlockerHoldsHim) {
    {
        GameFolder folder;
        GameRun run = PlayDemoWithTheHeroBeforeTheRope(folder);
        ASSERT_FALSE(run.timedOut) << run.Describe();
        EXPECT_FALSE(run.LogHas("ERROR")) << run.Describe();
        const std::vector<std::string> lines = run.LogLines("Rope DemoRope: catch 28 passed at ratio ");
        ASSERT_FALSE(lines.empty()) << run.Describe();
        float ratio = -1, x = 0, y = 0, z = 0;
        const std::string& line = lines.front();
        ASSERT_EQ(std::sscanf(line.c_str() + line.find("at ratio ") + 9, "%f, point (%f, %f, %f)", &ratio, &x,
                              &y, &z),
                  4)
            << line;
        // The point of the rope 0.36 m above his grip point (1.5 m above his feet on the ground at 0), on
        // the hanging rope, at its ratio along the 7 m down from 6.55 m.
        EXPECT_NEAR(y, 1.5f + 0.36f, 0.05f) << line;
        EXPECT_NEAR(x, 42.0f, 0.05f) << line;
        EXPECT_NEAR(z, 36.0f, 0.05f) << line;
        EXPECT_NEAR(ratio, (6.55f - y) / 7.0f, 0.02f) << line;
        // The test passed once he stood there, not before.
        EXPECT_TRUE(
            run.LogHasInOrder({"catch watch: the hero stands at the spot", "Rope DemoRope: catch 28 passed"}))
            << run.Describe();
    }
    {
        SCOPED_TRACE("the take blocker on the spot");
        // The zone's bounds and its box moved 2.1 m toward -z, from behind the rope onto the spot.
        std::string manifest = GameFolder::DemoBankManifest();
        const size_t zone = manifest.find(R"("value": "RopeNoTakeZone")");
        ASSERT_NE(zone, std::string::npos);
        for (const auto& [from, to] : std::vector<std::pair<std::string, std::string>>{
                 {"[42.0, 1.0, 37.5, 1.0]", "[42.0, 1.0, 35.4, 1.0]"},
                 {"[41.5, 0.0, 37.0, 1.0]", "[41.5, 0.0, 34.9, 1.0]"},
                 {"[42.5, 2.0, 38.0, 1.0]", "[42.5, 2.0, 35.9, 1.0]"},
                 {"-42.0, -1.0, -37.5, 1.0", "-42.0, -1.0, -35.4, 1.0"}}) {
            const size_t at = manifest.find(from, zone);
            ASSERT_NE(at, std::string::npos) << from;
            manifest.replace(at, from.size(), to);
        }
        GameFolder folder;
        GameRun run = PlayDemoWithTheHeroBeforeTheRope(folder, manifest);
        ASSERT_FALSE(run.timedOut) << run.Describe();
        EXPECT_TRUE(run.LogHas("catch watch: the hero stands at the spot")) << run.Describe();
        EXPECT_FALSE(run.LogHas("Rope DemoRope: catch 28 passed")) << run.Describe();
    }
}

// The demo chapter with the ropes' log on (the rotor craft's lines with it) until 12 s of game time after
// DemoRotor was made; every 0.1 s a watcher logs the time since then and how far the craft stands from its
// path's end (135, 8, 122) (scripts' points have Z up).
GameRun PlayDemoWhileTheRotorFlies(GameFolder& folder) {
    folder.SetIni("Banks", "StartChapter", "\"DemoChapter\"");
    folder.SetIni("Physics", "LogRopes", "1");
    folder.Write("rotor.lua", R"(
g_RotorWatch = LuaThread()
g_RotorWatch:Create(nil, function()
  local craft = DebugGetEntity("DemoRotor")
  while not craft do
    ThreadIdle()
    craft = DebugGetEntity("DemoRotor")
  end
  local start = GetInGameAbsoluteTime()
  local next = start
  while GetInGameAbsoluteTime() < start + 12 do
    if GetInGameAbsoluteTime() >= next then
      DebugPrint("rotor watch: ", GetInGameAbsoluteTime() - start, " s, ", craft:DistanceTo(135, -122, 8), " from the end")
      next = next + 0.1
    end
    ThreadIdle()
  end
  error("rotor watch done")
end)
g_RotorWatch:Start()
)");
    folder.SetIni("Scripts", "ExecuteScriptAfterMainBank", "\"rotor.lua\"");
    RunOptions options;
    options.signal = SIGTERM;
    options.signalOnLog = "rotor watch done";
    return folder.Run(options);
}

TEST(GameRunRopes, TheRotorCraftJoinsItsPathFliesItAndReportsItsEndWithItsRotorsTurning) {
    GameFolder folder;
    GameRun run = PlayDemoWhileTheRotorFlies(folder);
    ASSERT_FALSE(run.timedOut) << run.Describe();
    EXPECT_FALSE(run.LogHas("ERROR")) << run.Describe();
    // The watch lines in order, and the one last logged before the end's line.
    struct Watch {
        float time, distance;
    };
    std::vector<Watch> watch;
    float finishedAfter = -1.0f;
    float endX = 0, endY = 0, endZ = 0;
    for (const std::string& line : run.log) {
        Watch w{};
        const size_t at = line.find("rotor watch: ");
        if (at != std::string::npos &&
            std::sscanf(line.c_str() + at + 13, "%f s, %f", &w.time, &w.distance) == 2)
            watch.push_back(w);
        const size_t end = line.find("Rotor craft DemoRotor: path finished at (");
        if (end != std::string::npos && finishedAfter < 0.0f && !watch.empty()) {
            finishedAfter = watch.back().time;
            ASSERT_EQ(std::sscanf(line.c_str() + end + 41, "%f, %f, %f", &endX, &endY, &endZ), 3) << line;
        }
    }
    ASSERT_GE(watch.size(), 100u) << run.Describe();
    EXPECT_NEAR(finishedAfter, 10.0f, 0.2f) << run.Describe();
    EXPECT_NEAR(endX, 135.0f, 0.05f);
    EXPECT_NEAR(endY, 8.0f, 0.05f);
    EXPECT_NEAR(endZ, 122.0f, 0.05f);
    // Where a player sees it: at the start 11.05 m from the path's end (at (124, 8, 121)), on the path's
    // start 10 m from it once joined (2 s), half way along at 6 s, held at the end after 10 s.
    struct Row {
        float time, distance, tolerance;
    };
    const Row rows[] = {{0.0f, 11.045f, 0.05f}, {2.1f, 10.0f, 0.2f},  {6.0f, 5.0f, 0.2f},
                        {8.0f, 2.5f, 0.2f},     {10.5f, 0.0f, 0.05f}, {11.5f, 0.0f, 0.05f}};
    for (const Row& row : rows) {
        const auto near = std::min_element(watch.begin(), watch.end(), [&](const Watch& a, const Watch& b) {
            return std::fabs(a.time - row.time) < std::fabs(b.time - row.time);
        });
        EXPECT_NEAR(near->distance, row.distance, row.tolerance)
            << "at " << near->time << " s" << run.Describe();
    }
    // Its rotor nodes turn: each line's node angles (found: not -1) differ from the line's before.
    const std::vector<std::string> rotors = run.LogLines("Rotor craft DemoRotor: at (");
    ASSERT_GE(rotors.size(), 20u) << run.Describe();
    int turned = 0;
    float lastUp = -1.0f, lastRear = -1.0f;
    for (const std::string& line : rotors) {
        float up = -1.0f, rear = -1.0f;
        ASSERT_EQ(std::sscanf(line.c_str() + line.find("rotor nodes ") + 12, "%f/%f", &up, &rear), 2) << line;
        EXPECT_GE(up, 0.0f) << line;
        EXPECT_GE(rear, 0.0f) << line;
        turned += lastUp >= 0.0f && up != lastUp && rear != lastRear;
        lastUp = up;
        lastRear = rear;
    }
    EXPECT_GE(turned, static_cast<int>(rotors.size()) - 2) << run.Describe();
}

}  // namespace
}  // namespace zorva::test
