// The hero's spectral view in the running game: holding the eyes-control input (X) for 40 frames of the
// demo chapter at 20 frames a second closes the hero's lids in the demo's half-second "timetoclose"; the
// spectrometer key of the hero's "EyesControl" reveals fully by then, and on release the lids open at once
// while the reveal falls by one frame's share of its half-second "TimetoDisappear".
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <string>

#include "support/game_run.h"

namespace zorva::test {
namespace {

TEST(GameRunSpectralView, HoldingXClosesTheHerosEyesAndReleasingItOpensThem) {
    GameFolder folder;
    SetFixedRateDemo(folder);
    RunOptions options;
    options.signal = SIGTERM;
    options.signalOnLog = "Spectral view: eyes open";
    options.timeout = std::chrono::milliseconds(120000);
    options.keys = "X*40";
    options.keysAfter = "Path DemoLoop: key 1";
    const GameRun run = folder.Run(options);
    ASSERT_FALSE(run.timedOut) << run.Describe();
    EXPECT_FALSE(run.LogHas("ERROR")) << run.Describe();
    ASSERT_TRUE(run.LogHasInOrder({"Spectral view: eyes closed", "Spectral view: eyes open"}))
        << run.Describe();
    // The demo starts with an empty spectrometer.
    EXPECT_TRUE(run.LogHas("Spectral view: eyes closed (spectrometer 0.00)")) << run.Describe();
    const std::vector<std::string> open = run.LogLines("Spectral view: eyes open (reveal ");
    ASSERT_FALSE(open.empty());
    float reveal = -1.0f;
    const std::string& line = open.front();
    ASSERT_EQ(std::sscanf(line.c_str() + line.find("(reveal "), "(reveal %f)", &reveal), 1) << line;
    // Fully revealed after 0.5 s of closing, 0.25 s of delay and 0.5 s of rise; then 0.05 / 0.5 falls.
    EXPECT_NEAR(reveal, 0.9f, 1e-4f) << line;
}

}  // namespace
}  // namespace zorva::test
