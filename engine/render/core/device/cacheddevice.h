// The state cache in front of the graphics device: the only way the renderer reaches the device.
//
// It remembers what was last given to the device (render and sampler states, textures, shaders, the vertex
// declaration, the index buffer, the streams, the render targets) so that a set that would change nothing
// makes no call, and keeps shadow copies of the shader constant registers that reach the device only in
// one upload per run of changed registers, just before a draw. The operations it does not filter are
// passed to the device unchanged, with the device's own result. A cached value kUnknown (and a null cached
// object that the device does not hold) means not known: the next set always reaches the device.
//
// Render thread only; nothing is locked.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <utility>

#include "compat/gfx/gfx.h"
#include "engine/platform/contract.h"

// One register file's shadow: the values, a change mark per register (one more always-0 mark ends every
// run of marks) and the range of changed registers (empty while low is above high).
template <uint32_t kRegisters>
class oxGfxConstantShadow {
  public:
    // Marks every register changed: the next flush uploads the whole file.
    void MarkAll();
    // Copies count registers of four floats from start. Refused whole (false) when count is 0 or the
    // registers do not fit the file. A register whose four values all compare equal to its shadow's is
    // left unmarked (so +0.0 against -0.0 is no change and a NaN always is).
    bool Set(uint32_t start, const float* values, uint32_t count);
    // Hands each run of changed registers to upload(first, values, count) once, then empties the range.
    template <class Upload>
    void Flush(Upload&& upload);

    bool Marked(uint32_t r) const { return marks_[r] != 0; }

  private:
    float values_[kRegisters][4] = {};
    uint32_t marks_[kRegisters + 1] = {};
    uint32_t high_ = 0;
    uint32_t low_ = kRegisters;
};

// The device operations passed on unchanged. A member template so that each keeps the device operation's
// own parameters and result.
#define OX_GFX_FORWARD(Operation)                               \
    template <class... Args>                                    \
    auto Operation(Args&&... args) {                            \
        return device_->Operation(std::forward<Args>(args)...); \
    }

class oxGfxPCCachedDevice {
  public:
    static constexpr uint32_t kStreams = 16;
    static constexpr uint32_t kRenderTargets = 4;
    static constexpr uint32_t kSamplerSlots = 32;
    static constexpr uint32_t kUnknown = 0x7FFFFFFF;

    // Takes a reference on the device and puts the device and the cache in the start state.
    explicit oxGfxPCCachedDevice(compat::gfx::IDevice* device);
    oxGfxPCCachedDevice(const oxGfxPCCachedDevice&) = delete;
    oxGfxPCCachedDevice& operator=(const oxGfxPCCachedDevice&) = delete;

    static void* operator new(size_t size) noexcept;
    static void operator delete(void* block);

    // The cache slot of a sampler: pixel samplers 0..15 use slot n, the vertex-texture samplers 257..260
    // slots 17..20; any other sampler has none (-1).
    static int32_t SamplerSlot(uint32_t sampler);

    // The device for the operations the device wrapper filters itself (clears, scenes, draws).
    compat::gfx::IDevice* Device() const { return device_; }

    // Clears the device's bindings and marks every cached state unknown; zeroes the constant shadows and
    // uploads them. Runs at construction and after every successful reset of the device.
    void ResetStateCache();
    // Reads the device's render targets 0..3 back into the cache (without keeping a reference).
    void RefreshRenderTargets();

    // ---- Cached sets: the device is called only when the value differs from the cached one. -----------
    void SetD3DRenderStateCached(compat::gfx::RenderState state, uint32_t value);
    void SetSamplerStateCached(uint32_t sampler, compat::gfx::SamplerState type, uint32_t value);
    void SetTextureCached(uint32_t sampler, compat::gfx::IBaseTexture* texture);
    void SetRenderTargetCached(uint32_t index, compat::gfx::ISurface* surface);
    void SetVertexShaderCached(compat::gfx::IVertexShader* shader);
    void SetPixelShaderCached(compat::gfx::IPixelShader* shader);
    void SetVertexDeclarationCached(compat::gfx::IVertexDeclaration* declaration);
    void SetIndicesCached(compat::gfx::IIndexBuffer* indices);
    void SetStreamSourceCached(uint32_t stream, compat::gfx::IVertexBuffer* buffer, uint32_t offset,
                               uint32_t stride);
    // Without a call when the cached frequency is the setting (returns kOk); the cache keeps the setting
    // only when the device accepted it.
    compat::gfx::Result SetStreamSourceFreq(uint32_t stream, uint32_t setting);
    // Forgets what stream 0 holds (a draw from memory unbinds it on the device).
    void ForgetStream0() { ForgetStream(0); }
    // Forgets what a stream, or the index binding, holds: a draw that bound its own on the device behind
    // the cache leaves them unknown, and the next draw binds its own again.
    void ForgetStream(uint32_t stream);
    void ForgetIndices() { indexBuffer_ = nullptr; }

