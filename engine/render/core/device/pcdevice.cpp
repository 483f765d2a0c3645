/*
 * Turns the renderer's engine-numbered calls into device calls, most state going through the cache
 * object that owns the device reference. CreateD3DDevice or WrapDevice makes that cache and
 * ReleaseWrappedDevice ends it; in between, methods that need the device test cache_ and do
 * nothing, or report 1, without one. Sampler settings are also packed into one word per slot, so a
 * whole sampler can be compared and applied at once. Matrix setters only store and mark, and the
 * getters compute a product or inverse when its mark in stale_ is set.
 */
#include "engine/render/core/device/pcdevice.h"

#include <bit>

#include "engine/render/core/device/devicemaps.h"

using namespace compat::gfx;

namespace {

// A sampler word holds, from bit 0, three-bit fields for minification, magnification and mip
// filter, then for address U, V and W. Bits 18-21 hold the anisotropy less one and bits 22-31 a
// signed LOD bias in half steps.
constexpr uint32_t kAddressBits = 0x3FE00;  // bits 9-17
constexpr uint32_t kFilterBits = 0x1FF;     // bits 0-8
constexpr uint32_t kLodBits = 0xFFFC0000;   // bits 18-31
// Fields are three bits wide. Masking with this keeps a value above 7 from spilling into the
// neighbouring field.
constexpr uint32_t kField = 7;

// Engine colours have red in the lowest byte, device colours blue.
constexpr uint32_t SwapRedBlue(uint32_t colour) {
    // Alpha and green stay in place: 0x80112233 becomes 0x80332211. The swap is its own inverse.
    return (colour & 0xFF00FF00) | (colour & 0xFF) << 16 | (colour >> 16 & 0xFF);
}

}  // namespace

oxGfxPCDevice::oxGfxPCDevice() : oxGfxTaggedObject(kTag) {
    ResetSamplerWords();
}

// The overlay goes first, while the device is still wrapped.
oxGfxPCDevice::~oxGfxPCDevice() {
    ReleaseStatsOverlay();
    ReleaseWrappedDevice();
}

// Returns 0 on success, otherwise a code in ToResult's numbering. A missing system gives 4, the
// same as an invalid call.
uint32_t oxGfxPCDevice::CreateD3DDevice(ISystem* system, uint32_t adapter, const oxGfxDisplayMode& mode,
                                        oxGfxDepthFormat depth, const oxGfxDeviceSettings& settings,
                                        void* window) {
    if (!system) return 4;
    PresentParameters params;
    params.backBufferWidth = mode.backBufferWidth;
    params.backBufferHeight = mode.backBufferHeight;
    params.backBufferFormat = mode.bitsPerPixel == 32 ? Format::X8R8G8B8 : Format::R5G6B5;
    params.backBufferCount = 1;
    params.swapEffect = settings.fullScreen ? SwapEffect::Flip : SwapEffect::Copy;
    params.deviceWindow = window;
    params.windowed = !settings.fullScreen;
    params.enableAutoDepthStencil = true;
    // A depth and stencil pair that oxGfxDepthStencilFormat does not list arrives here as
    // Format::Unknown.
    params.autoDepthStencilFormat = ToD3DFormat(oxGfxDepthStencilFormat(depth.depthBits, depth.stencilBits));
    // A window presents at once: it cannot wait for a retrace it does not own.
    params.presentationInterval =
        settings.fullScreen ? ToD3DPresentInterval(settings.presentationInterval) : kPresentIntervalImmediate;
    IDevice* device = nullptr;
    const Result created =
        system->CreateDevice(adapter, DeviceType::Hal, window,
                             kCreateHardwareVertexProcessing | kCreateMultithreaded, &params, &device);
    // A call that succeeds but hands out no device counts as a general failure, 1.
    if (Failed(created) || !device) return Failed(created) ? ToResult(created) : 1;
    presentParameters = params;  // kept for the resets
    WrapDevice(device);
    // Must follow WrapDevice, whose cache adds its own reference; released earlier, the count
    // would reach zero and the device would be gone. If the cache could not be allocated, this
    // release destroys the device and the test below reports 1.
    device->Release();  // the cache holds the device now
    if (!cache_) return 1;
    // The window shows black at once.
    device->Clear(0, nullptr, kClearTarget, 0, 0.0f, 0);
    cache_->Present(nullptr, nullptr, nullptr, nullptr);
    return 0;
}

