// The resource classes the resource manager and the shader cache work with themselves: textures (the
// default checkerboard), materials (the "InvalidShader" default), vertex buffers, the two shader classes
// built from stored token streams, and images. Loading them from bank records belongs to
// their loaders; until a loader is installed their LoadFromNode answers 5 (not supported).
#pragma once

#include <cstdint>

#include "compat/gfx/types.h"
#include "engine/platform/containers/alignedvector.h"
#include "engine/render/core/geometry/buffers.h"
#include "engine/render/core/geometry/material.h"
#include "engine/render/core/resources/resource.h"
#include "engine/render/core/shaders/shadertables.h"
#include "engine/render/core/textures/texture.h"

namespace compat::gfx {
class ITexture;
class IVertexShader;
class IPixelShader;
}  // namespace compat::gfx

// The name hash of "InvalidShader", the shader of default materials and of the fallback shader pairs.
oxGfxHashcode oxGfxInvalidShaderName();

// Common answers of the classes below: nothing to restore, nothing to describe, no bank loading yet.
class oxGfxCoreResource : public oxGfxResource {
  public:
    using oxGfxResource::oxGfxResource;
    uint32_t RestoreDeviceObjects() override { return kGfxOk; }
    uint32_t Unload(oxGfxResourceManager&) override { return kGfxOk; }
    uint32_t LoadFromNode(const oxXMBNode&, oxGfxResourceManager&) override { return kGfxNotSupported; }
    oxGfxResourceDescription* CreateDescription(oxGfxResourceManager&) override { return nullptr; }
};

// A vertex or pixel shader made from a Shader Model 3 token stream on the resource device.
template <class Interface, uint32_t kTypeCode>
class oxGfxD3DShader : public oxGfxCoreResource {
  public:
    static constexpr uint32_t kType = kTypeCode;

    oxGfxD3DShader() : oxGfxCoreResource(kType) {}
    ~oxGfxD3DShader() override;

    // Creates the device shader from the stream's first `words` words (the stream ends with its end
    // token), replacing any earlier one, then builds its tables. 0, or 1 when there is no device or it
    // refuses the stream, or the build's result.
    uint32_t CreateFromTokens(const uint32_t* tokens, uint32_t words);
    // Replaces the constant and sampler tables by those the stream's constant-table block describes.
    uint32_t BuildShaderFromToken(const uint32_t* tokens, uint32_t words);
    const oxGfxConstantTable* ConstantTable() const { return constantTable_; }
    const oxGfxSamplerTable* SamplerTable() const { return samplerTable_; }
    // The token stream the device shader was made from: its size in bytes, and its words copied to
    // `out` when it is not null and `capacity` bytes hold them. 0 without a device shader.
    uint32_t FunctionBytes(void* out = nullptr, uint32_t capacity = 0) const;

    uint32_t Unload(oxGfxResourceManager&) override {
        ReleaseShader();
        return kGfxOk;
    }
    // An "oxGfxShader" record: the device shader made from its "Code". 0, or 1 when the record has no
    // code or the device refuses it.
    uint32_t LoadFromNode(const oxXMBNode& node, oxGfxResourceManager& manager) override;
    // A new "oxGfxShader" record holding the device shader's token code.
    oxGfxResourceDescription* CreateDescription(oxGfxResourceManager& manager) override;
    Interface* DeviceShader() const { return shader_; }

  private:
    void ReleaseShader();

    Interface* shader_ = nullptr;
    oxGfxConstantTable* constantTable_ = nullptr;
    oxGfxSamplerTable* samplerTable_ = nullptr;
};

extern template class oxGfxD3DShader<compat::gfx::IVertexShader, MemoryOrderFourCC("VSHA")>;
extern template class oxGfxD3DShader<compat::gfx::IPixelShader, MemoryOrderFourCC("PSHA")>;

class oxGfxD3DVertexShader final
    : public oxGfxD3DShader<compat::gfx::IVertexShader, MemoryOrderFourCC("VSHA")> {};
class oxGfxD3DPixelShader final
    : public oxGfxD3DShader<compat::gfx::IPixelShader, MemoryOrderFourCC("PSHA")> {};

// A block of image data with its mip levels: level i starts at levels[i].
class oxGfxImage : public oxGfxCoreResource {
  public:
    static constexpr uint32_t kType = MemoryOrderFourCC("IMG ");

    oxGfxImage() : oxGfxCoreResource(kType) {}
    ~oxGfxImage() override;

    // Takes the source's layout: its header words, level count and data size, and levels at the same
    // offsets in a new data block of its own. 0, 1 without a source image, 2 when the block cannot be
    // had.
    uint32_t CreateLike(const oxGfxImage* source);
    // Frees the data block. 0.
    uint32_t Unload(oxGfxResourceManager& manager) override;

    uint32_t header[4] = {};
    uint32_t levelCount = 0;
    uint32_t dataSize = 0;
    uint8_t* data = nullptr;
    oxGfxAlignedVector<uintptr_t> levels;  // addresses of the levels inside `data`
};
