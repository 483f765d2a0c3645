// Vector checks and the unit axes shared by the maths tests.
#pragma once

#include <gtest/gtest.h>

#include "engine/platform/math/mathlib.h"

inline constexpr Vec4 kX = {1, 0, 0, 0};
inline constexpr Vec4 kY = {0, 1, 0, 0};
inline constexpr Vec4 kZ = {0, 0, 1, 0};

// Each of the four components within the tolerance.
inline void ExpectVecNear(const Vec4& a, const Vec4& b, float tolerance = 1e-5f) {
    EXPECT_NEAR(a.x, b.x, tolerance);
    EXPECT_NEAR(a.y, b.y, tolerance);
    EXPECT_NEAR(a.z, b.z, tolerance);
    EXPECT_NEAR(a.w, b.w, tolerance);
}
