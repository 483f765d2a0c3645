/*
 * Carries out the render messages the loop listens for and sends back the replies that some of
 * them need. HandleMessage picks the work by message type and passes it to the file's local
 * helpers or to the two Create methods, which take a reply from the queue's reply ring, fill it
 * and post it. Resources, the shader cache and post effects are reached through the three service
 * pointers below. A screenshot message only stores its request in the loop's fields, and
 * RenderFrame takes the shot later.
 */
#include <algorithm>
#include <bit>
#include <cstdio>

#include "engine/render/core/library/baseloop.h"
#include "engine/render/core/library/gfxlog.h"
#include "engine/render/core/library/initparams.h"
#include "engine/render/core/library/messagequeue.h"
#include "engine/render/core/resources/resource.h"

// Each of these may be null, and every use here checks first. What null means depends on the
// message: loading or creating a resource then fails with 1, while releases, shader cache loads
// and luminance values are dropped and still count as handled.
oxGfxResourceServices* g_GfxResourceServices = nullptr;
oxGfxShaderCacheServices* g_GfxShaderCacheServices = nullptr;
oxGfxPostFxServices* g_GfxPostFxServices = nullptr;

namespace {

// A count of 0 is a successful no-op, checked before the resource, so such a message may carry a
// null one. Any other count loads the message's single resource once.
uint32_t LoadResource(const oxGfxLoadResourceMessage& message) {
    if (message.count == 0) return 0;
    oxGfxResourceServices* services = g_GfxResourceServices;
    if (services && message.resource && message.registerResource)
        services->RegisterResource(message.resource);
    // The tests short-circuit, so ReloadResource runs only with both pointers set. A missing
    // service, a null resource and a failed reload all end in the same logged error.
    if (!services || !message.resource || services->ReloadResource(message.resource, message.node) != 0) {
        oxGfxLogPrintf(kGfxLogError, "error while loading a resource");
        return 1;
    }
    return 0;
}

// A failure does not stop the loop: with three objects of which the second fails, the third is
// still restored and the result is 1. Null entries are skipped, and the count is capped so that
// the loop stays inside the message's array.
uint32_t RestoreObjects(const oxGfxRestoreObjectsMessage& message) {
    uint32_t failed = 0;
    for (uint32_t i = 0; i < std::min(message.count, message.kMaxObjects); ++i)
        if (message.objects[i] && message.objects[i]->Restore() != 0) failed = 1;
    return failed;
}

void ReleaseResources(const oxGfxReleaseResourcesMessage& message) {
    if (!g_GfxResourceServices) return;
    for (uint32_t i = 0; i < std::min(message.count, message.kMaxObjects); ++i)
        if (message.objects[i]) g_GfxResourceServices->ReleaseResource(message.objects[i]);
}

// Only a message marked as the last, with a non-empty first name, starts the load. The names
// themselves are not passed on: the folder and parameter come from the init settings.
void LoadShaderCache(const oxGfxShaderLoadMessage& message) {
    const oxGfxInitParams* settings = GetGfxConfig();
    if (message.names[0][0] == '\0' || !message.lastMessage || !settings || !g_GfxShaderCacheServices) return;
    g_GfxShaderCacheServices->Load(settings->shaderCacheFolder, settings->shaderCacheParameter);
}

// A reply in the reply ring, or null (reported by the queue).
template <class M>
M* AllocReply(uint32_t type) {
    oxGfxMessageQueue* queue = g_GfxMessageQueue;
    return queue ? static_cast<M*>(queue->AllocMessage(queue->ReplyRing(), type)) : nullptr;
}

}  // namespace

