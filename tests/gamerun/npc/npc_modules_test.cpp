// The NPC lane's Jumper in the real program: he stands on the block NbLedge (top 1.6 m) until the hero comes
// near the lane's start NbStart; then his script sends him on his goto north to (108, 0, 36) and puts him
// 1 m past the block's north edge at its top. What a player sees: he drops 1.6 m, lands heavily on his feet
// on the ground, walks on into the hit trigger NbKnockTrigger, is knocked out where he stands for 3 s and
// gets up.
#include <gtest/gtest.h>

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
namespace npc_modules {

using namespace std::chrono_literals;

// The Jumper's place each frame, found from his distances to four points of the lane (script points have
// Z up: a point (x, y, z) of the world is (x, -z, y) to the script).
struct Sample {
    float t = 0, x = 0, y = 0, z = 0;
};

// The four points, in the world's axes: a corner of the lane and one metre from it along each axis.
constexpr float kOx = 108.0f, kOy = 0.0f, kOz = 34.0f;

const char* const kSampler = R"(
  local jumper = DebugGetEntity("Jumper")
  while GetInGameAbsoluteTime() < 13 do
    DebugPrint("Jumper run: t ", GetInGameAbsoluteTime(), " d ", jumper:DistanceTo(108, -34, 0), " ",
               jumper:DistanceTo(109, -34, 0), " ", jumper:DistanceTo(108, -34, 1), " ",
               jumper:DistanceTo(108, -35, 0))
    ThreadIdle()
  end
  DebugPrint("Jumper run: done")
)";

// The demo at 20 frames a second with [Debug] LogNpcMoves; the hero at NbStart 1 s in; the Jumper's
// place every frame until 13 s.
GameRun RunLane(GameFolder& folder) {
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
  gHeroTeleportTo(100, -2, 0)
)") + kSampler +
            R"(
end)
g_LaneRun:Start()
)";
    folder.Write("DEMO.LUA", demo);
    RunOptions options;
    options.signal = SIGTERM;
    options.timeout = 150s;
    options.signalOnLog = "Jumper run: done";
    return folder.Run(options);
}

std::vector<Sample> Samples(const GameRun& run) {
    std::vector<Sample> samples;
    const std::string prefix = "Jumper run: t ";
    for (const std::string& line : run.LogLines(prefix)) {
        Sample s;
        float d0 = 0, dx = 0, dy = 0, dz = 0;
        if (std::sscanf(line.c_str() + line.find(prefix) + prefix.size(), "%f d %f %f %f %f", &s.t, &d0, &dx,
                        &dy, &dz) != 5)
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
        const size_t at = line.find("Jumper run: t ");
        float t = 0;
        if (found && at != std::string::npos && std::sscanf(line.c_str() + at + 14, "%f", &t) == 1) return t;
    }
    return -1.0f;
}

const Sample* SampleAt(const std::vector<Sample>& samples, float t) {
    for (const Sample& s : samples)
        if (s.t >= t) return &s;
    return nullptr;
}

