// The draw helpers in the running program: the light blocks are no longer a stand-in, and the game's 3-D
// scene plays with its debug-draw manager (set up at video start-up from [Video] MaxDebugLines, drawn and
// emptied at the end of every render of that scene, inside its device scene) at any line budget, its
// display-list frames keeping within their vertex and index room.
#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <vector>

#include "support/game_run.h"

namespace zorva::test {
namespace {

TEST(GameRunDrawHelpers, LightBlocksAreNoLongerAStandIn) {
    GameFolder folder;
    folder.SetIni("Video", "PCGraphicsDevice", "\"recording\"");
    GameRun run = folder.Run();
    ASSERT_EQ(run.exitCode, kNormal) << run.Describe();
    // The light rows are all built: none of the shader parameters of lights stands in any more.
    EXPECT_TRUE(run.LogHas("Stand-in: ")) << run.Describe();
    EXPECT_TRUE(run.LogLines("Stand-in: shader parameters of lights").empty()) << run.Describe();
}

TEST(GameRunDrawHelpers, The3DScenePlaysWithItsDebugDrawManagerAtAnyBudget) {
    for (const char* budget : {"0", "1", "2000"}) {
        GameFolder folder;
        folder.SetIni("Video", "PCGraphicsDevice", "\"recording\"");
        folder.SetIni("Video", "MaxDebugLines", budget);
        folder.SetIni("Banks", "StartChapter", "\"DemoChapter\"");
        folder.SetIni("Fx", "ShowParticlesBoundingSpheres", "1");  // lines every frame
        // The run ends a few scenes after the first 3-D scene with the bank's sprites in (the lines of
        // their bounds go with them), instead of after a fixed time.
        std::vector<std::vector<std::string>> recorded;
        GameRun run;
        RunToRecordedSceneWhere(
            folder, SceneNumbers(10, 1200),
            [](const std::vector<std::string>& scene) {
                return FindCall(scene, "SetRenderTarget(3, @") >= 0 &&
                       FindCall(scene, "DrawIndexedPrimitive(5, 0, 0, 24, ") >= 0;
            },
            recorded, run, 8);
        ASSERT_FALSE(run.timedOut) << budget << run.Describe();
        EXPECT_EQ(run.exitCode, kNormal) << budget << run.Describe();
        EXPECT_TRUE(run.RenderLogHas("-> Calling Term")) << budget << run.Describe();
        EXPECT_FALSE(run.RenderLogHas("Not enough of memory")) << budget << run.Describe();
        // The device refuses (and reports) a draw outside a scene: every line draw lies inside one.
        EXPECT_FALSE(run.RenderLogHas("outside BeginScene/EndScene")) << budget << run.Describe();
        // The lines reach the device as far as the budget lets them: the sprite bounds' 153 lines (the
        // Lamp's, the Cart's and the smoke volume DemoSmoke's sparks) in one line list with room for them,
        // no line list without any, never more lines than the budget.
        const std::string budgetText = budget;
        bool all = false, any = false, overBudget = false;
        for (const std::vector<std::string>& scene : recorded)
            for (const std::string& call : scene) {
                if (call.rfind("DrawPrimitive(2, ", 0) != 0) continue;
                any = true;
                all = all || call.rfind("DrawPrimitive(2, 0, 153)", 0) == 0;
                overBudget =
                    overBudget || (budgetText == "1" && call.rfind("DrawPrimitive(2, 0, 1)", 0) != 0);
            }
        if (budgetText == "2000") {
            EXPECT_TRUE(all) << "no frame drew the sprite bounds" << run.Describe();
        }
        if (budgetText == "0") {
            EXPECT_FALSE(any) << run.Describe();
        }
        EXPECT_FALSE(overBudget) << budget << run.Describe();
    }
}

}  // namespace
}  // namespace zorva::test
