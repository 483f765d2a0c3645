// Ignition requests of the tools: a box that should catch fire, its centre and its power. The fire system
// that takes them installs its sink; without one a request ends here. Main thread only.
#pragma once

#include "engine/platform/math/mathlib.h"

struct CIgnitionRequest {
    Vec4 low{0, 0, 0, 1};
    Vec4 high{0, 0, 0, 1};
    Vec4 centre{0, 0, 0, 1};
    float power = 0.0f;
};

// Null: requests are dropped.
void SetIgnitionSink(void (*sink)(const CIgnitionRequest& request));
void QueueIgnition(const CIgnitionRequest& request);
// The box of a radius around a point (a radius of 0 gives the point itself).
CIgnitionRequest IgnitionBoxAround(const Vec4& point, float radius, float power);
