// The frame statistics overlay in the running program: [Video] ShowGraph turns it on through the game's
// debug overlay, and the device draws its graphs with 2-D vertices at the end of every frame.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/game_run.h"

namespace zorva::test {
namespace {

// The overlay's draws in a recorded scene: user-memory draws of 12-byte vertices.
std::vector<std::string> OverlayDrawsIn(const std::vector<std::string>& calls) {
    std::vector<std::string> draws;
    for (const std::string& line : calls)
        if (line.rfind("DrawPrimitiveUP(", 0) == 0 && line.size() > 5 &&
            line.compare(line.size() - 5, 5, ", 12)") == 0)
            draws.push_back(line);
    return draws;
}

TEST(GameRunOverlay, ShowGraphDrawsTheStatisticsPanelEveryFrame) {
    GameFolder folder;
    folder.SetIni("Video", "PCGraphicsDevice", "\"recording\"");
    folder.SetIni("Banks", "StartChapter", "\"DemoChapter\"");
    folder.SetIni("Video", "ShowGraph", "1");
    folder.SetIni("Video", "GraphResolution", "5");
    folder.SetIni("Video", "GraphFullWidth", "0");
    folder.SetIni("Video", "GraphWhiteOverlay", "1");
    // The overlay's draws have a scene of their own at the end of each frame; some scene a little into the
    // play is one of them.
    std::vector<std::vector<std::string>> recorded;
    GameRun run;
    const int found = RunToRecordedSceneWhere(
        folder, SceneNumbers(30, 48),
        [](const std::vector<std::string>& scene) { return !OverlayDrawsIn(scene).empty(); }, recorded, run);
    ASSERT_FALSE(run.timedOut) << run.Describe();
    EXPECT_EQ(run.exitCode, 1) << run.Describe();
    EXPECT_FALSE(run.LogHas("Stand-in: performance display")) << run.Describe();
    const std::vector<std::string> draws =
        found >= 0 ? OverlayDrawsIn(recorded[found]) : std::vector<std::string>{};
    const std::string dump = JoinLines(draws);
    // The background (a strip of two triangles), the axes, the grid's five lines, the four curves of 32
    // samples each and the 32 marker lines.
    ASSERT_EQ(draws.size(), 8u) << dump;
    EXPECT_EQ(draws[0].rfind("DrawPrimitiveUP(5, 2, ", 0), 0u) << dump;
    EXPECT_EQ(draws[1].rfind("DrawPrimitiveUP(3, 2, ", 0), 0u) << dump;
    EXPECT_EQ(draws[2].rfind("DrawPrimitiveUP(2, 5, ", 0), 0u) << dump;
    for (int curve = 3; curve < 7; ++curve)
        EXPECT_EQ(draws[static_cast<size_t>(curve)].rfind("DrawPrimitiveUP(3, 31, ", 0), 0u) << dump;
    EXPECT_EQ(draws[7].rfind("DrawPrimitiveUP(2, 32, ", 0), 0u) << dump;
}

TEST(GameRunOverlay, WithoutShowGraphNothingIsDrawn) {
    GameFolder folder;
    folder.SetIni("Video", "PCGraphicsDevice", "\"recording\"");
    folder.SetIni("Banks", "StartChapter", "\"DemoChapter\"");
    folder.SetIni("Video", "ShowGraph", "0");
    std::vector<std::string> calls;
    const GameRun run = RunToRecordedScene(folder, 30, calls);
    ASSERT_FALSE(run.timedOut) << run.Describe();
    ASSERT_FALSE(calls.empty()) << "scene 30 was not written" << run.Describe();
    EXPECT_TRUE(OverlayDrawsIn(calls).empty());
}

}  // namespace
}  // namespace zorva::test
