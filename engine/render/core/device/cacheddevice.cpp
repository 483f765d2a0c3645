/*
 * Filters state changes on their way to the graphics device by comparing a new value with the one
 * last sent and dropping the call when they agree. The constructor runs ResetStateCache, which
 * gives those comparisons a known start; later sets compare, call the device and then store. Bound
 * objects are remembered as bare pointers, without references of the cache's own. Shader constants
 * take another path and gather in two shadows until FlushShaderConstants uploads them. State
 * changed on the device directly has to be forgotten or read back here, or a later set may be
 * dropped although the device needs it.
 */
#include "engine/render/core/device/cacheddevice.h"

#include "engine/platform/contract.h"
#include "engine/platform/memory/gfxobject.h"

using namespace compat::gfx;

// The reference is taken before the first device call. Release gives it back; the class has no
// destructor of its own, so deleting the cache leaves the device's count alone.
oxGfxPCCachedDevice::oxGfxPCCachedDevice(IDevice* device) : device_(device) {
    device_->AddRef();
    ResetStateCache();
}

// Being noexcept matters: when Alloc gives null, the new expression skips the constructor and
// yields null, which callers can test.
void* oxGfxPCCachedDevice::operator new(size_t size) noexcept {
    return oxGfxAllocator::Alloc(size);
}
void oxGfxPCCachedDevice::operator delete(void* block) {
    oxGfxAllocator::Free(block);
}

int32_t oxGfxPCCachedDevice::SamplerSlot(uint32_t sampler) {
    if (sampler < kPixelSamplerCount) return static_cast<int32_t>(sampler);
    // Sampler 257 gives 257 - 240 = 17 and 260 gives 20, so these never share a slot with pixel
    // samplers 0..15. Sampler 256 has no slot.
    if (sampler >= kVertexTextureSampler0 && sampler < kVertexTextureSampler0 + kVertexTextureSamplerCount)
        return static_cast<int32_t>(sampler - 240);
    return -1;
}

void oxGfxPCCachedDevice::ResetStateCache() {
    ZORVA_ASSERT_RENDER_THREAD();
    indexBuffer_ = nullptr;
    device_->SetIndices(nullptr);
    vertexDeclaration_ = nullptr;  // the device keeps its declaration until the next one is set
    pixelShader_ = nullptr;
    device_->SetPixelShader(nullptr);
    vertexShader_ = nullptr;
    device_->SetVertexShader(nullptr);
    for (uint32_t s = 0; s < kStreams; ++s) {
        // The 1 is the frequency. It is only noted here, as the call below clears just buffer,
        // offset and stride.
        streams_[s] = {nullptr, 0, 0, 1};
        device_->SetStreamSource(s, nullptr, 0, 0);
    }
    for (uint32_t slot = 0; slot < kSamplerSlots; ++slot) {
        for (uint32_t& value : samplerStates_[slot])
            value = kUnknown;
        textures_[slot] = nullptr;
    }
    for (uint32_t sampler = 0; sampler < kPixelSamplerCount; ++sampler)
        device_->SetTexture(sampler, nullptr);
    for (uint32_t i = 0; i < kVertexTextureSamplerCount; ++i)
        device_->SetTexture(kVertexTextureSampler0 + i, nullptr);
    // Render targets are not unbound like the textures above; the cache takes over whatever the
    // device has bound.
    RefreshRenderTargets();
    for (uint32_t& value : renderStates_)
        value = kUnknown;
    vertexConstants_ = {};
    pixelConstants_ = {};
    // Assigning {} also empties the range of changed registers, so without MarkAll the flush would
    // upload nothing and the device would keep its former constants.
    vertexConstants_.MarkAll();
    pixelConstants_.MarkAll();
    FlushShaderConstants();
}

void oxGfxPCCachedDevice::RefreshRenderTargets() {
    for (uint32_t i = 0; i < kRenderTargets; ++i) {
        ISurface* surface = nullptr;
        device_->GetRenderTarget(i, &surface);
        renderTargets_[i] = surface;
        // GetRenderTarget adds a reference to the surface it hands out. Keeping it would hold the
        // surface alive and stand in the way of a device reset.
        if (surface) surface->Release();
    }
}

void oxGfxPCCachedDevice::SetD3DRenderStateCached(RenderState state, uint32_t value) {
    const auto index = static_cast<uint32_t>(state);
    // The range test must come first, as it guards the array read. An entry still at kUnknown
    // differs from an ordinary value, so the first set after a reset goes through and an equal
    // second one stops here.
    if (index >= kRenderStateCount || renderStates_[index] == value) return;
    device_->SetRenderState(state, value);
    renderStates_[index] = value;
}

void oxGfxPCCachedDevice::SetSamplerStateCached(uint32_t sampler, SamplerState type, uint32_t value) {
    const int32_t slot = SamplerSlot(sampler);
    const auto index = static_cast<uint32_t>(type);
    // A sampler without a slot is dropped here and never reaches the device.
    if (slot < 0 || index >= kSamplerStateCount || samplerStates_[slot][index] == value) return;
    device_->SetSamplerState(sampler, type, value);
    samplerStates_[slot][index] = value;
}

