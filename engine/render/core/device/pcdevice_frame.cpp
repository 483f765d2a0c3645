// The frame's closing step and presentation, the device reset, the recovery of a lost device and the
// change of display mode.
#include <chrono>
#include <thread>

#include "engine/render/core/device/pcdevice.h"
#include "engine/render/core/displaylists/displaylist.h"
#include "engine/render/core/geometry/buffers.h"
#include "engine/render/core/heightmaps/heightmap.h"
#include "engine/render/core/library/genericlib.h"
#include "engine/render/core/library/gfxlog.h"
#include "engine/render/core/library/messages.h"
#include "engine/render/core/library/shadow.h"
#include "engine/render/core/overlay/perfdisplay.h"
#include "engine/render/core/textures/texture.h"

using namespace compat::gfx;

namespace {

constexpr uint32_t kViewportChange = 5;

// Sets the library's active byte and notifies only when it changes.
void SetActive(uint8_t value) {
    if (oxGfxGenericLib* lib = g_GfxGenericLib)
        lib->SetWindowFlag(lib->active, value, lib->onActivationChanged);
}

bool SleepBriefly() {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return false;
}

}  // namespace

void oxGfxPCDevice::SetScissorTest(bool enabled) {
    if (cache_) cache_->SetD3DRenderStateCached(RenderState::ScissorTestEnable, enabled ? 1 : 0);
}

void oxGfxPCDevice::SetScissorFromNormalized(float x0, float y0, float x1, float y1) {
    if (!cache_) return;
    const float w = static_cast<float>(viewport_.width), h = static_cast<float>(viewport_.height);
    auto column = [&](float x) { return static_cast<int32_t>(viewport_.x + (x + 1.0f) * 0.5f * w); };
    auto row = [&](float y) { return static_cast<int32_t>(viewport_.y + (1.0f - y) * 0.5f * h); };
    const Rect rect{std::min(column(x0), column(x1)), std::min(row(y0), row(y1)),
                    std::max(column(x0), column(x1)), std::max(row(y0), row(y1))};
    cache_->Device()->SetScissorRect(&rect);
}

oxGfxDeviceResetHooks g_GfxDeviceResetHooks;
uint64_t (*oxGfxPCDevice::memoryInUseBytes)() = nullptr;

void oxGfxPCDevice::RecordFrameSample() {
    const uint32_t slot = frameSlot & (HistoryLength() - 1);
    frameStartValues[slot] = 4.0f;
    const uint64_t now = static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    if (lastFrameStart_ == 0) lastFrameStart_ = now;
    const double seconds = static_cast<double>(now - lastFrameStart_) *
                           std::chrono::steady_clock::period::num / std::chrono::steady_clock::period::den;
    lastFrameStart_ = now;
    // The first frame has no frame before it: its rate is 0 rather than an infinity in the reports.
    framesPerSecond[slot] = seconds > 0.0 ? static_cast<float>(1.0 / seconds) : 0.0f;
    RecordMemorySample();
}

void oxGfxPCDevice::RecordMemorySample() {
    const uint32_t mask = HistoryLength() - 1;
    const uint32_t slot = frameSlot & mask;
    const uint64_t used = memoryInUseBytes ? memoryInUseBytes() : 0;
    memoryInUse[slot] = static_cast<float>(static_cast<double>(used) / 1048576.0);
    frameSlot = (slot + 1) & mask;
    slotFlags[frameSlot] = 0;
}

void oxGfxPCDevice::BeginQueryPass(compat::gfx::ISurface* depthStencil,
                                   const compat::gfx::Viewport& viewport) {
    if (!cache_) return;
    SetDepthStencilSurface(depthStencil);
    ApplyViewport(viewport);
    SetWorld(kMat44Identity);
    const std::pair<RenderState, uint32_t> states[] = {
        {RenderState::ColorWriteEnable, 0}, {RenderState::ZEnable, 1},  {RenderState::StencilEnable, 0},
        {RenderState::ZWriteEnable, 0},     {RenderState::Lighting, 0}, {RenderState::AlphaTestEnable, 0},
        {RenderState::AlphaBlendEnable, 0},
    };
    for (const auto& [state, value] : states)
        cache_->SetD3DRenderStateCached(state, value);
}

void oxGfxPCDevice::EndQueryPass() {
    if (!cache_) return;
    cache_->SetD3DRenderStateCached(RenderState::ColorWriteEnable, 0xF);
    cache_->SetD3DRenderStateCached(RenderState::ZWriteEnable, 1);
    cache_->SetD3DRenderStateCached(RenderState::Lighting, 1);
}

