// The laser beam's nine cells: lattice, texture coordinates and the transparent outer ring.
#include "game/effects/strips/laser_render.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "engine/render/core/displaylists/batch.h"
#include "engine/render/core/geometry/material.h"

namespace {

// Each test draws beams through one batch and reads the vertices back from the manager's frame
// memory. The constructor's block values are the base for the expected numbers, so changing one
// shifts the results of several tests.
class LaserRenderTest : public ::testing::Test {
  protected:
    LaserRenderTest() {
        manager.Init(2, 64 * 1024, 8 * 1024);
        batch.Create();
        batch.SetEnabled(true);
        camera = kMat44Identity;
        // Row 3 holds the camera position. From (0, 0, 10) the view vector to a beam starting at
        // the origin is -Z, which keeps the expected side vector on the Y axis.
        camera.r[3] = {0, 0, 10, 1};
        block.material = &material;
        block.radius = 0.5f;
        block.uTiling = 1.0f;
        block.vTiling = 0.5f;
        block.vOffset = 0.25f;
        // In mode 3 both tilings scale with size: v by beam length, so 0.5 gives 2 tiles over 4
        // units and 2.5 over 5, and u by the full width.
        block.mode = 3;
        block.color0 = 0xFF0000FFu;  // red
        block.color1 = 0xFFFF0000u;  // blue
        block.borderBottomTop = 0.1f;
        // The start and end borders differ so that swapping the two ends would change the lattice
        // rows.
        block.borderFrom = 0.5f;
        block.borderTo = 1.0f;
    }
    // Call this after drawing: the count and start offset come from the batch's current state.
    std::vector<CGenericDisplayListVertex> Written() {
        std::vector<CGenericDisplayListVertex> out(batch.VertexCount());
        std::memcpy(out.data(), manager.EditFrame().vertices + batch.VertexStart(),
                    out.size() * sizeof(CGenericDisplayListVertex));
        return out;
    }

    oxGfxMaterial material;
    oxGfxGenericDisplayListManager manager;
    // Must stay below the manager, since members are constructed in declaration order and the
    // batch takes a reference to it.
    CGenericDisplayList batch{manager, BatchLayout::D};
    Mat44 camera;
    CLaserBeamBlock block;
};

TEST_F(LaserRenderTest, ABeamIsNineCellsOfSixVerticesWithATransparentOuterRing) {
    DrawLaserBeam(batch, camera, {0, 0, 0, 1}, {4, 0, 0, 1}, block);
    ASSERT_EQ(batch.Records().size(), 1u);
    EXPECT_EQ(batch.Records()[0]->desc.type, uint32_t(kPrimitiveTriangleList));
    EXPECT_EQ(batch.Material(), nullptr);
    const std::vector<CGenericDisplayListVertex> v = Written();
    ASSERT_EQ(v.size(), 54u);
    // s = normalize(w x d) with w = -Z, d = X: (0, -1, 0). Lattice rows x = 0, 0.5, 3, 4; columns at
    // -0.5, -0.4, 0.4, 0.5 times s, so y = 0.5, 0.4, -0.4, -0.5.
    const float xs[4] = {0, 0.5f, 3, 4}, ys[4] = {0.5f, 0.4f, -0.4f, -0.5f};
    // mode 3: vTile = 0.5 * 4 = 2, uTile = 1 * 2 * 0.5 = 1, uB = 1 * 0.1 / 0.5 * 0.5 = 0.1.
    const float vs[4] = {0.25f, 0.25f + 2 * 0.5f / 4, 0.25f + 2 - 2 * 1.0f / 4, 2.25f},
                us[4] = {0, 0.1f, 0.9f, 1};
    // Two triangles share the diagonal from (1, 0) to (0, 1), so corners 1 and 4 match, as do 2
    // and 3.
    const int order[6][2] = {{0, 0}, {1, 0}, {0, 1}, {0, 1}, {1, 0}, {1, 1}};  // (row, column) offsets
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) {
            for (int k = 0; k < 6; ++k) {
                const CGenericDisplayListVertex& x = v[(r * 3 + c) * 6 + k];
                // For r 2, c 1, k 5 this is vertex 47 at lattice point (3, 2): x 4, y -0.4, u 0.9,
                // v 2.25, transparent blue.
                const int lr = r + order[k][0], lc = c + order[k][1];
                SCOPED_TRACE(testing::Message() << r << c << k);
                EXPECT_NEAR(x.position[0], xs[lr], 1e-5);
                EXPECT_NEAR(x.position[1], ys[lc], 1e-5);
                EXPECT_NEAR(x.uv[0], us[lc], 1e-5);
                EXPECT_NEAR(x.uv[1], vs[lr], 1e-5);
                const bool outer = lr == 0 || lr == 3 || lc == 0 || lc == 3;
                // Both rows of a border share one end's colour, so the blend from red to blue
                // happens only between x 0.5 and 3. Outer points keep their rgb and lose only
                // alpha.
                const uint32_t rgb = lr < 2 ? 0xFF0000u : 0x0000FFu;  // red, then blue, as D3DCOLOR
                EXPECT_EQ(x.colour, (outer ? 0u : 0xFF000000u) | rgb);
            }
        }
    }
}

