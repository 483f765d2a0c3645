// Carried links in the running game. The demo Cart rides the "DemoLoop" and carries its "FXes" link to
// DEMO_SPARKS with carry flags 2: the effect follows the Cart's position only, half a unit above it, with
// the world's axes. When the game ends the running effect's placement is logged with the Cart's x axis.
#include <gtest/gtest.h>

#include <cmath>
#include <csignal>
#include <cstdio>
#include <string>

#include "support/game_run.h"

namespace zorva::test {
namespace {

struct EndLine {
    float px, py, pz, ex, ey, ez, cx, cy, cz;
};

bool ReadEndLine(const GameRun& run, EndLine& out) {
    for (const std::string& line : run.LogLines("Linked effect DEMO_SPARKS of Cart: ")) {
        const size_t at = line.find("Linked effect DEMO_SPARKS of Cart: ");
        if (std::sscanf(
                line.c_str() + at,
                "Linked effect DEMO_SPARKS of Cart: at (%f, %f, %f), x axis (%f, %f, %f); Cart x axis "
                "(%f, %f, %f)",
                &out.px, &out.py, &out.pz, &out.ex, &out.ey, &out.ez, &out.cx, &out.cy, &out.cz) == 9)
            return true;
    }
    return false;
}

TEST(GameRunCarriedLinks, TheCartsSparksFollowItsPositionButKeepTheWorldsAxes) {
    GameFolder folder;
    SetFixedRateDemo(folder);
    RunOptions options;
    options.signal = SIGTERM;
    options.timeout = std::chrono::milliseconds(180000);
    // A little past the loop's second key.
    options.signalWhen = [&folder] {
        const std::string log = ReadFile((folder / "Zorva.log").string());
        size_t count = 0;
        for (size_t at = log.find("Path DemoLoop: key "); at != std::string::npos;
             at = log.find("Path DemoLoop: key ", at + 1))
            ++count;
        return count >= 2 && log.find("Path DemoLoop: key 1") != std::string::npos &&
               log.rfind("Path DemoLoop: key 1") + 400 < log.size();
    };
    const GameRun run = folder.Run(options);
    ASSERT_FALSE(run.timedOut) << run.Describe();
    EXPECT_FALSE(run.LogHas("ERROR")) << run.Describe();
    EndLine end{};
    ASSERT_TRUE(ReadEndLine(run, end)) << run.Describe();
    // The effect's x axis is the world's, as the Cart's (the loop moves it without turning it).
    EXPECT_NEAR(end.ex, 1.0f, 0.001f);
    EXPECT_NEAR(end.ey, 0.0f, 0.001f);
    EXPECT_NEAR(end.ez, 0.0f, 0.001f);
    EXPECT_NEAR(end.cx, 1.0f, 0.001f);
    // The effect rides half a unit above the Cart, which has left key 1 (8, 0, 4) towards key 2 (6, 0, 8):
    // past x 7 and z 4.2 and before key 2, not where the effect was started.
    EXPECT_NEAR(end.py, 0.5f, 0.001f);
    EXPECT_GT(end.px, 6.0f);
    EXPECT_LT(end.px, 8.1f);
    EXPECT_GT(end.pz, 4.2f);
    EXPECT_LT(end.pz, 8.0f);
}

}  // namespace
}  // namespace zorva::test
