// Spawners in the running game: the main bank's "EHSM" spawner keeps one of its two actors near the
// hero, placing it every tenth frame at the nearest spawn
// point inside its ring; a pool naming an actor the bank does not hold is logged and the other actor still
// spawns. The physics world answers the spawner: a crate resting on the nearest spot sends the actor to the
// other one, a pebble there is pushed away by the spawner's phantom (or, on the spot's axis, blocks it after
// 3 s), and an actor that needs ground is hidden at a spot beside the terrain and shown on it. The
// bank's "_DP3" label is read with its message, colour and position.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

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
    EXPECT_TRUE(run.LogHas("Debug text DemoLabel: \"Welcome\" at (1.4, 0, 0), height 1.5, colour ff3f7fff"))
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

// The demo bank with its two spawn points moved to `nearSpot` and `farSpot` (over the terrain's height),
// its spawner asking for ground under its actors (config bit 2), and, when `body` is given, that body added
// to the bank's physics (shapes "Cube", 1 m, and "Pebble", 0.4 m).
void BuildSpawnerBank(GameFolder& folder, const std::string& nearSpot, const std::string& farSpot,
                      const std::string& body) {
    std::string manifest = GameFolder::DemoBankManifest();
    manifest = ReplaceOnce(manifest, "[4.0, 0.0, 10.0, 1.0]", nearSpot);
    manifest = ReplaceOnce(manifest, "[20.0, 0.0, 30.0, 1.0]", farSpot);
    manifest = ReplaceOnce(manifest, R"({"name": "config", "type": "UINT32", "array": true, "values": [64]})",
                           R"({"name": "config", "type": "UINT32", "array": true, "values": [68]})");
    if (!body.empty()) {
        std::ifstream in(SourceDir() + "/content/banks/zorva/DEMO.PHY.json");
        std::stringstream text;
        text << in.rdbuf();
        std::string physics =
            ReplaceOnce(text.str(), "\"bodies\": [\n", "\"bodies\": [\n    " + body + ",\n");
        physics = ReplaceOnce(physics, "\"shapes\": [\n",
                              "\"shapes\": [\n    {\"name\": \"Pebble\", \"type\": \"box\", \"halfExtents\": "
                              "[0.2, 0.2, 0.2], \"radius\": 0, \"material\": 12},\n");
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
    BuildSpawnerBank(folder, "[6.0, 0.5, 10.0, 1.0]", "[20.0, 0.5, 30.0, 1.0]",
                     R"({"name": "SpotCrate", "shape": "Cube", "position": [6, 0.5, 10], "mass": 1})");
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

// A small body on the nearest spot: the spawner waits there with its push phantom, which pushes the body
// away from the spot's vertical axis; once the phantom holds no body the actor is put in play. The run
// ends when the pushed pebble comes to rest (the kit reports it once).
TEST(GameRunSpawners, APebbleOnTheNearestSpotIsPushedAwayAndTheActorSpawnsThere) {
    GameFolder folder;
    BuildSpawnerBank(folder, "[6.0, 0.3, 10.0, 1.0]", "[20.0, 0.5, 30.0, 1.0]",
                     R"({"name": "Pebble", "shape": "Pebble", "position": [6.15, 0.2, 10], "mass": 1, )"
                     R"("friction": 0.1})");
    const GameRun run = RunUntil(folder, "Physics: body Pebble");
    ASSERT_FALSE(run.timedOut) << run.Describe();
    EXPECT_TRUE(run.LogHasInOrder({"Spawner DemoSpawner: Prowler1 waits at spawn point 1",
                                   "Spawner DemoSpawner: Prowler1 spawned at spawn point 1"}))
        << run.Describe();
    EXPECT_FALSE(run.LogHas("stays blocked")) << run.Describe();
    // The pebble comes to rest once pushed out of the phantom's box (0.1 m around the spot's axis).
    const std::vector<std::string> rest = run.LogLines("Physics: body Pebble of ");
    ASSERT_EQ(rest.size(), 1u) << run.Describe();
    float x = 0, y = 0, z = 0;
    const size_t at = rest[0].find(" at rest at (");
    ASSERT_NE(at, std::string::npos) << rest[0];
    ASSERT_EQ(std::sscanf(rest[0].c_str() + at, " at rest at (%f, %f, %f)", &x, &y, &z), 3) << rest[0];
    EXPECT_GT(x, 6.3f) << rest[0];
    EXPECT_NEAR(z, 10.0f, 0.05f) << rest[0];
    EXPECT_FALSE(run.LogHas("ERROR")) << run.Describe();
}

// A small body right on the spot's axis gets no push: after 3 s of game time the waiting actor goes back to
// the pool, the spot is blocked, and the next actor of the pool goes to the other spot.
TEST(GameRunSpawners, APebbleThePhantomCannotMoveBlocksTheSpotAfterThreeSeconds) {
    GameFolder folder;
    BuildSpawnerBank(folder, "[6.0, 0.3, 10.0, 1.0]", "[20.0, 0.5, 30.0, 1.0]",
                     R"({"name": "Pebble", "shape": "Pebble", "position": [6, 0.2, 10], "mass": 1})");
    const GameRun run = RunUntil(folder, "spawned at spawn point 0");
    ASSERT_FALSE(run.timedOut) << run.Describe();
    EXPECT_TRUE(run.LogHasInOrder({"Spawner DemoSpawner: Prowler1 waits at spawn point 1",
                                   "Spawner DemoSpawner: Prowler1 released",
                                   "Spawner DemoSpawner: spawn point 1 stays blocked",
                                   "Spawner DemoSpawner: Prowler2 spawned at spawn point 0"}))
        << run.Describe();
    EXPECT_FALSE(run.LogHas("ERROR")) << run.Describe();
}

}  // namespace
}  // namespace zorva::test
