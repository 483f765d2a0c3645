/*
 * Differentiates the head matrix into velocity and acceleration, passes them with gravity and
 * jitter through a chain of springs, and spreads the result over the blend weights. A request sets
 * state 1, the first Update with an active body moves it to 2, and Stop returns it to 0. A running
 * Update builds on the values saved by the one before.
 */
#include "game/characters/body/cloth/head_jiggle.h"

#include <algorithm>
#include <cmath>

#include "engine/platform/contract.h"
#include "game/characters/body/cloth/cloth_sim.h"

namespace {

inline float JiggleLength3(const Vec4& a) {
    return std::sqrt(Vec4DotXYZ(a, a));
}

// The rotation that carries `from`'s axes onto `to`'s as axis x angle (the angle of the relative rotation
// from its trace, the axis from its skew part).
Vec4 RotationBetween(const Mat44& from, const Mat44& to) {
    // R = from^T to (rows are axes): R[i][j] = sum_k from.r[k][i] to.r[k][j].
    float r[3][3];
    const float* f[3] = {&from.r[0].x, &from.r[1].x, &from.r[2].x};
    const float* t[3] = {&to.r[0].x, &to.r[1].x, &to.r[2].x};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            r[i][j] = f[0][i] * t[0][j] + f[1][i] * t[1][j] + f[2][i] * t[2][j];
    // Rounding can push the cosine just past 1, where acos gives NaN, hence the clamp. A quarter
    // turn about z has trace 1, so c = 0 and the angle is pi/2; the skew part is (0, 0, 2), and
    // the result (0, 0, pi/2).
    const float c = std::clamp((r[0][0] + r[1][1] + r[2][2] - 1.0f) * 0.5f, -1.0f, 1.0f);
    const float angle = std::acos(c);
    const Vec4 axis = {r[1][2] - r[2][1], r[2][0] - r[0][2], r[0][1] - r[1][0], 0.0f};
    const float l = JiggleLength3(axis);
    if (!(l > 0.0f)) return {};
    return Vec4Scale(axis, angle / l);
}

}  // namespace

void CHeadJiggle::ClearSimulation() {
    velocity = acceleration = Tracked{};
    for (Tracked& s : springs)
        s = Tracked{};
}

void CHeadJiggle::ResetWeights() {
    for (float& w : weights)
        w = 0.0f;
    weights[0] = 1.0f;
    ClearSimulation();
    state = 0;
}

// The box is a cube of half side l centred on v: (3, 0, 4, 0) has l = 5 and spans x -2..8, y
// -5..5, z -1..9. A zero vector gives a zero box and so no jitter.
void CHeadJiggle::SetBoxAroundVector(const Vec4& v) {
    const float l = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z + v.w * v.w);
    boxMin = {v.x - l, v.y - l, v.z - l, v.w};
    boxMax = {v.x + l, v.y + l, v.z + l, v.w};
}

void CHeadJiggle::Stop() {
    ZORVA_ASSERT_MAIN_THREAD();
    if (state == 0) return;
    ResetWeights();
    Push();
    state = 0;
}

void CHeadJiggle::Push() {
    if (blend) blend->SetBlendValues(weights, kWeights);
}

// Fills one slot of each sign pair and leaves the other as it was, so the caller zeroes the
// weights first. Group 2 with x = -0.2, y = 0.1 and scale 1 sets weights[6] = 0.2 and weights[7] =
// 0.1.
void CHeadJiggle::SetGroupWeights(int32_t group, float x, float y, float scale) {
    if (group < 1 || group > 3) return;
    float* w = weights + 1 + 4 * (group - 1);
    w[x >= 0.0f ? 0 : 1] = std::fabs(x) * scale;
    w[y >= 0.0f ? 2 : 3] = std::fabs(y) * scale;
}

