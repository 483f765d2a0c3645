// An actor's model in the running program: the demo door names a model (a collection holding the demo
// instance) in its "Model" references; the actor instantiates it through the model display scene, whose
// copy joins the 3-D scene beside the bank's own instance, is drawn into the G-buffer by the deferred
// pipeline each frame, and is removed from the scene and released when the game lets the actor go. The
// same demo without the door's references draws one object less.
#include <gtest/gtest.h>

#include <algorithm>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/game_run.h"
#include "support/test_paths.h"
#include "support/test_support.h"

namespace zorva::test {
namespace {

// The demo main bank with the door's "Model" references naming its skeleton alone, no model. The field
// stays: the actors the layout table places take the door's entry as the layout of theirs.
std::string MainManifestWithoutModel() {
    return ReplaceOnce(GameFolder::DemoBankManifest(),
                       R"({"children": [{"name": "rsc", "type": "UINT64", "value": "0x4D4F444C00000001"}, )"
                       R"({"name": "rscType", "type": "UINT32", "value": 0}, )"
                       R"({"name": "rscSubType", "type": "UINT32", "value": 1667}]}, )",
                       "");
}

TEST(GameRunDisplayScene, AnActorsModelIsDrawnInThe3DSceneAndReleasedWithTheActor) {
    GameFolder plain;
    plain.SetIni("Video", "PCGraphicsDevice", "\"recording\"");
    // A fixed frame rate and the sector out of streaming reach: both runs see the same camera and the same
    // objects in the recorded frames, however slowly the machine runs.
    SetFixedRateDemo(plain);
    ASSERT_EQ(plain.BuildBank(WithSectorOutOfReach(MainManifestWithoutModel()), "zorva.bnk"), 0);
    GameRun plainRun;
    const int without = MostGBufferDraws(plain, 110, 130, plainRun);
    ASSERT_GT(without, 0) << plainRun.Describe();
    EXPECT_FALSE(plainRun.LogHas("Actor Door: model")) << plainRun.Describe();

    GameFolder folder;
    folder.SetIni("Video", "PCGraphicsDevice", "\"recording\"");
    SetFixedRateDemo(folder);
    ASSERT_EQ(folder.BuildBank(WithSectorOutOfReach(GameFolder::DemoBankManifest()), "zorva.bnk"), 0);
    GameRun run;
    const int with = MostGBufferDraws(folder, 110, 130, run);
    EXPECT_EQ(with, without + 1) << run.Describe();
    EXPECT_TRUE(
        run.LogHasInOrder({"Instance group 4D4F444C00000001 loaded: 2 members",
                           "Actor Door: model 4D4F444C00000001 shown in the 3-D scene with 1 instances",
                           "Display of 1 instances removed from the 3-D scene and released"}))
        << run.Describe();
    EXPECT_FALSE(run.LogHas("could not be instantiated")) << run.Describe();
    EXPECT_FALSE(run.RenderLogHas("oxGfxSceneDisplay")) << run.Describe();
    EXPECT_FALSE(run.LogHas("is not terminated")) << run.Describe();
    EXPECT_FALSE(run.RenderLogHas("is not terminated")) << run.Describe();
}

}  // namespace
}  // namespace zorva::test
