// The demo's Sentry, a human NPC of the DemoChapter standing in the AI and NPC area facing the spot
// NpcStart 12.5 m off, perceives the hero through the AI world in the real program: his "Capacities" give
// him sight from 4 to 10 m within a 45-degree cone; the NPC's hand-over gives the AI world his senses each
// frame and reads back what his brain perceived. The hero is placed at NpcStart (after the Door's
// scripted hits on him are over), turned to the Sentry and left standing for 3 s: nothing is seen. Then he
// walks up: the Sentry says once that he sees him, near 10 m, as the hero crosses it. With the Sentry's
// sight switched off ("if" 2) nothing is seen.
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

// The hero at NpcStart (80, 0, 30) from 5.5 s, facing the Sentry; at rest until 8.5 s, then the keys.
GameRun RunAtTheSentry(GameFolder& folder, const std::string& keys) {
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
  gHeroTeleportTo(80, -30, 0)
  DebugGetEntity("Hero"):LookAt(DebugGetEntity("Sentry"))
  DebugPrint("NPC run: placed")
  while GetInGameAbsoluteTime() < 8.5 do
    ThreadIdle()
  end
  DebugPrint("NPC run: rest over")
  while GetInGameAbsoluteTime() < 14.5 do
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
    options.keysAfter = "NPC run: rest over";
    return folder.Run(options);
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
    ASSERT_EQ(seen.size(), 1u) << run.Describe();
    // Nothing seen at rest: the first sighting comes after the walk began.
    EXPECT_GT(seen[0].t, 8.5f) << run.Describe();
    EXPECT_GE(seen[0].d, 9.6f) << run.Describe();
    EXPECT_LE(seen[0].d, 10.05f) << run.Describe();
    const float crossing = CrossingTime(walk);
    ASSERT_GT(crossing, 0.0f) << run.Describe();
    EXPECT_NEAR(seen[0].t, crossing, 0.25f) << run.Describe();
    // He walked on towards the Sentry: closer at the end than where he was seen.
    EXPECT_LT(walk.back().d, seen[0].d - 2.0f) << run.Describe();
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
