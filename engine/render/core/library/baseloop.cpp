#include "engine/render/core/library/baseloop.h"

#include <bit>
#include <chrono>
#include <cstdio>
#include <thread>

#include "engine/render/core/textures/texture.h"

#include "engine/render/core/device/pcdevice.h"
#include "engine/render/core/device/screenshot.h"
#include "engine/render/core/displaylists/displaylist.h"
#include "engine/render/core/heightmaps/heightmap.h"
#include "engine/render/core/library/genericlib.h"
#include "engine/render/core/library/gfxlib.h"
#include "engine/render/core/library/gfxlog.h"
#include "engine/render/core/library/initparams.h"
#include "engine/render/core/library/messagequeue.h"
#include "engine/render/core/overlay/debugdraw.h"
#include "engine/render/core/resources/resource.h"
#include "engine/render/core/resources/resourcemanager.h"
#include "engine/render/core/shaders/shadermanager.h"
#include "engine/render/core/shaders/specmanager.h"

namespace {

// How long the render thread looks for the game's next frame awake, in usual spins (of a few
// microseconds each), before it sleeps.
constexpr uint32_t kNextFrameSpins = 8;

}  // namespace

uint32_t oxGfxBaseLoop::InitVideo() {
    oxGfxGenericLib& lib = *g_GfxGenericLib;
    chosenAdapter = nullptr;
    oxGfxAdapter* requested = lib.adapters.Get(adapter);
    if (!requested) {
        oxGfxLogPrintf(kGfxLogError,
                       "oxGfxFramework::InitVideo() - Failed to retrieve requested adapter [%d]",
                       static_cast<int>(adapter));
        return 1;
    }
    if (uint32_t result =
            requested->FindMode(width, height, bitsPerPixel, fullScreen != 0, chosenMode, depthFormat)) {
        lib.errorCode = 3;
        return result;
    }
    chosenAdapter = requested;
    viewport = {0, 0, width, height, 0.0f, 1.0f};
    return 0;
}

uint32_t oxGfxBaseLoop::Init() {
    oxGfxGenericLib& lib = *g_GfxGenericLib;
    if (InitVideo() != 0 || CreateAppWindow() != 0) return 1;
    if (lib.CreateDevice(*chosenAdapter, chosenMode, depthFormat, {fullScreen, presentationInterval}) != 0) {
        oxGfxLogPrintf(
            kGfxLogError,
            "oxGfxBaseLoop::Init() - Error during device creation, aborting. You should check your "
            "initialization parameters.");
        return 1;
    }
    device_ = lib.deviceWrapper;
    if (!device_) return 1;
    // While the device is lost, the window's events keep coming (so that it can get the focus back).
    if (lib.lostHandler)
        lib.lostHandler->pumpMessages = [] {
            oxGfxBaseLoop* loop = g_GfxGenericLib ? g_GfxGenericLib->baseLoop : nullptr;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            return loop ? loop->PumpMessages() : false;
        };
    device_->ApplyViewport(viewport);
    // The render thread's services start here, in this order: the scene manager, the display-list manager,
    // "HLIM", "HMNG", the camera service (with 8), "LIGM" and the debug-draw manager; then the shadow
    // manager, "MFXI" and the post-effect manager.
    if (oxGfxGenericDisplayListManager* displayLists = oxGfxGenericDisplayListManager::GetInstance())
        if (const oxGfxInitParams* config = GetGfxConfig())
            displayLists->Init(*config, device_->Cache()->Device());
    if (oxGfxDebugDrawManager* debugDraw = oxGfxDebugDrawManager::Existing())
        if (const oxGfxInitParams* config = GetGfxConfig()) debugDraw->Init(config->maxDebugLines);
    SetShadowSettings();
    if (g_GfxSceneHooks.initVideo) g_GfxSceneHooks.initVideo();
    if (g_GfxPostFxHooks.initVideo) g_GfxPostFxHooks.initVideo();
    return 0;
}

uint32_t oxGfxBaseLoop::SetShadowSettings() {
    if (g_GfxShadowManager) g_GfxShadowManager->Init(shadowSettings, device_->Cache()->Device());
    return 0;
}

void oxGfxBaseLoop::Resize(uint32_t newWidth, uint32_t newHeight) {
    if (!device_) return;
    viewport.width = newWidth;
    viewport.height = newHeight;
    // The back buffer takes the window's new size: the device is reset through its lost-device path.
    if (device_->ChangeDisplayMode(newWidth, newHeight) != 0)
        oxGfxLogPrintf(kGfxLogWarning, "oxGfxBaseLoop::Resize() - The back buffer cannot take %ux%u",
                       newWidth, newHeight);
}

