// The demo's Sentry, a human NPC of the DemoChapter standing in the AI and NPC area facing the spot
// NpcStart 12.5 m off, perceives the hero through the AI world in the real program: his "Capacities" give
// him sight from 4 to 10 m within a 45-degree cone; the NPC's hand-over gives the AI world his senses each
// frame and reads back what his brain perceived. The hero is placed at NpcStart (after the Door's
// scripted hits on him are over), turned to the Sentry and left standing for 3 s: nothing is seen. Then he
// walks up: the Sentry says once that he sees him, near 10 m, as the hero crosses it, and never that he hears
// him (the hero's own steps make no sound the AI hears). With the Sentry's sight switched off ("if" 2)
// nothing is seen. The hero is heard when he moves with a load: his carrying reports its audio action, which
// his data's audio table turns into a sound 0.05 m about him, so the Sentry, who hears 2 to 8 m about him,
// hears him once as he comes within 8.05 m, and not while he stands holding it within that reach.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "support/game_run.h"
#include "support/test_support.h"

namespace zorva::test {
namespace {
namespace npc_perception {

using namespace std::chrono_literals;

struct Step {
    float t = 0, d = 0;
};

// The hero placed by `place` at 5.5 s, facing the Sentry; the keys typed after the log line `after` ("NPC
// run: placed", or "NPC run: rest over" at 8.5 s); the run ends at `end` seconds.
GameRun RunPlaced(GameFolder& folder, const std::string& place, const std::string& keys, const char* after,
                  int end) {
    SetFixedRateDemo(folder);
    std::string demo = folder.Read("DEMO.LUA");
    const std::string teleport = "gHeroTeleportTo(5, -15, 0)";
    const size_t at = demo.find(teleport);
    if (at != std::string::npos) demo.erase(at, teleport.size());
    demo += R"(
g_NpcRun = LuaThread()
g_NpcRun:Create(nil, function()
  while not (GetInGameAbsoluteTime and GetInGameAbsoluteTime() >= 5.5) do
    ThreadIdle()
  end
  )" + place +
            R"(
  DebugGetEntity("Hero"):LookAt(DebugGetEntity("Sentry"))
  DebugPrint("NPC run: placed")
  while GetInGameAbsoluteTime() < 8.5 do
    ThreadIdle()
  end
  DebugPrint("NPC run: rest over")
  while GetInGameAbsoluteTime() < )" +
            std::to_string(end) + R"(.5 do
    DebugPrint("NPC run: hero at ", DebugGetEntity("Sentry"):DistanceTo(DebugGetEntity("Hero")), " t ",
               GetInGameAbsoluteTime())
    ThreadIdle()
  end
  DebugPrint("NPC run: done")
end)
g_NpcRun:Start()
)";
    folder.Write("DEMO.LUA", demo);
    RunOptions options;
    options.signal = SIGTERM;
    options.timeout = 150s;
    options.signalOnLog = "NPC run: done";
    options.keys = keys;
    options.keysAfter = after;
    return folder.Run(options);
}

// The hero at NpcStart (80, 0, 30), 12.5 m before the Sentry; the keys after 3 s at rest.
GameRun RunAtTheSentry(GameFolder& folder, const std::string& keys) {
    return RunPlaced(folder, "gHeroTeleportTo(80, -30, 0)", keys, "NPC run: rest over", 14);
}

struct Sighting {
    float d = 0, t = 0;
};

std::vector<Sighting> Sightings(const GameRun& run, const char* verb) {
    std::vector<Sighting> out;
    const std::string prefix = std::string("NPC Sentry: ") + verb + " Hero at ";
    for (const std::string& line : run.LogLines(prefix)) {
        Sighting s;
        if (std::sscanf(line.c_str() + line.find(prefix) + prefix.size(), "%f m (t %f)", &s.d, &s.t) == 2)
            out.push_back(s);
    }
    return out;
}

std::vector<Step> Walk(const GameRun& run) {
    std::vector<Step> steps;
    const std::string prefix = "NPC run: hero at ";
    for (const std::string& line : run.LogLines(prefix)) {
        Step s;
        if (std::sscanf(line.c_str() + line.find(prefix) + prefix.size(), "%f t %f", &s.d, &s.t) == 2)
            steps.push_back(s);
    }
    return steps;
}

// The time the hero first stood within 10 m of the Sentry; -1 when he never did.
float CrossingTime(const std::vector<Step>& walk) {
    for (const Step& s : walk)
        if (s.d <= 10.0f) return s.t;
    return -1.0f;
}

// The layout table with "if" 2 on the Sentry's sight.
std::string WithSightOff() {
    std::string layout = ReadFile((Build().sourceDir / "content" / "layout" / "demo_layout.json").string());
    const std::string block =
        "{\"name\": \"VisualStimuliPerception\", \"type\": \"NpcModule\", \"children\": [{\"name\": \"if\", "
        "\"type\": \"SINT32\", \"value\": ";
    const size_t at = layout.find(block + "1");
    if (at != std::string::npos) layout.replace(at + block.size(), 1, "2");
    return layout;
}