// The previous device is released before the new one is referenced, so the caller must hold its
// own reference during the call. A null device just drops the old one.
uint32_t oxGfxPCDevice::WrapDevice(IDevice* device) {
    ReleaseWrappedDevice();
    if (device) cache_ = new oxGfxPCCachedDevice(device);
    return 0;
}

// Returns 1 when something else still holds the device after the cache's reference is gone, and 0
// when the device is freed or there was none.
uint32_t oxGfxPCDevice::ReleaseWrappedDevice() {
    if (!cache_) return 0;
    screenQuad.Release();  // its buffers hold the device
    const uint32_t remaining = cache_->Release();
    delete cache_;
    cache_ = nullptr;
    return remaining > 0 ? 1 : 0;
}

void oxGfxPCDevice::Clear(uint32_t flags, uint32_t colour, float depth, uint32_t stencil) {
    if (!cache_) return;
    // Flag 1 clears the colour target, 2 depth and stencil, 8 stencil alone, and 4 takes stencil
    // out again. So 2 | 4 clears only depth, and 8 | 4 clears nothing.
    uint32_t clear = (flags & 1 ? uint32_t{kClearTarget} : 0) |
                     (flags & 2 ? uint32_t{kClearZBuffer | kClearStencil} : 0) |
                     (flags & 8 ? uint32_t{kClearStencil} : 0);
    if (flags & 4) clear &= ~kClearStencil;
    // Until the main target has been cleared once, a clear made while it is bound gets the colour
    // clear added, even if the caller did not ask for it. The mark is set only when the main
    // target is really bound, so clears of other targets do not use it up.
    if (!mainTargetCleared_) {
        ISurface* target = nullptr;
        cache_->GetRenderTarget(0, &target);
        if (target && target == mainTarget_) {
            clear |= kClearTarget;
            mainTargetCleared_ = 1;
        }
        // GetRenderTarget added a reference that has to be given back on both outcomes of the
        // comparison.
        if (target) target->Release();
    }
    if (clear) cache_->Device()->Clear(0, nullptr, clear, SwapRedBlue(colour), depth, stencil);
}

void oxGfxPCDevice::BeginScene() {
    // Scenes may nest, and only the outermost pair reaches the device. Three begins and three ends
    // make one BeginScene and one EndScene.
    if (++sceneDepth_ == 1 && cache_) cache_->Device()->BeginScene();
}

void oxGfxPCDevice::EndScene() {
    // An end without a begin is ignored; otherwise the unsigned depth would wrap round and later
    // scenes would never start.
    if (sceneDepth_ == 0) return;
    if (--sceneDepth_ == 0 && cache_) cache_->Device()->EndScene();
}

void oxGfxPCDevice::SetRenderState(uint32_t engineState, uint32_t value) {
    const oxGfxRenderStateMap map = ToD3DRenderState(engineState);
    if (map.deviceState == kGfxNoRenderState || !cache_) return;
    // plusOne shifts values the engine counts from 0: engine state 7 with value 1 is sent to
    // device state 20 as 2.
    cache_->SetD3DRenderStateCached(static_cast<RenderState>(map.deviceState), value + map.plusOne);
}

void oxGfxPCDevice::DrawIndexedPrimitive(uint32_t engineType, int32_t baseVertex, uint32_t minIndex,
                                         uint32_t vertexCount, uint32_t startIndex, uint32_t primitiveCount) {
    if (!cache_) return;
    cache_->Device()->DrawIndexedPrimitive(ToD3DPrimitive(engineType), baseVertex, minIndex, vertexCount,
                                           startIndex, primitiveCount);
}

