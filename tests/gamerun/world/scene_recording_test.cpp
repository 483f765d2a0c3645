// The recording device's environment script may ask for several scenes of one run, each written to a
// file of its own: the game-run tests that look at a few consecutive scenes start the game once.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/game_run.h"

namespace zorva::test {
namespace {

namespace fs = std::filesystem;

TEST(GameRunSceneRecording, OneRunWritesEachAskedSceneToItsOwnFile) {
    GameFolder folder;
    folder.SetIni("Banks", "StartChapter", "\"DemoChapter\"");
    std::vector<std::vector<std::string>> scenes;
    GameRun run = RunToRecordedScenes(folder, 20, 24, scenes);
    ASSERT_FALSE(run.timedOut) << run.Describe();
    // The run was ended once the last scene was written.
    EXPECT_GE(run.signalledAt.count(), 0) << run.Describe();
    EXPECT_EQ(run.exitCode, kNormal) << run.Describe();
    ASSERT_EQ(scenes.size(), 4u);
    for (size_t i = 0; i < scenes.size(); ++i) {
        const std::vector<std::string>& calls = scenes[i];
        // Each file holds one scene: from the calls after the scene before it to its own EndScene.
        ASSERT_FALSE(calls.empty()) << "scene " << 20 + i;
        EXPECT_EQ(calls.back(), "EndScene()") << "scene " << 20 + i;
        EXPECT_GE(FindCall(calls, "BeginScene()"), 0) << "scene " << 20 + i;
        EXPECT_EQ(CountCalls(calls, "EndScene()"), 1) << "scene " << 20 + i;
    }
}

// A run that looks for a scene ends soon after the first one that answers, not at the last scene listed:
// the scenes up to it and the few asked for after it are there, and nothing later was waited for.
TEST(GameRunSceneRecording, ARunThatLooksForASceneEndsSoonAfterTheFirstThatAnswers) {
    GameFolder folder;
    folder.SetIni("Banks", "StartChapter", "\"DemoChapter\"");
    std::vector<std::vector<std::string>> scenes;
    GameRun run;
    int looks = 0;
    int writtenWhenFound = -1;
    // The third scene looked at, scene 12 of the listed 10 to 999, answers.
    const int found = RunToRecordedSceneWhere(
        folder, SceneNumbers(10, 1000),
        [&](const std::vector<std::string>& calls) {
            ++looks;
            const bool answers = looks >= 3 && FindCall(calls, "BeginScene()") >= 0;
            if (answers) {
                writtenWhenFound = 0;
                for (int index = 10; index < 1000; ++index)
                    writtenWhenFound += fs::exists(RecordedScenePath(folder, index));
            }
            return answers;
        },
        scenes, run, 2);
    ASSERT_FALSE(run.timedOut) << run.Describe();
    EXPECT_GE(run.signalledAt.count(), 0) << run.Describe();
    EXPECT_EQ(run.exitCode, kNormal) << run.Describe();
    ASSERT_EQ(scenes.size(), 990u);
    // The scenes are looked at once each, in order, up to the first that answers.
    EXPECT_EQ(found, 2);
    EXPECT_EQ(looks, 3);
    for (int at = 0; at <= found + 2; ++at) {
        ASSERT_FALSE(scenes[at].empty()) << "scene " << 10 + at;
        EXPECT_EQ(scenes[at].back(), "EndScene()") << "scene " << 10 + at;
    }
    // Looked at while the game ran, as the scenes came: a few frames' scenes were written when it answered.
    EXPECT_GE(writtenWhenFound, found + 1);
    EXPECT_LT(writtenWhenFound, 40);
    // And ended soon after: a few frames' scenes were written when the signal was sent (a run that went on
    // to the end of the list would have written all 990 by then). How many come after the signal is no
    // measure: the game draws frames until its banks are unloaded (up to three seconds), the longer the
    // more loaded the machine.
    // (The signal's time is kept in whole milliseconds, rounded down.)
    const fs::file_time_type signalled = run.started + run.signalledAt + std::chrono::milliseconds(1);
    int writtenBySignal = 0;
    for (int index = 10; index < 1000; ++index) {
        std::error_code missing;
        const fs::file_time_type written = fs::last_write_time(RecordedScenePath(folder, index), missing);
        writtenBySignal += !missing && written <= signalled;
    }
    // Scene 13 was closed before the file of scene 14, whose existence was the signal's cue, was made.
    EXPECT_GE(writtenBySignal, found + 2) << run.Describe();
    EXPECT_LT(writtenBySignal, 40) << run.Describe();
}

}  // namespace
}  // namespace zorva::test
