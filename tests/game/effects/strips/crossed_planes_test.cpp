// Crossed-plane cores: planes spread over half a turn about the local z axis, their texture rectangle from
// the tiling or a flipbook frame per plane, colours from the base to the top, the matrix as world matrix.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "engine/render/core/displaylists/batch.h"
#include "engine/render/core/geometry/material.h"
#include "game/effects/strips/strip_render.h"

namespace {

// Each test sets up one render block, calls DrawCrossedPlanes on a batch and checks what the
// writer left behind, either in the batch's records or in the vertices that Written() copies out
// of the manager's frame. The fixture supplies a block that draws two planes, so a test changes
// just the fields it is about. The block points at the fixture's own material and the batch is
// built on its manager, so the members must live together, with the manager declared before the
// batch.
class CrossedPlanesTest : public ::testing::Test {
  protected:
    CrossedPlanesTest() {
        manager.Init(64, 64 * 1024, 16 * 1024);
        batch.Create();
        batch.SetEnabled(true);
        block.material = &material;
        block.radius = 0.5f;
        block.uTiling = 2.0f;
        block.vTiling = 1.0f;
        block.height = 3.0f;
        block.planeCount = 2;
        block.color0 = 0xFF0000FFu;  // red
        block.color1 = 0x80FF0000u;  // blue, half alpha
        matrix = kMat44Identity;
        // A translation makes the matrix differ from identity: the tests expect it in the record,
        // while vertex positions stay local and unshifted.
        matrix.r[3] = {1, 2, 3, 1};
    }
    // The batch's vertices sit in the manager's frame from VertexStart() on. The result is a copy,
    // so later draws leave it unchanged.
    std::vector<CGenericDisplayListVertex> Written() {
        std::vector<CGenericDisplayListVertex> out(batch.VertexCount());
        std::memcpy(out.data(), manager.EditFrame().vertices + batch.VertexStart(),
                    out.size() * sizeof(CGenericDisplayListVertex));
        return out;
    }

