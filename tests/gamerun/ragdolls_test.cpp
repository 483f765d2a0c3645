// Ragdolls in the running game: the demo bank's actor "Dummy" is of collision kind 5, so the actor world
// ties its physics system (three capsules joined by two ragdoll joints, 2 m above the terrain) to its
// three-bone skeleton; it falls, comes to rest on the terrain in one piece and says so. With ragdoll
// auto-tuning on, its joint limits are tuned on its rest pose and exported to the temporary folder.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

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
}

TEST(GameRunRagdolls, AutoTuningExportsTheTwoRagdollJointsToTheTemporaryFolder) {
    GameFolder folder;
    folder.SetIni("Physics", "EnableDebugAutoTuneRagdolls", "1");
    GameRun run = RunUntilLogged(folder, "Ragdoll Dummy: tuned limits exported to ");
    ASSERT_FALSE(run.timedOut) << run.Describe();
    EXPECT_FALSE(run.LogHas("ERROR")) << run.Describe();
    const auto exported = run.LogLines("Ragdoll Dummy: tuned limits exported to ");
    ASSERT_EQ(exported.size(), 1u) << run.Describe();
    const std::string path = exported[0].substr(exported[0].find(" to ") + 4);
    EXPECT_EQ(std::filesystem::path(path), folder.TempFolder() / "Dummy_mecha_tuned.xmlovl") << path;
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_NE(text.str().find("nb_constraints_overload=\"2\""), std::string::npos) << text.str();
    EXPECT_NE(text.str().find("<Type>RAGDOLL</Type>"), std::string::npos) << text.str();
}

}  // namespace
}  // namespace zorva::test
