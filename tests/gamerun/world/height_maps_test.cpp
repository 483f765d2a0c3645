// The demo's ground in the running game: the main bank's "HeightMap" record names the terrain instance of
// the graphics file. It takes a sector slot of g_HeightMapManager, answers its ground material from its
// material grid, and every frame its patch levels are chosen for the camera on the render library's height
// field and stitched: with no neighbouring sector loaded its border cells are at level 4. Its heights make
// the sector's collision shape in the physics world.
#include <gtest/gtest.h>

#include <csignal>
#include <string>

#include "support/game_run.h"
#include "support/test_paths.h"

namespace zorva::test {
namespace {

constexpr const char* kRegistered =
    "Height map DemoTerrain: sector map at (0, 0), ground material 5 at its centre";
constexpr const char* kStitched =
    "Height map DemoTerrain stitched: 1 maps drawn, border level 4 beside patch level ";

GameRun RunDemoUntil(GameFolder& folder, const char* line) {
    SetFixedRateDemo(folder);
    RunOptions options;
    options.signal = SIGTERM;
    options.signalOnLog = line;
    options.timeout = std::chrono::milliseconds(240000);
    return folder.Run(options);
}

TEST(GameRunHeightMaps, TheDemoTerrainIsASectorMapWhoseBordersAreStitchedEveryFrame) {
    GameFolder folder;
    const GameRun run = RunDemoUntil(folder, "Height map DemoTerrain stitched");
    ASSERT_FALSE(run.timedOut) << run.Describe();
    EXPECT_EQ(run.exitCode, kNormal) << run.Describe();
    EXPECT_TRUE(run.LogHasInOrder({kRegistered, kStitched})) << run.Describe();
    // Once the render thread has built its heights, the sector joins the physics world.
    EXPECT_TRUE(run.LogHas("Height map DemoTerrain: its sector collides")) << run.Describe();
    // The camera stands on the map: the patch beside the border is finer than the border's level 4.
    EXPECT_FALSE(run.LogHas(std::string(kStitched) + "4")) << run.Describe();
    EXPECT_FALSE(run.LogHas("ERROR")) << run.Describe();
}

// Without its record the terrain is still shown by the graphics bank, but no manager keeps it: no level is
// chosen or stitched.
TEST(GameRunHeightMaps, WithoutItsRecordTheTerrainTakesNoSlot) {
    GameFolder folder;
    const std::string manifest = GameFolder::DemoBankManifest();
    const std::string name = R"("value": "DemoTerrain")";
    ASSERT_NE(manifest.find(name), std::string::npos);
    // The record names another instance, which the banks do not hold: it has no display and registers
    // nothing.
    const std::string model = R"("value": "0x494E5354000000A1"}, {"name": "rscType")";
    ASSERT_NE(manifest.find(model), std::string::npos);
    ASSERT_EQ(folder.BuildBank(
                  ReplaceOnce(manifest, model, R"("value": "0x494E5354000000A9"}, {"name": "rscType")"),
                  "zorva.bnk"),
              0);
    const GameRun run = RunDemoUntil(folder, "Camera CamWide current");
    ASSERT_FALSE(run.timedOut) << run.Describe();
    EXPECT_TRUE(run.LogHas("Camera CamWide current")) << run.Describe();
    EXPECT_FALSE(run.LogHas("Height map DemoTerrain")) << run.Describe();
}

}  // namespace
}  // namespace zorva::test
