// Walking characters in the running game: the demo bank's actor "Walker" is a walking character whose
// controller the actor world makes from its "CollisionNew" character block; it starts 2 m above the
// terrain, falls under its gravity curve, lands on the height map's sector and stays where it landed; on a
// ramp of 30 degrees, well within its climbable slope, it stands where it landed rather than sliding down.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>

#include "support/game_run.h"
#include "support/test_paths.h"
#include "support/test_support.h"

namespace zorva::test {
namespace {

std::string ReadWorldLog(const GameFolder& folder) {
    std::ifstream in(folder / "Zorva.log");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

bool ParsePosition(const std::string& line, const char* after, float xyz[3]) {
    const size_t at = line.find(after);
    return at != std::string::npos && std::sscanf(line.c_str() + at + std::string(after).size(),
                                                  "(%f, %f, %f)", &xyz[0], &xyz[1], &xyz[2]) == 3;
}

// Runs the demo chapter until some frames after Walker's landing, then ends the game: Walker's landing
// place and its place at the game's end.
void RunUntilWalkerLanded(GameFolder& folder, float landed[3], float ended[3]) {
    SetFixedRateDemo(folder);
    folder.SetIni("Banks", "StartChapter", "\"DemoChapter\"");
    RunOptions options;
    options.signal = SIGTERM;
    options.timeout = std::chrono::milliseconds(60000);
    int polls = 0;
    // Some frames after the landing, so that a character sliding or sinking afterwards shows at the end.
    options.signalWhen = [&folder, &polls] {
        if (ReadWorldLog(folder).find("Character Walker: on the ground at") == std::string::npos)
            return false;
        return ++polls > 20;
    };
    GameRun run = folder.Run(options);
    ASSERT_FALSE(run.timedOut) << run.Describe();
    EXPECT_FALSE(run.LogHas("ERROR")) << run.Describe();
    const auto landing = run.LogLines("Character Walker: on the ground at ");
    ASSERT_EQ(landing.size(), 1u) << run.Describe();
    ASSERT_TRUE(ParsePosition(landing[0], "on the ground at ", landed)) << landing[0];
    const auto end = run.LogLines("Character Walker: at (");
    ASSERT_EQ(end.size(), 1u) << run.Describe();
    ASSERT_TRUE(ParsePosition(end[0], "Character Walker: at ", ended)) << end[0];
    EXPECT_TRUE(end[0].find("at game end") != std::string::npos) << end[0];
}

TEST(GameRunCharacterPhysics, WalkerLandsOnTheTerrainAndStaysThere) {
    GameFolder folder;
    float at[3] = {}, last[3] = {};
    RunUntilWalkerLanded(folder, at, last);
    if (HasFatalFailure()) return;
    EXPECT_NEAR(at[0], 128.0f, 0.005f);
    EXPECT_NEAR(at[2], 132.0f, 0.005f);
    EXPECT_GE(at[1], 0.0f);
    EXPECT_LE(at[1], 0.06f);
    EXPECT_NEAR(last[0], at[0], 0.01f);
    EXPECT_NEAR(last[2], at[2], 0.01f);
    EXPECT_GE(last[1], 0.0f);
    EXPECT_LE(last[1], 0.06f);
}

// The demo bank's physics data with a fixed ramp under Walker: a slab turned 30 degrees about the z axis
// whose top lies about 1 m above the terrain where Walker falls on it.
std::string PhysicsWithRamp() {
    const std::pair<std::string, std::string> inserts[] = {
        {"\"shapes\": [\n",
         R"(    {"name": "RampSlab", "type": "box", "halfExtents": [2, 0.25, 1.5], "radius": 0.02},
)"},
        {"\"bodies\": [\n",
         R"(    {"name": "Ramp", "shape": "RampSlab", "position": [128, 0.7, 132],
     "rotation": {"axis": [0, 0, 1], "degrees": 30}, "motion": 7},
)"},
    };
    return DemoPhysicsWith(inserts);
}

TEST(GameRunCharacterPhysics, WalkerDoesNotSlideDownA30DegreeRamp) {
    GameFolder folder;
    const std::string physics = PhysicsWithRamp();
    ASSERT_FALSE(physics.empty());
    {
        std::ofstream out(folder / "RAMP.PHY.json", std::ios::binary);
        out << physics;
    }
    std::string manifest = GameFolder::DemoBankManifest();
    const std::string entry = "\"physics\": \"DEMO.PHY.json\"";
    const size_t at = manifest.find(entry);
    ASSERT_NE(at, std::string::npos);
    manifest.replace(at, entry.size(), "\"physics\": \"" + (folder / "RAMP.PHY.json").string() + "\"");
    ASSERT_EQ(folder.BuildBank(manifest, "zorva.bnk"), 0);
    float landed[3] = {}, ended[3] = {};
    RunUntilWalkerLanded(folder, landed, ended);
    if (HasFatalFailure()) return;
    // On the ramp, not on the terrain below it.
    EXPECT_GT(landed[1], 0.9f);
    EXPECT_LT(landed[1], 1.6f);
    EXPECT_NEAR(ended[0], landed[0], 0.01f);
    EXPECT_NEAR(ended[1], landed[1], 0.01f);
    EXPECT_NEAR(ended[2], landed[2], 0.01f);
}

}  // namespace
}  // namespace zorva::test
