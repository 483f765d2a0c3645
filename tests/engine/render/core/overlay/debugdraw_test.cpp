// The debug-draw manager: a bounded line list a frame, drawn in one call over the scene.
#include "engine/render/core/overlay/debugdraw.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "compat/gfx/recording.h"
#include "engine/render/core/device/pcdevice.h"
#include "engine/render/core/geometry/buffers.h"
#include "engine/render/core/geometry/primitive.h"
#include "engine/render/core/records/helpers.h"
#include "engine/render/core/shaders/shadermanager.h"
#include "engine/render/core/shaders/specmanager.h"
#include "support/test_paths.h"
#include "tests/engine/render/core/resources/resource_fixture.h"
#include "tests/engine/render/core/shaders/shader_fixture.h"

namespace {

using compat::gfx::Call;
using compat::gfx::CallId;

const float kDdA[3] = {1, 2, 3};
const float kDdB[3] = {4, 5, 6};
// Given as red, green, blue, alpha. The four bytes differ, so a swapped channel shows up in the
// vertex.
const uint8_t kDdRed[4] = {0xFF, 0x10, 0x20, 0x80};
const uint8_t kDdBlue[4] = {0x01, 0x02, 0xFE, 0x7F};

// Draws through the one debug-draw manager of the process onto a recording device. As that manager
// outlives a test, the destructor has to empty it.
class DebugDrawTest : public restest::ResourceTest {
  protected:
    DebugDrawTest() : draw(*oxGfxDebugDrawManager::GetInstance()) {
        wrapper.WrapDevice(device);
        context.view = &kMat44Identity;
        context.projection = &kMat44Identity;
        context.device = &wrapper;
    }
    ~DebugDrawTest() override {
        // The manager and the shader cache are released while the wrapper still holds the device;
        // the wrapper lets go of it last.
        draw.Release();
        g_GfxShaderManager->ReleaseCache();
        wrapper.ReleaseWrappedDevice();
    }

    // The line shader, for the option set of the line layout, in a cache folder the shader manager reads.
    void LoadLineShader() {
        // The option set is worked out from the manager's display list, so a test calls Init
        // before this.
        uint64_t spec = 0;
        oxGfxComputeStreamSpecs(draw.DisplayList(), spec);
        char specText[32];
        // Upper-case hexadecimal without a prefix, at most 16 digits and the terminator. The cache
        // entry must carry the same value, or Render would not find the shader for its layout.
        std::snprintf(specText, sizeof specText, "%llX", static_cast<unsigned long long>(spec));
        if (spec != 0) g_GfxSpecManager->ReleaseSpec(spec);
        const std::string folder = dir / "ShaderCache";
        shadertest::BuildCache(
            R"({"files": [{"key": "5A4F525641303031", "time": 0, "shaders": [)" +
                shadertest::Shader(R"("name": "VEXO_DebugLine", "kind": 0, "spec": ")" +
                                   std::string(specText) + "\"") +
                R"(]}], "offline": {"shaders": [)" +
                shadertest::Shader(R"("name": "InvalidShader", "kind": 0)") +
                R"(], "kinds": [{"name": "VEXO_DebugLine", "kinds": 1}, {"name": "InvalidShader", "kinds": 1}]}})",
            folder);
        // The manager is handed the parent folder and not ShaderCache itself. ASSERT_EQ leaves
        // this function alone, so a calling test runs on after a failure here.
        ASSERT_EQ(g_GfxShaderManager->ReadShaderFromCache(dir.Path().c_str(), 0), 0u);
    }
    compat::gfx::CallLog& Log() { return compat::gfx::AsRecording(device)->Log(); }
    // Copies the calls with this id in the order they were made, so an index into the result is
    // also an order in time.
    std::vector<Call> Calls(CallId id) {
        std::vector<Call> out;
        for (const Call& call : Log().Calls())
            if (call.id() == id) out.push_back(call);
        return out;
    }

    oxGfxDebugDrawManager& draw;
    oxGfxPCDevice wrapper;
    oxGfxDebugDrawContext context;
};

