// Carried links in the running game. The demo Cart rides the turning "DemoLoop" and carries its
// "FXes" link to DEMO_SPARKS with carry flags 2: the effect follows the Cart's position only, so its
// axes stay the world's while the Cart turns round the loop. When the game ends the link is released
// and the effect's last placement is logged with the Cart's x axis.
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
    // Past the loop's second key the Cart has turned towards the third.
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
    // The effect's x axis is the world's.
    EXPECT_NEAR(end.ex, 1.0f, 0.001f);
    EXPECT_NEAR(end.ey, 0.0f, 0.001f);
    EXPECT_NEAR(end.ez, 0.0f, 0.001f);
    // The Cart's is not: it has turned on the loop.
    EXPECT_GT(std::fabs(end.cx - 1.0f) + std::fabs(end.cy) + std::fabs(end.cz), 0.01f) << run.Describe();
    // The effect rides on the loop's plane, half a unit above the Cart, inside the loop's bounds.
    EXPECT_NEAR(end.py, 0.5f, 0.001f);
    EXPECT_GE(end.px, 3.9f);
    EXPECT_LE(end.px, 8.1f);
    EXPECT_GE(end.pz, 3.9f);
    EXPECT_LE(end.pz, 8.1f);
}

}  // namespace
}  // namespace zorva::test
