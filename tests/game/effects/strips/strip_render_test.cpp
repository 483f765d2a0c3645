// The arc strip's vertices, flips and v scales, and the beam quad's corners.
#include "game/effects/strips/strip_render.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "engine/render/core/displaylists/batch.h"
#include "engine/render/core/geometry/material.h"

namespace {

class StripRenderTest : public ::testing::Test {
  protected:
    StripRenderTest() {
        manager.Init(2, 64 * 1024, 8 * 1024);
        batch.Create();
        batch.SetEnabled(true);
        // A camera at (0, 0, 10) looking down -Z: its third row, the viewing axis, is Z.
        camera = kMat44Identity;
        camera.r[3] = {0, 0, 10, 1};
    }
    std::vector<CGenericDisplayListVertex> Written() {
        std::vector<CGenericDisplayListVertex> out(batch.VertexCount());
        std::memcpy(out.data(), manager.EditFrame().vertices + batch.VertexStart(),
                    out.size() * sizeof(CGenericDisplayListVertex));
        return out;
    }
    // Points along +X, each with the given direction's x sign, half-width 0.5, v 1.
    std::vector<CStripPoint> Points(const std::vector<float>& directionSigns, uint32_t flags = 0) {
        std::vector<CStripPoint> points;
        for (size_t i = 0; i < directionSigns.size(); ++i)
            points.push_back(
                {{float(i), 0, 0, 1}, {directionSigns[i], 0, 0, 0}, 0.5f, 1.0f, 1.0f, 0x80402010u, flags});
        return points;
    }

