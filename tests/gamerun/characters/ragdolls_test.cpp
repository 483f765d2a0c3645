// Ragdolls in the running game: the demo bank's actor "Dummy" is of collision kind 5, so the actor world
// ties its physics system (three capsules joined by two ragdoll joints, 2 m above the terrain) to its
// three-bone skeleton; it falls, comes to rest on the terrain in one piece and says so. With ragdoll
// auto-tuning on, its tuning behaviour tunes the joint limits on its two clips and exports them to the
// temporary folder.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>

#include "support/game_run.h"
#include "support/test_paths.h"
#include "support/test_support.h"

namespace zorva::test {
namespace {

std::string ReadRagdollLog(const GameFolder& folder) {
    std::ifstream in(folder / "Zorva.log");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Runs the demo chapter until the log holds `line` (and some frames more), then ends the game.
GameRun RunUntilLogged(GameFolder& folder, const char* line) {
    SetFixedRateDemo(folder);
    folder.SetIni("Banks", "StartChapter", "\"DemoChapter\"");
    RunOptions options;
    options.signal = SIGTERM;
    options.timeout = std::chrono::milliseconds(60000);
    int polls = 0;
    options.signalWhen = [&folder, &polls, line] {
        if (ReadRagdollLog(folder).find(line) == std::string::npos) return false;
        return ++polls > 5;
    };
    return folder.Run(options);
}

TEST(GameRunRagdolls, TheDummyFallsAndRestsOnTheTerrainInOnePiece) {
    GameFolder folder;
    GameRun run = RunUntilLogged(folder, "Ragdoll Dummy: at rest");
    ASSERT_FALSE(run.timedOut) << run.Describe();
    EXPECT_FALSE(run.LogHas("ERROR")) << run.Describe();
    const auto rest = run.LogLines("Ragdoll Dummy: at rest after ");
    ASSERT_EQ(rest.size(), 1u) << run.Describe();
    int steps = 0;
    char stretched[8] = {};
    float y = 99;
    const size_t at = rest[0].find("Ragdoll Dummy:");
    ASSERT_EQ(std::sscanf(rest[0].c_str() + at,
                          "Ragdoll Dummy: at rest after %d steps, stretched %7[a-z], root bone at y %f",
                          &steps, stretched, &y),
              3)
        << rest[0];
    EXPECT_GT(steps, 20);
    EXPECT_STREQ(stretched, "no");
    EXPECT_LT(y, 0.3f);
    EXPECT_GT(y, -0.1f);
    EXPECT_EQ(run.LogLines("Ragdoll Dummy: 3 bodies tied to a skeleton of 3 bones, on bones 0 1 2").size(),
              1u)
        << run.Describe();
}

// A hand whose body record names no bone, held at the end of the Dummy's last limb by a ball joint, hangs
// from that limb's record in the bank's data: the ragdoll ties it to the limb's bone.
TEST(GameRunRagdolls, ABodyNamingNoBoneTakesTheBoneOfTheRecordItHangsFrom) {
    GameFolder folder;
    const std::pair<std::string, std::string> inserts[] = {
        {"\"shapes\": [\n",
         R"(    {"name": "DummyHandBall", "type": "sphere", "radius": 0.08, "material": 12},
)"},
        {"\"bodies\": [\n",
         R"(    {"name": "DummyHand", "shape": "DummyHandBall", "position": [136.85, 2, 136], "mass": 1, "friction": 0.8},
)"},
        {"\"constraints\": [\n",
         R"(    {"name": "DummyWrist", "bodyA": "0x44554D4D59000003", "bodyB": "DummyHand", "kind": 4,
     "params": [136.76, 2, 136, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0]},
)"},
    };
    std::string physics = DemoPhysicsWith(inserts);
    ASSERT_FALSE(physics.empty());
    physics = ReplaceOnce(physics, R"("0x44554D4D59000003"],
     "constraints": ["DummyJoint1", "DummyJoint2"],)",
                          R"("0x44554D4D59000003", "DummyHand"],
     "constraints": ["DummyJoint1", "DummyJoint2", "DummyWrist"],)");
    physics = ReplaceOnce(physics, R"({"body": "0x44554D4D59000003", "parent": "0x44554D4D59000002"})",
                          R"({"body": "0x44554D4D59000003", "parent": "0x44554D4D59000002"},
                 {"body": "DummyHand", "parent": "0x44554D4D59000003"})");
    ASSERT_NE(physics.find("\"DummyHand\", \"parent\""), std::string::npos);
    {
        std::ofstream out(folder / "HAND.PHY.json", std::ios::binary);
        out << physics;
    }
    const std::string manifest = ReplaceOnce(GameFolder::DemoBankManifest(), "\"physics\": \"DEMO.PHY.json\"",
                                             "\"physics\": \"" + (folder / "HAND.PHY.json").string() + "\"");
    ASSERT_EQ(folder.BuildBank(manifest, "zorva.bnk"), 0);
    GameRun run = RunUntilLogged(folder, "Ragdoll Dummy: at rest");
    ASSERT_FALSE(run.timedOut) << run.Describe();
    EXPECT_FALSE(run.LogHas("ERROR")) << run.Describe();
    EXPECT_EQ(run.LogLines("Ragdoll Dummy: 4 bodies tied to a skeleton of 3 bones, on bones 0 1 2 2").size(),
              1u)
        << run.Describe();
    EXPECT_EQ(run.LogLines("stretched no").size(), 1u) << run.Describe();
}

// The Dummy's tuning behaviour plays its clips 11 and 12, records a tuning step on each, and then exports
// the two joints once.
TEST(GameRunRagdolls, AutoTuningRecordsTheDummysTwoClipsAndExportsTheTwoRagdollJointsOnce) {
    GameFolder folder;
    folder.SetIni("Physics", "EnableDebugAutoTuneRagdolls", "1");
    GameRun run = RunUntilLogged(folder, "Ragdoll Dummy: tuned limits exported to ");
    ASSERT_FALSE(run.timedOut) << run.Describe();
    EXPECT_FALSE(run.LogHas("ERROR")) << run.Describe();
    EXPECT_TRUE(run.LogHasInOrder({"Ragdoll tuning Dummy: animation 11 recorded",
                                   "Ragdoll tuning Dummy: animation 12 recorded",
                                   "Ragdoll Dummy: tuned limits exported to "}))
        << run.Describe();
    EXPECT_EQ(run.LogLines("Ragdoll tuning Dummy: animation ").size(), 2u) << run.Describe();
    const auto exported = run.LogLines("Ragdoll Dummy: tuned limits exported to ");
    ASSERT_EQ(exported.size(), 1u) << run.Describe();
    const std::string path = exported[0].substr(exported[0].find(" to ") + 4);
    EXPECT_EQ(std::filesystem::path(path), folder.TempFolder() / "Dummy_mecha_tuned.xmlovl") << path;
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_NE(text.str().find("nb_constraints_overload=\"2\""), std::string::npos) << text.str();
    EXPECT_NE(text.str().find("<Type>RAGDOLL</Type>"), std::string::npos) << text.str();
    // One overload per joint, named by its hash, each with its five limits.
    for (const char* joint :
         {"hashcode_local=\"5282522635341572498\"", "hashcode_local=\"5282522635341638034\""})
        EXPECT_NE(text.str().find(joint), std::string::npos) << joint << "\n" << text.str();
    size_t limiters = 0;
    for (size_t at = text.str().find("<DofLimiters angle_min="); at != std::string::npos;
         at = text.str().find("<DofLimiters angle_min=", at + 1))
        ++limiters;
    EXPECT_EQ(limiters, 2u) << text.str();
}

}  // namespace
}  // namespace zorva::test
