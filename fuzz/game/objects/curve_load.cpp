// Fuzzes the curve's reader: any data tree read as a curve, then evaluated at points in and around its
// keys; every pair read must lie inside the input or in bank memory.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz/object_data_fuzz.h"
#include "game/objects/motions/curve.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<uint8_t> image;
    zorva::fuzz::ArenaBanks banks;
    CCurve curve;
    curve.Load(nullptr, zorva::fuzz::TreeOf(image, data, size));
    volatile float sink = 0.0f;
    for (float x : {-1.0f, 0.0f, 0.25f, 0.5f, 1.0f, 2.0f, NAN, INFINITY}) {
        sink = sink + curve.EvaluateAt(x) + curve.MapValue(x, 0.0f, 1.0f, 2.0f, 3.0f);
        const int32_t segment = curve.FindSegment(x);
        const CurvePoint point = curve.EvaluatePoint(segment, x);
        sink = sink + point.x + point.y;
    }
    return 0;
}
