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
        int ends = 0;
        for (const std::string& call : calls)
            ends += call == "EndScene()" ? 1 : 0;
        EXPECT_EQ(ends, 1) << "scene " << 20 + i;
    }
}

}  // namespace
}  // namespace zorva::test
