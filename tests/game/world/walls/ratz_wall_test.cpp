// Wall grids: a grid's axes from its vertices, points and coordinates both ways, clamping onto the wall,
// projection onto its plane and matrices aligned with its normal; a wall without a grid answers the zero
// point and the coordinates -24.1077.
#include "game/world/walls/ratz_wall.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

// A columns x rows grid in the plane z = 2 (the wall's matrix turns z onto the world's z: the identity),
// cells of 2 across and 1 down.
struct TestWall {
    TestWall(int32_t columns, int32_t rows) {
        for (int32_t r = 0; r <= rows; ++r)
            for (int32_t c = 0; c <= columns; ++c)
                for (float f : {1.0f + 2.0f * float(c), 3.0f + float(r), 2.0f, 1.0f})
                    data.push_back(f);
        wall.vertices = reinterpret_cast<const uint8_t*>(data.data());
        wall.vertexCount = uint32_t(data.size() / 4);
        wall.columns = columns;
        wall.rows = rows;
        wall.name = "test";
        wall.Bind();
    }
    std::vector<float> data;
    CRatzWall wall;
};

void ExpectPoint(const Vec4& p, float x, float y, float z) {
    EXPECT_NEAR(p.x, x, 1e-5f);
    EXPECT_NEAR(p.y, y, 1e-5f);
    EXPECT_NEAR(p.z, z, 1e-5f);
}

TEST(WallGrid, AOneByOneGridMapsItsCornersAndBack) {
    TestWall grid(1, 1);
    ASSERT_TRUE(grid.wall.HasGrid());
    ExpectPoint(grid.wall.GetPoint(0, 0), 1, 3, 2);
    ExpectPoint(grid.wall.GetPoint(1, 1), 3, 4, 2);  // vertex 0 + U + V
    float u, v;
    grid.wall.GetCoordinates({3, 3, 2, 1}, u, v);  // vertex[columns]
    EXPECT_NEAR(u, 1, 1e-6f);
    EXPECT_NEAR(v, 0, 1e-6f);
    grid.wall.GetCoordinates({1, 4, 2, 1}, u, v);  // vertex[(columns + 1) x rows]
    EXPECT_NEAR(u, 0, 1e-6f);
    EXPECT_NEAR(v, 1, 1e-6f);
}

TEST(WallGrid, ALargerGridTakesItsAxesFromItsEdgesAndClampsOntoItself) {
    TestWall grid(3, 2);  // 6 across, 2 down
    EXPECT_NEAR(grid.wall.lengthU, 6, 1e-5f);
    EXPECT_NEAR(grid.wall.lengthV, 2, 1e-5f);
    EXPECT_NEAR(grid.wall.ratioUV, 3, 1e-5f);
    ExpectPoint(grid.wall.centre, 4, 4, 2);
    float u, v;
    grid.wall.GetCoordinates({4, 4, 7, 1}, u, v);  // off the plane: the same coordinates
    EXPECT_NEAR(u, 0.5f, 1e-6f);
    EXPECT_NEAR(v, 0.5f, 1e-6f);
    ExpectPoint(grid.wall.ClampToWall({-10, 100, 2, 1}), 1, 5, 2);
    ExpectPoint(grid.wall.ProjectOnPlane({9, 9, 7, 1}), 9, 9, 2);
}

TEST(WallGrid, NoRowsGivesTheZeroPointAndTheNoCoordinateValue) {
    TestWall grid(2, 0);
    EXPECT_FALSE(grid.wall.HasGrid());
    float u = 0, v = 0;
    grid.wall.GetCoordinates({1, 2, 3, 1}, u, v);
    EXPECT_FLOAT_EQ(u, -24.1077f);
    EXPECT_FLOAT_EQ(v, -24.1077f);
    const Vec4 p = grid.wall.GetPoint(0.5f, 0.5f);
    EXPECT_EQ(p.x, 0.0f);
    EXPECT_EQ(p.y, 0.0f);
    EXPECT_EQ(p.z, 0.0f);
    EXPECT_EQ(p.w, 0.0f);
}

TEST(WallGrid, AGridClaimingMoreVerticesThanItHoldsHasNone) {
    TestWall grid(1, 1);
    grid.wall.columns = 5;  // 12 vertices needed, 4 held
    grid.wall.Bind();
    EXPECT_FALSE(grid.wall.HasGrid());
    float u, v;
    grid.wall.GetCoordinates({1, 3, 2, 1}, u, v);
    EXPECT_FLOAT_EQ(u, CRatzWall::kNoCoordinate);
}

TEST(WallGrid, AlignedMatricesStandOnTheWall) {
    TestWall grid(1, 1);
    // A matrix leaning 90 degrees (its up along x) somewhere off the wall.
    Mat44 leaning = Mat44FromAxisAngle({0, 0, 1, 0}, -1.5707964f);
    leaning.r[3] = {5, 6, 9, 1};
    const Mat44 aligned = grid.wall.AlignMatrix(leaning);
    ExpectPoint(aligned.r[1], 0, 0, 1);  // along the wall's normal
    ExpectPoint(aligned.r[3], 5, 6, 2);  // onto its plane
    // Rows stay at right angles and of unit length.
    EXPECT_NEAR(
        aligned.r[0].x * aligned.r[1].x + aligned.r[0].y * aligned.r[1].y + aligned.r[0].z * aligned.r[1].z,
        0, 1e-5f);
    // Already standing: only the translation moves.
    Mat44 standing = Mat44FromAxisAngle({1, 0, 0, 0}, 1.5707964f);  // up turned onto z
    const Mat44 same = grid.wall.AlignMatrix(standing);
    ExpectPoint(same.r[1], standing.r[1].x, standing.r[1].y, standing.r[1].z);
}

}  // namespace
