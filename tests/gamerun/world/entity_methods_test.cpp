// The state and device methods of entity values in the running game: the demo Door's script asks the Door
// whether it is an enabled light and what object type it has; a Door is neither a light nor an inventory
// object, so the answers are the neutral ones, and every method family is handed in at start-up.
#include <gtest/gtest.h>

#include <csignal>
#include <string>

#include "support/game_run.h"

namespace zorva::test {
namespace {

TEST(EntityMethodsInGame, TheDoorAnswersTheLightAndObjectQuestionsAsNeither) {
    GameFolder folder;
    folder.SetIni("Video", "PCGraphicsDevice", "\"recording\"");
    folder.SetIni("Banks", "StartChapter", "\"DemoChapter\"");
    RunOptions options;
    options.signal = SIGTERM;
    options.signalOnLog = "[SCRIPT]: door light";
    GameRun run = folder.Run(options);
    ASSERT_FALSE(run.timedOut) << run.Describe();
    EXPECT_EQ(run.exitCode, kNormal) << run.Describe();
    EXPECT_TRUE(run.LogHas("[SCRIPT]: door light false, no object type true")) << run.Describe();
    // The method families all answer now: the stand-in that said otherwise is gone.
    EXPECT_FALSE(run.LogHas("actor and device methods answer nothing")) << run.Describe();
    EXPECT_FALSE(run.LogHas("not handed in")) << run.Describe();
    EXPECT_FALSE(run.LogHas("ERROR")) << run.Describe();
}

}  // namespace
}  // namespace zorva::test
