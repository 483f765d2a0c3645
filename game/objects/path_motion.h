// What entities read of a motion along a world path: where it is now, and whether it has a path.
#pragma once

#include "engine/platform/mathlib.h"

class CPathMotion {
  public:
    virtual ~CPathMotion() = default;
    virtual Mat44 CurrentMatrix() const = 0;
    virtual bool HasPathData() const = 0;
};
