// Wall grids in the running game: the main bank's "RatzWall" record is read by the table the game
// registers, and its grid's axes are taken from its vertices when the bank binds it. A record claiming more
// vertices than it holds is refused with a line and the game goes on.
#include <gtest/gtest.h>

#include <csignal>
#include <string>

#include "support/game_run.h"

namespace zorva::test {
namespace {

GameRun RunWallDemo(GameFolder& folder) {
    SetFixedRateDemo(folder);
    RunOptions options;
    options.signal = SIGTERM;
    options.signalOnLog = "Bank zorva.bnk loaded";
    options.timeout = std::chrono::milliseconds(240000);
    return folder.Run(options);
}

TEST(GameRunWalls, TheDemoWallIsReadAndItsGridBound) {
    GameFolder folder;
    const GameRun run = RunWallDemo(folder);
    ASSERT_FALSE(run.timedOut) << run.Describe();
    EXPECT_TRUE(run.LogHasInOrder({"Wall grid DemoWall: 2 x 1 cells, 2 by 0.5", "Bank zorva.bnk loaded"}))
        << run.Describe();
    EXPECT_FALSE(run.LogHas("ERROR")) << run.Describe();
}

TEST(GameRunWalls, AWallWithTooFewVerticesHasNoGrid) {
    GameFolder folder;
    const std::string columns = R"({"name": "NbColumns", "type": "SINT32", "value": 2})";
    ASSERT_EQ(folder.BuildBank(ReplaceOnce(GameFolder::DemoBankManifest(), columns,
                                           R"({"name": "NbColumns", "type": "SINT32", "value": 7})"),
                               "zorva.bnk"),
              0);
    const GameRun run = RunWallDemo(folder);
    ASSERT_FALSE(run.timedOut) << run.Describe();
    EXPECT_TRUE(run.LogHas("Wall grid DemoWall: 7 x 1 cells need 16 vertices, it has 6")) << run.Describe();
    EXPECT_TRUE(run.LogHas("Bank zorva.bnk loaded")) << run.Describe();
}

}  // namespace
}  // namespace zorva::test
