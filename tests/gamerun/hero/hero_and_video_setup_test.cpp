// The video setup and hero script functions in the running game: the demo Door's script tunes the bloom
// of the setup shown (with no current setup, the default one) and reads its pass count back, and asks
// whether the hero hangs on a rope, which without a hero is false.
#include <gtest/gtest.h>

#include <csignal>
#include <string>

#include "support/game_run.h"

namespace zorva::test {
namespace {

TEST(HeroAndVideoSetupInGame, TheDoorsScriptReadsBackItsBloomAndAsksAboutTheHero) {
    GameFolder folder;
    folder.SetIni("Video", "PCGraphicsDevice", "\"recording\"");
    folder.SetIni("Banks", "StartChapter", "\"DemoChapter\"");
    RunOptions options;
    options.signal = SIGTERM;
    options.signalOnLog = "[SCRIPT]: on rope";
    GameRun run = folder.Run(options);
    ASSERT_FALSE(run.timedOut) << run.Describe();
    EXPECT_EQ(run.exitCode, kNormal) << run.Describe();
    EXPECT_TRUE(run.LogHas("[SCRIPT]: bloom passes 3")) << run.Describe();
    EXPECT_TRUE(run.LogHas("[SCRIPT]: on rope false")) << run.Describe();
    EXPECT_FALSE(run.LogHas("ERROR")) << run.Describe();
}

}  // namespace
}  // namespace zorva::test
