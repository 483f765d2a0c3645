// Two small data classes of a bank: the curve (cubic Hermite segments through keys with in- and
// out-tangents, mapping one value onto another for gameplay code) and the animation-graph reference (an
// animation graph file and its transition file, named by typed reference).
#pragma once

#include <cstdint>

#include "engine/platform/math/gameplay_math.h"
#include "game/objects/resource.h"

// A view of a float array of the bank's data; owns nothing, empty when the node is missing or holds no
// floats.
struct CFloatArrayView {
    uint32_t count = 0;
    uint32_t capacity = 0;
    const uint8_t* data = nullptr;

    void Read(const oxXMBNode& node);
    // Float i; 0 beyond the view.
    float At(uint32_t i) const;
};

// Points a curve's array at a float array of the bank's data read as (x, y) pairs: the pair count is the
// float count halved, rounded down; empty when the node is missing or holds no floats. Data trees do not
// align their arrays: unaligned pairs are copied into the bank's arena (empty when it has no memory).
void ReadCurvePoints(CResourceBank* bank, const oxXMBNode& node, CurvePointArray& out);

class CCurve : public CResource {
  public:
    CCurve() = default;
    ~CCurve() override { ReleaseScriptProxy(); }

    // The resource's data, then "MinScale", "MaxScale", "PosArray_", "TgtInArray_", "TgtOutArray_".
    void Load(CResourceBank* owner, const oxXMBNode& node) override;
    // The bank's deinit step: releases the script proxy.
    void Unbind() override { ReleaseScriptProxy(); }

    // The key that starts the segment holding x (-1 without keys) and the curve's y at x.
    int32_t FindSegment(float x) const { return curve.FindSegment(x); }
    float EvaluateAt(float x) const { return curve.EvaluateAt(x); }
    // The point of the segment starting at key `segment` at t = (x - x0) / (x1 - x0), t in [0, 1].
    CurvePoint EvaluatePoint(int32_t segment, float x) const;
    // Clamps value to [from, to], maps that range onto [0, 1], evaluates the curve there and blends the
    // two results by the answer, clamped to them.
    float MapValue(float value, float from, float to, float resultAt0, float resultAt1) const;

    // The script heap's one-word record of the curve, made on first use; null when the heap has no room.
    void* GetScriptProxy();
    static uint32_t LiveScriptProxies();

    float minScale[2] = {};
    float maxScale[2] = {};
    CCurveKeys curve;
    void* scriptProxy = nullptr;

  private:
    void ReleaseScriptProxy();
};

// Names an animation graph and its transition file; both bind at the bank's init step to the objects of
// kind 1674 of the bank or its ancestors.
class CAnimGraphRef : public CResource {
  public:
    // The resource's data, then the first 1674 reference of "FileAnimGraph" and of
    // "FileAnimGraphTransition".
    void Load(CResourceBank* owner, const oxXMBNode& node) override;
    void Bind() override;
    void Unbind() override;

    uint64_t graphId = 0;
    void* graph = nullptr;
    uint64_t transitionId = 0;
    void* transition = nullptr;
};
