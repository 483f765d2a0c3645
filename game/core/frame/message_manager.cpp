#include "game/core/frame/message_manager.h"

#include "engine/render/core/library/messagequeue.h"
#include "engine/render/core/resources/resource.h"
#include "engine/render/scene/scene.h"
#include "game/world/scene/scene_manager.h"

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
            // A batch of the scene manager's pairs goes to its pair's scene; another list to the scene that
            // asked for it.
            if (!g_SceneManager.ForwardBatchReply(reply) && request && g_GfxSceneManager)
                g_GfxSceneManager->ForwardDisplayListReply(request);
        }
        queue->FreeReply(reply);
        ++count;
    }
    return count;
}
