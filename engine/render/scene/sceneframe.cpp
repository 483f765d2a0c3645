// The scene manager's frame hand-over: the values the game sets during its frame (the full-screen fade,
// the frame counter) reach the render thread through copies taken while it waits at the hand-shake, and
// the display lists the game asked for join the scenes that asked once their replies come back.
#include "engine/render/core/resources/resource.h"
#include "engine/render/scene/scene.h"

void oxGfxSceneManager::SetFade(uint32_t argb) {
    gameFrame_.fadeColour = argb;
    gameFrame_.fadeOn = 1;
}

void oxGfxSceneManager::HandOverFrame() {
    // No lock: the render thread is blocked at the hand-shake while this runs.
    renderFrame_ = gameFrame_;
    gameFrame_.fadeOn = 0;
    if (renderFrame_.fadeOn) fadedFrames_.fetch_add(1, std::memory_order_acq_rel);
    ++gameCounter_;
}

void oxGfxSceneManager::HandOverCounter() {
    renderCounter_.store(gameCounter_, std::memory_order_release);
}

uint32_t oxGfxSceneManager::ExpectDisplayList(oxGfxScene* scene, oxGfxDisplayListRequest* request) {
    if (!scene || !request) return kGfxFailed;
    for (DisplayListExpectation& entry : expected_) {
        if (entry.request) continue;
        entry = {scene, request};
        return kGfxOk;
    }
    return kGfxFailed;
}

uint32_t oxGfxSceneManager::ForwardDisplayListReply(oxGfxDisplayListRequest* request) {
    if (!request) return kGfxFailed;
    for (DisplayListExpectation& entry : expected_) {
        if (entry.request != request) continue;
        if (!request->displayList) return kGfxFailed;
        const uint32_t posted = PostSceneAddMessage(entry.scene, request->displayList);
        if (posted == kGfxOk) entry = {};
        return posted;
    }
    return kGfxFailed;
}
