// Skeleton records: each input is read as a skeleton (every table checked against the bone count before
// the block is made), exported again and given back.
#include <memory>
#include <vector>

#include "device_records_fuzz.h"
#include "engine/render/core/geometry/skeleton.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    oxGfxResourceManager& manager = fuzzdevice::Library();
    std::vector<uint8_t> image(data, data + size);
    const oxXMBNode root = oxXMBNode::InitFromBuffer(image.data(), image.size());
    auto skeleton = std::make_unique<oxGfxSkeleton>();
    if (skeleton->LoadFromNode(root, manager) == 0) delete skeleton->Export();
    return 0;
}
