// The grass in the running game: the main bank's "GrassData" record names the grass type "green", whose
// model is the demo's multiple instance, with a linear wind and a linear recovery curve (and the copy of it
// the content build adds for the Playground's patch, on the channel "red", whose tufts stand far from the
// demo's). The demo zone's "green" channel holds 16 tufts; once the table is bound the manager builds the
// zone's block and every frame updates and submits the tufts the camera sees. A type whose name is no
// channel name has no tufts.
// (Grass rendering follows the scenery detail of the options, which the game cannot yet be given: the
// switched-off grass is shown by the library's tests.)
#include <gtest/gtest.h>

#include <csignal>
#include <string>

#include "support/game_run.h"
#include "support/test_paths.h"

namespace zorva::test {
namespace {

constexpr const char* kGrassBuilt = "Grass block built: 2 types, 16 tufts, wind over 4 s, recovery over 2 s";
constexpr const char* kGrassDrawn = "Vegetation: 16 of 16 plants in 1 visible leaves submitted";

GameRun RunGrassDemoUntil(GameFolder& folder, const char* line) {
    SetFixedRateDemo(folder);
    RunOptions options;
    options.signal = SIGTERM;
    options.signalOnLog = line;
    options.timeout = std::chrono::milliseconds(240000);
    return folder.Run(options);
}

TEST(GameRunGrass, TheGreenTypeBuildsTheDemoZoneAndItsTuftsAreDrawn) {
    GameFolder folder;
    const GameRun run = RunGrassDemoUntil(folder, "Vegetation: ");
    ASSERT_FALSE(run.timedOut) << run.Describe();
    EXPECT_EQ(run.exitCode, kNormal) << run.Describe();
    EXPECT_TRUE(run.LogHasInOrder({"Vegetation zone loaded", kGrassBuilt, kGrassDrawn})) << run.Describe();
    EXPECT_FALSE(run.LogHas("Stand-in: grass: finds no characters or vehicles")) << run.Describe();
    EXPECT_FALSE(run.LogHas("ERROR")) << run.Describe();
}

TEST(GameRunGrass, ATypeNamedByNoChannelHasNoTufts) {
    GameFolder folder;
    const std::string manifest = GameFolder::DemoBankManifest();
    const std::string green = R"({"name": "Name", "type": "STRING", "value": "green"})";
    ASSERT_NE(manifest.find(green), std::string::npos);
    ASSERT_EQ(folder.BuildBank(
                  ReplaceOnce(manifest, green, R"({"name": "Name", "type": "STRING", "value": "purple"})"),
                  "zorva.bnk"),
              0);
    const GameRun run = RunGrassDemoUntil(folder, "Camera CamWide current");
    ASSERT_FALSE(run.timedOut) << run.Describe();
    EXPECT_TRUE(run.LogHas("Grass block built: 2 types, 0 tufts")) << run.Describe();
    EXPECT_FALSE(run.LogHas("Vegetation: ")) << run.Describe();
}

}  // namespace
}  // namespace zorva::test