    oxGfxMaterial material;
    oxGfxGenericDisplayListManager manager;
    CGenericDisplayList batch{manager, BatchLayout::D};
    Mat44 camera;
};

TEST_F(StripRenderTest, AStripWithoutFlipsWritesTwoVerticesAPoint) {
    camera.r[3] = {0, 7, 10, 1};  // only the viewing axis (the third row) orients the frames
    const std::vector<CStripPoint> points = Points({1, 1, 1, 1, 1});
    DrawOrientedStrip(batch, camera, &material, points.data(), 4);
    ASSERT_EQ(batch.Records().size(), 1u);
    EXPECT_EQ(batch.Records()[0]->desc.type, uint32_t(kPrimitiveTriangleStrip));
    const std::vector<CGenericDisplayListVertex> v = Written();
    ASSERT_EQ(v.size(), 10u);
    EXPECT_EQ(batch.IndexCount(), 10u);
    // Point 0: position - S (u = u) then + S (u = 0); S = X * halfWidth = (0.5, 0, 0).
    EXPECT_FLOAT_EQ(v[0].position[0], -0.5f);
    EXPECT_EQ(v[0].uv[0], 1.0f);
    EXPECT_FLOAT_EQ(v[1].position[0], 0.5f);
    EXPECT_EQ(v[1].uv[0], 0.0f);
    EXPECT_EQ(v[0].colour, 0x80102040u) << "red and blue bytes exchanged";
    // Z = normalize(X x Z_camera) = -Y; the normal is the frame's second row, Y = Z x X = +Z.
    for (const CGenericDisplayListVertex& vertex : v) {
        EXPECT_FLOAT_EQ(vertex.normal[1], 0.0f);
        EXPECT_FLOAT_EQ(vertex.normal[2], 1.0f);
    }
    EXPECT_FLOAT_EQ(v[9].position[0], 4.5f) << "the last point uses the side of the one before";
    EXPECT_EQ(batch.Material(), nullptr);
}

TEST_F(StripRenderTest, EachFlipAddsFourVerticesAndTwoJoinIndices) {
    const std::vector<CStripPoint> points = Points({1, -1, -1, 1, 1});
    DrawOrientedStrip(batch, camera, &material, points.data(), 4);
    const std::vector<CGenericDisplayListVertex> v = Written();
    ASSERT_EQ(v.size(), 18u) << "two flips: at points 1 and 3";
    EXPECT_EQ(batch.IndexCount(), 18u + 4u);
    // Point 1 (turned over): + S with u, - S with 0, the join, - S with u, + S with 0, then - S, + S.
    const float s = -0.5f;  // X of point 1 points along -X
    const float expected[6] = {1 + s, 1 - s, 1 - s, 1 + s, 1 - s, 1 + s};
    const float us[6] = {1, 0, 1, 0, 1, 0};
    for (int k = 0; k < 6; ++k) {
        EXPECT_FLOAT_EQ(v[2 + k].position[0], expected[k]) << k;
        EXPECT_EQ(v[2 + k].uv[0], us[k]) << k;
    }
}

TEST_F(StripRenderTest, VScalesByIndexAndByTheFrameLength) {
    struct Case {
        uint32_t flags;
        uint32_t n;
        std::vector<float> scales;
    } cases[] = {
        {CStripPoint::kFlagVByIndex, 4, {0, 1.0f / 3, 2.0f / 3, 1, 4.0f / 3}},
        {CStripPoint::kFlagVByIndex, 1, {0, 0}},  // a single segment scales by 0, never 0 / 0
        {0, 2, {1, 1, 1}},
    };
    for (const Case& c : cases) {
        std::vector<CStripPoint> points = Points(std::vector<float>(c.n + 1, 1.0f), c.flags);
        DrawOrientedStrip(batch, camera, &material, points.data(), c.n);
        const std::vector<CGenericDisplayListVertex> v = Written();
        ASSERT_EQ(v.size(), 2 * (c.n + 1));
        for (uint32_t i = 0; i <= c.n; ++i) {
            EXPECT_NEAR(v[2 * i].uv[1], c.scales[i], 1e-6) << c.flags << " " << i;
            EXPECT_TRUE(std::isfinite(v[2 * i + 1].uv[1]));
        }
    }
    // Bit 0: v times the length of the frame's third axis, which is normalised: 1 at every point.
    std::vector<CStripPoint> points = Points({2, 2, 2, 2}, CStripPoint::kFlagVByLength);
    DrawOrientedStrip(batch, camera, &material, points.data(), 3);
    for (int i = 0; i < 4; ++i)
        EXPECT_NEAR(Written()[2 * i].uv[1], 1.0f, 1e-6) << i;
}

TEST_F(StripRenderTest, TheSideFollowsTheDirectionInAllThreeAxes) {
    std::vector<CStripPoint> points = Points({1, 1});
    points[0].direction = {1, 0, 0.5f, 0};
    points[0].position = {0, 0, 2, 1};
    DrawOrientedStrip(batch, camera, &material, points.data(), 1);
    const std::vector<CGenericDisplayListVertex> v = Written();
    ASSERT_EQ(v.size(), 4u);
    EXPECT_FLOAT_EQ(v[0].position[2], 1.75f);
    EXPECT_FLOAT_EQ(v[1].position[2], 2.25f);
}

TEST_F(StripRenderTest, APointWithoutASideIsLeftOutAndNZeroDrawsNothing) {
    DrawOrientedStrip(batch, camera, &material, nullptr, 0);
    EXPECT_TRUE(batch.Records().empty());
    std::vector<CStripPoint> points = Points({1, 0, 1});
    DrawOrientedStrip(batch, camera, &material, points.data(), 2);
    for (const CGenericDisplayListVertex& v : Written())
        for (float c : v.position)
            EXPECT_TRUE(std::isfinite(c));
}

TEST_F(StripRenderTest, ABeamIsTwoCameraFacingTrianglesTiledAlongItsLength) {
    CStripRenderBlock block;
    block.material = &material;
    block.radius = 0.25f;
    block.uTiling = 2.0f;
    block.vTiling = 0.5f;
    block.mode = CStripRenderBlock::kModeVTilingByLength;
    block.color0 = 0xFF0000FFu;  // red
    block.color1 = 0xFFFF0000u;  // blue
    DrawBeamQuad(batch, camera, {0, 0, 0, 1}, {3, 0, 0, 1}, block);
    ASSERT_EQ(batch.Records().size(), 1u);
    EXPECT_EQ(batch.Records()[0]->desc.type, uint32_t(kPrimitiveTriangleList));
    const std::vector<CGenericDisplayListVertex> v = Written();
    ASSERT_EQ(v.size(), 6u);
    // w = (0, 0, -1), d = X: s = w x d = (0, -1, 0); n = d x s = (0, 0, -1).
    const float xs[6] = {0, 3, 0, 0, 3, 3}, ys[6] = {-0.25f, -0.25f, 0.25f, 0.25f, -0.25f, 0.25f};
    const float us[6] = {2, 2, 0, 0, 2, 0}, vs[6] = {0, 1.5f, 0, 0, 1.5f, 1.5f};
    for (int k = 0; k < 6; ++k) {
        EXPECT_FLOAT_EQ(v[k].position[0], xs[k]) << k;
        EXPECT_FLOAT_EQ(v[k].position[1], ys[k]) << k;
        EXPECT_FLOAT_EQ(v[k].uv[0], us[k]) << k;
        EXPECT_FLOAT_EQ(v[k].uv[1], vs[k]) << k;
        EXPECT_FLOAT_EQ(v[k].normal[2], -1.0f) << k;
    }
    EXPECT_EQ(v[0].colour, 0xFFFF0000u);
    EXPECT_EQ(v[1].colour, 0xFF0000FFu);
    EXPECT_EQ(batch.Material(), nullptr) << "the batch gives the beam's material back";
    block.mode = 0;
    DrawBeamQuad(batch, camera, {0, 0, 0, 1}, {3, 0, 0, 1}, block);
    EXPECT_FLOAT_EQ(Written()[1].uv[1], 0.5f) << "without mode bit 0 vTiling is used as it is";
}

TEST_F(StripRenderTest, ADegenerateBeamOrOneSeenAlongItsAxisDrawsNothing) {
    CStripRenderBlock block;
    block.material = &material;
    DrawBeamQuad(batch, camera, {1, 1, 1, 1}, {1, 1, 1.000001f, 1}, block);
    DrawBeamQuad(batch, camera, {0, 0, 0, 1}, {0, 0, 3, 1}, block);
    EXPECT_TRUE(batch.Records().empty());
}

}  // namespace
