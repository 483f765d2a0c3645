// The head-up movie runs in the game's frame: its timeline loops at 20 frames a second, frame 1's actions
// trace "DemoHud ready" (through the game's log) and send the FSCommand word "hud_ready", and its button
// bound to key 13 sends "enter" when the player types Return.
#include <gtest/gtest.h>

#include <csignal>
#include <string>

#include "support/game_run.h"

namespace zorva::test {
namespace {

void PlayWithCommandsLogged(GameFolder& folder) {
    folder.SetIni("Banks", "StartChapter", "\"DemoChapter\"");
    folder.SetIni("Flash", "DebugLogFsCommands", "1");
}

constexpr const char* kTrace = "DemoHud ready";

// The log's trace and hud_ready lines, in order, each loop of the movie giving one of each.
TEST(GameRunMovieTimelines, FrameOneTracesAndSendsItsCommandOncePerLoop) {
    GameFolder folder;
    PlayWithCommandsLogged(folder);
    RunOptions options;
    options.signal = SIGTERM;
    // Two loops at least: the movie's second "hud_ready" line comes a second after the first.
    options.signalWhen = [&folder] {
        const std::string log = folder.Read("Zorva.log");
        const size_t first = log.find("FSCommand \"hud_ready\"");
        return first != std::string::npos &&
               log.find("FSCommand \"hud_ready\"", first + 1) != std::string::npos;
    };
    GameRun run = folder.Run(options);
    EXPECT_EQ(run.exitCode, kNormal) << run.Describe();
    std::vector<std::string> sequence;
    for (const std::string& line : run.log) {
        if (line == kTrace) sequence.push_back("trace");
        if (line.find("FSCommand \"hud_ready\"") != std::string::npos) sequence.push_back("ready");
    }
    ASSERT_GE(sequence.size(), 4u) << run.Describe();
    for (size_t i = 0; i + 1 < sequence.size(); i += 2) {
        EXPECT_EQ(sequence[i], "trace") << i << run.Describe();
        EXPECT_EQ(sequence[i + 1], "ready") << i << run.Describe();
    }
    EXPECT_TRUE(run.LogHasInOrder({"Bank zorva.bnk loaded", kTrace, "FSCommand \"hud_ready\""}))
        << run.Describe();
    EXPECT_FALSE(run.LogHas("FSCommand \"enter\"")) << run.Describe();  // no key typed
    EXPECT_FALSE(run.LogHas("Action budget exceeded")) << run.Describe();
}

TEST(GameRunMovieTimelines, ReturnRunsTheButtonBoundToKeyThirteen) {
    GameFolder folder;
    PlayWithCommandsLogged(folder);
    RunOptions options;
    options.keys = "Return";
    options.keysAfter = "FSCommand \"hud_ready\"";
    options.keysUntil = "FSCommand \"enter\"";
    options.signal = SIGTERM;
    options.signalOnLog = "FSCommand \"enter\"";
    GameRun run = folder.Run(options);
    EXPECT_EQ(run.exitCode, kNormal) << run.Describe();
    EXPECT_TRUE(run.LogHasInOrder({"FSCommand \"hud_ready\"", "FSCommand \"enter\""})) << run.Describe();
}

// Without the setting the words reach the game but are not logged; the traces still are.
TEST(GameRunMovieTimelines, CommandsAreLoggedOnlyWhenAsked) {
    GameFolder folder;
    folder.SetIni("Banks", "StartChapter", "\"DemoChapter\"");
    RunOptions options;
    options.signal = SIGTERM;
    options.signalWhen = [&folder] {
        const std::string log = folder.Read("Zorva.log");
        return log.find(std::string("\n") + kTrace) != std::string::npos;
    };
    GameRun run = folder.Run(options);
    EXPECT_EQ(run.exitCode, kNormal) << run.Describe();
    EXPECT_TRUE(run.LogHas(kTrace)) << run.Describe();
    EXPECT_FALSE(run.LogHas("FSCommand \"")) << run.Describe();
}

}  // namespace
}  // namespace zorva::test