uint32_t oxGfxBaseLoop::Run() {
    oxGfxGenericLib& lib = *g_GfxGenericLib;
    oxGfxGenericSpecManager::SetThreadSlot(1);  // the render thread sets option sets into a map of its own
    if (Init() != 0) {
        ReleaseDevice();
        DestroyAppWindow();
        state_.store(State::Ended, std::memory_order_release);
        lib.engineReadyEvent->Send();  // the main thread's start-up wait always ends
        return 1;
    }
    ready_.store(true, std::memory_order_release);
    state_.store(State::Running, std::memory_order_release);
    lib.engineReadyEvent->Send();
    while (!stopFlag_.load(std::memory_order_acquire)) {
        PumpMessages();
        lib.endOfFrameEvent->Send();
        // The game's next frame usually follows within microseconds of the end-of-frame event. A render
        // thread asleep by then needs a wake-up, and on a busy machine a woken thread of its lower
        // priority can wait for another program's whole time slice (milliseconds) before it runs; so it
        // stays awake a little longer here than a usual wait does.
        lib.gameEvent->Receive(kNextFrameSpins);
        g_GfxMessageQueue->Process();
        lib.messagesProcessedEvent->Send();
        if (lib.engineReadyEvent->TryReceive()) {
            g_GfxLib.Error("--> TryReceive ok");
            SetStopFlag();
            break;
        }
        RenderFrame();
    }
    return Stop();
}

void oxGfxBaseLoop::RenderFrame() {
    // The frame's drawing goes here, in this order: display-list upload, resource link requests, scene
    // list update, first scene's preparation, shadow preparation, every scene drawn, a pending screenshot.
    // Until the scenes draw them, the display-list entries are drawn here directly.
    if (device_) device_->RecordFrameSample();
    oxGfxGenericDisplayListManager* displayLists = oxGfxGenericDisplayListManager::GetInstance();
    if (displayLists) displayLists->UploadFrame();
    if (g_GfxResourceManager) g_GfxResourceManager->ProcessLinkRequests();
    if (g_GfxShadowManager) g_GfxShadowManager->PrepareFrame();
    DrawFrameImage();
    // A screenshot asked for is taken of this frame: a copy of the back buffer once the frame's image is on
    // it, just before Present; a high-resolution shot draws the frame again for each of its samples.
    if (screenshotRequested && device_) {
        screenshotRequested = 0;
        std::snprintf(pendingShot_.name, sizeof pendingShot_.name, "%s", screenshotName);
        std::snprintf(pendingShot_.folder, sizeof pendingShot_.folder, "%s", screenshotFolder);
        pendingShot_.mode = screenshotRequest[0];
        pendingShot_.width = screenshotRequest[1];
        pendingShot_.height = screenshotRequest[2];
        pendingShot_.hiresIncreaseSize = screenshotRequest[3];
        pendingShot_.hiresSampleMinSpace = std::bit_cast<float>(screenshotRequest[4]);
        pendingShot_.hiresPixSamplingWidth = std::bit_cast<float>(screenshotRequest[5]);
        if ((pendingShot_.width == 0 || pendingShot_.height == 0) && device_->Cache()) {
            // A request without a size takes the back buffer's.
            compat::gfx::ISurface* back = nullptr;
            compat::gfx::SurfaceDesc desc{};
            if (!compat::gfx::Failed(device_->Cache()->Device()->GetBackBuffer(
                    0, 0, compat::gfx::BackBufferType::Mono, &back)) &&
                back) {
                if (!compat::gfx::Failed(back->GetDesc(&desc))) {
                    pendingShot_.width = desc.width;
                    pendingShot_.height = desc.height;
                }
                back->Release();
            }
        }
        if (pendingShot_.mode == oxGfxScreenShotMessage::kModeHiRes) {
            g_GfxCaptureDrawFrame = [] {
                if (oxGfxBaseLoop* loop = g_GfxGenericLib ? g_GfxGenericLib->baseLoop : nullptr)
                    loop->DrawCaptureFrame();
            };
            pendingShot_.CaptureHiRes();
            g_GfxCaptureDrawFrame = nullptr;
        } else {
            device_->CaptureBeforePresent(
                [](void* loop) { static_cast<oxGfxBaseLoop*>(loop)->pendingShot_.Capture(); }, this);
        }
    }
    if (device_) device_->EndFrame();
    frameCounter_.fetch_add(1, std::memory_order_relaxed);
    // Then the string allocator is made sure of and the shader cache writes its pending entries.
    if (g_GfxShaderManager) g_GfxShaderManager->WriteShaderCache();
    // The copies of option sets that the last hand-shake folded in are freed.
    if (g_GfxSpecManager) g_GfxSpecManager->FlushReleased();
}

void oxGfxBaseLoop::DrawCaptureFrame() {
    if (!device_) return;
    DrawFrameImage();
    device_->ComposeFrameImage();
}

