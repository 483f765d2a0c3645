// Actors' health in the running game: the demo's ragdoll "Dummy" carries a "Life" block (100 health, 10 s
// regeneration). A second into the chapter the Door's script hits it with a default hit (10 damage) and logs
// its life ratio as the script reads it, which is what the actor's health record has left after the damage.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <string>

#include "support/game_run.h"

namespace zorva::test {
namespace {

TEST(ActorLifeInGame, TheDoorsHitCostsTheDummyATenthOfItsHealth) {
    GameFolder folder;
    folder.SetIni("Video", "PCGraphicsDevice", "\"recording\"");
    folder.SetIni("Banks", "StartChapter", "\"DemoChapter\"");
    RunOptions options;
    options.signal = SIGTERM;
    options.signalOnLog = "Dummy life ";
    GameRun run = folder.Run(options);
    ASSERT_FALSE(run.timedOut) << run.Describe();
    const auto lines = run.LogLines("Dummy life ");
    ASSERT_EQ(lines.size(), 1u) << run.Describe();
    const std::string line(lines[0]);
    const float ratio = std::strtof(line.c_str() + line.find("Dummy life ") + 11, nullptr);
    EXPECT_NEAR(ratio, 0.90f, 1e-4f) << line;
    EXPECT_FALSE(run.LogHas("ERROR")) << run.Describe();
    EXPECT_FALSE(run.LogHas("script error")) << run.Describe();
}

}  // namespace
}  // namespace zorva::test
