/*
 * Plans and steps closed-form motions, and turns the gap between two transforms into velocities
 * for a body. A start function solves for the launch velocity; each running step then subtracts
 * the position formula at two times, so errors from the frame length do not build up. Where a
 * motion has an end, the step that reaches it is cut short and later steps repeat its delta. A
 * transition needs Set, then Start, then Step, and the drive repeats all three in each frame until
 * its time is used up.
 */
#include "game/objects/motions/motions.h"

#include <cmath>

#include "engine/physics/controllers/phys_controller.h"
#include "engine/platform/math/gameplay_math.h"
#include "game/objects/entities/entity.h"
#include "game/objects/registry/object_host.h"

namespace {

constexpr float kEndTolerance = 0.000001f;

// The end of a step from t0 by dt: clamped to the end time, with the state it leaves.
float StepEnd(float t0, float dt, float endTime, bool hasEnd, uint32_t& state) {
    const float t1 = t0 + dt;
    // The tolerance lets a step that falls short of the end by mere rounding count as the last
    // one, instead of leaving a sliver for another frame. From 0.9 by 0.2 with the end at 1, the
    // result is 1.
    if (hasEnd && (t1 >= endTime || std::fabs(t1 - endTime) < kEndTolerance)) {
        state = kMotionReachedEnd;
        return endTime;
    }
    return t1;
}

}  // namespace

float StepJerkMotion(CJerkMotion& m, float dt, float h) {
    if (h == 0.0f || dt == 0.0f) return m.delta;
    if (m.state != kMotionRunning) {
        m.state = kMotionHolding;
    } else {
        const float t0 = m.time;
        const float t1 = StepEnd(t0, dt, m.endTime, true, m.state);
        // Position at t1 minus position at t0. With speed 2, acceleration 4, no jerk and a step
        // from 0 to 0.5, this is 0.25 * 4 / 2 + 0.5 * 2 = 1.5.
        m.delta = (t1 * t1 * t1 - t0 * t0 * t0) * m.jerk / 6.0f +
                  (t1 * t1 - t0 * t0) * m.acceleration / 2.0f + (t1 - t0) * m.speed;
    }
    m.position += m.delta;
    m.time += dt;
    m.velocityEstimate = m.delta * (1.0f / h);
    m.accelerationEstimate = m.velocityEstimate * (1.0f / h);
    return m.delta;
}

void StartAcceleratedMotion(CAcceleratedMotion& m, const Vec4& a, const Vec4& d, float T, bool hasEnd) {
    m.acceleration = a;
    // Solves d = v0 * T + a * T * T / 2 for v0. On one axis, d = 10, a = -2 and T = 2 give (10 +
    // 4) / 2 = 7, and 7 * 2 - 4 is 10 again.
    m.startVelocity = Vec4DivScalar(Vec4Sub(d, Vec4Scale(a, T * T * 0.5f)), T);
    m.hasEnd = hasEnd;
    m.state = kMotionRunning;
    m.time = 0.0f;
    m.endTime = T;
    m.position = m.delta = m.velocityEstimate = m.accelerationEstimate = kVec4Zero;
    m.timeToStop = Vec4LengthXYZW(m.startVelocity) / Vec4LengthXYZW(a);
}

void StartBallisticMotion(CAcceleratedMotion& m, const Vec4& A, const Vec4& d, float h, bool hasEnd) {
    Vec4 n;
    QuatNormalizeCopy(A, kVec4Zero, n);
    const float g = Vec4LengthXYZW(A);
    // The two ends are answered without ArcCos, so a component that rounding pushed just past 1 or
    // -1 never reaches it.
    const float theta = n.y >= 1.0f ? 0.0f : n.y <= -1.0f ? kPi : ArcCos(n.y);
    Vec4 axis;
    QuatNormalizeCopy({n.z, 0.0f, -n.x, 0.0f}, kVec4Zero, axis);

    // Solve in the frame where the acceleration points along +Y.
    const Vec4 local = Vec4MulMat44(d, Mat44FromAxisAngle(axis, theta));
    // Local +Y runs with the acceleration, so a negative y is a landing above the start, and the
    // climb must cover that rise plus h.
    const float H = local.y < 0.0f ? h - local.y : h;
    const float u = -SqrtF(2.0f * H * g);
    const float apexTime = u * (-1.0f / g);
    // Climb time plus fall time. With g 10, h 5 and a landing 15 below, u is -10, the climb takes
    // 1 s and the fall of 20 takes 2 s, so T is 3. Sideways there is no acceleration, which is why
    // x and z are simply divided by T.
    const float T = apexTime + SqrtF(2.0f * (H + local.y) / g);
    const Vec4 localVelocity = {local.x / T, u, local.z / T, 0.0f};

    m.startVelocity = Vec4MulMat44(localVelocity, Mat44FromAxisAngle(axis, -theta));
    m.acceleration = A;
    m.endTime = T;
    m.timeToStop = apexTime;
    m.hasEnd = hasEnd;
    m.state = kMotionRunning;
    m.time = 0.0f;
    m.position = m.delta = m.velocityEstimate = m.accelerationEstimate = kVec4Zero;
}

