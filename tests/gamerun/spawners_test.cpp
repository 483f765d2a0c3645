// Spawners in the running game: the main bank's "EHSM" spawner keeps one of its two actors near the
// reference (the current camera stands for the hero), placing it every tenth frame at the nearest spawn
// point inside its ring; a pool naming an actor the bank does not hold is logged and the other actor still
// spawns. The bank's "_DP3" label is read with its message, colour and position.
#include <gtest/gtest.h>

#include <csignal>
#include <string>

#include "support/game_run.h"

namespace zorva::test {
namespace {

GameRun RunUntil(GameFolder& folder, const std::string& line) {
    SetFixedRateDemo(folder);
    RunOptions options;
    options.signal = SIGTERM;
    options.signalOnLog = line;
    options.timeout = std::chrono::milliseconds(240000);
    return folder.Run(options);
}

TEST(GameRunSpawners, TheDemoSpawnerPlacesOneActorAtTheNearestPoint) {
    GameFolder folder;
    const GameRun run = RunUntil(folder, "Spawner DemoSpawner: Prowler1 spawned");
    ASSERT_FALSE(run.timedOut) << run.Describe();
    EXPECT_TRUE(run.LogHasInOrder(
        {"Bank zorva.bnk loaded", "Spawner DemoSpawner: Prowler1 spawned at spawn point 1"}))
        << run.Describe();
    // One actor is wanted: the second stays in the pool.
    EXPECT_FALSE(run.LogHas("Prowler2 spawned")) << run.Describe();
    EXPECT_TRUE(run.LogHas("Debug text DemoLabel: \"Welcome\" at (1, 2, 3), height 1.5, colour ff3f7fff"))
        << run.Describe();
    EXPECT_FALSE(run.LogHas("ERROR")) << run.Describe();
}

TEST(GameRunSpawners, APoolActorThatIsNotInTheBankIsLoggedAndTheOtherSpawns) {
    GameFolder folder;
    const std::string first =
        R"({"children": [{"name": "Actor", "type": "UINT64", "value": "0x454E540000000012"},)";
    ASSERT_EQ(folder.BuildBank(
                  ReplaceOnce(
                      GameFolder::DemoBankManifest(), first,
                      R"({"children": [{"name": "Actor", "type": "UINT64", "value": "0x454E5400000000FF"},)"),
                  "zorva.bnk"),
              0);
    const GameRun run = RunUntil(folder, "Spawner DemoSpawner: Prowler2 spawned");
    ASSERT_FALSE(run.timedOut) << run.Describe();
    EXPECT_TRUE(run.LogHasInOrder({"Spawner DemoSpawner: pool actor 454e5400000000ff not found",
                                   "Spawner DemoSpawner: Prowler2 spawned at spawn point 1"}))
        << run.Describe();
}

}  // namespace
}  // namespace zorva::test