TEST(GameRunNpcPerception, TheSentrySeesTheHeroWalkingUpOnceNearTenMetresAndNotAtRest) {
    GameFolder folder;
    const GameRun run = RunAtTheSentry(folder, "W*100");
    ASSERT_FALSE(run.timedOut) << run.Describe();
    EXPECT_EQ(run.exitCode, kNormal) << run.Describe();
    EXPECT_FALSE(run.LogHas("ERROR")) << run.Describe();
    const std::vector<Step> walk = Walk(run);
    ASSERT_GE(walk.size(), 20u) << run.Describe();
    // He stood 12.5 m off while he rested.
    EXPECT_NEAR(walk.front().d, 12.5f, 0.3f) << run.Describe();
    const std::vector<Sighting> seen = Sightings(run, "sees");
    ASSERT_GE(seen.size(), 1u) << run.Describe();
    // Once seen he stays seen while he walks up; the Sentry, who stops to strike him, can lose him only
    // once the hero has walked on by him, and sees him again close up.
    for (size_t i = 1; i < seen.size(); ++i)
        EXPECT_LT(seen[i].d, 3.0f) << run.Describe();
    // Nothing seen at rest: the first sighting comes after the walk began.
    EXPECT_GT(seen[0].t, 8.5f) << run.Describe();
    EXPECT_GE(seen[0].d, 9.6f) << run.Describe();
    EXPECT_LE(seen[0].d, 10.05f) << run.Describe();
    const float crossing = CrossingTime(walk);
    ASSERT_GT(crossing, 0.0f) << run.Describe();
    EXPECT_NEAR(seen[0].t, crossing, 0.25f) << run.Describe();
    // He walked on towards the Sentry: closer at the end than where he was seen.
    EXPECT_LT(walk.back().d, seen[0].d - 2.0f) << run.Describe();
    // Within the Sentry's hearing of 8 m, his own steps make no sound the AI hears.
    EXPECT_LT(walk.back().d, 7.5f) << run.Describe();
    EXPECT_TRUE(Sightings(run, "hears").empty()) << run.Describe();
}

// The layout table with the Sentry standing at (x, 0, z).
std::string WithTheSentryAt(float x, float z) {
    std::string layout = ReadFile((Build().sourceDir / "content" / "layout" / "demo_layout.json").string());
    const std::string where = "\"position\": [91, 0, 36]";
    const size_t at = layout.find(where);
    if (at == std::string::npos) return "";
    char moved[64];
    std::snprintf(moved, sizeof moved, "\"position\": [%.1f, 0, %.1f]", x, z);
    return layout.replace(at, where.size(), moved);
}

// The demo's crate lies at (1.0, 0.26, 3.2); the hero stands 1.2 m before it, the Sentry 10 m from him beyond
// it on the same line, so that the hero faces both.
constexpr float kCrateX = 1.0f, kHeroZ = 2.0f, kSentryZ = 12.0f;

TEST(GameRunNpcPerception, TheSentryHearsTheHeroMovingWithALoadNearEightMetresAndNotWhileHeStands) {
    GameFolder folder;
    folder.SetIni("Debug", "LogHeroStates", "1");
    folder.SetIni("Cheat", "UseCommandCheats", "0");
    const std::string layout = WithTheSentryAt(kCrateX, kSentryZ);
    ASSERT_FALSE(layout.empty());
    ASSERT_EQ(folder.BuildBank(GameFolder::DemoBankManifest(), "zorva.bnk", {}, layout), 0);
    char place[64];
    std::snprintf(place, sizeof place, "gHeroTeleportTo(%.1f, %.1f, 0)", kCrateX, -kHeroZ);
    // E takes the crate, an unbound key keeps him standing with it for 4 s, then he walks with it.
    const GameRun run = RunPlaced(folder, place, "E K*80 W*80", "NPC run: placed", 15);
    ASSERT_FALSE(run.timedOut) << run.Describe();
    EXPECT_EQ(run.exitCode, kNormal) << run.Describe();
    EXPECT_FALSE(run.LogHas("ERROR")) << run.Describe();
    ASSERT_TRUE(run.LogHas("Hero HHML: state -1 -> Idle")) << JoinLines(run.LogLines("Hero"));
    const std::vector<Step> walk = Walk(run);
    ASSERT_GE(walk.size(), 20u) << run.Describe();
    EXPECT_NEAR(walk.front().d, kSentryZ - kHeroZ, 0.4f) << run.Describe();
    // The time he first stood 5 cm nearer than where he held the crate still.
    float started = -1.0f;
    for (const Step& s : walk)
        if (started < 0.0f && s.d < walk.front().d - 0.05f) started = s.t;
    ASSERT_GT(started, 0.0f) << "he walked with the crate";
    const std::vector<Sighting> heard = Sightings(run, "hears");
    ASSERT_EQ(heard.size(), 1u) << run.Describe();
    // Never while he stood with the crate (within the Sentry's reach of 8 m after he came near): only once he
    // moved, as he came within 8.05 m.
    EXPECT_GT(heard[0].t, started) << run.Describe();
    EXPECT_LE(heard[0].d, 8.05f) << run.Describe();
    EXPECT_GE(heard[0].d, 7.0f) << run.Describe();
}

TEST(GameRunNpcPerception, WithHisSightSwitchedOffTheSentrySeesNothing) {
    GameFolder folder;
    const std::string layout = WithSightOff();
    ASSERT_NE(layout.find("\"value\": 2}, {\"name\": \"then\""), std::string::npos);
    ASSERT_EQ(folder.BuildBank(GameFolder::DemoBankManifest(), "zorva.bnk", {}, layout), 0);
    const GameRun run = RunAtTheSentry(folder, "W*100");
    ASSERT_FALSE(run.timedOut) << run.Describe();
    EXPECT_FALSE(run.LogHas("ERROR")) << run.Describe();
    const std::vector<Step> walk = Walk(run);
    ASSERT_FALSE(walk.empty()) << run.Describe();
    EXPECT_LT(walk.back().d, 8.0f) << "he walked up as before";
    EXPECT_TRUE(Sightings(run, "sees").empty()) << run.Describe();
}

}  // namespace npc_perception
}  // namespace
}  // namespace zorva::test
