// Liquid surfaces in the running game: the demo bank's entity "Pool" (class "ELSF") reads its liquid
// resource, a "LIQS" object of one 17 x 17 grid a quarter metre apart at rest level 1.0, and puts its
// liquid surface controller into the physics world.
#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <sstream>
#include <string>

#include "support/game_run.h"
#include "support/test_paths.h"
#include "support/test_support.h"

namespace zorva::test {
namespace {

std::string ReadPoolLog(const GameFolder& folder) {
    std::ifstream in(folder / "Zorva.log");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(GameRunLiquids, ThePoolPutsItsClusterIntoTheWorld) {
    GameFolder folder;
    SetFixedRateDemo(folder);
    folder.SetIni("Banks", "StartChapter", "\"DemoChapter\"");
    RunOptions options;
    options.signal = SIGTERM;
    options.timeout = std::chrono::milliseconds(60000);
    int polls = 0;
    options.signalWhen = [&folder, &polls] {
        if (ReadPoolLog(folder).find("Character Walker: on the ground at") == std::string::npos) return false;
        return ++polls > 5;
    };
    GameRun run = folder.Run(options);
    ASSERT_FALSE(run.timedOut) << run.Describe();
    EXPECT_FALSE(run.LogHas("ERROR")) << run.Describe();
    EXPECT_EQ(run.LogLines("Liquid Pool: 1 cluster(s) in the world").size(), 1u) << run.Describe();
}

}  // namespace
}  // namespace zorva::test
