// The recording device's environment script may ask for several scenes of one run, each written to a
// file of its own: the game-run tests that look at a few consecutive scenes start the game once.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/game_run.h"

namespace zorva::test {
namespace {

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
    // The third scene looked at, scene 12 of the listed 10 to 999, answers.
    const int found = RunToRecordedSceneWhere(
        folder, SceneNumbers(10, 1000),
        [&looks](const std::vector<std::string>& calls) {
            ++looks;
            return looks >= 3 && FindCall(calls, "BeginScene()") >= 0;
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
    // Ended soon after those: far from the end of the list. A frame draws several scenes and the game
    // draws frames while it shuts down, longer on a loaded machine (over 150 scenes were seen there); a run
    // that went on to the end of the list would write all 990.
    int written = 0;
    for (const std::vector<std::string>& calls : scenes)
        written += calls.empty() ? 0 : 1;
    EXPECT_LT(written, 500) << run.Describe();
}

}  // namespace
}  // namespace zorva::test
