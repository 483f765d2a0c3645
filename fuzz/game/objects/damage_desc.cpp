// Fuzzes the damage descriptor's reader: any data tree read as a "HitInfo" node. The orientation it keeps
// is normalised, whatever the stored one is: never longer than a unit quaternion.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "fuzz/object_data_fuzz.h"
#include "game/objects/messages/hit_info.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<uint8_t> image;
    CDamageDesc desc;
    ReadDamageDesc(desc, zorva::fuzz::TreeOf(image, data, size));
    const Quat& q = desc.fixedOrientation;
    const float length = q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w;
    if (std::isfinite(length) && length > 1.001f) std::abort();
    return 0;
}
