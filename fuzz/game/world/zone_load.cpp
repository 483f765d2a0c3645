// Fuzzes the zone's reader: any data tree read as a zone, then its point and sphere tests at points in,
// on and around its volumes; every value read must lie inside the input or in bank memory.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz/object_data_fuzz.h"
#include "game/world/zones/zone.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<uint8_t> image;
    zorva::fuzz::ArenaBanks banks;
    CZone zone;
    zone.Load(nullptr, zorva::fuzz::TreeOf(image, data, size));
    zone.Bind();
    zone.SetActive(true);
    volatile int sink = 0;
    for (float v : {-2.0f, 0.0f, 0.5f, 1.0f, 3.0f, NAN, INFINITY}) {
        const Vec4 point = {v, v * 0.5f, -v, 1.0f};
        sink = sink + (zone.ContainsPoint(point) != nullptr) + (zone.ContainsSphere(point, 0.5f) != nullptr) +
               (zone.TouchesSphere(point, std::fabs(v)) != nullptr);
    }
    const Mat44 matrix = zone.GetMatrix();
    sink = sink + int(matrix.r[3].x == 0.0f);
    zone.Clear();
    return 0;
}
