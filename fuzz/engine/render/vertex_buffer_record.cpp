// Vertex-buffer records: lengths, blocks, strides and element layouts of any shape are loaded, swapped to
// memory order and exported again.
#include <memory>

#include "device_records_fuzz.h"
#include "engine/render/core/geometry/buffers.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzdevice::LoadRecord<oxGfxPCVertexBuffer>(
        data, size, [](oxGfxPCVertexBuffer& buffer) { std::unique_ptr<oxGfxTypeInstance>(buffer.Export()); });
    return 0;
}
