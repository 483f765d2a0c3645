// A static object's "Transform" as the matrix its model is placed with, and the constraint-cell look-up
// that actors share with the scenery records.
#include <gtest/gtest.h>

#include <cmath>

#include "game/world/visibility/scenery_manager.h"

namespace {

TEST(StaticObjectMatrix, ScaleComesFirstThenTheRotationThenThePosition) {
    // A quarter turn about z in the matrix helpers' convention (the rotation of the quaternion's matrix as
    // rows) takes the x axis to -y; the scale of 2 applies before it.
    const float half = std::sqrt(0.5f);
    const Mat44 m = StaticObjectMatrix({0, 0, half, half}, {1, 2, 3, 1}, {2, 2, 2, 0});
    EXPECT_NEAR(m.r[0].x, 0.0f, 1e-5f);
    EXPECT_NEAR(m.r[0].y, -2.0f, 1e-5f);
    EXPECT_NEAR(m.r[1].x, 2.0f, 1e-5f);
    EXPECT_NEAR(m.r[2].z, 2.0f, 1e-5f);
    EXPECT_EQ(m.r[3].x, 1.0f);
    EXPECT_EQ(m.r[3].y, 2.0f);
    EXPECT_EQ(m.r[3].z, 3.0f);
    EXPECT_EQ(m.r[3].w, 1.0f);
    // The demo's identity transform leaves the model where it was exported.
    const Mat44 identity = StaticObjectMatrix({0, 0, 0, 1}, {0, 0, 0, 1}, {1, 1, 1, 0});
    for (int r = 0; r < 4; ++r) {
        EXPECT_EQ(identity.r[r].x, r == 0 ? 1.0f : 0.0f);
        EXPECT_EQ(identity.r[r].y, r == 1 ? 1.0f : 0.0f);
        EXPECT_EQ(identity.r[r].z, r == 2 ? 1.0f : 0.0f);
        EXPECT_EQ(identity.r[r].w, r == 3 ? 1.0f : 0.0f);
    }
}

TEST(FindBankPortalCell, NoBankOrNoIdFindsNoCell) {
    EXPECT_EQ(FindBankPortalCell(nullptr, 0x5043454C00000001ull), nullptr);
}

}  // namespace
