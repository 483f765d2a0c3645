// The 3-D scene of the running program carries the particles pipeline and the deferred pipeline's
// instancing child: when the scene's pipelines start, the instancing child makes its shared instance
// buffer ("HW Instancing VB") on the device, a dynamic buffer of 32 bytes for each of the instances the
// configuration allows.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>

#include "support/game_run.h"

namespace zorva::test {
namespace {

TEST(GameRunParticlesInstancing, TheSceneStartsTheInstancingBuffer) {
    GameFolder folder;
    folder.SetIni("Video", "PCGraphicsDevice", "\"recording\"");
    folder.SetIni("Banks", "StartChapter", "\"DemoChapter\"");
    folder.SetIni("System", "MaxMultipleInstances", "1000");
    bool found = false;
    std::string seen;
    std::vector<std::string> calls;
    for (int index = 1; index < 12 && !found; ++index) {
        GameRun run = RunToRecordedScene(folder, index, calls);
        ASSERT_FALSE(run.timedOut) << run.Describe();
        found = FindCall(calls, "CreateVertexBuffer(32000, 520,") >= 0;
        seen += "scene " + std::to_string(index) + (found ? ": found\n" : ": not found\n");
        for (const std::string& line : calls)
            if (line.rfind("CreateVertexBuffer(", 0) == 0) seen += "  " + line + "\n";
    }
    EXPECT_TRUE(found) << seen;
}

}  // namespace
}  // namespace zorva::test
