/*
 * Computes how strongly each animation of a weighted play command counts, from one value, two
 * values or a direction. Each BlendNode function sizes a stack list to the node's count, has a Set
 * function fill it, and copies the result over with ApplyWeightsToNode. Node counts a layout can't
 * use are turned away before a list is built, which leaves the node's weights as they were.
 * BlendNodeDirectional also reads the node's present weights, so its result depends on the
 * previous call when a rate is given.
 */
#include "game/effects/motion/blend_weights.h"

#include <algorithm>
#include <cmath>

#include "engine/anim/graph/anm_cmd.h"
#include "game/objects/registry/object_host.h"

// Clamping keeps every loop over count inside the fixed storage; a negative n gives an empty list.
CBlendWeightList::CBlendWeightList(int32_t n) : count(std::clamp(n, 0, kCapacity)) {}

void CBlendWeightList::Zero() {
    for (int32_t i = 0; i < count; ++i)
        entries[i].weight = 0.0f;
}

void SetLinearWeights(CBlendWeightList& list, const float* thresholds, float x) {
    list.Zero();
    if (list.count <= 0) return;
    if (list.count < 2 || !thresholds) {
        list.Weight(0) = 1.0f;
        return;
    }
    x = std::clamp(x, 0.0f, 1.0f);
    const int32_t segments = list.count - 1;
    int32_t i = 0;
    // Finds the first segment whose end is not below x, so the thresholds must rise. With {0, 0.5,
    // 1} and x = 0.75 it stops at i = 1, f is 0.25 / 0.5 = 0.5, and entries 1 and 2 get 0.5 each.
    while (i < segments && thresholds[i + 1] < x)
        ++i;
    // Past the last threshold the scan ends at segments, where i + 1 would run off both arrays;
    // the last segment is used instead.
    i = std::min(i, segments - 1);
    const float a = thresholds[i], b = thresholds[i + 1];
    float f;
    // Equal thresholds would divide by zero below, so the weight goes whole to one end.
    if (a == b)
        f = x >= a ? 0.0f : 1.0f;
    else if (a < b)
        f = x <= a ? 0.0f : x >= b ? 1.0f : (x - a) / (b - a);
    else
        f = x >= a ? 0.0f : x <= b ? 1.0f : (x - a) / (b - a);
    list.Weight(i) = 1.0f - f;
    list.Weight(i + 1) = f;
}

void SetTriangleWeights(CBlendWeightList& list, int32_t i0, float u, float v, int32_t i1, int32_t i2) {
    list.Zero();
    if (i0 < 0) i0 = 0;
    if (i1 < 0) i1 = 1;
    if (i2 < 0) i2 = 2;
    // The list is already zeroed here, so a bad index leaves no weight at all.
    if (i0 >= list.count || i1 >= list.count || i2 >= list.count) return;
    if (v < 0.0f) v = 0.0f;
    // The three sum to 1 for any u: u = 0.5, v = 0.2 gives 0.4, 0.4, 0.2.
    list.Weight(i0) = (1.0f - u) * (1.0f - v);
    list.Weight(i1) = (1.0f - v) * u;
    list.Weight(i2) = v;
}

void SetBilinearWeights(CBlendWeightList& list, int32_t i0, float u, float v, int32_t i1, int32_t i2,
                        int32_t i3) {
    list.Zero();
    if (i0 < 0) i0 = 0;
    if (i1 < 0) i1 = 1;
    if (i2 < 0) i2 = 2;
    if (i3 < 0) i3 = 3;
    if (i0 >= list.count || i1 >= list.count || i2 >= list.count || i3 >= list.count) return;
    list.Weight(i0) = (1.0f - u) * (1.0f - v);
    list.Weight(i1) = u * (1.0f - v);
    list.Weight(i2) = (1.0f - u) * v;
    list.Weight(i3) = u * v;
}

