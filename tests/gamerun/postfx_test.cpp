// The post-effect passes in the running program: the frame requests the tone-mapped bloom pass every
// frame, the instance table posts its chain to the 3-D scene at the hand-shake, and the scene draws the
// chain at the end of its 3-D pipelines, the tone mapper last, straight into the main colour target.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include "support/game_run.h"
#include "support/test_support.h"

namespace zorva::test {
namespace {

TEST(PostFxInGame, EveryFramePostsTheToneMappedBloomChainOnce) {
    GameFolder folder;
    folder.SetIni("Banks", "StartChapter", "\"DemoChapter\"");
    RunOptions options;
    options.signal = SIGTERM;
    options.signalWhen = [&] {
        return ReadFile(folder / "Zorva.log").find("first update by") != std::string::npos;
    };
    GameRun run = folder.Run(options);
    EXPECT_EQ(run.exitCode, kNormal) << run.Describe();
    // Kind 10's six nodes, drawn after the last 3-D pipeline before the screen effects' holder.
    EXPECT_TRUE(run.LogHas("Post effects: first chain posted (kind 10, 6 nodes) at stage FIRE"))
        << run.Describe();
    const std::vector<std::string> totals = run.LogLines("Post effects: ");
    std::string summary;
    for (const std::string& line : totals)
        if (line.find("chains posted in") != std::string::npos) summary = line;
    ASSERT_FALSE(summary.empty()) << run.Describe();
    unsigned posted = 0, frames = 0, refused = 0;
    ASSERT_EQ(
        std::sscanf(summary.c_str() + summary.find("Post effects: "),
                    "Post effects: %u chains posted in %u frames, %u refused", &posted, &frames, &refused),
        3)
        << summary;
    EXPECT_GE(frames, 2u) << summary;
    EXPECT_EQ(posted, frames) << summary;
    EXPECT_EQ(refused, 0u) << summary;
    EXPECT_FALSE(run.LogHas("post-processing frame hand-over")) << run.Describe();
    EXPECT_FALSE(run.RenderLogHas("The effect graph has a cycle")) << run.Describe();
    // The post-effect shaders come from the cache, none replaced by the fallback.
    EXPECT_FALSE(run.RenderLogHas("VEXO_PostFX")) << run.Describe();
    EXPECT_FALSE(run.RenderLogHas("is not terminated")) << run.Describe();
}

// The surface a call names as its argument `index` ("SetRenderTarget(0, @0x...)" -> "@0x...").
std::string Argument(const std::string& call, int index) {
    size_t at = call.find('(') + 1;
    for (int i = 0; i < index; ++i)
        at = call.find(", ", at) + 2;
    const size_t end = call.find_first_of(",)", at);
    return call.substr(at, end - at);
}

// Each frame of the 3-D scene ends its drawing with the chain: the main colour target is copied first,
// the chain's passes draw their quads, and the last quad, the tone mapper's, goes into the main colour
// target itself; the targets bound before the chain are bound again after it.
TEST(PostFxInGame, TheThreeDSceneEndsWithTheChainsQuadsTheLastIntoTheMainTarget) {
    GameFolder folder;
    folder.SetIni("Banks", "StartChapter", "\"DemoChapter\"");
    std::vector<std::vector<std::string>> scenes;
    GameRun run = RunToRecordedScenes(folder, 10, 40, scenes);
    ASSERT_FALSE(run.timedOut) << run.Describe();
    EXPECT_EQ(run.exitCode, kNormal) << run.Describe();
    int chained = 0;
    for (size_t i = 0; i < scenes.size(); ++i) {
        const std::vector<std::string>& calls = scenes[i];
        // The chain's copy is the scene's last one (the pipelines before it may copy targets of their own).
        int copy = -1;
        for (int at = FindCall(calls, "StretchRect("); at >= 0; at = FindCall(calls, "StretchRect(", at + 1))
            copy = at;
        if (copy < 0) continue;
        ++chained;
        const std::string main = Argument(calls[copy], 0);
        // The last quad of the scene and the render target it went to.
        int lastDraw = -1;
        for (int at = 0; at < static_cast<int>(calls.size()); ++at)
            if (calls[at].rfind("DrawIndexedPrimitive(", 0) == 0) lastDraw = at;
        int targetOfLast = -1;
        for (int at = lastDraw; at >= 0; --at)
            if (calls[at].rfind("SetRenderTarget(0, ", 0) == 0) {
                targetOfLast = at;
                break;
            }
        ASSERT_GT(lastDraw, copy) << "scene " << 10 + i;
        ASSERT_GE(targetOfLast, 0) << "scene " << 10 + i;
        EXPECT_EQ(Argument(calls[targetOfLast], 1), main)
            << "scene " << 10 + i << ": " << calls[targetOfLast];
        // Threshold, down-sample, two blur passes and the tone mapper, after the luminance measurement.
        EXPECT_GE(CountCalls(calls, "DrawIndexedPrimitive(5, 0, 0, 4, 0, 2)", copy), 5) << "scene " << 10 + i;
        // Nothing else is drawn after the chain in the 3-D scene.
        EXPECT_LT(FindCall(calls, "DrawIndexedPrimitive(", lastDraw + 1), 0) << "scene " << 10 + i;
    }
    EXPECT_GE(chained, 3) << run.Describe();
    EXPECT_TRUE(run.RenderLogHas(
        "Post effects: first scene chain drawn at stage FIRE (1 roots, scene copied first, 2 targets on loan "
        "after it)"))
        << run.Describe();
    EXPECT_FALSE(run.RenderLogHas("could not be drawn whole")) << run.Describe();
}

}  // namespace
}  // namespace zorva::test