void oxGfxPCDevice::SetPresentHook(oxGfxPresentHook* hook) {
    if (hook == presentHook_) return;
    if (presentHook_) {
        presentHook_->Release();
        delete presentHook_;
    }
    presentHook_ = hook;
}

uint32_t oxGfxPCDevice::EndFrame() {
    if (!cache_) return 1;
    if (window && windowExists && !windowExists(window)) return 0;
    ComposeFrameImage();
    ApplyViewport(viewports[1]);
    g_GfxPerfDisplay.Apply(*this);
    DrawStatsOverlay();
    // A capture asked for this frame sees the back buffer as it is about to be shown.
    if (void (*capture)(void*) = beforePresent_) {
        beforePresent_ = nullptr;
        capture(beforePresentContext_);
    }
    if (presentHook_) presentHook_->Frame();
    cache_->Device()->SetGammaRamp(0, 0, ComputeGammaRamp());
    ++presentCount_;
    const Result presented = cache_->Present(nullptr, nullptr, nullptr, nullptr);
    frameImagePending = 0;
    if (presented == kErrDeviceLost) {
        SetActive(0);
        const uint32_t handled = lostHandler ? lostHandler->HandleLost() : 1;
        if (handled == 0) {
            SetActive(1);
            return 0;
        }
        return handled == 2 || handled == 4 ? handled : 1;
    }
    return ToResult(presented);
}

void oxGfxPCDevice::CaptureBeforePresent(void (*capture)(void*), void* context) {
    beforePresent_ = capture;
    beforePresentContext_ = context;
}

void oxGfxPCDevice::ComposeFrameImage() {
    if (!cache_) return;
    // The final image goes on the back buffer through the screen quad. Without the quad's shader the image
    // could never be shown, so the composition (which clears the back buffer first) is left out and the
    // back buffer is presented as it was drawn. The device's quad is made before the shader cache is
    // loaded, so its pair is looked up again once the cache knows it.
    if (screenQuad.CanDrawOnceLoaded()) {
        BeginScene();
        oxGfxRenderTargetManager* targets = g_GfxRenderTargetManager;
        oxGfxPCRenderTarget* image = targets ? targets->MainTarget() : nullptr;
        SetTexture(0, image && image->Texture() ? image->Texture()->DeviceTexture() : nullptr);
        SetSamplerFilter(0, 2, 2, 0);
        for (uint32_t sampler = 1; sampler < 8; ++sampler)
            SetTexture(sampler, nullptr);
        if (oxGfxPCRenderTarget* back = targets ? targets->BackBufferTarget() : nullptr)
            SetRenderTarget(0, back->Surface());
        if (!frameImagePending) {
            ApplyViewport(viewports[1]);
            cache_->Device()->Clear(0, nullptr, kClearTarget, 0, 0.0f, 0);
        }
        const std::pair<RenderState, uint32_t> closing[] = {
            {RenderState::AlphaTestEnable, 0},  {RenderState::ZEnable, 0},
            {RenderState::StencilEnable, 0},    {RenderState::ScissorTestEnable, 0},
            {RenderState::AlphaBlendEnable, 0}, {RenderState::CullMode, 1},
            {RenderState::FillMode, 3},
        };
        for (const auto& [state, value] : closing)
            cache_->SetD3DRenderStateCached(state, value);
        ApplyViewport(viewports[0]);
        if (frameImagePending) screenQuad.RenderDefault();
        EndScene();
    }
}

uint32_t oxGfxPCDevice::Reset() {
    if (!cache_) return 1;
    const Result reset = cache_->Device()->Reset(&presentParameters);
    if (Failed(reset)) {
        oxGfxLogPrintf(kGfxLogError, "oxGfxPCDevice::Reset() - The device could not be reset (%08X)",
                       static_cast<uint32_t>(reset));
        return 1;
    }
    cache_->ResetStateCache();
    if (g_GfxRenderTargetManager) g_GfxRenderTargetManager->RestoreAll();
    if (presentHook_) {
        const int32_t restored = presentHook_->Restore();
        if (restored < 0) return static_cast<uint32_t>(restored);
    }
    // Every sampler's next binding reaches the device again.
    ResetSamplerWords();
    return 0;
}

