// The hero's cheat fly in the running game: with [Cheat] UseCommandCheats, the fly toggle (left shift) with
// the cheat's enable input held (left control), typed once the demo's cart has passed its path's second key
// (about 4 s into play), switches the demo's hero into the fly mode; held, the fly-up input (R) lifts him at
// 8 m/s with gravity off; the toggle again ends it. Without the cheats the toggle does nothing; left shift
// alone is the run input (see the walk tests).
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include "support/game_run.h"

namespace zorva::test {
namespace {

struct FlyPoint {
    bool found = false;
    float x = 0, y = 0, z = 0;
};

FlyPoint FlyLine(const GameRun& run, const char* what) {
    FlyPoint p;
    const std::string prefix = std::string("Hero cheat fly: ") + what + " at ";
    for (const std::string& line : run.LogLines(prefix)) {
        const std::string format = prefix + "(%f, %f, %f)";
        if (std::sscanf(line.c_str() + line.find(prefix), format.c_str(), &p.x, &p.y, &p.z) == 3) {
            p.found = true;
            break;
        }
    }
    return p;
}

GameRun RunFly(GameFolder& folder, bool cheats) {
    folder.SetIni("Video", "PCGraphicsDevice", "\"recording\"");
    folder.SetIni("Cheat", "UseCommandCheats", cheats ? "1" : "0");
    SetFixedRateDemo(folder);
    RunOptions options;
    options.signal = SIGTERM;
    options.signalOnLog = "Path DemoLoop: key 2";
    options.keys = "Left_Ctrl+Left_Shift R*60 Left_Ctrl+Left_Shift";
    options.keysAfter = "Path DemoLoop: key 1";
    return folder.Run(options);
}

TEST(GameRunHeroCheatFly, TheToggleLetsTheHeroFlyUpAndTheToggleAgainEndsIt) {
    GameFolder folder;
    const GameRun run = RunFly(folder, true);
    ASSERT_FALSE(run.timedOut) << run.Describe();
    EXPECT_EQ(run.exitCode, kNormal) << run.Describe();
    EXPECT_FALSE(run.LogHas("ERROR")) << run.Describe();
    const FlyPoint start = FlyLine(run, "started");
    const FlyPoint end = FlyLine(run, "ended");
    ASSERT_TRUE(start.found) << run.Describe();
    ASSERT_TRUE(end.found) << run.Describe();
    // 60 frames of the fly-up input at 8 m/s: metres up, and not sideways.
    EXPECT_GT(end.y - start.y, 5.0f) << run.Describe();
    EXPECT_NEAR(end.x, start.x, 0.05f);
    EXPECT_NEAR(end.z, start.z, 0.05f);
}

TEST(GameRunHeroCheatFly, WithoutTheCommandCheatsTheToggleDoesNothing) {
    GameFolder folder;
    const GameRun run = RunFly(folder, false);
    ASSERT_FALSE(run.timedOut) << run.Describe();
    EXPECT_FALSE(run.LogHas("Hero cheat fly: ")) << run.Describe();
}

}  // namespace
}  // namespace zorva::test
