// UV-animation data ("UVA "): a resource that keeps its own copy of an animation file's bytes for the code
// that plays the animation. It is not read from a record: the bank loader hands it the bytes.
#pragma once

#include <cstdint>

#include "engine/render/core/resources/resourcetypes.h"

class oxGfxUVAnim : public oxGfxCoreResource {
  public:
    static constexpr uint32_t kType = MemoryOrderFourCC("UVA ");

    oxGfxUVAnim() : oxGfxCoreResource(kType) {}
    ~oxGfxUVAnim() override;

    // Replaces the copy by one of the bytes. 0; 1 when the copy cannot be allocated (the resource is then
    // empty); an empty or null block leaves it empty.
    uint32_t SetData(const void* bytes, uint32_t size);
    // Frees the copy. 0.
    uint32_t FreeData();
    // The type has no record fields; registering it only marks it registered.
    static void RegisterType();
    static bool TypeRegistered();

    // The data come only through SetData: 4.
    uint32_t LoadFromNode(const oxXMBNode& node, oxGfxResourceManager& manager) override;
    uint32_t Unload(oxGfxResourceManager& manager) override;

    const uint8_t* Data() const { return data_; }
    uint32_t Size() const { return size_; }

  private:
    uint8_t* data_ = nullptr;
    uint32_t size_ = 0;
};