    // ---- Shader constants: written into the shadows; FlushShaderConstants uploads the changed runs. ---
    void SetVertexShaderConstants(uint32_t start, const float* values, uint32_t count);
    void SetPixelShaderConstants(uint32_t start, const float* values, uint32_t count);
    // Called by every draw after its last constant write. 0.
    uint32_t FlushShaderConstants();

    // ---- What the cache holds. ---------------------------------------------------------------------
    uint32_t CachedRenderState(compat::gfx::RenderState state) const;
    // kUnknown for a sampler without a slot.
    uint32_t CachedSamplerState(uint32_t sampler, compat::gfx::SamplerState type) const;
    compat::gfx::IBaseTexture* CachedTexture(uint32_t sampler) const;
    compat::gfx::ISurface* CachedRenderTarget(uint32_t index) const {
        ZORVA_ASSERT(index < std::size(renderTargets_), "CachedRenderTarget(index %u) of %zu",
                     unsigned(index), size_t(std::size(renderTargets_)));
        return renderTargets_[index];
    }
    compat::gfx::IIndexBuffer* CachedIndices() const { return indexBuffer_; }
    compat::gfx::IVertexBuffer* CachedStream(uint32_t stream) const {
        ZORVA_ASSERT(stream < std::size(streams_), "CachedStream(stream %u) of %zu", unsigned(stream),
                     size_t(std::size(streams_)));
        return streams_[stream].buffer;
    }
    const oxGfxConstantShadow<compat::gfx::kPixelShaderFloatConstants>& PixelConstants() const {
        return pixelConstants_;
    }

    // ---- The other device operations. ------------------------------------------------------------
    // Gives the cache's reference back and returns what the device still counts. The render-target
    // cache holds no references.
    uint32_t Release() { return device_->Release(); }
    OX_GFX_FORWARD(AddRef)
    OX_GFX_FORWARD(Reset)
    OX_GFX_FORWARD(GetBackBuffer)
    OX_GFX_FORWARD(SetGammaRamp)
    OX_GFX_FORWARD(GetGammaRamp)
    OX_GFX_FORWARD(CreateTexture)
    OX_GFX_FORWARD(CreateVolumeTexture)
    OX_GFX_FORWARD(CreateCubeTexture)
    OX_GFX_FORWARD(CreateVertexBuffer)
    OX_GFX_FORWARD(CreateIndexBuffer)
    OX_GFX_FORWARD(GetRenderTarget)
    OX_GFX_FORWARD(GetDepthStencilSurface)
    OX_GFX_FORWARD(CreateStateBlock)
    OX_GFX_FORWARD(SetNPatchMode)
    OX_GFX_FORWARD(GetNPatchMode)
    OX_GFX_FORWARD(CreateVertexDeclaration)
    OX_GFX_FORWARD(CreateVertexShader)
    OX_GFX_FORWARD(CreatePixelShader)
    OX_GFX_FORWARD(DrawRectPatch)
    OX_GFX_FORWARD(DrawTriPatch)
    OX_GFX_FORWARD(DeletePatch)
    OX_GFX_FORWARD(CreateQuery)
    OX_GFX_FORWARD(TestCooperativeLevel)
    OX_GFX_FORWARD(GetAvailableTextureMem)
    OX_GFX_FORWARD(EvictManagedResources)
    OX_GFX_FORWARD(CreateAdditionalSwapChain)
    OX_GFX_FORWARD(SetCursorProperties)
    OX_GFX_FORWARD(SetCursorPosition)
    OX_GFX_FORWARD(ShowCursor)
    OX_GFX_FORWARD(GetSwapChain)
    OX_GFX_FORWARD(GetNumberOfSwapChains)
    OX_GFX_FORWARD(SetDialogBoxMode)
    OX_GFX_FORWARD(UpdateSurface)
    OX_GFX_FORWARD(UpdateTexture)
    OX_GFX_FORWARD(Present)
    OX_GFX_FORWARD(CreateRenderTarget)
    OX_GFX_FORWARD(CreateDepthStencilSurface)
    OX_GFX_FORWARD(GetRenderTargetData)
    OX_GFX_FORWARD(GetFrontBufferData)
    OX_GFX_FORWARD(StretchRect)
    OX_GFX_FORWARD(ColorFill)
    OX_GFX_FORWARD(CreateOffscreenPlainSurface)
    OX_GFX_FORWARD(SetTransform)
    OX_GFX_FORWARD(GetTransform)
    OX_GFX_FORWARD(MultiplyTransform)
    OX_GFX_FORWARD(SetMaterial)
    OX_GFX_FORWARD(GetMaterial)
    OX_GFX_FORWARD(SetLight)
    OX_GFX_FORWARD(GetLight)
    OX_GFX_FORWARD(LightEnable)
    OX_GFX_FORWARD(GetLightEnable)
    OX_GFX_FORWARD(BeginStateBlock)
    OX_GFX_FORWARD(EndStateBlock)
    OX_GFX_FORWARD(SetClipStatus)
    OX_GFX_FORWARD(GetClipStatus)
    OX_GFX_FORWARD(GetTextureStageState)
    OX_GFX_FORWARD(SetTextureStageState)
    OX_GFX_FORWARD(SetPaletteEntries)
    OX_GFX_FORWARD(GetPaletteEntries)
    OX_GFX_FORWARD(SetCurrentTexturePalette)
    OX_GFX_FORWARD(GetCurrentTexturePalette)
    OX_GFX_FORWARD(SetSoftwareVertexProcessing)
    OX_GFX_FORWARD(GetSoftwareVertexProcessing)
    OX_GFX_FORWARD(GetStreamSourceFreq)
    OX_GFX_FORWARD(ValidateDevice)
    OX_GFX_FORWARD(ProcessVertices)

