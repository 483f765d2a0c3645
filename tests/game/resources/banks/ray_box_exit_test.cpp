#include "game/resources/banks/ray_box_exit.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>

namespace {

TEST(ClipRangeBySlab, KeepsWhereDenTimesTIsAtLeastNum) {
    struct Case {
        float num, den;
        bool ok;
        float lower, upper;
    };
    const Case cases[] = {
        {2, 1, true, 2, 10},                           // t >= 2 raises lower
        {-5, 1, true, 0, 10},                          // already satisfied
        {20, 1, false, 0, 10},                         // beyond upper
        {-6, -2, true, 0, 3},                          // t <= 3 lowers upper
        {-30, -2, true, 0, 10},                        // already satisfied
        {2, -1, false, 0, 10},                         // t <= -2 lies below lower
        {-1, 0, true, 0, 10},                          // parallel and inside
        {0, 0, true, 0, 10},    {1, 0, false, 0, 10},  // parallel and outside
    };
    for (const Case& c : cases) {
        float lower = 0, upper = 10;
        EXPECT_EQ(ClipRangeBySlab(upper, lower, c.num, c.den), c.ok) << c.num << " " << c.den;
        if (c.ok) {
            EXPECT_FLOAT_EQ(lower, c.lower);
            EXPECT_FLOAT_EQ(upper, c.upper);
        }
    }
}

TEST(RayExitFromBox, FromTheCentre) {
    EXPECT_FLOAT_EQ(RayExitFromBoxCentre(kMat44Identity, {1, 0, 0, 0}), 0.5f);
    EXPECT_FLOAT_EQ(RayExitFromBoxCentre(kMat44Identity, {0, 0, -2, 0}), 0.25f);  // in direction lengths
    // A box 4 x 2 x 2 turned a quarter about z and moved: its long axis now runs along y.
    Mat44 box = Mat44RotationZ(kPi * 0.5f);
    Mat44PreScale({4, 2, 2, 1}, box);
    box.r[3] = {10, 10, 10, 1};
    EXPECT_NEAR(RayExitFromBoxCentre(box, {0, 1, 0, 0}), 2.0f, 1e-5f);
    EXPECT_NEAR(RayExitFromBoxCentre(box, {1, 0, 0, 0}), 1.0f, 1e-5f);
    EXPECT_NEAR(RayExitFromBoxCentre(box, Vec4NormalizedCopy({1, 1, 0, 0})), std::sqrt(2.0f), 1e-5f);
}

TEST(RayExitFromBox, FromAnyOrigin) {
    struct Case {
        Vec4 origin, direction;
        float exit;
    };
    const Case cases[] = {
        {{-3, 0, 0, 1}, {1, 0, 0, 0}, 3.5f},      // from behind: the exit face, not the entry
        {{0.25f, 0, 0, 1}, {1, 0, 0, 0}, 0.25f},  // from inside
        {{0.25f, 0, 0, 1}, {2, 0, 0, 0}, 0.125f},
        {{3, 0, 0, 1}, {1, 0, 0, 0}, 0.0f},     // leaving: the box lies behind
        {{0, 2, 0, 1}, {1, 0, 0, 0}, 0.0f},     // parallel to the y faces, outside their slab
        {{0, 0.2f, 0, 1}, {1, 0, 0, 0}, 0.5f},  // parallel, inside the slab
        {{-3, 3, 0, 1}, {1, 0, 0, 0}, 0.0f},    // misses
    };
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(RayExitFromBox(kMat44Identity, c.origin, c.direction), c.exit)
            << c.origin.x << " " << c.origin.y;
}

}  // namespace
