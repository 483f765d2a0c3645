// Decals in the running program: a decal part on the demo object (a material with the "Decal" option) is
// handed by the 3-D scene's deferred pipeline to its decal child, which copies G-buffer targets 0, 1 and 3
// and draws the decal's two passes into the G-buffer before the lighting pass.
//
// Disabled until the demo bank carries its decal part again: with it the recording device's full-size
// target copies slowed every frame enough for the other game runs to time out.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/game_run.h"

namespace zorva::test {
namespace {

std::vector<std::string> G13ReadLines(const std::filesystem::path& path) {
    std::vector<std::string> lines;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

int G13Find(const std::vector<std::string>& lines, const std::string& text, int from = 0, int to = -1) {
    const int end =
        to < 0 ? static_cast<int>(lines.size()) : std::min<int>(to, static_cast<int>(lines.size()));
    for (int i = std::max(from, 0); i < end; ++i)
        if (lines[i].rfind(text, 0) == 0) return i;
    return -1;
}

int G13Count(const std::vector<std::string>& lines, const std::string& text, int from, int to) {
    int n = 0;
    for (int i = std::max(from, 0); i < to && i < static_cast<int>(lines.size()); ++i)
        n += lines[i].rfind(text, 0) == 0;
    return n;
}

TEST(GameRunShadowsDecals, DISABLED_TheDemoDecalIsDrawnIntoTheGBufferEveryFrame) {
    GameFolder folder;
    folder.SetIni("Video", "PCGraphicsDevice", "\"recording\"");
    folder.SetIni("Banks", "StartChapter", "\"DemoChapter\"");
    // A scene that binds the whole G-buffer is the 3-D scene's; how many scenes pass before the bank's
    // object is in depends on loading, so later and later scenes are read until one holds the decal.
    std::vector<std::string> lines;
    std::string log;
    auto decalSeen = [&lines] {
        return G13Find(lines, "SetRenderTarget(3, @") >= 0 && G13Find(lines, "StretchRect(") >= 0;
    };
    for (int index = 20, runs = 0; index <= 2000 && runs < 16 && !decalSeen(); ++runs) {
        const std::filesystem::path scene = folder.Path() / ("scene" + std::to_string(index) + ".txt");
        RunOptions options;
        options.env = {
            {"ZORVA_RECORDING_SCRIPT", "write-scene=" + std::to_string(index) + ":" + scene.string()}};
        options.signal = SIGTERM;
        options.signalWhen = [&] { return std::filesystem::exists(scene); };
        GameRun run = folder.Run(options);
        ASSERT_FALSE(run.timedOut) << run.Describe();
        EXPECT_EQ(run.exitCode, 1) << run.Describe();
        lines = G13ReadLines(scene);
        // Not the 3-D scene: the next one; the 3-D scene before the object is in: much later.
        index = G13Find(lines, "SetRenderTarget(3, @") < 0 ? index + 1 : index * 2;
        log = run.Describe();
        for (const std::string& line : run.LogLines("loaded"))
            log += line + "\n";
        for (const std::string& line : run.LogLines("rror"))
            log += line + "\n";
    }
    std::string dump = log;
    for (const std::string& line : lines)
        dump += line + "\n";
    const int clear = G13Find(lines, "Clear(0, null, 6, 0,");
    const int lighting = G13Find(lines, "SetRenderTarget(1, null)", clear);
    ASSERT_GT(clear, 0) << dump;
    ASSERT_GT(lighting, clear) << dump;
    // Inside the geometry pass: three target copies, then the decal's main pass (colour only: the Gouraud
    // decal has no normals) and its alpha pass.
    const int firstCopy = G13Find(lines, "StretchRect(", clear, lighting);
    ASSERT_GT(firstCopy, clear) << dump;
    EXPECT_EQ(G13Count(lines, "StretchRect(", clear, lighting), 3) << dump;
    const int mainMask = G13Find(lines, "SetRenderState(168, 7)", firstCopy, lighting);
    ASSERT_GT(mainMask, firstCopy) << dump;
    const int mainDraw = G13Find(lines, "DrawIndexedPrimitive(", mainMask, lighting);
    const int alphaMask = G13Find(lines, "SetRenderState(168, 8)", mainDraw, lighting);
    const int alphaDraw = G13Find(lines, "DrawIndexedPrimitive(", alphaMask, lighting);
    EXPECT_GT(mainDraw, mainMask) << dump;
    EXPECT_GT(alphaMask, mainDraw) << dump;
    EXPECT_GT(alphaDraw, alphaMask) << dump;
    // Every channel is written again before the lighting pass.
    EXPECT_GT(G13Find(lines, "SetRenderState(168, 15)", alphaDraw, lighting), alphaDraw) << dump;
}

}  // namespace
}  // namespace zorva::test