void oxGfxPCDevice::DrawPrimitiveUP(uint32_t engineType, uint32_t primitiveCount, const void* vertices,
                                    uint32_t stride) {
    if (!cache_) return;
    cache_->SetIndicesCached(nullptr);
    // The device drops its stream 0 binding in a draw from memory. Without this, setting the same
    // vertex buffer again would look unchanged and the next draw would have no vertices.
    cache_->ForgetStream0();
    cache_->Device()->DrawPrimitiveUP(ToD3DPrimitive(engineType), primitiveCount, vertices, stride);
}

void oxGfxPCDevice::DrawLineList(uint32_t lineCount) {
    if (cache_) cache_->Device()->DrawPrimitive(PrimitiveType::LineList, 0, lineCount);
}

void oxGfxPCDevice::SetTexture(uint32_t sampler, IBaseTexture* texture) {
    if (cache_) cache_->SetTextureCached(sampler, texture);
}

void oxGfxPCDevice::SetRenderTarget(uint32_t index, ISurface* surface) {
    // Target 0 must always have a surface, so null is refused there. For the other targets null
    // unbinds.
    if (!cache_ || (index == 0 && !surface)) return;
    cache_->SetRenderTargetCached(index, surface);
}

void oxGfxPCDevice::SetDepthStencilSurface(ISurface* surface) {
    // Not cached, so every call reaches the device.
    if (cache_) cache_->Device()->SetDepthStencilSurface(surface);
}

void oxGfxPCDevice::SetShaders(IVertexShader* vertexShader, IPixelShader* pixelShader,
                               IVertexDeclaration* declaration) {
    if (!cache_) return;
    cache_->SetVertexShaderCached(vertexShader);
    cache_->SetPixelShaderCached(pixelShader);
    cache_->SetVertexDeclarationCached(declaration);
}

uint32_t oxGfxPCDevice::SamplerWord(uint32_t sampler) const {
    const int32_t slot = oxGfxPCCachedDevice::SamplerSlot(sampler);
    return slot >= 0 ? samplerWords_[slot] : kFreshSamplerWord;
}

// Replaces the address fields and leaves filter and LOD bits alone. With u = 2, v = 2, w = 0 the
// field is (2 | 16) << 9 = 0x2400, and the device gets 3, 3 and 1.
void oxGfxPCDevice::SetSamplerAddress(uint32_t sampler, uint32_t u, uint32_t v, uint32_t w) {
    const int32_t slot = oxGfxPCCachedDevice::SamplerSlot(sampler);
    if (slot < 0 || !cache_) return;
    const uint32_t old = samplerWords_[slot];
    const uint32_t word = (old & ~kAddressBits) | ((u & kField) | (v & kField) << 3 | (w & kField) << 6) << 9;
    if ((word ^ old) & kAddressBits) {
        cache_->SetSamplerStateCached(sampler, SamplerState::AddressU, ToD3DAddress(u & kField));
        cache_->SetSamplerStateCached(sampler, SamplerState::AddressV, ToD3DAddress(v & kField));
        cache_->SetSamplerStateCached(sampler, SamplerState::AddressW, ToD3DAddress(w & kField));
    }
    samplerWords_[slot] = word;
}

