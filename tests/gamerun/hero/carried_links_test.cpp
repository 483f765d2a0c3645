// Carried links in the running game. The demo Cart rides the "DemoLoop" and carries its "FXes" link to
// DEMO_SPARKS with carry flags 2: the effect follows the Cart's position only, half a unit above it, with
// the world's axes. The loop turns the Cart a quarter turn about y over its first second, holds it to
// 2.5 s and turns it back by 3.5 s. When the game ends the running effect's placement is logged with the
// Cart's x axis.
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
    // Early in the loop's first lap, while the Cart is turned.
    options.signalWhen = [&folder] {
        return ReadFile((folder / "Zorva.log").string()).find(" current in frame ") != std::string::npos;
    };
    const GameRun run = folder.Run(options);
    ASSERT_FALSE(run.timedOut) << run.Describe();
    EXPECT_FALSE(run.LogHas("ERROR")) << run.Describe();
    EndLine end{};
    ASSERT_TRUE(ReadEndLine(run, end)) << run.Describe();
    // The effect's x axis is the world's.
    EXPECT_NEAR(end.ex, 1.0f, 0.001f);
    EXPECT_NEAR(end.ey, 0.0f, 0.001f);
    EXPECT_NEAR(end.ez, 0.0f, 0.001f);
    // The Cart's is not: it has turned about y, so its x axis has left (1, 0, 0) within the ground plane.
    EXPECT_GT(std::fabs(end.cx - 1.0f) + std::fabs(end.cz), 0.1f) << run.Describe();
    EXPECT_NEAR(end.cy, 0.0f, 0.001f);
    EXPECT_NEAR(end.cx * end.cx + end.cz * end.cz, 1.0f, 0.001f);
    // The effect rides half a unit above the Cart, which has left key 0 (4, 0, 4) towards key 1 (8, 0, 4).
    EXPECT_NEAR(end.py, 0.5f, 0.001f);
    EXPECT_GT(end.px, 4.02f);
    EXPECT_LT(end.px, 8.0f);
    EXPECT_NEAR(end.pz, 4.0f, 0.5f);
}

}  // namespace
}  // namespace zorva::test
