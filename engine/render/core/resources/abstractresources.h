// The abstract buffer and geometry resources ("APB ", "AVB ", "AGEO"): placeholders that platform code
// fills; here they only carry their construction words. None of them can be copied.
#pragma once

#include <cstdint>

#include "engine/render/core/resources/resource.h"

// The copy of resources that cannot be copied: nothing is done. 5.
inline uint32_t oxGfxRefuseCopy() {
    return kGfxNotSupported;
}

template <uint32_t kTypeCode, uint32_t kFirstWord>
class oxGfxAbstractResource : public oxGfxResource {
  public:
    static constexpr uint32_t kType = kTypeCode;
    oxGfxAbstractResource() : oxGfxResource(kType) {}

    uint32_t RestoreDeviceObjects() override { return kGfxOk; }
    uint32_t Unload(oxGfxResourceManager&) override { return kGfxOk; }
    uint32_t LoadFromNode(const oxXMBNode&, oxGfxResourceManager&) override { return kGfxNotSupported; }
    oxGfxResourceDescription* CreateDescription(oxGfxResourceManager&) override { return nullptr; }
    uint32_t CopyFrom(const oxGfxResource*) override { return oxGfxRefuseCopy(); }
    uint32_t InitFromTemplate(oxGfxResource*, oxGfxTemplateParams*, oxGfxResourceManager&) override {
        return oxGfxRefuseCopy();
    }

    uint32_t words[4] = {kFirstWord, 0, 0, 0};
};

class oxGfxAbstractPrimitiveBuffer final : public oxGfxAbstractResource<MemoryOrderFourCC("APB "), 44> {};
class oxGfxAbstractVertexBuffer final : public oxGfxAbstractResource<MemoryOrderFourCC("AVB "), 0> {};
class oxGfxAbstractGeometry final : public oxGfxAbstractResource<MemoryOrderFourCC("AGEO"), 0> {};

// Installs the generator factories of the scene-data resource types: materials, geometries, levels of
// detail and the abstract types. Called by the library's start before the resource manager exists.
void oxGfxInstallSceneDataTypes();
