// The movie drawing bridge over debug display lists (read back from a recording display-list manager):
// textured vertices with half-float coordinates and colours kept as blue, green, red, alpha; each
// primitive a step nearer; quads written as two triangles; the secondary list; a full vertex array.
#include <gtest/gtest.h>

#include <cmath>

#include "engine/platform/math/halffloat.h"
#include "game/core/debug/display_list_recorder.h"
#include "game/ui/movie_draw.h"

namespace {

class MovieDrawBridge : public ::testing::Test {
  protected:
    CRecordingDisplayListManager lists{4096, 1024, 64};
    uint32_t flags = CDebugDisplayList::kFlagEditable;
    CMovieDrawBridge bridge{lists, &flags};
};

TEST_F(MovieDrawBridge, WritesTexturedVerticesNearerAtEachPrimitive) {
    bridge.BeginMovieDraw();
    const uint8_t rgba[4] = {0x11, 0x22, 0x33, 0x44};
    for (int i = 0; i < 2; ++i) {
        bridge.BeginPrimitive(3);
        bridge.SetColor(rgba);
        bridge.AddVertex({0.5f, 0.25f, 0.75f, 1.0f});
        bridge.AddVertex({1.0f, 0.0f, 0.0f, 0.5f});
        bridge.AddVertex({0.0f, 1.0f, 0.25f, 0.0f});
        bridge.Flush();
    }
    ASSERT_EQ(lists.Primitives().size(), 2u);
    EXPECT_EQ(bridge.PrimitiveCounter(), 2u);
    for (int i = 0; i < 2; ++i) {
        const GenericPrimitiveDesc& p = lists.Primitives()[size_t(i)];
        EXPECT_EQ(p.type, 3u);
        EXPECT_EQ(p.vertexStride, 20u);
        EXPECT_EQ(p.vertexFormat, 0u);
        const std::vector<TexturedVertex> v = lists.TexturedVertices(p);
        ASSERT_EQ(v.size(), 3u);
        EXPECT_FLOAT_EQ(v[0].x, 0.5f);
        EXPECT_FLOAT_EQ(v[0].y, 0.25f);
        EXPECT_NEAR(v[0].z, -0.001f * float(i + 1), 1e-6f);
        EXPECT_FLOAT_EQ(HalfToFloat(v[0].u), 0.75f);
        EXPECT_FLOAT_EQ(HalfToFloat(v[0].v), 1.0f);
        EXPECT_EQ(v[0].colour, 0x44112233u);  // bytes 33 22 11 44: blue, green, red, alpha
    }
}

TEST_F(MovieDrawBridge, QuadsBecomeTwoTrianglesAndRectanglesAStrip) {
    bridge.BeginMovieDraw();
    bridge.BeginPrimitive(6);
    const float xs[4] = {0, 1, 1, 0}, ys[4] = {0, 0, 1, 1};
    for (int i = 0; i < 4; ++i)
        bridge.AddVertex({xs[i], ys[i], 0, 0});
    bridge.Flush();
    const float rect[4] = {0.1f, 0.2f, 0.3f, 0.4f};
    bridge.DrawRect(0xFF0000FFu, rect);
    ASSERT_EQ(lists.Primitives().size(), 2u);
    const std::vector<TexturedVertex> quad = lists.TexturedVertices(lists.Primitives()[0]);
    EXPECT_EQ(lists.Primitives()[0].type, 3u);
    ASSERT_EQ(quad.size(), 6u);
    const int order[6] = {0, 1, 2, 2, 3, 0};
    for (int i = 0; i < 6; ++i) {
        EXPECT_FLOAT_EQ(quad[size_t(i)].x, xs[order[i]]) << i;
        EXPECT_FLOAT_EQ(quad[size_t(i)].y, ys[order[i]]) << i;
    }
    const std::vector<TexturedVertex> r = lists.TexturedVertices(lists.Primitives()[1]);
    EXPECT_EQ(lists.Primitives()[1].type, 4u);
    ASSERT_EQ(r.size(), 4u);
    EXPECT_FLOAT_EQ(r[3].x, 0.4f);
    EXPECT_FLOAT_EQ(r[3].y, 0.6f);
    EXPECT_EQ(r[0].colour, 0xFFFF0000u);  // stored red 255, alpha 255
}

TEST_F(MovieDrawBridge, SecondaryListAndTexturesChooseTheMaterial) {
    bridge.BeginMovieDraw();
    bridge.UseSecondaryList(true);
    bridge.SetTexture(77);
    bridge.BeginPrimitive(4);
    bridge.AddVertex({0, 0, 0, 0});
    bridge.Flush();
    bridge.UseSecondaryList(false);
    EXPECT_EQ(bridge.Secondary().PrimitiveCount(), 1u);
    EXPECT_EQ(bridge.Primary().PrimitiveCount(), 0u);
    EXPECT_EQ(lists.Primitives()[0].texture, 77u);
    EXPECT_EQ(bridge.CurrentTexture(), 0u);  // the primary list was reset
}

TEST(MovieDrawBridgeLimits, AFullVertexArrayDropsThePrimitiveWithTheShortfall) {
    CRecordingDisplayListManager lists{50, 64, 8};
    uint32_t flags = CDebugDisplayList::kFlagEditable;
    CMovieDrawBridge bridge{lists, &flags};
    std::vector<std::string> lines;
    struct Sink : oxLogSink {
        std::vector<std::string>* lines;
        uint32_t Output(int, const char*, const char*, int, const char* text) override {
            lines->emplace_back(text);
            return 0;
        }
    } sink;
    sink.lines = &lines;
    oxLogSink* previous = lists.log.Sink();
    lists.log.SetSink(&sink);
    bridge.BeginMovieDraw();
    bridge.BeginPrimitive(3);
    for (int i = 0; i < 3; ++i)
        bridge.AddVertex({0, 0, 0, 0});
    bridge.Flush();
    lists.log.SetSink(previous);
    EXPECT_TRUE(lists.Primitives().empty());
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("Not enough of memory in vertex data array, need 10 bytes"), std::string::npos)
        << lines[0];
}

}  // namespace
