// The camera script functions and the entity placement methods in the running game: the demo Door's
// script widens the game camera's field of view at rest between a begin and an end call, which starts the
// camera's blend to the new configuration, then teleports the Door and measures its distance to the point
// it was sent to.
#include <gtest/gtest.h>

#include <csignal>
#include <string>

#include "support/game_run.h"

namespace zorva::test {
namespace {

TEST(CameraAndPlacementInGame, TheDoorsScriptRetunesTheGameCameraAndTeleportsTheDoor) {
    GameFolder folder;
    folder.SetIni("Video", "PCGraphicsDevice", "\"recording\"");
    folder.SetIni("Banks", "StartChapter", "\"DemoChapter\"");
    RunOptions options;
    options.signal = SIGTERM;
    options.signalOnLog = "[SCRIPT]: door at";
    GameRun run = folder.Run(options);
    ASSERT_FALSE(run.timedOut) << run.Describe();
    EXPECT_EQ(run.exitCode, kNormal) << run.Describe();
    // At the point it was sent to, and the camera blending toward the script's configuration.
    EXPECT_TRUE(run.LogHas("[SCRIPT]: door at 0, blending true")) << run.Describe();
    EXPECT_FALSE(run.LogHas("game camera's configuration functions")) << run.Describe();
    EXPECT_FALSE(run.LogHas("ERROR")) << run.Describe();
}

}  // namespace
}  // namespace zorva::test
