// Height-map records: each input is read as a height map, linked as the render thread would, its levels
// chosen, its grid handed over, its visible tiles marked (all of them, then through its sphere tree) and
// drawn on the recording device.
#include "device_records_fuzz.h"
#include "engine/render/core/heightmaps/heightmap.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    oxGfxResourceManager& manager = fuzzdevice::Library();
    std::vector<uint8_t> image(data, data + size);
    const oxXMBNode root = oxXMBNode::InitFromBuffer(image.data(), image.size());
    oxGfxResource* resource =
        manager.CreateNamedResource(oxGfxHashcode{}, kGfxDefaultContext, oxGfxPCHeightmap::kType);
    if (!resource) return 0;
    resource->AddRef();
    auto* heightmap = static_cast<oxGfxPCHeightmap*>(resource);
    if (heightmap->LoadFromNode(root, manager) == kGfxDeferred) manager.ProcessLinkRequests();
    heightmap->SelectLods(128.0f, 50.0f, 128.0f, 1.0f, 0.004f);
    heightmap->SwapGrid();
    heightmap->MarkAllBlocks();
    heightmap->Draw(oxGfxPCHeightmap::kWireframe);
    const float planes[6][4] = {{1, 0, 0, 0},    {-1, 0, 0, 200}, {0, 1, 0, 100},
                                {0, -1, 0, 100}, {0, 0, 1, 0},    {0, 0, -1, 200}};
    const float translation[3] = {0, 0, 0};
    heightmap->MarkVisibleBlocks(planes, translation);
    heightmap->Draw(oxGfxPCHeightmap::kEdgesOnly);
    ReleaseGfxResource(resource);
    return 0;
}
