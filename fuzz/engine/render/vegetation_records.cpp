// Vegetation records: each input is read as a multiple instance (sized, its plants submitted and sorted,
// handed over) and as a zone quad tree queried with a frustum that holds part of it.
#include <vector>

#include "engine/platform/xmb/xmb_node.h"
#include "engine/render/core/library/genericlib.h"
#include "engine/render/core/records/typeregistry.h"
#include "engine/render/core/resources/resourcemanager.h"
#include "engine/render/scene/frustum.h"
#include "engine/render/scene/scene.h"
#include "engine/render/scene/vegetation.h"

namespace {

oxGfxResourceManager& VegetationLibrary() {
    // The static's initialiser runs on the first call only, so the registrations and the manager's
    // pools are set up once and carried over from one input to the next.
    static oxGfxResourceManager* manager = [] {
        oxGfxRegisterSceneLibrary();
        oxGfxGenericLib::PreInit();
        oxGfxTypeRegistry::Init();
        g_GfxResourceManager->Init(oxGfxAlignedVector<oxGfxInitParams::PoolSize>());
        return g_GfxResourceManager;
    }();
    return *manager;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    oxGfxResourceManager& manager = VegetationLibrary();
    // The nodes below are made over this copy, so it has to outlive the instance and the quad tree
    // read from them.
    std::vector<uint8_t> image(data, data + size);
    const oxXMBNode root = oxXMBNode::InitFromBuffer(image.data(), image.size());
    oxGfxResource* resource =
        manager.CreateNamedResource(oxGfxHashcode{}, kGfxDefaultContext, oxGfxMultipleInstance::kType);
    if (resource) {
        resource->AddRef();
        auto* instance = static_cast<oxGfxMultipleInstance*>(resource);
        // The tests run left to right: the declared count is looked at only after a successful
        // load, and a count above 100000 is skipped before Allocate is asked for room.
        if (instance->LoadFromNode(root, manager) == 0 && instance->DeclaredCount() <= 100000 &&
            instance->Allocate(instance->DeclaredCount()) == 0 && g_GfxMultipleInstanceManager) {
            oxGfxMultipleInstanceManager& plants = *g_GfxMultipleInstanceManager;
            plants.BeginFrame();
            for (uint32_t i = 0; i < instance->PlantCount(); ++i)
                plants.Submit(instance->Plants()[i].persistence, i, instance);
            plants.BuildDrawList();
            plants.SwapBuffers();
            plants.CopyBits();
        }
        // Gives back the reference taken by AddRef, after the last step that works on the
        // submitted plants.
        ReleaseGfxResource(resource);
        if (g_GfxMultipleInstanceManager) g_GfxMultipleInstanceManager->SwapBuffers();
    }
    VegetationQuadTree tree;
    // Without a "quadTree" child the root itself is read as the tree, so an input needs no wrapper
    // to reach this reader.
    const oxXMBNode quadTree = root.FindChild("quadTree") >= 0 ? root.GetChildByName("quadTree") : root;
    if (tree.Read(quadTree) == 0) {
        oxGfxFrustum frustum;
        const float n[6][3] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
        // Taking inside as normal·p + d >= 0, the planes bound a box: x from 0 to 60, y from -100
        // to 100, z from 0 to 200.
        const float d[6] = {0, 60, 100, 100, 0, 200};
        for (int i = 0; i < 6; ++i) {
            frustum.planes[i].normal = {n[i][0], n[i][1], n[i][2], 0};
            frustum.planes[i].d = d[i];
        }
        tree.Query(frustum);
    }
    return 0;
}
