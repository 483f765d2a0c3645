// The eye-closed effects in the running program: the scene set-up makes the compositing pipeline the 3-D
// meta pipeline's "ECCR" holder and builds the spectral image's six-node chain on the main thread; with
// the hero's eyes open (the effect's openness starts at 1) no frame draws the lids, clears the spectral
// target or sets the spectral objects' depth bias.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/game_run.h"

namespace zorva::test {
namespace {

TEST(GameRunEyeClosed, WithTheEyesOpenNoSceneHoldsTheLidsOrTheSpectralPass) {
    GameFolder folder;
    folder.SetIni("Banks", "StartChapter", "\"DemoChapter\"");
    std::vector<std::vector<std::string>> scenes;
    GameRun run = RunToRecordedScenes(folder, 20, 60, scenes);
    ASSERT_FALSE(run.timedOut) << run.Describe();
    EXPECT_EQ(run.exitCode, 1) << run.Describe();
    EXPECT_TRUE(run.LogHas(
        "Scene manager: the eye-closed effects draw through Eye closed compositing, their chain has 6 of 6 "
        "nodes"))
        << run.Describe();
    EXPECT_FALSE(run.LogHas("Stand-in: scene manager: the \"ECCR\" holder")) << run.Describe();
    EXPECT_FALSE(run.LogHas("ERROR")) << run.Describe();
    int drawnScenes = 0;
    for (size_t i = 0; i < scenes.size(); ++i) {
        const std::vector<std::string>& calls = scenes[i];
        if (CountCalls(calls, "DrawIndexedPrimitive(") > 0) ++drawnScenes;
        // The lid strip: six triangles of eight 28-byte vertices.
        EXPECT_EQ(CountCalls(calls, "DrawPrimitiveUP(5, 6, [224 bytes], 28)"), 0) << "scene " << i + 20;
        // The spectral pass's depth bias (-0.0001) and the lids' black clear.
        EXPECT_EQ(CountCalls(calls, "SetRenderState(195, 3100751639"), 0) << "scene " << i + 20;
        EXPECT_EQ(CountCalls(calls, "Clear(0, null, 1, 4278190080,"), 0) << "scene " << i + 20;
    }
    EXPECT_GE(drawnScenes, 10) << run.Describe();
}

}  // namespace
}  // namespace zorva::test
