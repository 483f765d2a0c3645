// Light shafts in the running program: the demo bank's spot light casts a shaft (its light entity's
// stand-in gives it the settings), the 3-D scene's light-shaft pipeline draws it after the deferred
// pipeline, and the shaft shaders, the blur and the composite come from the demo shader cache.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "support/game_run.h"
#include "support/test_support.h"

namespace zorva::test {
namespace {

TEST(LightShaftsInGame, TheDemoShaftLightIsSlicedBlurredAndAdded) {
    GameFolder folder;
    folder.SetIni("Banks", "StartChapter", "\"DemoChapter\"");
    RunOptions options;
    options.signal = SIGTERM;
    options.signalWhen = [&] {
        return ReadFile(folder / "Zorva.log").find("first update by") != std::string::npos;
    };
    GameRun run = folder.Run(options);
    EXPECT_EQ(run.exitCode, kNormal) << run.Describe();
    EXPECT_TRUE(run.LogHas("Light 534C494700000001 loaded: posted to __3DScene__")) << run.Describe();
    // Far from the camera's axis and small on the screen the count sits between the light's 20 and 60.
    unsigned slices = 0;
    for (const std::string& line : run.renderLog)
        if (line.find("Light shafts: 1 shaft light drawn with") != std::string::npos)
            std::sscanf(line.substr(line.find("with")).c_str(), "with %u slices", &slices);
    EXPECT_GE(slices, 20u) << run.Describe();
    EXPECT_LE(slices, 60u) << run.Describe();
    EXPECT_TRUE(run.RenderLogHas("slices, blurred and added onto the frame")) << run.Describe();
    EXPECT_FALSE(run.RenderLogHas("cannot be built, shafts not composited")) << run.Describe();
    EXPECT_FALSE(run.RenderLogHas("Light Shaft Pipeline not initialised")) << run.Describe();
    EXPECT_FALSE(run.LogHas("----->LEAK")) << run.Describe();
}

}  // namespace
}  // namespace zorva::test
