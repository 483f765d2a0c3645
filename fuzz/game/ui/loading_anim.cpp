// Fuzzes the loading animation's check of its data: any bytes read as the animation's chunks. A buffer the
// check accepts gives a header and a data block inside it, the header's version word whole, whatever the
// bytes hold.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "game/ui/menus/loading_anim.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // A copy of its own size, so that a read past the input is one past the allocation.
    std::vector<uint8_t> bytes(data, data + size);
    AnimationData out;
    if (!CheckAnimationData(bytes.data(), bytes.size(), &out)) return 0;
    const uint8_t* begin = bytes.data();
    const uint8_t* end = begin + bytes.size();
    if (!out.header || !out.data || out.header < begin || out.header + 4 > end || out.data < begin ||
        out.data > end)
        std::abort();
    float version;
    std::memcpy(&version, out.header, sizeof version);
    if (version != 1.5f) std::abort();
    return 0;
}
