// Impact effects in the running game: the main bank's "SFX_PHYSIC" table names DEMO_SPARKS for impacts and
// breakages of materials 1 and 3. The demo's Crate is a breakable body of four quarter pieces (material 3)
// held by four links; box G (40 kg, material 1) falls on it from 3 m, lands with an impact (kind 0) and
// breaks links (kind 3). With [Audio] "EnablePhysicsMecaGenericsFX" 0 nothing plays.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "support/game_run.h"
#include "support/test_paths.h"
#include "support/test_support.h"

namespace zorva::test {
namespace {

constexpr char kImpactCrateBreakLine[] = "Breakable Crate: link 0x";
constexpr char kImpactLine[] = "Physics FX: kind 0 id ";
constexpr char kBreakageLine[] = "Physics FX: kind 3 id 2147483647 plays 4658495800000001 on Crate";

// Runs the demo chapter until a while after the crate's first break, or a few seconds without one.
GameRun RunImpactCrate(GameFolder& folder) {
    return RunDemoPhysicsUntil(folder, "1", kImpactCrateBreakLine, 300);
}

TEST(GameRunImpactEffects, TheBoxLandingOnTheCratePlaysAnImpactAndItsBreakABreakage) {
    GameFolder folder;
    // Until both effects have played: on a loaded machine the effect of the landing can be logged frames
    // after the crate's break, later than a fixed number of polls.
    GameRun run = RunDemoPhysicsUntil(folder, "1", kBreakageLine, 300, kImpactLine);
    ASSERT_FALSE(run.timedOut) << run.Describe();
    EXPECT_FALSE(run.LogHas("ERROR")) << run.Describe();
    ASSERT_FALSE(run.LogLines(kImpactCrateBreakLine).empty()) << run.Describe();
    EXPECT_TRUE(run.LogHas("Physics FX: \"SFX_PHYSIC\" read, 2 materials")) << run.Describe();
    EXPECT_FALSE(run.LogLines(kImpactLine).empty()) << run.Describe();
    EXPECT_FALSE(run.LogLines(kBreakageLine).empty()) << run.Describe();
}

TEST(GameRunImpactEffectsSwitchedOff, WithTheSwitchAtZeroNothingPlays) {
    GameFolder folder;
    folder.SetIni("Audio", "EnablePhysicsMecaGenericsFX", "0");
    GameRun run = RunImpactCrate(folder);
    ASSERT_FALSE(run.timedOut) << run.Describe();
    EXPECT_FALSE(run.LogHas("ERROR")) << run.Describe();
    // The crate still breaks; no table is read and no effect plays.
    EXPECT_FALSE(run.LogLines(kImpactCrateBreakLine).empty()) << run.Describe();
    EXPECT_TRUE(run.LogLines("Physics FX: kind ").empty()) << run.Describe();
    EXPECT_FALSE(run.LogHas("\"SFX_PHYSIC\" read")) << run.Describe();
}

}  // namespace
}  // namespace zorva::test
