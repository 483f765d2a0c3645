// The comb's rows: bodies up to each column's reach, soft borders where no longer neighbour covers an edge,
// and sparks between neighbours cut at the same depth.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <vector>

#include "engine/render/core/displaylists/batch.h"
#include "engine/render/core/geometry/material.h"
#include "game/effects/strips/laser_render.h"

namespace {

class LaserCombTest : public ::testing::Test {
  protected:
    LaserCombTest() {
        manager.Init(64, 64 * 1024, 8 * 1024);
        batch.Create();
        batch.SetEnabled(true);
        block.material = &material;
        block.rowLength = 4.0f;
        block.beamLength = 2.0f;
        block.borderHeight = 0.1f;
        block.uTilesByMeter = 0.5f;
        block.uOffset = 0.25f;
        block.vTilesByMeter = 1.5f;
        block.vOffset = 0.5f;
        block.cellHeight = 1.0f;
        block.color0 = 0xFF0000FFu;  // red, opaque
        block.color1 = 0x80FF0000u;  // blue, half alpha
        block.rowNormal = {0, 0, 1, 0};
    }
    // Column k runs along +x from (0, -k, 0) to (2, -k, 0): columns stack downwards, so the lower edge of k
    // faces column k + 1.
    void Columns(std::initializer_list<float> reaches) {
        block.columnCount = uint32_t(reaches.size());
        uint32_t k = 0;
        for (float r : reaches) {
            block.columns[k] = {{0, -float(k), 0, 1}, {2, -float(k), 0, 1}, r};
            ++k;
        }
    }
    std::vector<CGenericDisplayListVertex> Written() {
        std::vector<CGenericDisplayListVertex> out(batch.VertexCount());
        std::memcpy(out.data(), manager.EditFrame().vertices + batch.VertexStart(),
                    out.size() * sizeof(CGenericDisplayListVertex));
        return out;
    }
    // Quads as (lowest y, highest y, largest x) of their six vertices.
    struct Quad {
        float yMin, yMax, xMin, xMax;
    };
    static std::vector<Quad> Quads(const std::vector<CGenericDisplayListVertex>& v) {
        std::vector<Quad> out;
        for (size_t q = 0; q + 6 <= v.size(); q += 6) {
            Quad r = {1e9f, -1e9f, 1e9f, -1e9f};
            for (size_t i = q; i < q + 6; ++i) {
                r.yMin = std::min(r.yMin, v[i].position[1]);
                r.yMax = std::max(r.yMax, v[i].position[1]);
                r.xMin = std::min(r.xMin, v[i].position[0]);
                r.xMax = std::max(r.xMax, v[i].position[0]);
            }
            out.push_back(r);
        }
        return out;
    }