TEST_F(LaserRenderTest, WithoutBordersTheCentreCellCarriesTheFullColourAndTheRingHasNoArea) {
    block.borderBottomTop = block.borderFrom = block.borderTo = 0.0f;
    DrawLaserBeam(batch, camera, {0, 0, 0, 1}, {2, 0, 0, 1}, block);
    const std::vector<CGenericDisplayListVertex> v = Written();
    ASSERT_EQ(v.size(), 54u);
    // Cell (1, 1) is index 1 * 3 + 1 = 4. With zero borders its corners land on the beam's own
    // ends and edges, while the eight collapsed cells are still written.
    const CGenericDisplayListVertex* centre = &v[4 * 6];
    EXPECT_EQ(centre[0].colour, 0xFFFF0000u);
    EXPECT_EQ(centre[5].colour, 0xFF0000FFu);
    EXPECT_NEAR(centre[0].position[1], 0.5f, 1e-6);
    EXPECT_NEAR(centre[5].position[0], 2.0f, 1e-6);
}

TEST_F(LaserRenderTest, AnObliqueBeamKeepsItsLengthAndASideAcrossTheView) {
    camera.r[3] = {1, 2, 10, 1};
    const Vec4 a = {0, 0, 1, 1}, b = {3, 4, 1, 1};  // length 5
    DrawLaserBeam(batch, camera, a, b, block);
    const std::vector<CGenericDisplayListVertex> v = Written();
    ASSERT_EQ(v.size(), 54u);
    EXPECT_NEAR(v[1].uv[1], 0.25f + 2.5f * 0.5f / 5.0f, 1e-5) << "v after the start border";
    EXPECT_NEAR(v[7 * 6 + 5].uv[1], 0.25f + 0.5f * 5.0f, 1e-5) << "vTile = vTiling x length at b";
    // The two long edges at the start: -radius and +radius along s.
    const CGenericDisplayListVertex& minus = v[0];
    // Both corners lie on lattice row 0, so their difference is purely the sideways vector.
    const CGenericDisplayListVertex& plus = v[2 * 6 + 2];  // cell (0, 2), its P3 corner
    const float side[3] = {plus.position[0] - minus.position[0], plus.position[1] - minus.position[1],
                           plus.position[2] - minus.position[2]};
    const float view[3] = {a.x - 1, a.y - 2, a.z - 10}, dir[3] = {0.6f, 0.8f, 0};
    const auto dot = [](const float* p, const float* q) { return p[0] * q[0] + p[1] * q[1] + p[2] * q[2]; };
    EXPECT_NEAR(dot(side, view), 0.0f, 1e-4);
    EXPECT_NEAR(dot(side, dir), 0.0f, 1e-4);
    EXPECT_NEAR(dot(side, side), 1.0f, 1e-4) << "2 x radius across";
    // s = normalize(w x d): its orientation is fixed by the order of the product (u 0 on the -radius edge).
    const float cross[3] = {view[1] * dir[2] - view[2] * dir[1], view[2] * dir[0] - view[0] * dir[2],
                            view[0] * dir[1] - view[1] * dir[0]};
    // The perpendicular and length checks pass for either sign of the side; only this one catches
    // a reversed product, which would mirror u.
    EXPECT_GT(dot(side, cross), 0.0f);
}

TEST_F(LaserRenderTest, AShortBeamOrOneSeenAlongItsAxisDrawsNothing) {
    DrawLaserBeam(batch, camera, {1, 1, 1, 1}, {1, 1, 1.000001f, 1}, block);
    // The view (0, 0, -10) is parallel to the beam, so the cross product is zero and gives no side
    // to normalise. The beam above fails earlier, on its length of about a millionth.
    DrawLaserBeam(batch, camera, {0, 0, 0, 1}, {0, 0, 3, 1}, block);
    EXPECT_TRUE(batch.Records().empty());
}

}  // namespace
