// The resource manager's deferred loads: the video-memory streaming of the library.
//
// The queue is guarded by the manager's lock, like the table: requests are added by LoadFromNode on the
// thread that loads a bank, worked off by the render thread, and dropped when their owner is destroyed.
// Each request runs under the lock, so an owner cannot be destroyed while its load runs; the lock is
// left between requests, so loading on the main thread is never held up for a whole frame's budget.
#include <mutex>

#include "engine/render/core/library/baseloop.h"
#include "engine/render/core/library/genericlib.h"
#include "engine/render/core/library/gfxlib.h"
#include "engine/render/core/library/timer.h"
#include "engine/render/core/resources/resourcemanager.h"

namespace {

using Lock = std::lock_guard<oxGfxMutex>;

uint32_t CurrentFrame() {
    oxGfxGenericLib* lib = g_GfxGenericLib;
    return lib && lib->baseLoop ? lib->baseLoop->FrameCounter() : 0;
}

bool InGame() {
    oxGfxGenericLib* lib = g_GfxGenericLib;
    return !lib || lib->inGame.load(std::memory_order_relaxed) != 0;
}

}  // namespace

void oxGfxResourceManager::SetStreamingBudgets(double inGameSeconds, double outOfGameSeconds) {
    inGameBudget_.store(inGameSeconds, std::memory_order_relaxed);
    outOfGameBudget_.store(outOfGameSeconds, std::memory_order_relaxed);
}

uint32_t oxGfxResourceManager::AddLinkRequest(oxGfxResource* owner, const oxXMBNode& node) {
    if (!owner) return kGfxFailed;
    Lock lock(lock_);
    oxGfxLinkRequest* request = linkPool_.Allocate();
    if (!request) {
        g_GfxLib.Error("oxGfxResourceManager::AddLinkRequest() - No memory for a link request");
        return kGfxOutOfMemory;
    }
    request->owner = owner;
    request->node = node;
    request->previous = linkTail_;
    request->next = nullptr;
    if (linkTail_)
        linkTail_->next = request;
    else
        linkHead_ = request;
    linkTail_ = request;
    owner->pendingLinks_ += 1;
    owner->ClearStateBits(kGfxResourceLoadFailed);
    linkCount_.fetch_add(1, std::memory_order_release);
    return kGfxOk;
}

void oxGfxResourceManager::UnlinkRequest(oxGfxLinkRequest* request) {
    (request->previous ? request->previous->next : linkHead_) = request->next;
    (request->next ? request->next->previous : linkTail_) = request->previous;
    request->owner->pendingLinks_ -= 1;
    linkCount_.fetch_sub(1, std::memory_order_release);
}

oxGfxLinkRequest* oxGfxResourceManager::PopLinkRequest() {
    oxGfxLinkRequest* request = linkHead_;
    if (request) UnlinkRequest(request);
    return request;
}

void oxGfxResourceManager::DropLinkRequests(oxGfxResource* owner) {
    for (oxGfxLinkRequest* request = linkHead_; request && owner->pendingLinks_ != 0;) {
        oxGfxLinkRequest* next = request->next;
        if (request->owner == owner) {
            UnlinkRequest(request);
            linkPool_.Release(request);
        }
        request = next;
    }
}

uint32_t oxGfxResourceManager::DropLinkRequestsReading(const void* begin, size_t size) {
    Lock lock(lock_);
    uint32_t dropped = 0;
    for (oxGfxLinkRequest* request = linkHead_; request;) {
        oxGfxLinkRequest* next = request->next;
        if (request->node.ReadsFrom(begin, size)) {
            request->owner->SetStateBits(kGfxResourceLoadFailed);
            UnlinkRequest(request);
            linkPool_.Release(request);
            ++dropped;
        }
        request = next;
    }
    return dropped;
}

void oxGfxResourceManager::EmptyLinkQueue() {
    while (oxGfxLinkRequest* request = PopLinkRequest())
        linkPool_.Release(request);
}

uint32_t oxGfxResourceManager::ProcessLinkRequests() {
    if (linkCount_.load(std::memory_order_acquire) == 0) return 0;
    oxGfxTimer timer;
    timer.Start();
    const double budget = InGame() ? inGameBudget_.load(std::memory_order_relaxed)
                                   : outOfGameBudget_.load(std::memory_order_relaxed);
    double elapsed = 0.0;
    // The time is checked after each request: at least one runs whenever the budget is above 0.
    while (budget > elapsed) {
        {
            Lock lock(lock_);
            oxGfxLinkRequest* request = PopLinkRequest();
            if (!request) break;
            oxGfxResource* owner = request->owner;
            const uint32_t result = owner->LoadDeferred(request->node, *this);
            linkPool_.Release(request);
            if (result == kGfxOk) {
                owner->SetStateBits(kGfxResourceLoaded);
            } else {  // the resource stays not loaded, and the failure is told to whoever waits for it
                owner->SetStateBits(kGfxResourceLoadFailed);
                g_GfxLib.Error(
                    "oxGfxResourceManager::ProcessLinkRequests() - Deferred load of resource %llX "
                    "failed (%u)",
                    static_cast<unsigned long long>(owner->Name().value), result);
                PostCreationFailed();
            }
        }
        elapsed = timer.Elapsed();
    }
    oxGfxInitParams* settings = g_GfxLib.settings;
    if (settings && settings->logStreamingTimes && elapsed > 0.0001)
        g_GfxLib.Error("Streaming : Frame #%d, zuDidozuvo VRAM streaming time : %.6f s",
                       static_cast<int>(CurrentFrame()), elapsed);
    return 0;
}
