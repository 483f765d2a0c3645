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

bool G13FileHas(const std::filesystem::path& path, const std::string& prefix) {
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);)
        if (line.rfind(prefix, 0) == 0) return true;
    return false;
}

TEST(GameRunParticlesInstancing, TheSceneStartsTheInstancingBuffer) {
    GameFolder folder;
    folder.SetIni("Video", "PCGraphicsDevice", "\"recording\"");
    folder.SetIni("Banks", "StartChapter", "\"DemoChapter\"");
    folder.SetIni("System", "MaxMultipleInstances", "1000");
    bool found = false;
    std::string seen;
    for (int index = 1; index < 12 && !found; ++index) {
        const std::filesystem::path scene = folder.Path() / ("scene" + std::to_string(index) + ".txt");
        RunOptions options;
        options.env = {
            {"ZORVA_RECORDING_SCRIPT", "write-scene=" + std::to_string(index) + ":" + scene.string()}};
        options.signal = SIGTERM;
        options.signalWhen = [&] { return std::filesystem::exists(scene); };
        GameRun run = folder.Run(options);
        ASSERT_FALSE(run.timedOut) << run.Describe();
        found = G13FileHas(scene, "CreateVertexBuffer(32000, 520,");
        seen += "scene " + std::to_string(index) + (found ? ": found\n" : ": not found\n");
        std::ifstream in(scene);
        for (std::string line; std::getline(in, line);)
            if (line.rfind("CreateVertexBuffer(", 0) == 0) seen += "  " + line + "\n";
    }
    EXPECT_TRUE(found) << seen;
}

}  // namespace
}  // namespace zorva::test