  private:
    struct Stream {
        compat::gfx::IVertexBuffer* buffer;
        uint32_t offset;
        uint32_t stride;
        uint32_t frequency;
    };

    compat::gfx::IDevice* device_;
    Stream streams_[kStreams] = {};
    compat::gfx::IVertexShader* vertexShader_ = nullptr;
    compat::gfx::IPixelShader* pixelShader_ = nullptr;
    compat::gfx::ISurface* renderTargets_[kRenderTargets] = {};
    compat::gfx::IVertexDeclaration* vertexDeclaration_ = nullptr;
    compat::gfx::IIndexBuffer* indexBuffer_ = nullptr;
    compat::gfx::IBaseTexture* textures_[kSamplerSlots] = {};
    oxGfxConstantShadow<compat::gfx::kVertexShaderFloatConstants> vertexConstants_;
    oxGfxConstantShadow<compat::gfx::kPixelShaderFloatConstants> pixelConstants_;
    uint32_t samplerStates_[kSamplerSlots][compat::gfx::kSamplerStateCount];
    uint32_t renderStates_[compat::gfx::kRenderStateCount];
};

#undef OX_GFX_FORWARD

template <uint32_t kRegisters>
void oxGfxConstantShadow<kRegisters>::MarkAll() {
    for (uint32_t r = 0; r < kRegisters; ++r)
        marks_[r] = 1;
    low_ = 0;
    high_ = kRegisters - 1;
}

template <uint32_t kRegisters>
bool oxGfxConstantShadow<kRegisters>::Set(uint32_t start, const float* values, uint32_t count) {
    if (count == 0 || start > kRegisters || count > kRegisters - start || !values) return false;
    for (uint32_t r = start; r < start + count; ++r, values += 4) {
        float* shadow = values_[r];
        if (shadow[0] == values[0] && shadow[1] == values[1] && shadow[2] == values[2] &&
            shadow[3] == values[3])
            continue;
        for (int c = 0; c < 4; ++c)
            shadow[c] = values[c];
        marks_[r] = 1;
        if (r > high_) high_ = r;
        if (r < low_) low_ = r;
    }
    return true;
}

template <uint32_t kRegisters>
template <class Upload>
void oxGfxConstantShadow<kRegisters>::Flush(Upload&& upload) {
    for (uint32_t r = low_; r <= high_ && r < kRegisters;) {
        if (!marks_[r]) {
            ++r;
            continue;
        }
        uint32_t end = r;
        while (marks_[end])  // the mark after the last register is always 0
            marks_[end++] = 0;
        upload(r, values_[r], end - r);
        r = end;
    }
    high_ = 0;
    low_ = kRegisters;
}