void SetDirectionalWeights(const Mat44& matrix, const Vec4& q, CBlendWeightList& list, float maxLength) {
    using L = CBlendWeightList;
    list.Zero();
    if (list.count < L::kDirections) return;
    const float length = std::sqrt(Vec4Dot(q, q));
    if (maxLength <= 0.0f || length <= 0.0f) {
        list.Weight(L::kRest) = 1.0f;
        return;
    }
    const float s = length >= maxLength ? 1.0f : length / maxLength;
    if (s >= 0.0001f) {
        // q in the frame of the matrix's axes (its rows).
        const float d[3] = {Vec4Dot(q, matrix.r[0]), Vec4Dot(q, matrix.r[1]), Vec4Dot(q, matrix.r[2])};
        const float sum = std::fabs(d[0]) + std::fabs(d[1]) + std::fabs(d[2]);
        if (sum > 0.0f) {
            // Scales the axis shares to sum to s, so that with the rest pose the total is 1. For d
            // = (3, 0, -4), length 5 and maxLength 10, s is 0.5: plus X gets 3/7 x 0.5 = 0.214,
            // minus Z 0.286, rest 0.5.
            const float k = 1.0f / sum;
            // Looked up by table because the enum puts minus before plus for Y and Z, but not for
            // X.
            const int32_t plus[3] = {L::kPlusX, L::kPlusY, L::kPlusZ};
            const int32_t minus[3] = {L::kMinusX, L::kMinusY, L::kMinusZ};
            for (int32_t axis = 0; axis < 3; ++axis)
                if (d[axis] != 0.0f)
                    list.Weight(d[axis] > 0.0f ? plus[axis] : minus[axis]) = std::fabs(k * d[axis]) * s;
        }
    }
    list.Weight(L::kRest) = s < 1.0f ? 1.0f - s : 0.0f;
}

void ApplyWeightsToNode(oxAnmCmdPlayWeighted& node, const CBlendWeightList& list) {
    const int32_t n = std::min({node.count, list.count, static_cast<int32_t>(kAnmGraphMaxEntries)});
    for (int32_t i = 0; i < n; ++i)
        node.weights[i] = list.Weight(i);
}

void BlendNodeLinear(oxAnmCmdPlayWeighted& node, const float* thresholds, float x) {
    if (node.count < 2) return;
    CBlendWeightList list(node.count);
    SetLinearWeights(list, thresholds, x);
    ApplyWeightsToNode(node, list);
}

void BlendNodeTriangle(oxAnmCmdPlayWeighted& node, float u, float v) {
    if (node.count < 3) return;
    CBlendWeightList list(node.count);
    SetTriangleWeights(list, -1, u, v, -1, -1);
    ApplyWeightsToNode(node, list);
}

void BlendNodeDirectional(const Mat44& matrix, const Vec4& q, float maxLength, float rate,
                          oxAnmCmdPlayWeighted& node) {
    using L = CBlendWeightList;
    if (node.count != L::kDirections) return;
    CBlendWeightList list(L::kDirections);
    SetDirectionalWeights(matrix, q, list, maxLength);
    if (rate > 0.0f) {
        // Each axis moves from the command's weight towards its new one by at most rate x frame time; the
        // rest pose takes what the axes leave.
        const float step = rate * GameFrameTime();
        float sum = 0.0f;
        for (int32_t i = L::kPlusX; i < L::kDirections; ++i) {
            const float current = node.weights[i], target = list.Weight(i);
            float moved = target;
            if (current != target)
                moved = std::fabs(target - current) <= step ? target
                                                            : current + (target > current ? step : -step);
            list.Weight(i) = moved;
            sum += moved;
        }
        // The moving axes can pass 1 together: from one axis at 1 towards two others at 0.5 each,
        // a step of 0.1 gives 0.9 + 0.1 + 0.1. The rest pose then stays at 0 instead of going
        // negative.
        list.Weight(L::kRest) = sum < 1.0f ? 1.0f - sum : 0.0f;
    }
    ApplyWeightsToNode(node, list);
}