TEST_F(DebugDrawTest, TheFrameBudgetDropsLinesPastTheMaximumUntilTheSceneEmptiesIt) {
    ASSERT_EQ(draw.Init(1000), 0u);
    // The second round shows that Empty gives the whole budget back: again 1000 lines fit and the
    // next one is refused with 1, leaving the count as it was.
    for (int frame = 0; frame < 2; ++frame) {
        for (int i = 0; i < 1000; ++i)
            ASSERT_EQ(draw.AddLine(kDdA, kDdB, kDdRed, kDdBlue), 0u) << frame << " " << i;
        EXPECT_EQ(draw.AddLine(kDdA, kDdB, kDdRed, kDdBlue), 1u);
        EXPECT_EQ(draw.LineCount(), 1000u);
        draw.Empty();
    }
    // A maximum of 0 leaves the manager unusable: lines are taken and forgotten, nothing is drawn.
    ASSERT_EQ(draw.Init(0), 0u);
    EXPECT_EQ(draw.AddLine(kDdA, kDdB, kDdRed, kDdBlue), 0u);
    EXPECT_EQ(draw.LineCount(), 0u);
    EXPECT_EQ(draw.Render(context), 0u);
}

TEST_F(DebugDrawTest, VerticesHoldThePointWithWOneAndTheColourBlueGreenRedAlpha) {
    ASSERT_EQ(draw.Init(4), 0u);
    ASSERT_EQ(draw.AddLine(kDdA, kDdB, kDdRed, kDdBlue), 0u);
    // A vertex takes 20 bytes, four floats and four colour bytes, so a line takes 40 and its
    // second vertex starts at 20. The pointer is used again after more lines are added, which
    // relies on the array staying where it is.
    const uint8_t* v = draw.LineArray();
    float start[4], end[4];
    std::memcpy(start, v, 16);
    std::memcpy(end, v + 20, 16);
    EXPECT_EQ(std::vector<float>(start, start + 4), (std::vector<float>{1, 2, 3, 1}));
    EXPECT_EQ(std::vector<float>(end, end + 4), (std::vector<float>{4, 5, 6, 1}));
    // Red FF, green 10, blue 20, alpha 80 are stored as 20 10 FF 80.
    EXPECT_EQ(std::vector<uint8_t>(v + 16, v + 20), (std::vector<uint8_t>{0x20, 0x10, 0xFF, 0x80}));
    EXPECT_EQ(std::vector<uint8_t>(v + 36, v + 40), (std::vector<uint8_t>{0xFE, 0x02, 0x01, 0x7F}));
    // The library's debug shapes draw through the manager, their colour word read as alpha, red, green,
    // blue.
    ASSERT_NE(g_GfxDebugLineDrawer, nullptr);
    const float centre[3] = {0, 0, 0};
    DrawDebugAxes(centre, 2.0f, 0x80FF1020u);
    // The axes add three lines to the one already there, which uses up the budget of 4 exactly.
    EXPECT_EQ(draw.LineCount(), 4u);
    // Byte 56 is the first line's 40 bytes plus the 16 of the next vertex's position.
    EXPECT_EQ(std::vector<uint8_t>(v + 56, v + 60), (std::vector<uint8_t>{0x20, 0x10, 0xFF, 0x80}));
}

