// Waiting threads in the running game sleep: every frame the game thread and the render thread hand the
// frame over to each other and the deferred pipeline's job goes through the framework's job ring to a
// worker, and each of them waits for the other side most of the time when the frame rate is capped. A
// wait spins only for a few microseconds before it sleeps, so the whole program uses a small part of one
// processor; a wait that spun or yielded until it was answered would keep at least one processor busy.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "support/game_run.h"

namespace zorva::test {
namespace {

TEST(GameRunWaits, ACappedGameSleepsWhileItsThreadsWaitForEachOther) {
    GameFolder folder;
    folder.SetIni("Banks", "StartChapter", "\"DemoChapter\"");
    folder.SetIni("Video", "MaxFPS", "8");
    // The real clock: the run's processor time is compared with its duration at the cap.
    UseGameClock(folder, GameClock::kReal);
    std::vector<std::string> waitsCalls;
    // Scenes are written by the render thread, one frame's scenes after each hand-shake: reaching this one
    // takes a few seconds of capped frames.
    GameRun run = RunToRecordedScene(folder, 120, waitsCalls);
    ASSERT_FALSE(run.timedOut) << run.Describe();
    ASSERT_FALSE(waitsCalls.empty()) << "the game never drew its 120th scene" << run.Describe();
    ASSERT_TRUE(run.LogHas("Vegetation: 16 of 16 plants in 1 visible leaves submitted")) << run.Describe();
    // A sanitizer slows the frames' own work several times over: the bound holds for the plain build.
    if (SanitizedBuild()) GTEST_SKIP() << "processor time is not compared under a sanitizer";
    EXPECT_LT(run.processorTime * 2, run.duration)
        << "the run used " << run.processorTime.count() << " ms of processor time in " << run.duration.count()
        << " ms" << run.Describe();
}

}  // namespace
}  // namespace zorva::test
