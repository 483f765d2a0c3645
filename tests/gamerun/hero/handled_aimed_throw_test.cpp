// The aimed throw station of the shipped Playground, on the recording device at 30 frames a second on the
// stepped clock: the hero walks north-north-east from the start to PgThrowBottle, beside the walk to the
// Sentry's yard, and takes it in both hands (a handled object of kind 36, held by his armed throw hand). He
// turns to the yard and walks on until the Sentry, who sees him, comes for him and joins his fight lock;
// the right mouse button throws the bottle, and the toss, which allows aiming help, flies its hurled
// behaviour's locked arc into the Sentry's aim point. Thrown before the Sentry sees him, the same toss is a
// plain one and lands a few metres ahead of the hero.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "gamerun/world/playground_walk.h"
#include "support/game_run.h"
#include "support/test_support.h"

namespace zorva::test {
namespace {
namespace handled_aimed_throw {

using namespace std::chrono_literals;

// The station's walk (its marker at the end of it), then E takes the bottle on his right.
constexpr const char* kToTheBottle = "W*10 W+A*6 W*330 K*3 E K*45";

GameRun RunAtTheStation(GameFolder& folder, const std::string& keys) {
    folder.SetIni("Banks", "StartChapter", "\"Playground\"");
    folder.SetIni("Video", "MinFPS", "30");
    folder.SetIni("Video", "MaxFPS", "30");
    UseGameClock(folder, GameClock::kStepped);
    folder.SetIni("Debug", "LogGameCamera", "1");
    folder.SetIni("Debug", "LogHeroStates", "1");
    folder.Write("DEMO.LUA", folder.Read("DEMO.LUA") + R"(
g_AimRun = LuaThread()
g_AimRun:Create(nil, function()
  while not (GetInGameAbsoluteTime and DebugGetEntity("PgSentry") and DebugGetEntity("PgThrowBottle")) do
    ThreadIdle()
  end
  local sentry = DebugGetEntity("PgSentry")
  local bottle = DebugGetEntity("PgThrowBottle")
  local hero = DebugGetEntity("Hero")
  while GetInGameAbsoluteTime() < 19.5 do
    DebugPrint("Aim run: t ", GetInGameAbsoluteTime(), " sentry ", sentry:DistanceTo(hero), " angle ",
               hero:GetAngleTo(sentry), " bottle ", bottle:DistanceTo(hero))
    ThreadIdle()
  end
  DebugPrint("Aim run: done")
end)
g_AimRun:Start()
)");
    RunOptions options;
    options.signal = SIGTERM;
    options.timeout = 240s;
    options.signalOnLog = "Aim run: done";
    options.keysAfter = "Camera CamGame current";
    options.keys = std::string(kToTheBottle) + " " + keys;
    return folder.Run(options);
}

// The floats after the text in the first line holding it (up to seven, by the format).
int ReadLine(const GameRun& run, const std::string& text, const char* format, float* out) {
    const auto lines = run.LogLines(text);
    if (lines.empty()) return 0;
    const std::string& line = lines[0];
    return std::sscanf(line.c_str() + line.find(text) + text.size(), format, &out[0], &out[1], &out[2],
                       &out[3], &out[4], &out[5], &out[6]);
}

float Distance(const float* a, const float* b) {
    const float dx = a[0] - b[0], dy = a[1] - b[1], dz = a[2] - b[2];
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

std::string Diagnostics(const GameRun& run) {
    return JoinLines(run.LogLines("Hero HL")) + JoinLines(run.LogLines("Handled")) +
           JoinLines(run.LogLines("PgThrowBottle")) + JoinLines(run.LogLines("PgSentry"));
}

// Carried towards the yard, he is seen by the Sentry, who comes for him and is locked on: the use input
// throws the bottle at his aim point. It leaves the hand towards him, flies its hurled behaviour's locked arc
// and passes through the point at the end of the arc's time.
TEST(GameRunHandledAimedThrow, LockedOnThePlaygroundSentryTheBottleFliesTheArcIntoHisAimPoint) {
    GameFolder folder;
    const GameRun run =
        RunAtTheStation(folder, "W+A*16 W*90 ?NPC_PgSentry:_joins_the_hero's_fight_lock K*3 MouseRight");
    ASSERT_FALSE(run.timedOut) << run.Describe() << Diagnostics(run);
    const std::string handled = Diagnostics(run);
    // The walk brings him to the station's marker, beside the bottle.
    const std::vector<playground::Station> stations =
        playground::WalkStations(playground::Layout(), "aimed throw");
    ASSERT_EQ(stations.size(), 1u);
    const std::map<int, playground::Place> places = playground::HeroPlaces(run);
    ASSERT_TRUE(places.count(stations[0].frame)) << stations[0].frame;
    const playground::Place atMarker = places.at(stations[0].frame);
    EXPECT_LT(std::hypot(atMarker.x - stations[0].x, atMarker.z - stations[0].z), 0.5f)
        << atMarker.x << ", " << atMarker.z;

    const long holds = LineOf(run, "Hero HLHL: state take -> hold");
    ASSERT_GE(holds, 0) << handled;
    ASSERT_GT(LineOf(run, "NPC PgSentry: joins the hero's fight lock"), holds) << handled;
    const long throws = LineOf(run, "Hero HLHL: state hold -> throw", holds);
    ASSERT_GT(throws, holds) << handled;
    float aim[7] = {};
    ASSERT_EQ(ReadLine(run, "Handled throw: aimed at (", "%f, %f, %f) from (%f, %f, %f), arc %f s", aim), 7)
        << handled;
    EXPECT_GT(LineOf(run, "Handled throw: aimed at ("), throws);
    const float* target = aim;
    const float* from = aim + 3;
    const float arc = aim[6];
    // His aim point about his middle, ahead of the hero within the lock's 10 m.
    EXPECT_GT(target[1], 0.4f) << handled;
    EXPECT_LT(target[1], 1.4f) << handled;
    EXPECT_LT(Distance(target, from), 10.0f) << handled;
    EXPECT_GT(Distance(target, from), 2.0f) << handled;
    EXPECT_GT(arc, 0.3f) << handled;
    EXPECT_LT(arc, 2.0f) << handled;
    // Let go towards him: the launch's level part points at the target.
    float release[6] = {};
    ASSERT_EQ(ReadLine(run, "Handled throw: released at (", "%f, %f, %f), velocity (%f, %f, %f)", release),
              6);
    const float tx = target[0] - from[0], tz = target[2] - from[2];
    const float vl = std::hypot(release[3], release[5]), tl = std::hypot(tx, tz);
    ASSERT_GT(vl, 0.5f) << handled;
    EXPECT_GT((release[3] * tx + release[5] * tz) / (vl * tl), 0.995f) << handled;
    // The hurled flight passes through the aim point near the arc's end, and not before its middle.
    const std::string hurled = "Inventory object PgThrowBottle: hurled ";
    float nearest = 1e9f, when = -1.0f;
    for (const std::string& line : run.LogLines(hurled)) {
        float t = 0, at[3] = {};
        if (std::sscanf(line.c_str() + line.find(hurled) + hurled.size(), "%f s at (%f, %f, %f)", &t, &at[0],
                        &at[1], &at[2]) != 4)
            continue;
        const float d = Distance(at, target);
        if (d < nearest) nearest = d, when = t;
    }
    EXPECT_LT(nearest, 0.3f) << handled;
    EXPECT_NEAR(when, arc, 0.15f) << handled;
    EXPECT_TRUE(run.LogHas("Inventory object PgThrowBottle: hurled, struck at (")) << handled;
    EXPECT_TRUE(run.LogLines("ERROR").empty()) << JoinLines(run.LogLines("ERROR"));
}

// Thrown at the bottle's place, 13 m short of the Sentry and out of his sight, the same toss is a plain one:
// no aimed launch, the record's velocity in his frame, and the bottle comes to rest a few metres ahead of
// where it was let go.
TEST(GameRunHandledAimedThrow, WithoutALockTheSameTossLandsAFewMetresAheadOfTheHand) {
    GameFolder folder;
    const GameRun run = RunAtTheStation(folder, "K*3 MouseRight");
    ASSERT_FALSE(run.timedOut) << run.Describe() << Diagnostics(run);
    const std::string handled = Diagnostics(run);
    ASSERT_GE(LineOf(run, "Hero HLHL: state hold -> throw"), 0) << handled;
    EXPECT_FALSE(run.LogHas("Handled throw: aimed at")) << handled;
    EXPECT_FALSE(run.LogHas("NPC PgSentry: joins the hero's fight lock")) << handled;
    float release[6] = {};
    ASSERT_EQ(ReadLine(run, "Handled throw: released at (", "%f, %f, %f), velocity (%f, %f, %f)", release), 6)
        << handled;
    // (0, 0.6, 0.8) at 4 m/s in his frame: 2.4 m/s up, 3.2 m/s along his facing, north-north-east.
    EXPECT_NEAR(release[4], 2.4f, 0.05f) << handled;
    EXPECT_NEAR(std::hypot(release[3], release[5]), 3.2f, 0.05f) << handled;
    EXPECT_GT(release[5], 2.5f) << handled;
    float rest[3] = {};
    ASSERT_EQ(ReadLine(run, "Inventory object PgThrowBottle: at rest at (", "%f, %f, %f)", rest), 3)
        << handled;
    const float ahead = std::hypot(rest[0] - release[0], rest[2] - release[2]);
    EXPECT_GT(ahead, 1.5f) << handled;
    EXPECT_LT(ahead, 4.5f) << handled;
    EXPECT_LT(rest[1], 0.3f) << "on the ground: " << handled;
    EXPECT_TRUE(run.LogLines("ERROR").empty()) << JoinLines(run.LogLines("ERROR"));
}

}  // namespace handled_aimed_throw
}  // namespace
}  // namespace zorva::test
