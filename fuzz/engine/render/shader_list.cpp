// The shader-cache list (Shaders.lst): reads every line of any text and checks each KEY.
#include <cstdint>
#include <cstring>

#include "engine/render/core/shaders/shafile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    oxGfxShaderListReader reader(reinterpret_cast<const char*>(data), size);
    oxGfxShaderListLine line;
    volatile uint64_t sink = 0;
    while (reader.Next(&line)) {
        uint64_t key = 0;
        if (oxGfxParseCacheKey(line.key, &key)) sink = sink + key + static_cast<uint64_t>(line.time);
        sink = sink + std::strlen(line.key);
    }
    return 0;
}