uint32_t oxGfxPCDevice::ChangeDisplayMode(uint32_t width, uint32_t height) {
    if (!lostHandler || !displayMode || !g_GfxGenericLib) return 1;
    oxGfxAdapter* adapter = g_GfxGenericLib->adapters.Get(adapterOrdinal);
    if (!adapter) return 1;
    uint32_t index = oxGfxAdapter::kNoMode;
    oxGfxDepthFormat depth;
    if (adapter->FindMode(width, height, displayMode->bitsPerPixel, windowSettings.fullScreen != 0, index,
                          depth) != 0)
        return 1;
    const oxGfxDisplayMode* mode = adapter->GetMode(index);
    if (!mode) return 1;
    displayMode = mode;
    presentParameters.backBufferWidth = mode->backBufferWidth;
    presentParameters.backBufferHeight = mode->backBufferHeight;
    if (g_GfxRenderTargetManager) {
        g_GfxRenderTargetManager->screenWidth = mode->backBufferWidth;
        g_GfxRenderTargetManager->screenHeight = mode->backBufferHeight;
    }
    viewports[1] = {0, 0, mode->backBufferWidth, mode->backBufferHeight, 0.0f, 1.0f};
    UpdateViewport();
    screenQuad.RefillVertices();
    return lostHandler->HandleLost();
}

void oxGfxPCDevice::Release() {
    SetPresentHook(nullptr);
    ReleaseStatsOverlay();
    screenQuad.Release();
}

void oxGfxDeviceLostHandler::SetOwner(oxGfxGenericLib* system) {
    owner = system;
    window = system ? system->window : nullptr;
}

uint32_t oxGfxDeviceLostHandler::HandleLost() {
    oxGfxGenericLib* lib = owner ? owner : g_GfxGenericLib;
    if (!device || !device->Cache() || !lib) return 1;
    oxGfxLogPrintf(kGfxLogInfo, "device is lost, waiting for focus\n");
    lib->deviceLost.store(1, std::memory_order_release);
    oxGfxVertexBufferManager().ReleaseDeviceData();
    oxGfxIndexBufferManager().ReleaseDeviceData();
    if (g_GfxRenderTargetManager) g_GfxRenderTargetManager->ReleaseDeviceSurfaces();
    if (g_GfxTextureManager) g_GfxTextureManager->ReleaseDeviceData();
    if (g_GfxShadowManager) g_GfxShadowManager->ReleaseDeviceObjects();
    // Height maps keep their buffers in the default pool; they make them again at their next draw.
    if (g_GfxHeightmapIndexModule) g_GfxHeightmapIndexModule->ReleaseDeviceObjects();
    if (g_GfxHeightmapManager) g_GfxHeightmapManager->ReleaseDeviceData();
    oxGfxGenericDisplayListManager* displayLists = oxGfxGenericDisplayListManager::Existing();
    if (displayLists) displayLists->ReleaseDeviceBuffers();
    bool (*pump)() = pumpMessages ? pumpMessages : &SleepBriefly;
    // The focus byte is written by the window's thread.
    while (!lib->focus.load(std::memory_order_acquire))
        if (pump()) return 1;
    for (;;) {
        const Result level = device->Cache()->Device()->TestCooperativeLevel();
        if (level == kOk || level == kErrDeviceNotReset) break;
        if (pump()) return 1;
    }
    oxGfxLogPrintf(kGfxLogInfo, "focus regained, reset resources\n");
    if (const uint32_t reset = device->Reset()) return reset;
    oxGfxVertexBufferManager().RestoreAll();
    oxGfxIndexBufferManager().RestoreAll();
    if (g_GfxRenderTargetManager) g_GfxRenderTargetManager->RestoreAll();
    if (g_GfxTextureManager) g_GfxTextureManager->RestoreAll();
    if (g_GfxShadowManager) g_GfxShadowManager->RestoreDeviceObjects();
    if (displayLists) displayLists->RestoreDeviceBuffers();
    // The scenes learn the view size. The message is the render thread's own: the main thread's queue is
    // filled by the main thread alone, so it is handed to the scene manager directly.
    oxGfxSceneMessage message;
    message.command = kViewportChange;
    message.parameters[1] = device->viewports[0].width;
    message.parameters[2] = device->viewports[0].height;
    if (g_GfxSceneHooks.sceneMessage) g_GfxSceneHooks.sceneMessage(&message);
    // The cameras of the frame come back from the kept set, and the eye adaptation starts over (what it
    // measured before the loss belongs to another picture).
    if (g_GfxDeviceResetHooks.copyCameraSets) g_GfxDeviceResetHooks.copyCameraSets();
    if (g_GfxDeviceResetHooks.restartLuminance) g_GfxDeviceResetHooks.restartLuminance();
    lib->deviceLost.store(0, std::memory_order_release);
    return 0;
}
