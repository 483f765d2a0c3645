// The moving point among planes (the character proxy's solver): the velocity is made to respect the planes
// the point touches, with priorities settling contrary ones and friction on the upward-facing ones; then
// the point moves to the first plane it meets, and the rest of the step is solved again from there.
#include <algorithm>
#include <cmath>

#include "compat/physics/internal.h"

namespace kit {
namespace {

constexpr int kMaxPlanes = 64;
constexpr int kMaxActive = 3;
// Touching: within this distance of a plane.
constexpr btScalar kContactDistance = 1e-3f;
// A velocity this much below a plane's is violating it.
constexpr btScalar kVelocityTolerance = 1e-5f;
constexpr btScalar kSingular = 1e-6f;

struct Plane {
    btVector3 normal;
    btScalar distance;  // of the point in front of the plane
    btVector3 velocity;
    const SurfaceConstraint* source;
};

// The velocity closest to `wanted` that moves with each active plane along its normal.
bool SolveActive(const btVector3& wanted, const Plane* const* active, int count, btVector3& out) {
    if (count == 0) {
        out = wanted;
        return true;
    }
    // v = wanted + N^T x with (N N^T) x = b - N wanted.
    btScalar m[kMaxActive][kMaxActive + 1];
    for (int i = 0; i < count; ++i) {
        for (int j = 0; j < count; ++j)
            m[i][j] = active[i]->normal.dot(active[j]->normal);
        m[i][count] = active[i]->velocity.dot(active[i]->normal) - wanted.dot(active[i]->normal);
    }
    for (int c = 0; c < count; ++c) {
        int pivot = c;
        for (int r = c + 1; r < count; ++r)
            if (std::fabs(m[r][c]) > std::fabs(m[pivot][c])) pivot = r;
        if (std::fabs(m[pivot][c]) < kSingular) return false;
        for (int k = 0; k <= count; ++k)
            std::swap(m[c][k], m[pivot][k]);
        for (int r = 0; r < count; ++r) {
            if (r == c) continue;
            const btScalar f = m[r][c] / m[c][c];
            for (int k = c; k <= count; ++k)
                m[r][k] -= f * m[c][k];
        }
    }
    out = wanted;
    for (int i = 0; i < count; ++i)
        out += active[i]->normal * (m[i][count] / m[i][i]);
    return true;
}

// The velocity that respects every plane the point touches.
btVector3 ConstrainVelocity(const btVector3& wanted, Plane* planes, int count, const btVector3& up) {
    const Plane* active[kMaxActive + 1];
    bool ignored[kMaxPlanes] = {};
    int activeCount = 0;
    btVector3 v = wanted;
    for (int round = 0; round < kMaxPlanes; ++round) {
        // The most violated touching plane not yet active.
        int worst = -1;
        btScalar worstGap = kVelocityTolerance;
        for (int i = 0; i < count; ++i) {
            const Plane& p = planes[i];
            if (ignored[i] || p.distance > kContactDistance ||
                std::find(active, active + activeCount, &p) != active + activeCount)
                continue;
            const btScalar gap = p.velocity.dot(p.normal) - v.dot(p.normal);
            if (gap > worstGap) {
                worstGap = gap;
                worst = i;
            }
        }
        if (worst < 0) break;
        active[activeCount++] = &planes[worst];
        btVector3 solved = wanted;
        while (activeCount > 0 &&
               (activeCount > kMaxActive || !SolveActive(wanted, active, activeCount, solved))) {
            // Contrary or too many planes: the lowest priority gives way (the latest among equals) and is
            // not asked again.
            int lowest = activeCount - 1;
            for (int i = activeCount - 1; i >= 0; --i)
                if (active[i]->source->priority < active[lowest]->source->priority) lowest = i;
            ignored[active[lowest] - planes] = true;
            std::copy(active + lowest + 1, active + activeCount, active + lowest);
            --activeCount;
            solved = wanted;
        }
        v = solved;
    }
    // Friction on the upward-facing planes the velocity leans on.
    for (int i = 0; i < activeCount; ++i) {
        const Plane& p = *active[i];
        if (p.normal.dot(up) <= 0) continue;
        const btScalar pushed = (v - wanted).dot(p.normal);
        if (pushed <= 0) continue;
        const btVector3 relative = v - p.velocity;
        const btVector3 sliding = relative - p.normal * relative.dot(p.normal);
        const btScalar speed = sliding.length();
        if (speed <= p.source->staticFriction * pushed) {
            v -= sliding;
        } else if (speed > 0) {
            v -= sliding * (std::min(speed, p.source->dynamicFriction * pushed) / speed);
        }
    }
    return v;
}

}  // namespace

void SolveSurfaceConstraints(const SurfaceSolverInput& input, SurfaceSolverOutput& output) {
    Plane planes[kMaxPlanes];
    const int count = input.constraints ? std::clamp(input.count, 0, kMaxPlanes) : 0;
    const btVector3 limit = ToBt(input.maxSurfaceVelocity);
    btVector3 position = ToBt(input.position);
    for (int i = 0; i < count; ++i) {
        const SurfaceConstraint& c = input.constraints[i];
        Plane& p = planes[i];
        p.normal = ToBt(c.plane);
        const btScalar length = p.normal.length();
        p.normal = length > SIMD_EPSILON ? p.normal / length : btVector3(0, 1, 0);
        p.distance = p.normal.dot(position) + c.plane.w;
        btVector3 v = ToBt(c.velocity);
        for (int k = 0; k < 3; ++k)
            v[k] = std::clamp(v[k], -limit[k], limit[k]);
        p.velocity = v;
        p.source = &c;
    }
    const btVector3 up = ToBt(input.up);
    btVector3 velocity = ToBt(input.velocity);
    btScalar remaining = std::max(input.deltaTime, 0.0f);
    btScalar moved = 0;
    int iterations = 0;
    while (remaining > input.minDeltaTime && remaining > 0 && iterations < 2 * kMaxPlanes + 2) {
        ++iterations;
        velocity = ConstrainVelocity(velocity, planes, count, up);
        // The first plane ahead that the point reaches within the time left.
        btScalar step = remaining;
        int hit = -1;
        for (int i = 0; i < count; ++i) {
            const Plane& p = planes[i];
            if (p.distance <= kContactDistance) continue;
            const btScalar closing = (p.velocity - velocity).dot(p.normal);
            if (closing <= 0) continue;
            const btScalar t = p.distance / closing;
            if (t < step) {
                step = t;
                hit = i;
            }
        }
        position += velocity * step;
        for (int i = 0; i < count; ++i) {
            Plane& p = planes[i];
            if (p.distance == SIMD_INFINITY) continue;
            p.distance += (velocity - p.velocity).dot(p.normal) * step;
        }
        if (hit >= 0) planes[hit].distance = 0;
        remaining -= step;
        moved += step;
        if (hit < 0) break;
    }
    output.position = FromBt(position, 1);
    output.velocity = FromBt(velocity, 0);
    output.deltaTime = moved;
    output.iterations = iterations;
}

}  // namespace kit
