// The post-effect passes in the running program: once the demo's default video setup is in, its bloom and
// tone mapping request the tone-mapped bloom pass every frame, the instance table posts its chain to the
// 3-D scene at the hand-shake, and the scene draws the chain at the end of its 3-D pipelines, the tone
// mapper last, straight into the main colour target.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "support/game_run.h"
#include "support/test_support.h"

namespace zorva::test {
namespace {

TEST(PostFxInGame, EveryFrameFromTheFirstChainPostsTheToneMappedBloomChainOnce) {
    GameFolder folder;
    folder.SetIni("Banks", "StartChapter", "\"DemoChapter\"");
    RunOptions options;
    options.signal = SIGTERM;
    // A second of frames (60) after the first chain: frames, not the wall clock, which on a loaded machine
    // can pass with a frame or two.
    FramesAfterLog::FollowFrames(folder);
    auto chain = std::make_shared<FramesAfterLog>(folder / "Zorva.log",
                                                  std::vector<std::string>{"first chain posted"});
    options.signalWhen = [chain] { return chain->Passed(60); };
    GameRun run = folder.Run(options);
    EXPECT_EQ(run.exitCode, kNormal) << run.Describe();
    // Kind 10's six nodes, drawn after the last 3-D pipeline before the screen effects' holder.
    EXPECT_TRUE(run.LogHas("Post effects: first chain posted (kind 10, 6 nodes) at stage PFIR"))
        << run.Describe();
    const std::vector<std::string> totals = run.LogLines("Post effects: ");
    unsigned first = 0;
    const std::vector<std::string> firstLines = run.LogLines("Post effects: first chain posted");
    ASSERT_EQ(firstLines.size(), 1u) << run.Describe();
    ASSERT_EQ(std::sscanf(firstLines[0].c_str() + firstLines[0].find(" in submission "), " in submission %u",
                          &first),
              1)
        << firstLines[0];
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
    EXPECT_GE(frames, first + 2) << summary;
    // One chain in every frame the video setups drove (the frames of the quit drive none).
    unsigned drives = 0;
    const std::vector<std::string> driveLines = run.LogLines("Video setups: drive passes ");
    ASSERT_EQ(driveLines.size(), 1u) << run.Describe();
    ASSERT_EQ(
        std::sscanf(driveLines[0].c_str() + driveLines[0].find("drive passes "), "drive passes %u", &drives),
        1);
    EXPECT_EQ(posted, drives) << summary << ", the first in submission " << first;
    EXPECT_LE(posted, frames - first) << summary;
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
    GameRun run = RunToRecordedScenes(folder, 150, 180, scenes);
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
        // The last quad of the scene and the render target it went to.
        int lastDraw = -1;
        for (int at = 0; at < static_cast<int>(calls.size()); ++at)
            if (calls[at].rfind("DrawIndexedPrimitive(", 0) == 0) lastDraw = at;
        // A frame the video setups drove no chain in can still copy a target for a pipeline before it (the
        // water stage's multipass pass copies the frame, then draws nothing while the pool is out of view):
        // nothing is drawn after that copy, and the frame has no chain to check.
        if (lastDraw < copy) continue;
        ++chained;
        const std::string main = Argument(calls[copy], 0);
        int targetOfLast = -1;
        for (int at = lastDraw; at >= 0; --at)
            if (calls[at].rfind("SetRenderTarget(0, ", 0) == 0) {
                targetOfLast = at;
                break;
            }
        ASSERT_GT(lastDraw, copy) << "scene " << 150 + i;
        ASSERT_GE(targetOfLast, 0) << "scene " << 150 + i;
        EXPECT_EQ(Argument(calls[targetOfLast], 1), main)
            << "scene " << 150 + i << ": " << calls[targetOfLast];
        // Threshold, down-sample, two blur passes and the tone mapper, after the luminance measurement.
        EXPECT_GE(CountCalls(calls, "DrawIndexedPrimitive(5, 0, 0, 4, 0, 2)", copy), 5)
            << "scene " << 150 + i;
        // Nothing else is drawn after the chain in the 3-D scene.
        EXPECT_LT(FindCall(calls, "DrawIndexedPrimitive(", lastDraw + 1), 0) << "scene " << 150 + i;
    }
    EXPECT_GE(chained, 3) << run.Describe();
    EXPECT_TRUE(run.RenderLogHas(
        "Post effects: first scene chain drawn at stage PFIR (1 roots, scene copied first, 2 targets on loan "
        "after it)"))
        << run.Describe();
    EXPECT_FALSE(run.RenderLogHas("could not be drawn whole")) << run.Describe();
}

using PostFxRegister = std::array<float, 4>;
using PostFxRegisters = std::map<uint32_t, PostFxRegister>;

// The registers a constant call of a written scene uploads ("SetPixelShaderConstantF(2, [16 bytes], 1)
// {0.25 0.5 0.75 1}").
void PostFxUpload(const std::string& line, PostFxRegisters& file) {
    const size_t open = line.find('('), values = line.find(" {");
    if (open == std::string::npos || values == std::string::npos) return;
    uint32_t reg = static_cast<uint32_t>(std::strtoul(line.c_str() + open + 1, nullptr, 10));
    const char* at = line.c_str() + values + 2;
    for (;;) {
        PostFxRegister r{};
        for (float& f : r) {
            char* end = nullptr;
            f = std::strtof(at, &end);
            if (end == at) return;
            at = end;
        }
        file[reg++] = r;
    }
}

// The recording prints six significant digits.
bool PostFxHolds(const PostFxRegisters& file, uint32_t reg, const PostFxRegister& value) {
    const auto found = file.find(reg);
    if (found == file.end()) return false;
    for (int i = 0; i < 4; ++i)
        if (std::fabs(found->second[i] - value[i]) > 1e-5f * std::max(1.0f, std::fabs(value[i])))
            return false;
    return true;
}

// What the tone-mapped bloom's draws must find in their pixel registers, from the values the demo's default
// video setup drives (bloom from 0.7, alpha 0.5, kernel 5 with one pass and spread 1, tone mapping with its
// defaults) and the render thread computed from them for a 1280 x 720 frame: the bright-pass range 0.7 to
// 1.0 as (-0.7, 1 / 0.3); the down-sample's four taps half a texel of its 320 x 180 source around each
// pixel; the blur's kernel of 6 (weights from the outermost tap in, taps SampleSpread 1 / 160 apart across
// and 1 / 90 down at level 3, starting half a step off the centre); the tone values (middle grey 0.5,
// minimum 0.1, maximum 2.0, the bloom's alpha 0.5).
struct ChainDraws {
    bool threshold = false, downSample = false, across = false, down = false, tone = false;
    bool All() const { return threshold && downSample && across && down && tone; }
};
ChainDraws FindChainDraws(const std::vector<std::string>& scene, PostFxRegisters& pixel) {
    constexpr PostFxRegister kWeights = {0.00936161f, 0.110582f, 0.380057f, 0.0f};
    const float h = 1.0f / 160.0f, v = 1.0f / 90.0f, tx = 0.5f / 320.0f, ty = 0.5f / 180.0f;
    ChainDraws found;
    int copy = -1;
    for (int at = FindCall(scene, "StretchRect("); at >= 0; at = FindCall(scene, "StretchRect(", at + 1))
        copy = at;
    for (int i = 0; i < static_cast<int>(scene.size()); ++i) {
        const std::string& line = scene[i];
        if (line.rfind("SetPixelShaderConstantF(", 0) == 0) PostFxUpload(line, pixel);
        if (copy < 0 || i < copy || line.rfind("DrawIndexedPrimitive(", 0) != 0) continue;
        found.threshold |= PostFxHolds(pixel, 0, {-0.7f, 1.0f / 0.3f, 0.0f, 0.0f});
        found.downSample |=
            PostFxHolds(pixel, 0, {-tx, -ty, -tx, ty}) && PostFxHolds(pixel, 1, {tx, -ty, tx, ty});
        found.across |= PostFxHolds(pixel, 0, {-2.5f * h, 0, -1.5f * h, 0}) &&
                        PostFxHolds(pixel, 1, {-0.5f * h, 0, 0.5f * h, 0}) &&
                        PostFxHolds(pixel, 2, {1.5f * h, 0, 2.5f * h, 0}) && PostFxHolds(pixel, 3, kWeights);
        found.down |= PostFxHolds(pixel, 0, {0, -2.5f * v, 0, -1.5f * v}) &&
                      PostFxHolds(pixel, 1, {0, -0.5f * v, 0, 0.5f * v}) &&
                      PostFxHolds(pixel, 2, {0, 1.5f * v, 0, 2.5f * v}) && PostFxHolds(pixel, 3, kWeights);
        found.tone |= PostFxHolds(pixel, 0, {0.5f, 0.1f, 2.0f, 0.5f});
    }
    return found;
}

// The values the pass's build wrote (the main thread's copy) reach the device through the render thread's
// copy, published at the hand-over, and through what the effects compute from them on the render thread.
TEST(PostFxInGame, TheChainsDrawsUploadTheBuiltAndComputedValues) {
    GameFolder folder;
    folder.SetIni("Video", "PCGraphicsDevice", "\"recording\"");
    folder.SetIni("Banks", "StartChapter", "\"DemoChapter\"");
    std::vector<std::vector<std::string>> recorded;
    GameRun run;
    PostFxRegisters pixel;
    ChainDraws last;
    const int found = RunToRecordedSceneWhere(
        folder, SceneNumbers(100, 250),
        [&](const std::vector<std::string>& scene) {
            last = FindChainDraws(scene, pixel);
            return last.All();
        },
        recorded, run, 0, "constant-values=1");
    ASSERT_FALSE(run.timedOut) << run.Describe();
    EXPECT_GE(found, 0) << run.Describe() << "threshold " << last.threshold << ", down-sample "
                        << last.downSample << ", blur across " << last.across << ", blur down " << last.down
                        << ", tone " << last.tone;
}

// The demo's material-modifier actor, Mannequin, selects 3, 4 and 5 for its head, body and legs: fixed
// texture offsets 1, 2 and 3, drawn when it is made and ridden on the one instance of its model.
TEST(PostFxInGame, TheMannequinsSelectionsGiveItsPartsTheirTextureOffsetsOnItsInstance) {
    GameFolder folder;
    SetFixedRateDemo(folder);
    RunOptions options;
    options.signal = SIGTERM;
    options.signalOnLog = "Entity Mannequin: first update";
    const GameRun run = folder.Run(options);
    ASSERT_FALSE(run.timedOut) << run.Describe();
    const std::vector<std::string> lines = run.LogLines("Actor Mannequin: texture offsets ");
    ASSERT_EQ(lines.size(), 1u) << run.Describe();
    float head = 0, body = 0, legs = 0;
    unsigned instances = 0;
    ASSERT_EQ(std::sscanf(lines[0].c_str() + lines[0].find("texture offsets "),
                          "texture offsets head %f, body %f, legs %f on %u instances", &head, &body, &legs,
                          &instances),
              4)
        << lines[0];
    EXPECT_EQ(head, 1.0f);
    EXPECT_EQ(body, 2.0f);
    EXPECT_EQ(legs, 3.0f);
    EXPECT_EQ(instances, 1u) << "the model's one instance";
    EXPECT_TRUE(
        run.LogHasInOrder({"Actor Mannequin: model 4D4F444C000000F3 shown in the 3-D scene with 1 instances",
                           "Actor Mannequin: texture offsets"}))
        << run.Describe();
    EXPECT_FALSE(run.LogHas("ERROR")) << run.Describe();
}

}  // namespace
}  // namespace zorva::test
