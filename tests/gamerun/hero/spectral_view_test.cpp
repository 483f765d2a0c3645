// The hero's spectral view in the running game: holding the eyes-control input (X) for 40 frames of the
// demo chapter at 20 frames a second closes the hero's lids in the demo's half-second "timetoclose"; the
// spectrometer key of the hero's "EyesControl" reveals fully by then, and on release the lids open at once
// while the reveal falls by one frame's share of its half-second "TimetoDisappear".
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "support/game_run.h"

namespace zorva::test {
namespace {

constexpr std::string_view kCubeDraw = "DrawIndexedPrimitive(4, 0, 0, 8, 0, 12)";

// The cube draws of a recorded scene made while the spectral objects' depth bias (-0.0001) is set.
int SpectralPassCubes(const std::vector<std::string>& calls) {
    int cubes = 0;
    bool biased = false;
    for (const std::string& call : calls) {
        if (call.starts_with("SetRenderState(195, "))
            biased = call.starts_with("SetRenderState(195, 3100751639");
        if (biased && call.starts_with(kCubeDraw)) ++cubes;
    }
    return cubes;
}

TEST(GameRunSpectralView, HoldingXClosesTheHerosEyesAndReleasingItOpensThem) {
    GameFolder folder;
    SetFixedRateDemo(folder);
    RunOptions options;
    options.signal = SIGTERM;
    options.signalOnLog = "Spectral view: eyes open";
    options.timeout = std::chrono::milliseconds(120000);
    options.keys = "X*40";
    options.keysAfter = "Path DemoLoop: key 1";
    const GameRun run = folder.Run(options);
    ASSERT_FALSE(run.timedOut) << run.Describe();
    EXPECT_FALSE(run.LogHas("ERROR")) << run.Describe();
    ASSERT_TRUE(run.LogHasInOrder({"Spectral view: eyes closed", "Spectral view: eyes open"}))
        << run.Describe();
    // The demo starts with an empty spectrometer.
    EXPECT_TRUE(run.LogHas("Spectral view: eyes closed (spectrometer 0.00)")) << run.Describe();
    const std::vector<std::string> open = run.LogLines("Spectral view: eyes open (reveal ");
    ASSERT_FALSE(open.empty());
    float reveal = -1.0f;
    const std::string& line = open.front();
    ASSERT_EQ(std::sscanf(line.c_str() + line.find("(reveal "), "(reveal %f)", &reveal), 1) << line;
    // Fully revealed after 0.5 s of closing, 0.25 s of delay and 0.5 s of rise; then 0.05 / 0.5 falls.
    EXPECT_NEAR(reveal, 0.9f, 1e-4f) << line;
}

// The frames drawn while the lids close and stay shut hold the lids: the eight-vertex strip while they are
// partly open, the opaque black clear once shut; every frame after the release holds neither.
TEST(GameRunSpectralView, TheClosingLidsAreDrawnOverTheFramesAndGoneOnceTheEyesOpen) {
    GameFolder folder;
    SetFixedRateDemo(folder);
    std::vector<int> indices;
    for (int index = 200; index < 1100; index += 2)
        indices.push_back(index);
    std::string script;
    for (int index : indices)
        script += (script.empty() ? "" : ";") + std::string("write-scene=") + std::to_string(index) + ":" +
                  RecordedScenePath(folder, index).string();
    RunOptions options;
    options.env = {{"ZORVA_RECORDING_SCRIPT", script}};
    options.signal = SIGTERM;
    options.timeout = std::chrono::milliseconds(180000);
    options.keys = "X*40";
    options.keysAfter = "Path DemoLoop: key 1";
    // Ten scenes after the eyes open are enough to see the lids gone.
    auto openedAt = std::make_shared<int>(-1);
    options.signalWhen = [&folder, &indices, openedAt] {
        std::ifstream in(folder / "Zorva.log");
        const std::string log{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        if (log.find("Spectral view: eyes open") == std::string::npos) return false;
        int written = -1;
        for (size_t at = 0; at < indices.size(); ++at)
            if (std::filesystem::exists(RecordedScenePath(folder, indices[at]))) written = int(at);
        if (*openedAt < 0) *openedAt = written;
        return written >= *openedAt + 10 || written + 1 == int(indices.size());
    };
    const GameRun run = folder.Run(options);
    ASSERT_FALSE(run.timedOut) << run.Describe();
    ASSERT_TRUE(run.LogHasInOrder({"Spectral view: eyes closed", "Spectral view: eyes open"}))
        << run.Describe();
    int strips = 0, shut = 0, firstAfter = -1, after = 0, afterWithLids = 0, shutWithCube = 0,
        openWithCube = 0, plainCube = 0;
    for (size_t at = 0; at < indices.size(); ++at) {
        std::ifstream in(RecordedScenePath(folder, indices[at]));
        if (!in) continue;
        std::vector<std::string> calls;
        for (std::string line; std::getline(in, line);)
            calls.push_back(line);
        const int strip = CountCalls(calls, "DrawPrimitiveUP(5, 6, [224 bytes], 28)");
        const int black = CountCalls(calls, "Clear(0, null, 1, 4278190080,");
        // DemoRoot's cube (8 corners, 12 triangles): its own, on the demo's plain material, in the frame
        // with the eyes open or shut; its spectral clone, on a copy of DEMO_SPECTRAL, in the spectral pass
        // (the draws under the spectral objects' depth bias).
        const int cube = SpectralPassCubes(calls);
        if (CountCalls(calls, kCubeDraw) > cube) ++plainCube;
        if (int(at) > *openedAt && *openedAt >= 0) {
            if (firstAfter < 0) firstAfter = int(at);
            ++after;
            if (strip + black > 0) ++afterWithLids;
            if (cube > 0) ++openWithCube;
            continue;
        }
        if (strip > 0) ++strips;
        if (black > 0) ++shut;
        if (black > 0 && cube > 0) ++shutWithCube;
        if (black == 0 && cube > 0) ++openWithCube;
    }
    // Every other scene is written, which takes the frames' composited scenes at the recorded rate: the
    // partly open frames draw the strip, the shut ones (from 0.5 s after the press to the release 1.5 s
    // later) the clear.
    EXPECT_GE(strips, 2) << run.Describe();
    EXPECT_GE(shut, 10) << run.Describe();
    EXPECT_GE(after, 5) << run.Describe();
    EXPECT_EQ(afterWithLids, 0) << run.Describe();
    // Once the reveal rises (0.25 s after the lids shut) the spectral pass draws the root's cube; no frame
    // with the eyes open or opening draws it.
    EXPECT_GE(shutWithCube, 8) << run.Describe();
    EXPECT_EQ(openWithCube, 0) << run.Describe();
    // The root itself is seen in every frame written (it stands in the camera's view).
    EXPECT_GT(plainCube, 0) << run.Describe();
}

}  // namespace
}  // namespace zorva::test
