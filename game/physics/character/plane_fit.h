// One direction fitted to a set of plane records (a unit normal n and a margin m in w): the shortest
// displacement D with n . D >= m for every record, found by the kit's plane solver.
#pragma once

#include "engine/platform/math/mathlib.h"

// Writes D's unit direction with |D| in w; the zero vector when no margin is positive (or no record is
// given). At most 64 records are read.
void FitPlaneSetDirection(const Vec4* records, int count, Vec4& out);
