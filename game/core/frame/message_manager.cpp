#include "game/core/frame/message_manager.h"

#include "engine/render/core/library/messagequeue.h"
#include "engine/render/core/resources/resource.h"
#include "engine/render/scene/scene.h"

CMessageManager g_MessageManager;

uint32_t CMessageManager::DrainRenderReplies() {
    oxGfxMessageQueue* queue = g_GfxMessageQueue;
    if (!queue) return 0;
    uint32_t count = 0;
    while (oxGfxMessage* reply = queue->PopReply()) {
        if (reply->Type() == kGfxMsgDisplayListReply) {
            // The scene that asked for the list takes it.
            oxGfxDisplayListRequest* request = static_cast<oxGfxDisplayListReplyMessage*>(reply)->request;
            if (request && request->state) *request->state |= 1;
            if (request && g_GfxSceneManager) g_GfxSceneManager->ForwardDisplayListReply(request);
        }
        queue->FreeReply(reply);
        ++count;
    }
    return count;
}
