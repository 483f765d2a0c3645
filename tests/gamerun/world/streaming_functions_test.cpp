// The chapter and streaming script functions in the running game: the demo Door's script names the
// chapter being played through GameGetCurrentChapter, and a start-up script calls the streaming and
// achievement functions start-up registers.
#include <gtest/gtest.h>

#include <csignal>
#include <string>

#include "support/game_run.h"

namespace zorva::test {
namespace {

TEST(StreamingFunctionsInGame, TheDoorsScriptNamesTheChapterBeingPlayed) {
    GameFolder folder;
    folder.Write("streaming.lua", R"(
SetMaxSimultaneousSectorsAndAreas(9, 9)
RestoreMaxSimultaneousSectorsAndAreas()
SetPauseOnStreamingError(true)
print("achievement answers " .. select('#', ValidateAchievement(SCR_ACHIEVEMENT_KEY)) .. " values, " ..
      "no chapter before play: " .. select('#', GameGetCurrentChapter()))
)");
    folder.SetIni("Scripts", "ExecuteScriptAfterMainBank", "\"streaming.lua\"");
    folder.SetIni("Video", "PCGraphicsDevice", "\"recording\"");
    folder.SetIni("Banks", "StartChapter", "\"DemoChapter\"");
    RunOptions options;
    options.signal = SIGTERM;
    options.signalOnLog = "[SCRIPT]: chapter";
    GameRun run = folder.Run(options);
    ASSERT_FALSE(run.timedOut) << run.Describe();
    EXPECT_EQ(run.exitCode, kNormal) << run.Describe();
    EXPECT_NE(run.out.find("achievement answers 0 values"), std::string::npos) << run.Describe();
    EXPECT_TRUE(run.LogHas("[SCRIPT]: chapter (entity 'DemoChapter')")) << run.Describe();
    EXPECT_FALSE(run.LogHas("ERROR")) << run.Describe();
}

}  // namespace
}  // namespace zorva::test
