// The shape the hand sweeps the held object with: ten copies of one capsule that holds the held body's box
// (radius the larger horizontal half extent plus a margin, its segment along the vertical axis), each in a
// convex transform shape, gathered in a list shape. Built once; the sweep places its children along the
// hand's path. Main thread only.
#pragma once

#include <cstdint>

#include "engine/platform/math/mathlib.h"

namespace kit {
class Shape;
}

class CHandSweepShape {
  public:
    static constexpr int32_t kChildren = 10;

    CHandSweepShape() = default;
    CHandSweepShape(const CHandSweepShape&) = delete;
    CHandSweepShape& operator=(const CHandSweepShape&) = delete;
    ~CHandSweepShape() { Release(); }

    // Builds the list for the half extents and margin, when it does not exist yet; false when it existed
    // already or the kit refused the shapes (then nothing is kept).
    bool Build(const Vec4& halfExtents, float margin);
    void Release();
    kit::Shape* Shape() const { return list; }
    int32_t MaximumSteps() const { return list ? kChildren : 0; }
    float radius = 0.0f;
    float halfSegment = 0.0f;

  private:
    kit::Shape* list = nullptr;
};
