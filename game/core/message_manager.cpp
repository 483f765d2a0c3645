#include "game/core/message_manager.h"

#include "engine/render/core/messagequeue.h"
#include "engine/render/core/resource.h"

CMessageManager g_MessageManager;

uint32_t CMessageManager::DrainRenderReplies() {
    oxGfxMessageQueue* queue = g_GfxMessageQueue;
    if (!queue) return 0;
    uint32_t count = 0;
    while (oxGfxMessage* reply = queue->PopReply()) {
        if (reply->Type() == kGfxMsgDisplayListReply) {
            // The scenes that asked for the list take it from the request once the scene manager exists.
            oxGfxDisplayListRequest* request = static_cast<oxGfxDisplayListReplyMessage*>(reply)->request;
            if (request && request->state) *request->state |= 1;
        }
        queue->FreeReply(reply);
        ++count;
    }
    return count;
}