// Replaces the filter fields and drops the LOD bits, so bias and anisotropy return to their
// defaults.
void oxGfxPCDevice::SetSamplerFilter(uint32_t sampler, uint32_t magnification, uint32_t minification,
                                     uint32_t mip) {
    const int32_t slot = oxGfxPCCachedDevice::SamplerSlot(sampler);
    if (slot < 0 || !cache_) return;
    const uint32_t old = samplerWords_[slot];
    // Magnification comes first in the arguments but second in the word: magnification 2,
    // minification 3 and mip 2 pack to 3 | 16 | 128 = 0x93.
    const uint32_t word =
        (old & kAddressBits) | (minification & kField) | (magnification & kField) << 3 | (mip & kField) << 6;
    if ((word ^ old) & kFilterBits) {
        cache_->SetSamplerStateCached(sampler, SamplerState::MagFilter, ToD3DFilter(magnification & kField));
        cache_->SetSamplerStateCached(sampler, SamplerState::MinFilter, ToD3DFilter(minification & kField));
        cache_->SetSamplerStateCached(sampler, SamplerState::MipFilter, ToD3DFilter(mip & kField));
    }
    // The new word has no LOD bits, which stand for bias 0 and anisotropy 1. The device has to be
    // told only if the old word had some.
    if (old & kLodBits) {
        cache_->SetSamplerStateCached(sampler, SamplerState::MipMapLodBias, std::bit_cast<uint32_t>(0.0f));
        cache_->SetSamplerStateCached(sampler, SamplerState::MaxAnisotropy, 1);
    }
    samplerWords_[slot] = word;
}

void oxGfxPCDevice::ApplySamplerWord(uint32_t sampler, uint32_t word) {
    const int32_t slot = oxGfxPCCachedDevice::SamplerSlot(sampler);
    if (slot < 0 || !cache_) return;
    // XOR leaves a bit set where the words differ, so a group of states is sent only if one of its
    // fields changed. This relies on the stored word matching what the device holds.
    const uint32_t changed = word ^ samplerWords_[slot];
    if (changed & kAddressBits) {
        cache_->SetSamplerStateCached(sampler, SamplerState::AddressU, ToD3DAddress(word >> 9 & kField));
        cache_->SetSamplerStateCached(sampler, SamplerState::AddressV, ToD3DAddress(word >> 12 & kField));
        cache_->SetSamplerStateCached(sampler, SamplerState::AddressW, ToD3DAddress(word >> 15 & kField));
    }
    if (changed & kFilterBits) {
        cache_->SetSamplerStateCached(sampler, SamplerState::MagFilter, ToD3DFilter(word >> 3 & kField));
        cache_->SetSamplerStateCached(sampler, SamplerState::MinFilter, ToD3DFilter(word & kField));
        cache_->SetSamplerStateCached(sampler, SamplerState::MipFilter, ToD3DFilter(word >> 6 & kField));
    }
    if (changed & kLodBits) {
        // The signed shift keeps the sign of the top ten bits, giving -512..511 half steps. Top
        // bits all set mean -1, a bias of -0.5. The device takes the float's bit pattern, hence
        // the bit_cast below.
        const float bias = static_cast<float>(static_cast<int32_t>(word) >> 22) * 0.5f;
        cache_->SetSamplerStateCached(sampler, SamplerState::MipMapLodBias, std::bit_cast<uint32_t>(bias));
        // The four bits 0..15 stand for 1..16.
        cache_->SetSamplerStateCached(sampler, SamplerState::MaxAnisotropy, (word >> 18 & 0xF) + 1);
    }
    samplerWords_[slot] = word;
}

// Changes only the remembered words and sends nothing, so the device's sampler states must agree
// with the fresh word when this is called.
void oxGfxPCDevice::ResetSamplerWords() {
    for (uint32_t& word : samplerWords_)
        word = kFreshSamplerWord;
}

// Stores the matrix and marks what depends on it; nothing is multiplied until a getter asks, so
// several sets in a row cost one computation.
void oxGfxPCDevice::SetWorld(const Mat44& world) {
    world_ = world;
    stale_ |= kWorldChanges;
}

void oxGfxPCDevice::SetView(const Mat44& view) {
    view_ = view;
    stale_ |= kViewChanges;
}

void oxGfxPCDevice::SetProjection(const Mat44& projection) {
    projection_ = projection;
    stale_ |= kProjectionChanges;
}

