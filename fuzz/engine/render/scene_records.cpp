// Scene records of a graphics bank: each input, adopted as a data tree image, is loaded as a hierarchy,
// a hierarchy node, an instance, a collection, an instance group, each kind of light and a UV animation,
// and released again (a record refused half-way must let go of what it took).
#include <cstdint>
#include <vector>

#include "engine/platform/xmb/xmb_node.h"
#include "engine/render/core/library/genericlib.h"
#include "engine/render/core/records/typeregistry.h"
#include "engine/render/core/resources/resourcemanager.h"
#include "engine/render/core/textures/uvanim.h"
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
        return g_GfxResourceManager;
    }();
    return *manager;
}

constexpr uint32_t kKinds[] = {
    oxGfxHierarchy::kType,  oxGfxNode::kType,          oxGfxInstance::kType,
    oxGfxCollection::kType, oxGfxInstanceGroup::kType, oxGfxDirectionalLight::kType,
    oxGfxSpotLight::kType,  oxGfxPointLight::kType,    oxGfxUVAnim::kType};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    oxGfxResourceManager& manager = SceneLibrary();
    std::vector<uint8_t> image(data, data + size);
    const oxXMBNode root = oxXMBNode::InitFromBuffer(image.data(), image.size());
    for (uint32_t kind : kKinds) {
        oxGfxResource* resource = manager.CreateNamedResource(oxGfxHashcode{}, kGfxDefaultContext, kind);
        if (!resource) continue;
        resource->AddRef();
        (void)resource->LoadFromNode(root, manager);
        ReleaseGfxResource(resource);
    }
    return 0;
}
