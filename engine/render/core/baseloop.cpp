#include "engine/render/core/baseloop.h"

#include "engine/render/core/genericlib.h"
#include "engine/render/core/gfxlib.h"
#include "engine/render/core/messagequeue.h"
#include "engine/render/core/resourcemanager.h"
#include "engine/render/core/shadermanager.h"

uint32_t oxGfxBaseLoop::HandleMessage(oxGfxMessage*) {
    return 0;
}

uint32_t oxGfxBaseLoop::Init() {
    return 0;
}

void oxGfxBaseLoop::PumpMessages() {}

uint32_t oxGfxBaseLoop::Run() {
    oxGfxGenericLib& lib = *g_GfxGenericLib;
    if (Init() != 0) {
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
        lib.gameEvent->Receive();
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
    // list update, first scene's preparation, shadow preparation, every scene drawn, a pending screenshot,
    // then the device ends and presents the frame and its timer is updated.
    if (g_GfxResourceManager) g_GfxResourceManager->ProcessLinkRequests();
    frameCounter_.fetch_add(1, std::memory_order_relaxed);
    // Then the string allocator is made sure of and the shader cache writes its pending entries.
    if (g_GfxShaderManager) g_GfxShaderManager->WriteShaderCache();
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
    g_GfxMessageQueue->Drain();
    // The services and the device are freed here, after every queued frame has run.
    return 0;
}