void ResetAcceleratedMotion(CAcceleratedMotion& m) {
    m.state = kMotionHolding;
    m.time = m.endTime = 0.0f;
    m.startVelocity = m.acceleration = m.position = m.delta = m.velocityEstimate = m.accelerationEstimate =
        kVec4Zero;
}

// The frame time h comes before dt here, the reverse of StepJerkMotion; both are floats, so
// swapped arguments compile without complaint.
void StepAcceleratedMotion(CAcceleratedMotion& m, float h, float dt) {
    if (h == 0.0f || dt == 0.0f) return;
    if (m.state != kMotionRunning) {
        m.state = kMotionHolding;
    } else {
        const float t0 = m.time;
        const float t1 = StepEnd(t0, dt, m.endTime, m.hasEnd != 0, m.state);
        const float squares = (t1 * t1 - t0 * t0) * 0.5f;
        const float span = t1 - t0;
        m.delta = {m.acceleration.x * squares + span * m.startVelocity.x,
                   m.acceleration.y * squares + span * m.startVelocity.y,
                   m.acceleration.z * squares + span * m.startVelocity.z, 0.0f};
    }
    m.position = Vec4Add(m.position, m.delta);
    m.time += dt;
    m.velocityEstimate = Vec4Scale(m.delta, 1.0f / h);
    m.accelerationEstimate = Vec4Scale(m.velocityEstimate, 1.0f / h);
}

// ---- CTransformTransition ---------------------------------------------------------------------------

void CTransformTransition::Reset() {
    Set(kMat44Identity, kMat44Identity, 0.0f);
}

void CTransformTransition::Set(const Mat44& a, const Mat44& b, float length) {
    from = a;
    to = b;
    linearVelocity = angularVelocity = kVec4Zero;
    time = 0.0f;
    duration = length;
    factor = 0.0f;
    finished = 0;
}

void CTransformTransition::Start(float delay) {
    time = delay > 0.0f ? -delay : 0.0f;
    finished = 0;
    factor = 1.0f;
    // Reads the transforms and duration that Set stored. The velocities are filled in even during
    // a delay, so callers go by the answer of Step.
    PhysComputeVelocityToTarget(kVec4Zero, to, from, duration, &linearVelocity, &angularVelocity);
}

bool CTransformTransition::Step(float dt) {
    if (finished) {
        linearVelocity = angularVelocity = kVec4Zero;
        return false;
    }
    time += dt;
    if (time < 0.0f) return false;
    if (time < duration) return true;
    // The share of the frame still inside the duration. With duration 1, dt 0.2 and time now 1.1,
    // k is 0.5: half speed for the whole frame covers the 0.1 s that was left.
    const float k = 1.0f - (time - duration) / dt;
    linearVelocity = Vec4Scale(linearVelocity, k);
    angularVelocity = Vec4Scale(angularVelocity, k);
    finished = 1;
    return true;
}

// ---- CTransformDrive --------------------------------------------------------------------------------

bool DriveControllerByTransition(CEntity& entity, CTransformDrive& drive) {
    const auto* target = static_cast<const CEntity*>(drive.target.value);
    if (!target || drive.totalTime < 0.0f) return false;
    const float dt = GameFrameTime();
    if (drive.totalTime > drive.elapsed) {
        CTransformTransition transition;
        // Planned afresh from the current pose over the time left, so a moving target or a body
        // pushed off course is corrected each frame.
        transition.Set(entity.worldMatrix, target->worldMatrix, drive.totalTime - drive.elapsed);
        transition.Start(0.0f);
        transition.Step(dt);
        if (entity.body) {
            entity.body->SetLinearVelocity(transition.linearVelocity);
            entity.body->SetAngularVelocity(transition.angularVelocity);
        }
        drive.elapsed += dt;
        return false;
    }
    // Without a body the drive stays pending, keeping its target and total time until one exists
    // to be stopped.
    if (!entity.body) return false;
    entity.body->SetLinearVelocity(kVec4Zero);
    entity.body->SetAngularVelocity(kVec4Zero);
    // Marks the drive idle; elapsed keeps its value, so whoever starts another drive must set it
    // too.
    drive.totalTime = -1.0f;
    drive.target.Set(nullptr, nullptr);
    return true;
}
