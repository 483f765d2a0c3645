// Lights in the running program: the demo bank's lamp is a light entity that makes its own render light,
// keeps it in step with its parameters and the camera's distance, and lights the 3-D scene with it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/game_run.h"
#include "support/test_support.h"

namespace zorva::test {
namespace {

TEST(LightsInGame, TheDemoLampIsALightEntityWithItsOwnRenderLight) {
    GameFolder folder;
    folder.SetIni("Banks", "StartChapter", "\"DemoChapter\"");
    RunOptions options;
    options.signal = SIGTERM;
    options.signalWhen = [&] {
        return ReadFile(folder / "Zorva.log").find("Entity DemoLamp: first update by") != std::string::npos;
    };
    GameRun run = folder.Run(options);
    EXPECT_EQ(run.exitCode, kNormal) << run.Describe();
    EXPECT_TRUE(run.LogHas("Light DemoLamp: point")) << run.Describe();
    EXPECT_FALSE(run.LogHas("ERROR")) << run.Describe();
    // Its render light is named after the entity and lit with its colour times its intensity, falling off
    // over the 8 m from its drop-off to its cut-off.
    EXPECT_TRUE(run.LogHas("Light 454E540000000050 shown: diffuse (1, 0.6, 0.3, 1), fall-off scale 0.125"))
        << run.Describe();
    // The entity is updated by the light manager while it is in its update list.
    EXPECT_TRUE(run.LogHas("Entity DemoLamp: first update by g_LightManager in lists 0 2 3"))
        << run.Describe();
    // The bank no longer brings a lamp of its own.
    EXPECT_FALSE(run.LogHas("Light 504C494700000001 loaded")) << run.Describe();
}

}  // namespace
}  // namespace zorva::test