TEST(GameRunNpcModules, TheJumperFallsLandsOnHisFeetAndIsKnockedOutInTheTrigger) {
    GameFolder folder;
    const GameRun run = RunLane(folder);
    ASSERT_FALSE(run.timedOut) << run.Describe();
    EXPECT_EQ(run.exitCode, kNormal) << run.Describe();
    EXPECT_FALSE(run.LogHas("ERROR")) << JoinLines(run.LogLines("ERROR"));
    const std::string jumper = JoinLines(run.LogLines("NPC Jumper"));
    // The fall: begun towards a heavy landing (no ground within 1.1 m), landed heavily after 1.5 to 1.7 m,
    // then on the ground.
    ASSERT_TRUE(
        run.LogHasInOrder({"NPC lane: the Jumper steps off the ledge", "NPC Jumper: fall 0.00 m -> state 2",
                           "NPC Jumper: state 29 -> 24 (module NPFA)", "-> state 3", "-> state 4",
                           "NPC Jumper: state 24 -> 29"}))
        << jumper;
    const std::vector<std::string> heavy = run.LogLines("-> state 3");
    ASSERT_FALSE(heavy.empty());
    float height = 0;
    ASSERT_EQ(std::sscanf(heavy[0].c_str() + heavy[0].find("fall ") + 5, "%f", &height), 1) << heavy[0];
    EXPECT_GE(height, 1.5f) << heavy[0];
    EXPECT_LE(height, 1.7f) << heavy[0];
    EXPECT_FALSE(run.LogHas("-> projected")) << jumper;
    // The knock-out: in the trigger, straight into the loop (no reaction animations), phase 3 (the malus's
    // kind), over after DurationKO 3.0 s.
    ASSERT_TRUE(run.LogHasInOrder({"NPC Jumper: state 24 -> 29", "NPC Jumper: hit level 3",
                                   "NPC Jumper: knock-out state 1 phase 3",
                                   "NPC Jumper: state 29 -> 16 (module NPKO)",
                                   "NPC Jumper: knock-out state 2 phase 3", "NPC Jumper: state 16 -> 17"}))
        << jumper;
    const float knocked = TimeAfter(run, "NPC Jumper: state 29 -> 16 (module NPKO)");
    const float recovered = TimeAfter(run, "NPC Jumper: state 16 -> 17");
    ASSERT_GT(knocked, 0.0f);
    EXPECT_GE(recovered - knocked, 2.95f);
    EXPECT_LE(recovered - knocked, 3.15f);

    const std::vector<Sample> samples = Samples(run);
    ASSERT_GE(samples.size(), 200u) << run.Describe();
    // On the ledge before: his feet on its top, 1.6 m up.
    const float off = TimeAfter(run, "NPC lane: the Jumper steps off the ledge");
    ASSERT_GT(off, 0.0f);
    const Sample* before = SampleAt(samples, 0.5f);
    ASSERT_NE(before, nullptr);
    EXPECT_NEAR(before->y, 1.6f, 0.1f) << "t " << before->t;
    EXPECT_NEAR(before->z, 30.0f, 0.2f);
    // Landed: his feet on the ground at the foot of the ledge, 1 m past its edge, and on it from then on.
    const float landed = TimeAfter(run, "-> state 4");
    ASSERT_GT(landed, off);
    EXPECT_LE(landed - off, 1.5f) << "a 1.6-m drop takes well under a second";
    float lowest = 10.0f, highest = -10.0f;
    for (const Sample& s : samples) {
        if (s.t < landed) continue;
        lowest = std::fmin(lowest, s.y);
        highest = std::fmax(highest, s.y);
    }
    EXPECT_GE(lowest, -0.1f);
    EXPECT_LE(highest, 0.1f);
    const Sample* down = SampleAt(samples, landed);
    ASSERT_NE(down, nullptr);
    EXPECT_NEAR(down->x, 108.0f, 0.3f);
    EXPECT_GE(down->z, 31.9f) << "clear of the ledge";
    EXPECT_LE(down->z, 33.5f) << "the fall takes him almost straight down";
    // Knocked out in the trigger's cube, he stays where he fell for the 3 s.
    const Sample* ko = SampleAt(samples, knocked);
    const Sample* up = SampleAt(samples, recovered);
    ASSERT_NE(ko, nullptr);
    ASSERT_NE(up, nullptr);
    EXPECT_GE(ko->z, 35.4f);
    EXPECT_LE(ko->z, 37.6f);
    EXPECT_LE(std::hypot(up->x - ko->x, up->z - ko->z), 0.2f);
}

// As a player sees it: the DemoChapter drawn on the OpenGL device at 30 frames a second (stepped clock), the
// wide camera 8 m south of the ledge and 0.5 m up, turned to the Jumper at 5 s; the hero at NbStart at 7 s
// sends him off the ledge. Frame 195 shows him standing on the block (which is not drawn), frame 300 walking
// on the ground past its edge: his head below where his feet were.
TEST(GameRunNpcModules, TheJumperIsSeenOnTheGroundBelowTheLedgeOnTheOpenGlDevice) {
    GameFolder folder;
    const GameRun run = RunLaneCamera(folder, "Jumper", "108, -22, 0.5", "jumper", 310, {195, 300});
    ASSERT_FALSE(run.timedOut) << run.Describe();
    std::map<int, Image> frames;
    ASSERT_EQ(ReadKeptFrames(folder, "jumper", {195, 300}, frames), "");
    EXPECT_TRUE(run.LogHas("NPC Jumper: fall ")) << JoinLines(run.LogLines("NPC Jumper"));
    EXPECT_FALSE(run.LogHas("ERROR")) << JoinLines(run.LogLines("ERROR"));
    // His lit figure against the black sky, in the columns straight ahead of the camera, above the
    // horizon (row 226): the lane's glowing haze is dimmer than red 235.
    const auto figureRows = [](const Image& image, uint32_t& top, uint32_t& bottom) {
        uint32_t rows = 0;
        top = 0;
        bottom = 0;
        for (uint32_t y = 60; y < 226 && y < image.height; ++y)
            for (uint32_t x = 300; x < 345 && x < image.width; ++x)
                if ((image.At(x, y) >> 24) > 235) {
                    if (!rows++) top = y;
                    bottom = y;
                    break;
                }
        return rows;
    };
    uint32_t top = 0, bottom = 0;
    ASSERT_GE(figureRows(frames[195], top, bottom), 40u) << "standing on the ledge, in full";
    EXPECT_LE(bottom, 200u) << "his feet well above the horizon, 1.6 m up";
    const uint32_t feetOnTheLedge = bottom;
    ASSERT_GE(figureRows(frames[300], top, bottom), 20u) << "on the ground past the ledge";
    EXPECT_GT(top, feetOnTheLedge) << "his head below where his feet were";
    EXPECT_GE(bottom, 218u) << "down to the horizon: on the ground";
}

}  // namespace npc_modules
}  // namespace
}  // namespace zorva::test