void oxGfxPCCachedDevice::SetTextureCached(uint32_t sampler, IBaseTexture* texture) {
    const int32_t slot = SamplerSlot(sampler);
    if (slot < 0 || textures_[slot] == texture) return;
    device_->SetTexture(sampler, texture);
    textures_[slot] = texture;
}

void oxGfxPCCachedDevice::SetRenderTargetCached(uint32_t index, ISurface* surface) {
    if (index >= kRenderTargets || renderTargets_[index] == surface) return;
    device_->SetRenderTarget(index, surface);
    renderTargets_[index] = surface;
}

void oxGfxPCCachedDevice::SetVertexShaderCached(IVertexShader* shader) {
    if (vertexShader_ == shader) return;
    device_->SetVertexShader(shader);
    vertexShader_ = shader;
}

void oxGfxPCCachedDevice::SetPixelShaderCached(IPixelShader* shader) {
    if (pixelShader_ == shader) return;
    device_->SetPixelShader(shader);
    pixelShader_ = shader;
}

void oxGfxPCCachedDevice::SetVertexDeclarationCached(IVertexDeclaration* declaration) {
    if (vertexDeclaration_ == declaration) return;
    device_->SetVertexDeclaration(declaration);
    vertexDeclaration_ = declaration;
}

void oxGfxPCCachedDevice::SetIndicesCached(IIndexBuffer* indices) {
    if (indexBuffer_ == indices) return;
    device_->SetIndices(indices);
    indexBuffer_ = indices;
}

void oxGfxPCCachedDevice::SetStreamSourceCached(uint32_t stream, IVertexBuffer* buffer, uint32_t offset,
                                                uint32_t stride) {
    if (stream >= kStreams) return;
    Stream& cached = streams_[stream];
    if (cached.buffer == buffer && cached.offset == offset && cached.stride == stride) return;
    // A null buffer is only remembered: the device keeps its stream until a buffer replaces it.
    if (buffer) device_->SetStreamSource(stream, buffer, offset, stride);
    // Stored for a null buffer too, so the next real buffer differs from the cache and is sent,
    // even if it is the one the device still has.
    cached.buffer = buffer;
    cached.offset = offset;
    cached.stride = stride;
}

Result oxGfxPCCachedDevice::SetStreamSourceFreq(uint32_t stream, uint32_t setting) {
    // A stream outside the cached range goes straight to the device, and its answer is returned.
    if (stream < kStreams && streams_[stream].frequency == setting) return kOk;
    const Result result = device_->SetStreamSourceFreq(stream, setting);
    if (Succeeded(result) && stream < kStreams) streams_[stream].frequency = setting;
    return result;
}

// The frequency stays cached, so a later SetStreamSourceFreq is still compared with it.
void oxGfxPCCachedDevice::ForgetStream(uint32_t stream) {
    if (stream >= kStreams) return;
    streams_[stream].buffer = nullptr;
    streams_[stream].offset = 0;
    streams_[stream].stride = 0;
}

void oxGfxPCCachedDevice::SetVertexShaderConstants(uint32_t start, const float* values, uint32_t count) {
    vertexConstants_.Set(start, values, count);
}

void oxGfxPCCachedDevice::SetPixelShaderConstants(uint32_t start, const float* values, uint32_t count) {
    pixelConstants_.Set(start, values, count);
}

// If registers 4, 5 and 9 changed, the device gets two uploads, (4, count 2) and (9, count 1).
// With no change since the last flush it gets none.
uint32_t oxGfxPCCachedDevice::FlushShaderConstants() {
    vertexConstants_.Flush([this](uint32_t first, const float* values, uint32_t count) {
        device_->SetVertexShaderConstantF(first, values, count);
    });
    pixelConstants_.Flush([this](uint32_t first, const float* values, uint32_t count) {
        device_->SetPixelShaderConstantF(first, values, count);
    });
    return 0;
}

// kUnknown stands both for a state not set since the last reset and for one out of range.
uint32_t oxGfxPCCachedDevice::CachedRenderState(RenderState state) const {
    const auto index = static_cast<uint32_t>(state);
    return index < kRenderStateCount ? renderStates_[index] : kUnknown;
}

uint32_t oxGfxPCCachedDevice::CachedSamplerState(uint32_t sampler, SamplerState type) const {
    const int32_t slot = SamplerSlot(sampler);
    const auto index = static_cast<uint32_t>(type);
    return slot >= 0 && index < kSamplerStateCount ? samplerStates_[slot][index] : kUnknown;
}

IBaseTexture* oxGfxPCCachedDevice::CachedTexture(uint32_t sampler) const {
    const int32_t slot = SamplerSlot(sampler);
    return slot >= 0 ? textures_[slot] : nullptr;
}
