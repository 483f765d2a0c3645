// The scene records of a graphics bank: each input is read as a hierarchy (and copied), a node, the three
// kinds of light, an instance and a collection (whose members are records of their own), each linked as
// the render thread would and exported again. The hierarchy read first stays while the others are read,
// so that an input naming its own nodes reaches the look-ups.
#include <vector>

#include "compat/gfx/gfx.h"
#include "compat/gfx/recording.h"
#include "engine/platform/xmb/xmb_node.h"
#include "engine/render/core/library/genericlib.h"
#include "engine/render/core/records/typeregistry.h"
#include "engine/render/core/resources/resourcemanager.h"
#include "engine/render/scene/collection.h"
#include "engine/render/scene/hierarchy.h"
#include "engine/render/scene/instance.h"
#include "engine/render/scene/light.h"
#include "engine/render/scene/scene.h"

namespace {

oxGfxResourceManager& SceneLibrary() {
    static oxGfxResourceManager* manager = [] {
        oxGfxRegisterSceneLibrary();
        oxGfxGenericLib::PreInit();
        oxGfxTypeRegistry::Init();
        g_GfxResourceManager->Init(oxGfxAlignedVector<oxGfxInitParams::PoolSize>());
        compat::gfx::PresentParameters params;
        params.backBufferWidth = 64;
        params.backBufferHeight = 64;
        params.backBufferFormat = compat::gfx::Format::X8R8G8B8;
        params.windowed = true;
        compat::gfx::IDevice* device = nullptr;
        compat::gfx::CreateDevice("recording", &params, &device);
        // Millions of inputs: the device keeps no call log.
        if (compat::gfx::RecordingDevice* recording = compat::gfx::AsRecording(device))
            recording->Log().SetEnabled(false);
        oxGfxSetResourceDevice(device);
        return g_GfxResourceManager;
    }();
    return *manager;
}

// A fresh resource of the type, the input loaded into it and its link step run; null when the manager
// makes none. The caller releases it.
oxGfxResource* Load(uint32_t type, const oxXMBNode& root, oxGfxResourceManager& manager, uint64_t name) {
    oxGfxResource* resource = manager.CreateNamedResource(oxGfxHashcode{name}, kGfxDefaultContext, type);
    if (!resource) return nullptr;
    resource->AddRef();
    resource->LoadFromNode(root, manager);
    manager.ProcessLinkRequests();
    return resource;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    oxGfxResourceManager& manager = SceneLibrary();
    std::vector<uint8_t> image(data, data + size);
    const oxXMBNode root = oxXMBNode::InitFromBuffer(image.data(), image.size());

    oxGfxResource* hierarchy = Load(oxGfxHierarchy::kType, root, manager, 0x4849455246555A5AULL);
    if (hierarchy) {
        delete static_cast<oxGfxHierarchy*>(hierarchy)->Export();
        if (oxGfxResource* copy =
                manager.CreateNamedResource(oxGfxHashcode{}, kGfxDefaultContext, oxGfxHierarchy::kType)) {
            copy->AddRef();
            copy->CopyFrom(hierarchy);
            ReleaseGfxResource(copy);
        }
    }
    for (uint32_t type : {oxGfxNode::kType, oxGfxDirectionalLight::kType, oxGfxSpotLight::kType,
                          oxGfxPointLight::kType, oxGfxInstance::kType}) {
        if (oxGfxResource* resource = Load(type, root, manager, 0)) ReleaseGfxResource(resource);
    }
    if (oxGfxResource* collection = Load(oxGfxCollection::kType, root, manager, 0)) {
        delete static_cast<oxGfxCollection*>(collection)->ToInstance(manager);
        ReleaseGfxResource(collection);
    }
    if (hierarchy) ReleaseGfxResource(hierarchy);
    manager.ProcessLinkRequests();
    return 0;
}