void oxGfxPCDevice::WorldViewUpToDate() {
    if (!(stale_ & kWorldViewStale)) return;
    // World stands on the left, so a point is taken through world, then view, then projection.
    // Swapping the operands would give a different matrix.
    worldView_ = Mat44Mul(world_, view_);
    stale_ &= ~kWorldViewStale;
}

void oxGfxPCDevice::WorldViewProjectionUpToDate() {
    if (!(stale_ & kWorldViewProjectionStale)) return;
    // The product below reads worldView_, which may itself be stale and has to be renewed first.
    WorldViewUpToDate();
    worldViewProjection_ = Mat44Mul(worldView_, projection_);
    stale_ &= ~kWorldViewProjectionStale;
}

const Mat44& oxGfxPCDevice::GetWorldView() {
    WorldViewUpToDate();
    return worldView_;
}

const Mat44& oxGfxPCDevice::GetViewProjection() {
    if (stale_ & kViewProjectionStale) {
        viewProjection_ = Mat44Mul(view_, projection_);
        stale_ &= ~kViewProjectionStale;
    }
    return viewProjection_;
}

namespace {
// The inverse of source into target when its stale mark is set (a singular source leaves it as it was).
const Mat44& InverseUpToDate(uint32_t& stale, uint32_t mark, const Mat44& source, Mat44& target) {
    // The mark is cleared whatever the inversion did, so a source is inverted at most once per
    // change.
    if (stale & mark) {
        Mat44Inverse(source, target);
        stale &= ~mark;
    }
    return target;
}
}  // namespace

const Mat44& oxGfxPCDevice::GetInverseWorld() {
    return InverseUpToDate(stale_, kInverseWorldStale, world_, inverseWorld_);
}

const Mat44& oxGfxPCDevice::GetInverseView() {
    return InverseUpToDate(stale_, kInverseViewStale, view_, inverseView_);
}

const Mat44& oxGfxPCDevice::GetInverseProjection() {
    return InverseUpToDate(stale_, kInverseProjectionStale, projection_, inverseProjection_);
}

const Mat44& oxGfxPCDevice::GetInverseViewProjection() {
    // Fetched first so that the product is current before it is inverted. The reference is to the
    // member, so no matrix is copied.
    const Mat44& viewProjection = GetViewProjection();
    return InverseUpToDate(stale_, kInverseViewProjectionStale, viewProjection, inverseViewProjection_);
}

const Mat44& oxGfxPCDevice::GetWorldViewProjection() {
    WorldViewProjectionUpToDate();
    return worldViewProjection_;
}

const Mat44& oxGfxPCDevice::GetInverseWorldView() {
    WorldViewUpToDate();
    if (stale_ & kInverseWorldViewStale) {
        Mat44Inverse(worldView_, inverseWorldView_);
        stale_ &= ~kInverseWorldViewStale;
    }
    return inverseWorldView_;
}

// Inverts the finished product and does not multiply the separate inverses. The returned reference
// stays valid, but its contents change when a getter recomputes after a later set.
const Mat44& oxGfxPCDevice::GetInverseWorldViewProjection() {
    WorldViewProjectionUpToDate();
    if (stale_ & kInverseWorldViewProjectionStale) {
        Mat44Inverse(worldViewProjection_, inverseWorldViewProjection_);
        stale_ &= ~kInverseWorldViewProjectionStale;
    }
    return inverseWorldViewProjection_;
}

void oxGfxPCDevice::ApplyViewport(const compat::gfx::Viewport& viewport) {
    // Kept even without a device; the call below passes the address of this stored copy.
    viewport_ = viewport;
    if (cache_) cache_->Device()->SetViewport(&viewport_);
}

uint32_t oxGfxPCDevice::PresentFrame() {
    if (!cache_) return 1;
    // Counts attempts: a present that fails is counted too, but a call without a device is not.
    ++presentCount_;
    return ToResult(cache_->Present(nullptr, nullptr, nullptr, nullptr));
}
