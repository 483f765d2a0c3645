// Index-buffer records: lengths, index widths and data arrays of any shape are loaded, narrowed when they
// fit and exported again.
#include <memory>

#include "device_records_fuzz.h"
#include "engine/render/core/geometry/buffers.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzdevice::LoadRecord<oxGfxPCIndexBuffer>(
        data, size, [](oxGfxPCIndexBuffer& buffer) { std::unique_ptr<oxGfxTypeInstance>(buffer.Export()); });
    return 0;
}
