// Weight lists for blending a set of animations by one or two parameters: a value over sorted thresholds,
// a point in a triangle or a square, or a direction around a rest pose. A list lives on the caller's stack
// and is handed to a weighted play command of an animation graph, which owns one animation per weight.
#pragma once

#include <cstdint>

#include "engine/platform/math/mathlib.h"

class oxAnmCmdPlayWeighted;

struct CBlendWeightEntry {
    const char* name = "";
    float weight = 0.0f;
};

class CBlendWeightList {
  public:
    static constexpr int32_t kCapacity = 32;
    // The directional layout's entries: the rest pose, then the signed axes of the reference matrix.
    enum EDirection : int32_t { kRest = 0, kPlusX, kMinusX, kMinusY, kPlusY, kMinusZ, kPlusZ, kDirections };

    // A list of `count` entries (at most the capacity), all weights 0.
    explicit CBlendWeightList(int32_t count);
    CBlendWeightList(const CBlendWeightList&) = delete;
    CBlendWeightList& operator=(const CBlendWeightList&) = delete;
    void Zero();
    float& Weight(int32_t i) { return entries[i].weight; }
    float Weight(int32_t i) const { return entries[i].weight; }

    int32_t capacity = kCapacity;
    int32_t count = 0;
    CBlendWeightEntry* entries = storage_;

  private:
    CBlendWeightEntry storage_[kCapacity];
};

// Every setter zeroes the list first.
// A value clamped to [0, 1] over the list's count of thresholds: the two entries of the segment holding it
// share the weight. With fewer than two thresholds, entry 0 takes it all.
void SetLinearWeights(CBlendWeightList& list, const float* thresholds, float x);
// w[i0] = (1 - u)(1 - v), w[i1] = u (1 - v), w[i2] = v (v below 0 taken as 0); a negative index stands for
// its default 0, 1, 2. Nothing when an index is beyond the list.
void SetTriangleWeights(CBlendWeightList& list, int32_t i0, float u, float v, int32_t i1, int32_t i2);
// The bilinear weights of four entries (defaults 0, 1, 2, 3); u and v are not clamped.
void SetBilinearWeights(CBlendWeightList& list, int32_t i0, float u, float v, int32_t i1, int32_t i2,
                        int32_t i3);
// The directional layout (seven entries): q in the frame of the matrix's axes shares its strength (its
// length over maxLength, at most 1) between the signed axes it points along; the rest pose keeps what is
// left.
void SetDirectionalWeights(const Mat44& matrix, const Vec4& q, CBlendWeightList& list, float maxLength);

// The weights, in order, on the command's animations (as many as both have).
void ApplyWeightsToNode(oxAnmCmdPlayWeighted& node, const CBlendWeightList& list);
// One weight per animation of a command of at least two, over the thresholds.
void BlendNodeLinear(oxAnmCmdPlayWeighted& node, const float* thresholds, float x);
// The triangle's default entries, for a command of at least three animations.
void BlendNodeTriangle(oxAnmCmdPlayWeighted& node, float u, float v);
// The directional layout, for a command of exactly seven animations, moved from the command's weights
// towards the new ones by at most rate per second of the frame time when rate is above 0.
void BlendNodeDirectional(const Mat44& matrix, const Vec4& q, float maxLength, float rate,
                          oxAnmCmdPlayWeighted& node);
