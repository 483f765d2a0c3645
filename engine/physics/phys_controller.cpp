/*
 * Holds the installed physics world, through which ray casts are routed, and computes the
 * velocities that bring a body onto a target transform. The world is a borrowed pointer:
 * installing another replaces it without deleting the old one, and a cast with none installed is a
 * miss.
 */
#include "engine/physics/phys_controller.h"

#include <cmath>

namespace {

IPhysicsWorld* s_world = nullptr;

// The rotation part of a rigid transform.
Mat44 RotationOf(const Mat44& m) {
    Mat44 r = m;
    r.r[3] = Vec4SetUnitW();
    return r;
}

}  // namespace

void CQueryResult::Reset() {
    hitNormal = {0, 0, 0, 0};
    hitPoint = hitNormal;
    values[0] = values[1] = values[2] = 0.0f;
    counters[0] = counters[1] = 0;
    index = -1;
    bestValue = -3.4028235e38f;
}

void CPhysicsRay::Reset() {
    origin = {0, 0, 0, 1};
    direction = {0, 0, 1, 0};
    length = 1.0f;
    layer = 0;
    filterInfo = 0;
}

bool CPhysicsRay::Cast(CQueryResult& result, const CPhysicsLayerFilter* filter) const {
    return s_world && s_world->CastRay(*this, filter, result);
}

IPhysicsWorld* PhysicsWorld() {
    return s_world;
}

void SetPhysicsWorld(IPhysicsWorld* world) {
    s_world = world;
}

void PhysComputeVelocityToTarget(const Vec4& pivot, const Mat44& target, const Mat44& current, float time,
                                 Vec4* linear, Vec4* angular) {
    const float inverseTime = 1.0f / time;
    if (linear) {
        const Vec4 p{pivot.x, pivot.y, pivot.z, 1.0f};
        const Vec4 delta = Vec4SubXYZ(MatrixTransformPoint(p, target), MatrixTransformPoint(p, current));
        *linear = Vec4Scale(delta, inverseTime);
    }
    if (angular) {
        // Rows are axes and vectors multiply on the left, so target = current x delta.
        Mat44 inverse = RotationOf(current);
        Mat44TransposeInPlace(inverse);
        Quat q = QuatFromMat44(Mat44Mul(inverse, RotationOf(target)));
        // q and -q are the same rotation; w of zero or more picks the short way round. A 270
        // degree turn has w = -0.707 and becomes 90 degrees about the opposite axis.
        if (q.w < 0.0f) q = QuatNegate(q);
        const float s = SqrtF(q.x * q.x + q.y * q.y + q.z * q.z);
        // Almost no rotation leaves no usable axis, and the division by s below needs one.
        if (s < kEps1) {
            *angular = {0, 0, 0, 0};
        } else {
            const float angle = 2.0f * std::atan2(s, q.w);
            *angular = Vec4Scale({q.x / s, q.y / s, q.z / s, 0.0f}, angle * inverseTime);
        }
    }
}
