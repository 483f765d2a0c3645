// Shader-cache token files (KEY.sha): checks any image and walks the streams of every entry it accepts,
// reading every token word, as the cache store does when it builds shaders from them.
#include <cstdint>
#include <cstring>
#include <vector>

#include "engine/render/core/shaders/shafile.h"

namespace {

uint32_t Sum(const oxGfxTokenRange& range) {
    uint32_t sum = 0;
    for (uint32_t i = 0; i < range.count; ++i)
        sum += range.tokens[i];
    return sum;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<uint32_t> aligned((size + 3) / 4);
    if (size) std::memcpy(aligned.data(), data, size);
    oxGfxShaFile file;
    if (!oxGfxParseShaFile(reinterpret_cast<const uint8_t*>(aligned.data()), size, &file)) return 0;
    volatile uint32_t sink = 0;
    for (uint32_t i = 0; i < file.entryCount; ++i) {
        const oxGfxShaEntry entry = file.Entry(i);
        sink = sink + Sum(file.VertexStream(entry)) + Sum(file.PixelStream(entry));
    }
    return 0;
}
