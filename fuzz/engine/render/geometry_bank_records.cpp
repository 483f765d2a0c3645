// The records of a geometry bank: each input is read as a material, a primitive, a geometry (with its
// inline index buffer, its parts and their links) and a level-of-detail set, linked as the render thread
// would, exported again and given back.
#include <memory>

#include "device_records_fuzz.h"
#include "engine/render/core/geometry/geometry.h"
#include "engine/render/core/geometry/lod.h"
#include "engine/render/core/geometry/material.h"
#include "engine/render/core/geometry/primitive.h"

namespace {

template <class T>
void LoadAsResource(const oxXMBNode& root, oxGfxResourceManager& manager) {
    oxGfxResource* resource = manager.CreateNamedResource(oxGfxHashcode{}, kGfxDefaultContext, T::kType);
    if (!resource) return;
    resource->AddRef();
    const uint32_t result = resource->LoadFromNode(root, manager);
    if (result == 0 || result == 7) {
        manager.ProcessLinkRequests();
        delete static_cast<T*>(resource)->Export();
    }
    ReleaseGfxResource(resource);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    oxGfxResourceManager& manager = fuzzdevice::Library();
    std::vector<uint8_t> image(data, data + size);
    const oxXMBNode root = oxXMBNode::InitFromBuffer(image.data(), image.size());
    LoadAsResource<oxGfxMaterial>(root, manager);
    LoadAsResource<oxGfxGenericGeometry>(root, manager);
    LoadAsResource<oxGfxGenericLod>(root, manager);
    {
        oxGfxGenericPrimitive primitive;
        primitive.bank = kGfxDefaultContext;
        primitive.Load(root);
        delete primitive.ToInstance();
    }
    manager.ProcessLinkRequests();
    return 0;
}
