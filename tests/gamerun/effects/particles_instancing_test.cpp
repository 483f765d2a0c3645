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
    auto made = [](const std::vector<std::string>& calls) {
        return FindCall(calls, "CreateVertexBuffer(32000, 520,") >= 0;
    };
    std::vector<std::vector<std::string>> recorded;
    GameRun run;
    const int at = RunToRecordedSceneWhere(folder, SceneNumbers(1, 12), made, recorded, run);
    ASSERT_FALSE(run.timedOut) << run.Describe();
    std::string seen;
    for (int index = 0; index < static_cast<int>(recorded.size()) && (at < 0 || index <= at); ++index) {
        seen += "scene " + std::to_string(index + 1) + (index == at ? ": found\n" : ": not found\n");
        for (const std::string& line : recorded[index])
            if (line.rfind("CreateVertexBuffer(", 0) == 0) seen += "  " + line + "\n";
    }
    EXPECT_GE(at, 0) << seen;
}

}  // namespace
}  // namespace zorva::test