    oxGfxMaterial material;
    oxGfxGenericDisplayListManager manager;
    CGenericDisplayList batch{manager, BatchLayout::D};
    CCoreRenderBlock block;
    Mat44 matrix;
};

TEST_F(CrossedPlanesTest, TwoPlanesStandAQuarterTurnApartThroughTheAxis) {
    block.startAngle = 0.25f;
    batch.CurrentVertex().normal[0] = 7.0f;  // the writer leaves the normal as it found it
    DrawCrossedPlanes(batch, matrix, block, 0.0f);
    ASSERT_EQ(batch.Records().size(), 1u);
    EXPECT_EQ(batch.Records()[0]->desc.type, uint32_t(kPrimitiveTriangleList));
    EXPECT_EQ(std::memcmp(&batch.Records()[0]->desc.worldTransform, &matrix, sizeof(Mat44)), 0);
    const std::vector<CGenericDisplayListVertex> v = Written();
    ASSERT_EQ(v.size(), 12u);
    for (int plane = 0; plane < 2; ++plane) {
        SCOPED_TRACE(plane);
        // Planes are pi / planeCount apart, since each one spans both sides of the axis and half a
        // turn covers the circle. Here plane 0 stands at 0.25 rad and plane 1 at about 1.82.
        const float theta = float(plane) * 3.14159265f / 2.0f + 0.25f;
        const float c = 0.5f * std::cos(theta), s = 0.5f * std::sin(theta);
        // A, B, C, B, D, C with A = (c, s, 0), B = -A, C = A + height, D = B + height.
        const float expected[6][3] = {{c, s, 0}, {-c, -s, 0}, {c, s, 3}, {-c, -s, 0}, {-c, -s, 3}, {c, s, 3}};
        const float us[6] = {0, 2, 0, 2, 2, 0}, vs[6] = {0, 0, 1, 0, 1, 1};
        for (int k = 0; k < 6; ++k) {
            const CGenericDisplayListVertex& x = v[size_t(plane * 6 + k)];
            EXPECT_NEAR(x.position[0], expected[k][0], 1e-6);
            EXPECT_NEAR(x.position[1], expected[k][1], 1e-6);
            EXPECT_NEAR(x.position[2], expected[k][2], 1e-6);
            EXPECT_EQ(x.uv[0], us[k]);
            EXPECT_EQ(x.uv[1], vs[k]);
            // Red and blue change places between block and vertex while alpha keeps its byte:
            // 0xFF0000FF becomes 0xFFFF0000.
            EXPECT_EQ(x.colour, expected[k][2] == 0 ? 0xFFFF0000u : 0x800000FFu);
            EXPECT_EQ(x.normal[0], 7.0f);
        }
    }
    // Perpendicular planes: the directions of their bottom edges have a zero dot product.
    const float d0[2] = {v[0].position[0], v[0].position[1]}, d1[2] = {v[6].position[0], v[6].position[1]};
    EXPECT_NEAR(d0[0] * d1[0] + d0[1] * d1[1], 0.0f, 1e-6);
}

TEST_F(CrossedPlanesTest, ThreePlanesAreSixtyDegreesApart) {
    block.planeCount = 3;
    DrawCrossedPlanes(batch, matrix, block, 0.0f);
    const std::vector<CGenericDisplayListVertex> v = Written();
    ASSERT_EQ(v.size(), 18u);
    for (int plane = 0; plane < 3; ++plane) {
        // The first vertex of each plane is its corner A at the bottom, so its direction from the
        // axis is the plane's angle. The expected 0, 60 and 120 degrees stay below atan2's wrap at
        // 180.
        const float angle = std::atan2(v[size_t(plane * 6)].position[1], v[size_t(plane * 6)].position[0]);
        EXPECT_NEAR(angle, float(plane) * 3.14159265f / 3.0f, 1e-5) << plane;
    }
}

TEST_F(CrossedPlanesTest, VScaledByTheHeightRepeatsTheTextureAlongTheAxis) {
    block.mode = CStripRenderBlock::kModeVTilingByLength;
    block.height = 2.5f;
    DrawCrossedPlanes(batch, matrix, block, 0.0f);
    const std::vector<CGenericDisplayListVertex> v = Written();
    ASSERT_EQ(v.size(), 12u);
    // The tiling of 1 times the height of 2.5 gives 2.5 at the top; the first test, without this
    // mode, gets 1 at height 3.
    EXPECT_FLOAT_EQ(v[2].uv[1], 2.5f);
    EXPECT_FLOAT_EQ(v[0].uv[1], 0.0f);
}

TEST_F(CrossedPlanesTest, AFlipbookStepOfOneFrameShowsConsecutiveFramesOnNeighbouringPlanes) {
    block.flipbook.duration = 1.0f;
    block.flipbook.columns = 4;
    block.flipbook.rows = 2;
    block.flipbook.frameCount = 8;
    block.flipbookStep = 0.125f;
    block.planeCount = 3;
    // Time 0.6 of a 1 s cycle is 4.8 frames, so frame 4; each step of 0.125 adds one of the 8
    // frames. Frames 4 to 6 fill columns 0 to 2 of the second row, hence u from 0, 0.25 and 0.5,
    // and v from 0.5 to 1.
    DrawCrossedPlanes(batch, matrix, block, 0.6f);  // frame 4, then 5, then 6
    const std::vector<CGenericDisplayListVertex> v = Written();
    ASSERT_EQ(v.size(), 18u);
    const float u0[3] = {0.0f, 0.25f, 0.5f};
    for (int plane = 0; plane < 3; ++plane) {
        EXPECT_FLOAT_EQ(v[size_t(plane * 6)].uv[0], u0[plane]) << plane;
        EXPECT_FLOAT_EQ(v[size_t(plane * 6)].uv[1], 0.5f) << plane;
        EXPECT_FLOAT_EQ(v[size_t(plane * 6 + 4)].uv[0], u0[plane] + 0.25f) << plane;
        EXPECT_FLOAT_EQ(v[size_t(plane * 6 + 4)].uv[1], 1.0f) << plane;
    }
    // Without a step every plane shows the frame of the time.
    block.flipbookStep = 0.0f;
    // Written() reads from the batch's start, so the first draw's vertices have to go before the
    // second draw is checked.
    batch.Reset();
    DrawCrossedPlanes(batch, matrix, block, 0.1f);
    const std::vector<CGenericDisplayListVertex> same = Written();
    for (int plane = 0; plane < 3; ++plane)
        EXPECT_FLOAT_EQ(same[size_t(plane * 6)].uv[0], 0.0f) << plane;
}

TEST_F(CrossedPlanesTest, NoPlanesOrNoHeight) {
    block.planeCount = 0;
    DrawCrossedPlanes(batch, matrix, block, 0.0f);
    EXPECT_TRUE(batch.Records().empty()) << "an empty batch leaves no record";
    EXPECT_EQ(batch.VertexCount(), 0u);
    block.planeCount = 2;
    // NaN compares false with everything, so a plain "height below limit" check would let it
    // through. The batch is not reset between heights, so one that draws also fails those after
    // it.
    for (float h : {0.0f, 0.00001f, -1.0f, std::nanf("")}) {
        block.height = h;
        DrawCrossedPlanes(batch, matrix, block, 0.0f);
        EXPECT_TRUE(batch.Records().empty()) << h;
    }
}

}  // namespace