uint32_t oxGfxBaseLoop::HandleMessage(oxGfxMessage* message) {
    if (!message) return 1;
    switch (message->Type()) {
        case kGfxMsgCreateResources: {
            auto* create = static_cast<oxGfxCreateResourcesMessage*>(message);
            // One node is handled however large the count is. The result is dropped, so the
            // message returns 0 even when no resource could be had.
            if (create->count > 0) CreateResourceFromNode(create->node);
            return 0;
        }
        case kGfxMsgCreateDisplayList:
            return CreateDisplayList(static_cast<oxGfxCreateDisplayListMessage*>(message)->request);
        case kGfxMsgSetDisplayListValue: {
            auto* set = static_cast<oxGfxSetDisplayListValueMessage*>(message);
            // The second pointer is only tested here, but the value is not applied without it.
            if (!set->object || !set->second) return 1;
            set->object->SetValue(set->value);
            set->object->Update();
            return 0;
        }
        case kGfxMsgShaderLoad:
            LoadShaderCache(*static_cast<oxGfxShaderLoadMessage*>(message));
            return 0;
        case kGfxMsgLuminance: {
            auto* luminance = static_cast<oxGfxLuminanceMessage*>(message);
            if (g_GfxPostFxServices)
                g_GfxPostFxServices->SetLuminance(luminance->values[0], luminance->values[1]);
            return 0;
        }
        case kGfxMsgLoadResource:
            return LoadResource(*static_cast<oxGfxLoadResourceMessage*>(message));
        case kGfxMsgRestoreObjects:
            return RestoreObjects(*static_cast<oxGfxRestoreObjectsMessage*>(message));
        case kGfxMsgReleaseResources:
            ReleaseResources(*static_cast<oxGfxReleaseResourcesMessage*>(message));
            return 0;
        case kGfxMsgScreenShot: {
            auto* shot = static_cast<oxGfxScreenShotMessage*>(message);
            // One request is held at a time: a second message before the next drawn frame
            // overwrites the first. RenderFrame clears the flag when it takes the request.
            screenshotRequested = 1;
            // The precision stops the read at the end of the message's field, even if its text has
            // no terminator; snprintf cuts the copy to fit and terminates it.
            std::snprintf(screenshotFolder, sizeof screenshotFolder, "%.*s", int(sizeof shot->folder),
                          shot->folder);
            std::snprintf(screenshotName, sizeof screenshotName, "%.*s", int(sizeof shot->name), shot->name);
            // RenderFrame reads these six by index, so the order must match there. The two floats
            // travel as raw bits in slots 4 and 5 and are cast back unchanged.
            const uint32_t request[6] = {shot->mode,
                                         shot->width,
                                         shot->height,
                                         shot->hiresIncreaseSize,
                                         std::bit_cast<uint32_t>(shot->hiresSampleMinSpace),
                                         std::bit_cast<uint32_t>(shot->hiresPixSamplingWidth)};
            std::copy(std::begin(request), std::end(request), screenshotRequest);
            return 0;
        }
        case kGfxMsgCall:
            static_cast<oxGfxCallMessage*>(message)->Execute();
            return 0;
    }
    return 0;
}

uint32_t oxGfxBaseLoop::CreateResourceFromNode(const oxXMBNode* node) {
    oxGfxResourceServices* services = g_GfxResourceServices;
    if (!services) return 1;
    // Hashed once, on the first call that finds the services set, then reused for every later
    // node.
    static const uint64_t defaultContext = services->NameHash("default");
    oxGfxResource* resource = services->GetOrLoadResource(node, defaultContext);
    if (!resource) return 1;
    auto* reply = AllocReply<oxGfxResourcesReplyMessage>(kGfxMsgResourcesReply);
    if (!reply) return 1;
    if (reply->count < reply->kMaxObjects) reply->objects[reply->count++] = resource;
    return g_GfxMessageQueue->PostReply(reply);
}

uint32_t oxGfxBaseLoop::CreateDisplayList(oxGfxDisplayListRequest* request) {
    oxGfxResourceServices* services = g_GfxResourceServices;
    if (!request || !services) return 1;
    oxGfxResource* displayList =
        services->CreateNamedResource(kGfxResourceDisplayList, kGfxNullNameHash, kGfxNullNameHash);
    if (!displayList) return 1;
    displayList->InitFromData(request->data);
    displayList->SetStateBits(1);
    // The request is filled in before the reply is posted, so whoever takes the reply finds the
    // display list already there. The added reference goes with the pointer stored in the request.
    request->displayList = displayList;
    displayList->AddRef();
    if (request->state) *request->state |= 1;
    auto* reply = AllocReply<oxGfxDisplayListReplyMessage>(kGfxMsgDisplayListReply);
    if (!reply) return 1;
    reply->request = request;
    return g_GfxMessageQueue->PostReply(reply);
}