    oxGfxMaterial material, sparks;
    oxGfxGenericDisplayListManager manager;
    CGenericDisplayList batch{manager, BatchLayout::D};
    CLaserCombBlock block;
};

TEST_F(LaserCombTest, ColoursAreTruncatedPerChannel) {
    EXPECT_EQ(LerpColourBytes(0xFF0000FFu, 0x80FF0000u, 0.5f), 0xBF7F007Fu);
    EXPECT_EQ(LerpColourBytes(0x00000000u, 0x0A0A0A0Au, 0.25f), 0x02020202u);
    EXPECT_EQ(LerpColourBytes(0x11223344u, 0x55667788u, 0.0f), 0x11223344u);
    EXPECT_EQ(LerpColourBytes(0x11223344u, 0x55667788u, 1.0f), 0x55667788u);
}

TEST_F(LaserCombTest, OneColumnDrawsItsBodyAndBothEdgeBordersOverTheLitLength) {
    Columns({0.5f});
    DrawCombRow(batch, block);
    ASSERT_EQ(batch.Records().size(), 1u);
    EXPECT_EQ(batch.Records()[0]->desc.type, uint32_t(kPrimitiveTriangleList));
    const std::vector<CGenericDisplayListVertex> v = Written();
    ASSERT_EQ(v.size(), 18u);
    // Upper border first: inner edge at y 0.5, outer at 0.6, x 0 ... 1.
    const std::vector<Quad> q = Quads(v);
    EXPECT_NEAR(q[0].yMin, 0.5f, 1e-6);
    EXPECT_NEAR(q[0].yMax, 0.6f, 1e-6);
    EXPECT_NEAR(q[0].xMax, 1.0f, 1e-6);
    EXPECT_NEAR(q[1].yMin, -0.5f, 1e-6);  // the body
    EXPECT_NEAR(q[1].yMax, 0.5f, 1e-6);
    EXPECT_NEAR(q[2].yMin, -0.6f, 1e-6);  // the lower border
    EXPECT_NEAR(q[2].yMax, -0.5f, 1e-6);

    // Body: P1 = start + up H/2 with (u0, vOffset) and the start colour; P4 = reach point - up H/2 with
    // (u1, v at reach) and the colour at the reach.
    const CGenericDisplayListVertex* body = &v[6];
    EXPECT_NEAR(body[0].position[0], 0.0f, 1e-6);
    EXPECT_NEAR(body[0].position[1], 0.5f, 1e-6);
    EXPECT_NEAR(body[0].uv[0], 0.25f, 1e-6);
    EXPECT_NEAR(body[0].uv[1], 0.5f, 1e-6);
    EXPECT_EQ(body[0].colour, 0xFFFF0000u);
    EXPECT_NEAR(body[5].position[0], 1.0f, 1e-6);
    EXPECT_NEAR(body[5].position[1], -0.5f, 1e-6);
    EXPECT_NEAR(body[5].uv[0], 0.25f + 4.0f * 0.5f, 1e-6);
    EXPECT_NEAR(body[5].uv[1], 1.5f * 2.0f * 0.5f + 0.5f, 1e-6);
    EXPECT_EQ(body[5].colour, StripVertexColour(0xBF7F007Fu));

    // Upper border: inner u = u0, outer u0 - 0.5 x 0.1, outer corners transparent.
    const CGenericDisplayListVertex* upper = &v[0];
    EXPECT_NEAR(upper[0].uv[0], 0.25f, 1e-6);
    EXPECT_NEAR(upper[2].uv[0], 0.20f, 1e-6);
    EXPECT_EQ(upper[0].colour, 0xFFFF0000u);
    EXPECT_EQ(upper[2].colour, 0x00FF0000u);
    EXPECT_NEAR(upper[2].position[1], 0.6f, 1e-6);
    // Lower border: inner u = u1, outer u1 + 0.05.
    const CGenericDisplayListVertex* lower = &v[12];
    EXPECT_NEAR(lower[0].uv[0], 2.25f, 1e-6);
    EXPECT_NEAR(lower[2].uv[0], 2.30f, 1e-6);
    EXPECT_NEAR(lower[2].position[1], -0.6f, 1e-6);
    EXPECT_EQ(lower[5].colour, 0x007F007Fu);
}

TEST_F(LaserCombTest, BordersGoOnlyWhereTheNeighbourIsShorter) {
    struct Case {
        std::vector<float> reaches;
        // Expected quads: (y of the inner edge of a border or 99 for a body, t0, t1)
        std::vector<std::array<float, 3>> quads;
    };
    const Case cases[] = {
        // Equal reaches: no border between the columns.
        {{0.8f, 0.8f}, {{0.5f, 0, 0.8f}, {99, 0, 0.8f}, {99, 0, 0.8f}, {-1.5f, 0, 0.8f}}},
        // Column 0 longer: a border on its lower edge over 0.3 ... 0.8.
        {{0.8f, 0.3f},
         {{0.5f, 0, 0.8f}, {99, 0, 0.8f}, {-0.5f, 0.3f, 0.8f}, {99, 0, 0.3f}, {-1.5f, 0, 0.3f}}},
        // Column 1 longer: a border on its upper edge over 0.3 ... 0.8.
        {{0.3f, 0.8f},
         {{0.5f, 0, 0.3f}, {99, 0, 0.3f}, {-0.5f, 0.3f, 0.8f}, {99, 0, 0.8f}, {-1.5f, 0, 0.8f}}},
        // A middle column longer than both neighbours: borders on both its edges.
        {{0.2f, 0.9f, 0.4f},
         {{0.5f, 0, 0.2f},
          {99, 0, 0.2f},
          {-0.5f, 0.2f, 0.9f},
          {99, 0, 0.9f},
          {-1.5f, 0.4f, 0.9f},
          {99, 0, 0.4f},
          {-2.5f, 0, 0.4f}}},
        // A column with reach 0: a body of zero length.
        {{0.0f}, {{0.5f, 0, 0}, {99, 0, 0}, {-0.5f, 0, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "columns " << c.reaches.size() << " first " << c.reaches[0]);
        batch.Reset();
        block.columnCount = uint32_t(c.reaches.size());
        for (uint32_t k = 0; k < block.columnCount; ++k)
            block.columns[k] = {{0, -float(k), 0, 1}, {2, -float(k), 0, 1}, c.reaches[k]};
        DrawCombRow(batch, block);
        const std::vector<Quad> q = Quads(Written());
        ASSERT_EQ(q.size(), c.quads.size());
        for (size_t i = 0; i < q.size(); ++i) {
            SCOPED_TRACE(i);
            const auto& e = c.quads[i];
            EXPECT_NEAR(q[i].xMin, 2.0f * e[1], 1e-5);
            EXPECT_NEAR(q[i].xMax, 2.0f * e[2], 1e-5);
            if (e[0] == 99) {
                EXPECT_NEAR(q[i].yMax - q[i].yMin, 1.0f, 1e-5);
            } else {
                EXPECT_NEAR(q[i].yMax - q[i].yMin, 0.1f, 1e-5);
                const float inner = e[0] > -float(i) ? q[i].yMin : q[i].yMax;
                EXPECT_TRUE(std::fabs(q[i].yMin - e[0]) < 1e-5 || std::fabs(q[i].yMax - e[0]) < 1e-5)
                    << inner;
            }
        }
    }
}

TEST_F(LaserCombTest, SparksGoBetweenEqualCutsButNeverOnTheLastPair) {
    block.sparkMaterial = &sparks;
    block.color0 = 0xFF2060F0u;  // every channel differs, so that each lands in its own byte
    block.color1 = 0x40C0A010u;
    Columns({0.5f, 0.505f, 0.9f, 0.9f});  // pair 0-1 within 0.01, 1-2 not, 2-3 is the last pair
    DrawCombSparks(batch, block);
    // Ten batches, one sprite each, in the spark material; the batch keeps the last.
    ASSERT_EQ(batch.Records().size(), 10u);
    EXPECT_EQ(batch.Records()[0]->desc.material, &sparks);
    EXPECT_EQ(batch.Records()[0]->desc.type, uint32_t(kPrimitiveTriangleStrip));
    EXPECT_EQ(batch.Material(), nullptr);
    const std::vector<CGenericDisplayListVertex> v = Written();
    ASSERT_EQ(v.size(), 4u);
    // The last sprite sits at column 1's cut point (1.01, -1), pushed by -0.01 along the row normal.
    EXPECT_NEAR(v[0].position[0], 1.01f, 1e-5);
    EXPECT_NEAR(v[0].position[1], -1.0f, 1e-5);
    EXPECT_NEAR(v[0].position[2], -0.01f, 1e-6);
    // Half-size H/2 each way: the corner offsets of a sprite of size H.
    EXPECT_NEAR(std::fabs(v[0].normal[0]), 0.5f, 1e-6);
    EXPECT_NEAR(std::fabs(v[0].normal[1]), 0.5f, 1e-6);
    EXPECT_EQ(v[0].colour, StripVertexColour(LerpColourBytes(0xFF2060F0u, 0x40C0A010u, 0.505f)));
}

TEST_F(LaserCombTest, SparkCountFollowsThePairs) {
    // Counting submits through the frame's records: each sprite is its own record.
    struct Case {
        std::vector<float> reaches;
        size_t sprites;
    };
    const Case cases[] = {{{0.5f, 0.5f}, 0},         // two columns: no pair is tested
                          {{0.5f, 0.5f, 0.5f}, 10},  // pair 0-1 only
                          {{0.5f, 0.5f, 0.5f, 0.5f}, 20},
                          {{0.1f, 0.2f, 0.3f, 0.4f}, 0}};
    block.sparkMaterial = &sparks;
    for (const Case& c : cases) {
        size_t before = batch.Records().size();
        block.columnCount = uint32_t(c.reaches.size());
        for (uint32_t k = 0; k < block.columnCount; ++k)
            block.columns[k] = {{0, -float(k), 0, 1}, {2, -float(k), 0, 1}, c.reaches[k]};
        DrawCombSparks(batch, block);
        EXPECT_EQ(batch.Records().size() - before, c.sprites) << c.reaches.size();
    }
    block.sparkMaterial = nullptr;
    size_t before = batch.Records().size();
    DrawCombSparks(batch, block);
    EXPECT_EQ(batch.Records().size(), before);
}

}  // namespace
