/*
 * Checks the full-screen quad at two levels: the function that fills a grid of vertices and strip
 * indices, and the oxGfxScreenQuad object that builds and draws one. The grid tests run on plain
 * vectors and need no device. The object tests draw through a wrapped device between BeginScene
 * and EndScene, then compare the recorded calls, the return codes and the render log. When
 * ZORVA_ASSERTS is set, one more test expects a draw from the wrong thread to abort.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "compat/gfx/recording.h"
#include "engine/render/core/device/screenquad.h"
#include "engine/render/core/geometry/buffers.h"
#include "engine/render/core/library/gfx.h"
#include "engine/render/core/library/gfxlog.h"
#include "engine/render/core/library/initparams.h"
#include "engine/render/core/resources/resource.h"
#include "support/test_support.h"
#include "support/thread_roles.h"
#include "tests/engine/render/core/capture.h"
#include "tests/engine/render/core/device/device_fixture.h"

namespace {

using namespace compat::gfx;

// A vertex is four floats: x and y from -1 to 1, then u and v, with v = 1 at y = -1 and v = 0 at y
// = 1. The strip 0, 2, 1, 3 gives triangles 0 2 1 and 2 1 3, which share the edge between vertices
// 1 and 2.
TEST(ScreenQuadGridTest, OneCellIsTwoTrianglesOverTheWholeTarget) {
    std::vector<float> vertices(16);
    std::vector<uint16_t> indices(4);
    oxGfxScreenQuadGrid(0, 0, vertices.data(), indices.data());
    EXPECT_EQ(vertices, (std::vector<float>{-1, -1, 0, 1, 1, -1, 1, 1, -1, 1, 0, 0, 1, 1, 1, 0}));
    EXPECT_EQ(indices, (std::vector<uint16_t>{0, 2, 1, 3}));
}

TEST(ScreenQuadGridTest, ALargerGridJoinsItsRowsWithDegenerateTriangles) {
    const uint32_t columns = 4, rows = 8;  // as stored: cells minus one
    // 4 and 8 stand for 5 x 9 cells, hence 6 x 10 = 60 vertices. Each of the 9 cell rows takes 6
    // index pairs and the 8 joins add one pair each: (54 + 8) * 2 = 124.
    const uint32_t vertexCount = (columns + 2) * (rows + 2),
                   indexCount = ((rows + 1) * (columns + 2) + rows) * 2;
    EXPECT_EQ(vertexCount, 60u);
    EXPECT_EQ(indexCount, 124u);
    std::vector<float> vertices(vertexCount * 4);
    std::vector<uint16_t> indices(indexCount);
    oxGfxScreenQuadGrid(columns, rows, vertices.data(), indices.data());
    EXPECT_TRUE(std::all_of(indices.begin(), indices.end(), [](uint16_t i) { return i < 60; }));
    // The corners, and v falling from 1 on the first row.
    EXPECT_FLOAT_EQ(vertices[0], -1.0f);
    EXPECT_FLOAT_EQ(vertices[3], 1.0f);
    EXPECT_NEAR(vertices[(vertexCount - 1) * 4 + 0], 1.0f, 1e-5f);
    EXPECT_NEAR(vertices[(vertexCount - 1) * 4 + 1], 1.0f, 1e-5f);
    EXPECT_NEAR(vertices[(vertexCount - 1) * 4 + 3], 0.0f, 1e-5f);
    // Every triangle of the strip that is not degenerate has its three corners in two neighbouring rows.
    uint32_t drawn = 0;
    // Three consecutive strip indices make a triangle, and a repeated index leaves it without
    // area, which marks the joins. With 6 vertices to a row, index / 6 is the row number.
    for (size_t i = 2; i < indices.size(); ++i) {
        const uint16_t a = indices[i - 2], b = indices[i - 1], c = indices[i];
        if (a == b || b == c || a == c) continue;
        ++drawn;
        const uint32_t low = std::min({a, b, c}) / 6, high = std::max({a, b, c}) / 6;
        EXPECT_EQ(high - low, 1u) << i;
    }
    EXPECT_EQ(drawn, 2u * 5 * 9);  // two triangles per cell
}

// The library (for the resource manager and the shared layouts) over a recording device.
class ScreenQuadTest : public WrappedDeviceTest {
  protected:
    ScreenQuadTest() {
        EXPECT_EQ(oxGfxPreInit(), 0u);
        GetGfxConfig()->logFileName = logPath.c_str();
        EXPECT_EQ(g_GfxLog->Open(logPath.c_str()), 0u);
        oxGfxSetResourceDevice(raw);
    }
    // This body runs before the base fixture is torn down, so the resource manager lets go of the
    // raw device while it still exists.
    ~ScreenQuadTest() override {
        oxGfxSetResourceDevice(nullptr);
        oxGfxTerm();
    }
    std::string RenderLog() const { return zorva::test::ReadFile(logPath); }

    // Must stay above logPath, whose initialiser uses it. Members are destroyed in reverse order,
    // so the folder also outlives the path and the capture.
    zorva::test::TempDir dir;
    std::string logPath = dir / "zuDidozuvo.log";
    ChannelCapture capture;
};

TEST_F(ScreenQuadTest, OneCellDrawsAsOneStripOfTwoTriangles) {
    oxGfxScreenQuad quad;
    quad.device = &wrapper;
    ASSERT_EQ(quad.Init(false, 0, 0), 0u);
    EXPECT_EQ(quad.VertexCount(), 4u);
    EXPECT_EQ(quad.IndexCount(), 4u);
    // Drops the calls recorded while the quad was built, leaving just those of the draw.
    Log().Clear();
    wrapper.BeginScene();
    EXPECT_EQ(quad.RenderDefault(), 0u);
    wrapper.EndScene();
    const std::vector<Call> draws = Calls({CallId::DrawIndexedPrimitive});
    ASSERT_EQ(draws.size(), 1u);
    // After the strip type come base vertex 0, lowest vertex 0, 4 vertices, first index 0 and 2
    // triangles: a strip of n indices has n - 2.
    EXPECT_EQ(draws[0], Call(CallId::DrawIndexedPrimitive)
                            .Enum(PrimitiveType::TriangleStrip)
                            .I32(0)
                            .U32(0)
                            .U32(4)
                            .U32(0)
                            .U32(2));
    const std::vector<Call> scissor = Calls({CallId::SetRenderState});
    ASSERT_FALSE(scissor.empty());
    EXPECT_EQ(scissor[0].U32At(0), 174u);
    EXPECT_EQ(scissor[0].U32At(1), 0u);
    // The same size again builds nothing; a new size does.
    oxGfxPCVertexBuffer* before = quad.VertexBuffer();
    EXPECT_EQ(quad.Build(0, 0), 0u);
    EXPECT_EQ(quad.VertexBuffer(), before);
    EXPECT_EQ(quad.Build(4, 8), 0u);
    EXPECT_EQ(quad.VertexCount(), 60u);
    Log().Clear();
    wrapper.BeginScene();
    EXPECT_EQ(quad.Render(), 0u);
    wrapper.EndScene();
    ASSERT_EQ(Calls({CallId::DrawIndexedPrimitive}).size(), 1u);
    // Argument 5 is the triangle count: 124 indices make 122 triangles, degenerate ones included.
    EXPECT_EQ(Calls({CallId::DrawIndexedPrimitive})[0].U32At(5), 122u);
}

TEST_F(ScreenQuadTest, AQuadWithoutItsShaderSaysSoAndDrawsNothing) {
    oxGfxScreenQuad quad;
    quad.device = &wrapper;
    quad.shaderName = oxGfxHashcode::FromString("ScreenQuadShader");
    EXPECT_EQ(quad.Init(true, 0, 0), 1u);
    // The frame's closing step asks every frame whether the quad can draw yet: while the shader is
    // unknown, the answer is no and nothing more is logged.
    const std::string afterInit = RenderLog();
    // Init returned 1 for the shader, yet the quad counts as ready; CanDrawOnceLoaded is the call
    // that also takes the shader into account.
    EXPECT_TRUE(quad.Ready());
    EXPECT_FALSE(quad.CanDrawOnceLoaded());
    EXPECT_FALSE(quad.CanDrawOnceLoaded());
    EXPECT_EQ(RenderLog(), afterInit);
    Log().Clear();
    EXPECT_EQ(quad.Render(), 1u);
    EXPECT_EQ(Log().Count(CallId::DrawIndexedPrimitive), 0u);
    const std::string log = RenderLog();
    const std::string missing = "ERROR : oxGfxScreenQuad::Render() - Screen quad shader not loaded";
    const size_t first = log.find(missing);
    ASSERT_NE(first, std::string::npos);
    EXPECT_NE(log.find(missing, first + 1), std::string::npos);  // from Init and from Render
}

TEST_F(ScreenQuadTest, ReleasingOneQuadLeavesTheOthersAbleToDraw) {
    oxGfxScreenQuad first, second;
    first.device = second.device = &wrapper;
    ASSERT_EQ(first.Init(false, 0, 0), 0u);
    ASSERT_EQ(second.Init(false, 2, 2), 0u);
    EXPECT_EQ(oxGfxScreenQuad::SharedLayoutUsers(), 2u);
    // The vertex layout is shared and counted by user: it must survive the first release and go
    // with the last.
    first.Release();
    EXPECT_NE(oxGfxScreenQuad::SharedLayout(), nullptr);
    wrapper.BeginScene();
    EXPECT_EQ(second.Render(), 0u);
    wrapper.EndScene();
    second.Release();
    EXPECT_EQ(oxGfxScreenQuad::SharedLayout(), nullptr);
    EXPECT_EQ(oxGfxScreenQuad::SharedLayoutUsers(), 0u);
    EXPECT_EQ(second.Render(), 1u);
}

#if ZORVA_ASSERTS
// The quad draws on the render thread only: a call from another thread is a broken contract.
TEST(ScreenQuadThreadRule, ADrawFromAnotherThreadThanTheRenderThreadAborts) {
    // The threadsafe style runs the death test in a freshly started process, so handing the render
    // role to another thread there leaves this process's roles unchanged.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            zorva::test::GiveRoleToAnotherThread(zorva::ThreadRole::kRender);
            oxGfxScreenQuad quad;
            static_cast<void>(quad.Render());
        },
        "screenquad\\.cpp:[0-9]+: contract broken: wrong thread: the render thread only");
}
#endif

}  // namespace