void oxGfxBaseLoop::DrawFrameImage() {
    oxGfxGenericDisplayListManager* displayLists = oxGfxGenericDisplayListManager::GetInstance();
    // The shadow maps are drawn before the scenes that read them, in a device scene of their own.
    if (g_GfxShadowManager && device_ && g_GfxShadowManager->HasShadowsToDraw()) {
        device_->BeginScene();
        g_GfxShadowManager->RenderShadows();
        device_->EndScene();
    }
    // The scenes draw into the main target over the device's depth buffer; the previous frame's closing
    // step and post-effect chain left the back buffer and no depth surface bound.
    oxGfxRenderTargetManager* targets = g_GfxRenderTargetManager;
    oxGfxPCRenderTarget* main = targets ? targets->MainTarget() : nullptr;
    if (device_ && main && main->Surface()) {
        device_->SetRenderTarget(0, main->Surface());
        oxGfxPCRenderTarget* depth = targets->DepthBufferTarget();
        if (depth && depth->Surface()) device_->SetDepthStencilSurface(depth->Surface());
    }
    if (g_GfxSceneHooks.renderScenes) g_GfxSceneHooks.renderScenes();
    if (displayLists && device_) {
        device_->BeginScene();
        displayLists->DrawFrame(*device_);
        // The frame's post-effect chain finishes the picture.
        if (g_GfxPostFxHooks.renderFrame) g_GfxPostFxHooks.renderFrame(*device_);
        device_->EndScene();
    }
    // The scenes drawn over the finished frame (the movies') go into the main target after the chain.
    if (g_GfxSceneHooks.renderOverlayScenes) {
        if (device_ && main && main->Surface()) device_->SetRenderTarget(0, main->Surface());
        g_GfxSceneHooks.renderOverlayScenes();
    }
    // The scenes and the post-effect chain leave the frame's final image in the main target: the closing
    // step puts it on the back buffer.
    if (device_ && main && (g_GfxSceneHooks.renderScenes || g_GfxPostFxHooks.renderFrame))
        device_->frameImagePending = 1;
}

uint32_t oxGfxBaseLoop::Stop() {
    oxGfxGenericLib& lib = *g_GfxGenericLib;
    state_.store(State::Stopping, std::memory_order_release);
    lib.endOfFrameEvent->Send();  // releases a main thread waiting for its next frame
    lib.engineExitEvent->Send();
    g_GfxLib.Error("--> Receive before Free");
    lib.gameExitEvent->Receive();
    state_.store(State::Freeing, std::memory_order_release);
    g_GfxLib.Error("--> Free");
    Free();
    g_GfxLib.Error("--> Send after Free");
    state_.store(State::Ended, std::memory_order_release);
    lib.engineExitEvent->Send();  // the loop may be deleted from here on
    return 0;
}

uint32_t oxGfxBaseLoop::Free() {
    if (g_GfxMessageQueue) g_GfxMessageQueue->Drain();
    // Scene messages name their scene: the scenes go once no message is left.
    if (g_GfxSceneHooks.shutdown) g_GfxSceneHooks.shutdown();
    // Every queued frame has run: the services are freed in this order: the debug-draw manager with its
    // display list, "HLIM", "HMNG", the display-list manager, the shader cache, the shadow manager, the
    // scene manager, the post-effect manager, "MFXI", the render targets, the device's helpers, every
    // resource left and the vertex streams.
    if (oxGfxDebugDrawManager* debugDraw = oxGfxDebugDrawManager::Existing()) debugDraw->Release();
    if (oxGfxGenericDisplayListManager* displayLists = oxGfxGenericDisplayListManager::GetInstance())
        displayLists->Term();
    if (g_GfxHeightmapIndexModule) g_GfxHeightmapIndexModule->ReleaseDeviceObjects();
    if (g_GfxShaderManager) g_GfxShaderManager->ReleaseCache();
    if (g_GfxShadowManager) g_GfxShadowManager->Term();
    if (g_GfxPostFxHooks.shutdown) g_GfxPostFxHooks.shutdown();
    if (g_GfxRenderTargetManager) g_GfxRenderTargetManager->Clear();
    // The missing texture goes with the other resources, while the device is there.
    if (g_GfxTextureManager) g_GfxTextureManager->ReleaseMissingTexture();
    if (g_GfxResourceServices) g_GfxResourceServices->TerminateAll();
    oxGfxGenericDisplayListManager::DestroyAllDisplayLists();
    ReleaseDevice();
    DestroyAppWindow();
    return 0;
}

void oxGfxBaseLoop::ReleaseDevice() {
    oxGfxGenericLib& lib = *g_GfxGenericLib;
    device_ = nullptr;
    if (!lib.deviceWrapper) return;
    lib.deviceWrapper->ReleaseWrappedDevice();
    delete lib.deviceWrapper;
    lib.deviceWrapper = nullptr;
}
