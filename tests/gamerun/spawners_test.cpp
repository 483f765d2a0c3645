// Spawners in the running game: the main bank's "EHSM" spawner keeps one of its two actors near the
// reference (the current camera stands for the hero), placing it every tenth frame at the nearest spawn
// point inside its ring; a pool naming an actor the bank does not hold is logged and the other actor still
// spawns. The physics world answers the spawner: a crate resting on the nearest spot sends the actor to the
// other one, and an actor that needs ground is hidden at a spot beside the terrain and shown on it. The
// bank's "_DP3" label is read with its message, colour and position.
#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <sstream>
#include <string>

#include "support/game_run.h"
#include "support/test_paths.h"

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

// The demo bank with its two spawn points moved to `nearSpot` and `farSpot` (0.5 m over the terrain's
// height), its spawner asking for ground under its actors (config bit 2), and, when `crateAt` is given, a
// 1 m crate of the bank's physics resting on the terrain there.
void BuildSpawnerBank(GameFolder& folder, const std::string& nearSpot, const std::string& farSpot,
                      const std::string& crateAt) {
    std::string manifest = GameFolder::DemoBankManifest();
    manifest = ReplaceOnce(manifest, "[4.0, 0.0, 10.0, 1.0]", nearSpot);
    manifest = ReplaceOnce(manifest, "[20.0, 0.0, 30.0, 1.0]", farSpot);
    manifest = ReplaceOnce(manifest, R"({"name": "config", "type": "UINT32", "array": true, "values": [64]})",
                           R"({"name": "config", "type": "UINT32", "array": true, "values": [68]})");
    if (!crateAt.empty()) {
        std::ifstream in(SourceDir() + "/content/banks/zorva/DEMO.PHY.json");
        std::stringstream text;
        text << in.rdbuf();
        std::string physics = ReplaceOnce(text.str(), "\"bodies\": [\n",
                                          "\"bodies\": [\n    {\"name\": \"SpotCrate\", \"shape\": \"Cube\", "
                                          "\"position\": " +
                                              crateAt + ", \"mass\": 1, \"friction\": 0.8},\n");
        physics =
            ReplaceOnce(physics, "\"bodies\": [\"DemoBoxA\"", "\"bodies\": [\"SpotCrate\", \"DemoBoxA\"");
        {
            std::ofstream out(folder / "SPOTS.PHY.json", std::ios::binary);
            out << physics;
        }
        manifest = ReplaceOnce(manifest, "\"physics\": \"DEMO.PHY.json\"",
                               "\"physics\": \"" + (folder / "SPOTS.PHY.json").string() + "\"");
    }
    ASSERT_EQ(folder.BuildBank(manifest, "zorva.bnk"), 0);
}

TEST(GameRunSpawners, ACrateOnTheNearestSpotSendsTheActorToTheOtherWhereTheTerrainHoldsIt) {
    GameFolder folder;
    BuildSpawnerBank(folder, "[6.0, 0.5, 10.0, 1.0]", "[20.0, 0.5, 30.0, 1.0]", "[6, 0.5, 10]");
    const GameRun run = RunUntil(folder, "Spawner DemoSpawner: Prowler1 spawned");
    ASSERT_FALSE(run.timedOut) << run.Describe();
    // Spot 1 (SpawnNear) is nearer the camera, but the crate stands on it: too big to be pushed away.
    EXPECT_TRUE(run.LogHasInOrder({"Height map DemoTerrain: its sector collides",
                                   "Spawner DemoSpawner: Prowler1 spawned at spawn point 0"}))
        << run.Describe();
    EXPECT_FALSE(run.LogHas("spawned at spawn point 1")) << run.Describe();
    EXPECT_FALSE(run.LogHas("hidden for lack of ground")) << run.Describe();
    EXPECT_FALSE(run.LogHas("ERROR")) << run.Describe();
}

TEST(GameRunSpawners, AnActorThatNeedsGroundIsHiddenAtASpotBesideTheTerrain) {
    GameFolder folder;
    // The terrain covers x and z from 0 to 256: the near spot lies 10 m beyond its edge.
    BuildSpawnerBank(folder, "[-10.0, 0.5, 10.0, 1.0]", "[20.0, 0.5, 30.0, 1.0]", "");
    const GameRun run = RunUntil(folder, "Spawner DemoSpawner: Prowler1 spawned");
    ASSERT_FALSE(run.timedOut) << run.Describe();
    // It is hidden as it is placed, before the spawn is logged.
    EXPECT_TRUE(run.LogHasInOrder({"Spawner DemoSpawner: Prowler1 hidden for lack of ground",
                                   "Spawner DemoSpawner: Prowler1 spawned at spawn point 1"}))
        << run.Describe();
    EXPECT_FALSE(run.LogHas("ERROR")) << run.Describe();
}

}  // namespace
}  // namespace zorva::test
