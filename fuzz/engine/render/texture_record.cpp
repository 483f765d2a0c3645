// Texture records: sizes, formats and level arrays of any shape are loaded, copied to the device and, for
// small textures, exported again.
#include <memory>

#include "device_records_fuzz.h"
#include "engine/render/core/textures/texture.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Sizes a device may well take but that only cost the fuzzer time: the device keeps every texel
    // of a volume it locks.
    auto smaller = [](oxGfxPCTexture& texture) {
        if (texture.depth > 4) texture.depth = 4;
        if (uint64_t{texture.width} * texture.height > (1u << 20)) texture.width = texture.height = 64;
    };
    fuzzdevice::LoadRecord<oxGfxPCTexture>(data, size, smaller, [](oxGfxPCTexture& texture) {
        if (uint64_t{texture.width} * texture.height <= 256 * 256)
            std::unique_ptr<oxGfxTypeInstance>(texture.Export());
    });
    return 0;
}
