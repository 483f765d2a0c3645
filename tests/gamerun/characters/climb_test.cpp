// The climb test in the running game: the hero, placed one second in at (83, 0, 27) in the AI yard and
// turned towards the demo's ClimbCrate (a fixed crate 0.6 m high at (94, 0.3, 27)), runs along +x into it
// with the forward and run keys held (the keyboard's physical W is the binding's "Z"). His climb behaviour
// "CCCL" holds the demo's one climb level (0.3 to 0.8 m): the test in his run finds the crate's top at 0.6 m
// and says so. No climb is played yet (the climb behaviour's start is not built), so what the player sees is
// the crate stopping him at its near face. With the level taken out of his "ClimbData" the crate still
// stops him and no climb is found.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "support/game_run.h"

namespace zorva::test {
namespace {
namespace climb {

using namespace std::chrono_literals;

struct End {
    bool found = false;
    float x = 0, y = 0, z = 0;
};

End HeroAtEnd(const GameRun& run) {
    End e;
    const auto lines = run.LogLines("Character Hero: at (");
    if (lines.empty()) return e;
    const std::string& line = lines.back();
    e.found = std::sscanf(line.c_str() + line.find("Character Hero: at ("), "Character Hero: at (%f, %f, %f)",
                          &e.x, &e.y, &e.z) == 3;
    return e;
}

GameRun RunIntoTheCrate(GameFolder& folder, const std::string& keys = "W+Left_Shift*60", int doneAt = 10) {
    SetFixedRateDemo(folder);
    folder.SetIni("Debug", "LogHeroStates", "1");
    std::string demo = folder.Read("DEMO.LUA");
    const std::string teleport = "gHeroTeleportTo(5, -15, 0)";
    const size_t at = demo.find(teleport);
    if (at != std::string::npos) demo.erase(at, teleport.size());
    demo += R"(
g_ClimbThread = LuaThread()
g_ClimbThread:Create(nil, function()
  while not (GetInGameAbsoluteTime and GetInGameAbsoluteTime() >= 1) do
    ThreadIdle()
  end
  gHeroTeleportTo(83, -27, 0)
  DebugGetEntity("Hero"):LookAt(DebugGetEntity("ClimbCrate"))
  DebugPrint("Climb run: placed")
  while GetInGameAbsoluteTime() < 5.5 do
    ThreadIdle()
  end
  DebugPrint("Climb run: his own hits are over")
  while GetInGameAbsoluteTime() < )" +
            std::to_string(doneAt) + R"( do
    ThreadIdle()
  end
  DebugPrint("Climb run: done")
end)
g_ClimbThread:Start()
)";
    folder.Write("DEMO.LUA", demo);
    RunOptions options;
    options.signal = SIGTERM;
    options.timeout = 120s;
    options.signalOnLog = "Climb run: done";
    options.keys = keys;
    options.keysAfter = "Climb run: his own hits are over";
    return folder.Run(options);
}

std::vector<float> ClimbHeights(const GameRun& run) {
    std::vector<float> heights;
    for (const std::string& line : run.LogLines("Climb test: type ")) {
        int type = 0, level = -1;
        float height = 0;
        if (std::sscanf(std::strstr(line.c_str(), "Climb test:"), "Climb test: type %d level %d height %f",
                        &type, &level, &height) == 3 &&
            type != 0 && level == 0)
            heights.push_back(height);
    }
    return heights;
}

// The demo's manifest with the hero's climb behaviour's "ClimbData" renamed: the behaviour reads no level.
std::string WithoutClimbLevels(std::string manifest) {
    const size_t name = manifest.find("\"value\": \"HeroClimb\"");
    const std::string field = "\"ClimbData\"";
    const size_t at = name == std::string::npos ? name : manifest.find(field, name);
    if (at != std::string::npos) manifest.replace(at, field.size(), "\"ClimbDataUnread\"");
    return manifest;
}

TEST(GameRunClimb, RunningIntoTheYardCrateFindsItsClimbLevelAndTheCrateStopsHim) {
    GameFolder folder;
    const GameRun run = RunIntoTheCrate(folder);
    ASSERT_FALSE(run.timedOut) << run.Describe();
    EXPECT_EQ(run.exitCode, kNormal) << run.Describe();
    EXPECT_FALSE(run.LogHas("ERROR")) << run.Describe();
    EXPECT_TRUE(run.LogHas("Hero HMOV: state Walk -> Run")) << run.Describe();
    // No climb plays: the crate's near face (x 93.7) stops his capsule (radius 0.4) in front of it, on the
    // ground and on his line.
    const End e = HeroAtEnd(run);
    ASSERT_TRUE(e.found) << run.Describe();
    // The height is the crate's top (0.6 m) above his feet, which his controller keeps a little above the
    // ground.
    const std::vector<float> heights = ClimbHeights(run);
    ASSERT_FALSE(heights.empty()) << run.Describe();
    for (const float h : heights)
        EXPECT_NEAR(h + e.y, 0.60f, 0.02f) << run.Describe();
    // The test finds the climb on several frames of his run in; it is said once, with the run's left type and
    // the demo's one level, and nothing is said of the frames that find none.
    const std::vector<std::string> said = run.LogLines("Climb test: ");
    EXPECT_EQ(said.size(), 1u) << run.Describe();
    for (const std::string& line : said)
        EXPECT_NE(line.find("Climb test: type 3 level 0 height "), std::string::npos) << line;
    EXPECT_GT(e.x, 92.9f) << run.Describe();
    EXPECT_LT(e.x, 93.4f) << run.Describe();
    EXPECT_NEAR(e.y, 0.0f, 0.1f) << run.Describe();
    EXPECT_NEAR(e.z, 27.0f, 0.3f) << run.Describe();

    GameFolder without;
    const std::string manifest = WithoutClimbLevels(GameFolder::DemoBankManifest());
    ASSERT_NE(manifest, GameFolder::DemoBankManifest());
    ASSERT_EQ(manifest.find("\"ClimbData\""), std::string::npos);
    ASSERT_EQ(without.BuildBank(manifest, "zorva.bnk"), 0);
    const GameRun bare = RunIntoTheCrate(without);
    ASSERT_FALSE(bare.timedOut) << bare.Describe();
    EXPECT_FALSE(bare.LogHas("ERROR")) << bare.Describe();
    EXPECT_FALSE(bare.LogHas("Climb test:")) << bare.Describe();
    const End f = HeroAtEnd(bare);
    ASSERT_TRUE(f.found) << bare.Describe();
    EXPECT_NEAR(f.x, e.x, 0.2f) << "the crate stops him as before";
}

// Walking into it (forward alone, 6.5 s at the walk's 2 m/s): the walk's test looks twice as far ahead and
// takes the walk's distances; the crate is found as he reaches it, with the walk's left type.
TEST(GameRunClimb, WalkingIntoTheYardCrateFindsItWithTheWalksType) {
    GameFolder folder;
    const GameRun run = RunIntoTheCrate(folder, "W*130", 13);
    ASSERT_FALSE(run.timedOut) << run.Describe();
    EXPECT_FALSE(run.LogHas("ERROR")) << run.Describe();
    EXPECT_FALSE(run.LogHas("Hero HMOV: state Walk -> Run")) << run.Describe();
    const std::vector<std::string> said = run.LogLines("Climb test: ");
    ASSERT_EQ(said.size(), 1u) << run.Describe();
    EXPECT_NE(said[0].find("Climb test: type 1 level 0 height "), std::string::npos) << said[0];
    const End e = HeroAtEnd(run);
    ASSERT_TRUE(e.found) << run.Describe();
    EXPECT_GT(e.x, 92.9f) << run.Describe();
    EXPECT_LT(e.x, 93.4f) << run.Describe();
}

}  // namespace climb
}  // namespace
}  // namespace zorva::test
