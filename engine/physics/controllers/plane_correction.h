// The small plane solver: the push that takes a point out of several contact planes at once. Each plane
// that the point lies behind (depth 0 or more) takes part; four Gauss-Seidel sweeps over the planes' Gram
// matrix, unclamped, give one multiplier a plane, and the push is their sum along the normals. Ropes use
// it for a particle's three planes, the physics manager for up to ten.
#pragma once

#include <cstdint>

#include "engine/platform/math/mathlib.h"

struct CPlaneCorrectionEntry {
    Vec4 normal;  // unit, fourth component ignored
    float depth;  // how far the point lies behind the plane; negative: in front, left out
};

constexpr int32_t kPlaneCorrectionMax = 10;

// The push (fourth component 0); zero when no plane has a depth of 0 or more. Entries past ten are left
// out. With `lambdas` given, the multipliers of the planes that took part, in order.
Vec4 SolvePlaneCorrection(const CPlaneCorrectionEntry* entries, int32_t count, float* lambdas = nullptr);
