#include "game/physics/character/plane_fit.h"

#include <algorithm>
#include <cmath>

#include "compat/physics/kit.h"

void FitPlaneSetDirection(const Vec4* records, int count, Vec4& out) {
    out = {0, 0, 0, 0};
    constexpr int kMaxRecords = 64;
    count = records ? std::clamp(count, 0, kMaxRecords) : 0;
    bool anyPositive = false;
    kit::SurfaceConstraint planes[kMaxRecords];
    for (int i = 0; i < count; ++i) {
        const Vec4& r = records[i];
        if (r.w > 0) anyPositive = true;
        // A plane through the point, moving along its normal at the margin: the solver's answer is the
        // smallest velocity that keeps up with every plane.
        planes[i].plane = {r.x, r.y, r.z, 0};
        planes[i].velocity = {r.x * r.w, r.y * r.w, r.z * r.w, 0};
    }
    if (!anyPositive) return;
    kit::SurfaceSolverInput in;
    in.position = {0, 0, 0, 1};
    in.velocity = {0, 0, 0, 0};
    in.maxSurfaceVelocity = {3.4e38f, 3.4e38f, 3.4e38f, 0};
    in.up = {0, 0, 0, 0};  // no plane faces up: no friction
    in.deltaTime = 1.0f;
    in.constraints = planes;
    in.count = count;
    kit::SurfaceSolverOutput solved;
    kit::SolveSurfaceConstraints(in, solved);
    const Vec4 d{solved.velocity.x, solved.velocity.y, solved.velocity.z, 0};
    const float length = std::sqrt(Vec4DotXYZ(d, d));
    if (!(length > 1e-12f)) return;
    out = {d.x / length, d.y / length, d.z / length, length};
}