void CHeadJiggle::Update(bool bodyActive, const Mat44& head, float dt, float timeScale) {
    ZORVA_ASSERT_MAIN_THREAD();
    if (state == 1 && bodyActive) {
        // Starting from the present head makes the first velocity zero instead of a leap from an
        // old pose.
        previousHead = head;
        ClearSimulation();
        state = 2;
    }
    if (state != 2 || !(dt > 0.0f)) return;
    for (float& w : weights)
        w = 0.0f;
    weights[0] = 1.0f;
    if (!started) {
        started = true;
        if (blend) blend->StartBlend();
    }
    const float k = tuning[1], stiffness = tuning[2], damping = tuning[3];
    // Velocities relative to the previous frame's head.
    Vec4 v = Vec4Scale(Vec4Sub(head.r[3], previousHead.r[3]), 1.0f / dt);
    v.w = 0.0f;
    const Vec4 w = Vec4Scale(RotationBetween(previousHead, head), 1.0f / dt);
    previousHead = head;
    // Jitter around the outside force, from the shared generator.
    const float r1 = ClothRandom(0.0f, 1.0f), r2 = ClothRandom(0.0f, 1.0f), r3 = ClothRandom(0.0f, 1.0f);
    const Vec4 j = {boxMin.x + (boxMax.x - boxMin.x) * r3, boxMin.y + (boxMax.y - boxMin.y) * r2,
                    boxMin.z + (boxMax.z - boxMin.z) * r1, 0.0f};
    const Vec4 pullWorld = {-j.x, -9.8f - j.y, -j.z, 0.0f};
    Vec4 pull = {Vec4DotXYZ(pullWorld, head.r[0]), Vec4DotXYZ(pullWorld, head.r[1]),
                 Vec4DotXYZ(pullWorld, head.r[2]), 0.0f};
    // Gravity along the head's own down axis is dropped, so an upright head feels none; upside
    // down, y is +9.8 and stays.
    pull.y = std::max(pull.y, 0.0f);
    v.x += 0.005f * w.y;
    v.z -= 0.00125f * w.x;
    velocity.value = v;
    acceleration.value = Vec4Scale(Vec4Sub(v, velocity.previous), 1.0f / dt);
    // A jump (a teleport) clears the springs rather than making the face jump.
    const float jerk = JiggleLength3(Vec4Sub(acceleration.value, acceleration.previous)) / dt * timeScale;
    // At rest with dt = 1/60 the limit is 120000, so with time scale 1 the acceleration must
    // change by more than 2000 in one frame.
    if ((Vec4DotXYZ(v, v) * 2.0f + 1.0f) / dt * 2000.0f < jerk) {
        ClearSimulation();
        pull = {};
    }
    const Vec4 a = acceleration.value;
    // This is the square root of the speed: at speed 4 the acceleration below is weighted by 3.
    const float speed = std::sqrt(JiggleLength3(velocity.value));
    Tracked& s1 = springs[0];
    Tracked& s2 = springs[1];
    Tracked& s3 = springs[2];
    const Vec4 input = Vec4Scale(Vec4Sub(Vec4Scale(pull, 2.0f), Vec4Scale(a, speed + 1.0f)), stiffness);
    // These three solves give trial values whose purpose is s3. The two lines after them overwrite
    // s2 and then s1, starting again from the previous values, so the order cannot change.
    s1.value = Vec4Scale(Vec4Add(Vec4Scale(s1.previous, k), input), 1.0f / (k + 1.0f));
    s2.value = Vec4Scale(Vec4Add(Vec4Scale(s2.previous, k), Vec4Scale(Vec4Sub(s1.value, s1.previous), 30.0f)),
                         1.0f / (k + 30.0f * dt));
    s3.value = Vec4Scale(Vec4Add(Vec4Scale(s3.previous, k), Vec4Scale(Vec4Sub(s2.value, s2.previous), 30.0f)),
                         1.0f / (k + 30.0f * dt));
    s2.value = Vec4Add(Vec4Scale(s2.previous, damping), Vec4Scale(s3.value, dt));
    s1.value = Vec4Add(s1.previous, Vec4Scale(s2.value, 0.5f * 30.0f * dt * dt * (1.0f + timeScale)));
    const float o1[3] = {tuning[4] * s1.value.x, tuning[4] * s1.value.y, tuning[4] * s1.value.z};
    const float o2[3] = {tuning[5] * dt * s2.value.x, tuning[5] * dt * s2.value.y,
                         tuning[5] * dt * s2.value.z};
    float sum = 0.0f;
    for (int i = 0; i < 3; ++i)
        sum += std::fabs(o1[i]) + std::fabs(o2[i]);
    if (sum > 0.0f) {
        // Keeps the total at 1: a sum of 0.5 leaves 0.5 neutral with scale 1, while a sum of 2
        // leaves 0 neutral with scale 0.5.
        weights[0] = std::clamp(1.0f - sum, 0.0f, 1.0f);
        const float scale = (1.0f - weights[0]) / sum;
        for (int32_t g = 0; g < 3; ++g)
            SetGroupWeights(g + 1, o1[g], o2[g], scale);
    }
    for (Tracked* t : {&velocity, &acceleration, &s1, &s2, &s3})
        t->previous = t->value;
    Push();
}