TEST_F(DebugDrawTest, OneLineListDrawWithDepthTestAndNoDepthWrite) {
    ASSERT_EQ(draw.Init(16), 0u);
    LoadLineShader();
    EXPECT_EQ(draw.Render(context), 0u) << draw.ShaderFailed();  // finds the shader pair, draws nothing
    // The shader look-up may have touched the device, so the log is emptied before the check that
    // an empty list makes no call.
    Log().Clear();
    EXPECT_EQ(draw.Render(context), 0u);  // no line: no device call at all
    EXPECT_TRUE(Log().Calls().empty());

    for (int i = 0; i < 3; ++i)
        draw.AddLine(kDdA, kDdB, kDdRed, kDdBlue);
    compat::gfx::ISurface* target = nullptr;
    ASSERT_EQ(device->GetRenderTarget(0, &target), compat::gfx::kOk);
    // Bound through the wrapper and not on the device, so that the wrapper knows the target and
    // can skip setting it again.
    wrapper.SetRenderTarget(0, target);
    context.colourTarget = target;  // already bound: not set again
    wrapper.BeginScene();           // the scene draws the lines inside its device scene
    // Cleared after BeginScene, so the target set above and the start of the scene are not counted
    // as the manager's calls.
    Log().Clear();
    ASSERT_EQ(draw.Render(context), 0u);
    wrapper.EndScene();
    target->Release();

    const std::vector<Call> draws = Calls(CallId::DrawPrimitive);
    ASSERT_EQ(draws.size(), 1u);
    // The arguments are primitive type, first vertex and number of primitives: three lines in a
    // single call, not three calls.
    EXPECT_EQ(draws[0].U32At(0), 2u);  // a line list
    EXPECT_EQ(draws[0].U32At(1), 0u);
    EXPECT_EQ(draws[0].U32At(2), 3u);
    const std::vector<Call> streams = Calls(CallId::SetStreamSource);
    ASSERT_EQ(streams.size(), 1u);
    // The stride must equal the 20-byte vertex.
    EXPECT_EQ(streams[0].U32At(3), 20u);
    EXPECT_TRUE(Calls(CallId::SetRenderTarget).empty());
    std::vector<std::pair<uint32_t, uint32_t>> states;
    for (const Call& call : Calls(CallId::SetRenderState))
        states.emplace_back(call.U32At(0), call.U32At(1));
    // Judges a state by the first value it was given; a state that was never set counts as a miss.
    auto has = [&](uint32_t state, uint32_t value) {
        for (const auto& s : states)
            if (s.first == state) return s.second == value;
        return false;
    };
    EXPECT_TRUE(has(7, 1)) << "depth test on";
    EXPECT_TRUE(has(14, 0)) << "depth write off";
    // The draw comes after the states.
    size_t drawAt = 0, lastState = 0;
    for (size_t i = 0; i < Log().Calls().size(); ++i) {
        if (Log().Calls()[i].id() == CallId::DrawPrimitive) drawAt = i;
        if (Log().Calls()[i].id() == CallId::SetRenderState) lastState = i;
    }
    // lastState is the last state change in the whole log, so this also shows that no state is set
    // after the draw.
    EXPECT_GT(drawAt, lastState);
}

TEST_F(DebugDrawTest, WithoutItsShaderTheManagerNeverDraws) {
    ASSERT_EQ(draw.Init(16), 0u);
    draw.AddLine(kDdA, kDdB, kDdRed, kDdBlue);
    // The second frame shows that the failure lasts and that trying again still draws nothing.
    for (int frame = 0; frame < 2; ++frame) {
        EXPECT_EQ(draw.Render(context), 1u);
        EXPECT_TRUE(draw.ShaderFailed());
    }
    EXPECT_TRUE(Calls(CallId::DrawPrimitive).empty());
    // Without a camera nothing is drawn either.
}

TEST_F(DebugDrawTest, TheDemoShaderCacheHoldsTheLineShaderForTheLineLayout) {
    ASSERT_EQ(draw.Init(16), 0u);
    std::string error;
    // Builds the cache from the shader sources in the tree instead of a made-up entry, so the name
    // and option set there have to match what the manager asks for.
    ASSERT_TRUE(RunShaderCacheBuild(zorva::test::SourceDir() + "/content/shaders/shaders.json",
                                    dir / "ShaderCache", &error))
        << error;
    ASSERT_EQ(g_GfxShaderManager->ReadShaderFromCache(dir.Path().c_str(), 0), 0u);
    draw.AddLine(kDdA, kDdB, kDdRed, kDdBlue);
    Log().Clear();
    // Here the first Render both finds the shader and draws the waiting line.
    EXPECT_EQ(draw.Render(context), 0u);
    EXPECT_FALSE(draw.ShaderFailed());
    const std::vector<Call> draws = Calls(CallId::DrawPrimitive);
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(draws[0].U32At(2), 1u);
}

}  // namespace
