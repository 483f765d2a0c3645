// How far a ray travels inside an oriented box before it leaves it: slab clipping of the ray's parameter
// range against the box's three pairs of faces. The sound zones measure with it.
#pragma once

#include "engine/platform/math/mathlib.h"

// Keeps the part of [lower, upper] where den x t >= num; false when nothing is left.
bool ClipRangeBySlab(float& upper, float& lower, float num, float den);

// box: rows 0-2 the axes scaled to the box's full size, row 3 the centre. The result is the ray parameter
// (in units of the direction's length) where it leaves the box, 0 when it misses.
float RayExitFromBoxCentre(const Mat44& box, const Vec4& direction);
float RayExitFromBox(const Mat44& box, const Vec4& origin, const Vec4& direction);
