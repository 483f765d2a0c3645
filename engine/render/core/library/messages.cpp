/*
 * Registers the render library's message types with the queue and keeps the reference counts of
 * the messages that hold resources. Each type gets a generator, from which the queue builds its
 * messages. A setter takes a reference on the resource it stores, and the destructor gives it back
 * whether the message was handled or dropped.
 */
#include "engine/render/core/library/messages.h"

#include "engine/render/core/library/messagequeue.h"
#include "engine/render/core/library/shadow.h"
#include "engine/render/core/resources/resource.h"

namespace {

template <class M>
uint32_t Register(oxGfxMessageQueue& queue, uint32_t type) {
    auto* generator = new oxGfxMessageGenerator<M>;
    uint32_t result = queue.RegisterGenerator(type, generator);
    if (result != 0) delete generator;  // the type keeps the generator it had
    // Result 1 means the type had a generator already, which counts as success, so registering the
    // library a second time is harmless. Other codes pass through.
    return result == 1 ? 0 : result;
}

}  // namespace

oxGfxSceneMessage::~oxGfxSceneMessage() {
    SetResource(nullptr);
}

void oxGfxSceneMessage::SetResource(oxGfxResource* r) {
    // The new reference is taken before the old one is dropped, so storing the resource already
    // held cannot destroy it in between.
    if (r) r->AddRef();
    oxGfxResource* old = resource;
    resource = r;
    ReleaseGfxResource(old);
}

void oxGfxSceneMessage::SetEffect(oxGfxResource* r) {
    SetResource(r);
    subtype = MemoryOrderFourCC("FX  ");
}

oxGfxLightValuesMessage::~oxGfxLightValuesMessage() {
    // These fields have no setter: the sender takes both references when it fills them.
    ReleaseGfxResource(values.shaftMaterial);
    ReleaseGfxResource(light);
}

oxGfxResourceMessage::~oxGfxResourceMessage() {
    for (uint32_t slot = 0; slot < 3; ++slot)
        SetResource(slot, nullptr);
}

void oxGfxResourceMessage::SetResource(uint32_t slot, oxGfxResource* r) {
    // A slot above 2 is ignored and takes no reference.
    if (slot >= 3) return;
    if (r) r->AddRef();
    oxGfxResource* old = resources[slot];
    resources[slot] = r;
    ReleaseGfxResource(old);
}

uint32_t RegisterLibraryMessageGenerators(oxGfxMessageQueue& queue) {
    // Codes are or-ed together, so a type that fails does not keep the later ones from being
    // registered.
    uint32_t failures = 0;
    failures |= Register<oxGfxEndOfFrameMessage>(queue, kGfxMsgEndOfFrame);
    failures |= Register<oxGfxSceneMessage>(queue, kGfxMsgScene);
    failures |= Register<oxGfxAmodMessage>(queue, kGfxMsgAmod);
    failures |= Register<oxGfxLoadResourceMessage>(queue, kGfxMsgLoadResource);
    failures |= Register<oxGfxRestoreObjectsMessage>(queue, kGfxMsgRestoreObjects);
    failures |= Register<oxGfxReleaseResourcesMessage>(queue, kGfxMsgReleaseResources);
    failures |= Register<oxGfxPointerOnlyMessage>(queue, kGfxMsgPointer);
    failures |= Register<oxGfxResourcesReplyMessage>(queue, kGfxMsgResourcesReply);
    failures |= Register<oxGfxDisplayListReplyMessage>(queue, kGfxMsgDisplayListReply);
    failures |= Register<oxGfxSetDisplayListValueMessage>(queue, kGfxMsgSetDisplayListValue);
    failures |= Register<oxGfxCreateDisplayListMessage>(queue, kGfxMsgCreateDisplayList);
    failures |= Register<oxGfxShadowMessage>(queue, kGfxMsgShadow);
    failures |= Register<oxGfxScreenShotMessage>(queue, kGfxMsgScreenShot);
    failures |= Register<oxGfxLuminanceMessage>(queue, kGfxMsgLuminance);
    failures |= Register<oxGfxCreateBufferMessage>(queue, kGfxMsgCreateBuffer);
    failures |= Register<oxGfxResourceMessage>(queue, kGfxMsgDisplayInstance);
    failures |= Register<oxGfxLiquidSurfaceMessage>(queue, kGfxMsgLiquidSurface);
    failures |= Register<oxGfxBankMessage>(queue, kGfxMsgBank);
    failures |= Register<oxGfxCallMessage>(queue, kGfxMsgCall);
    failures |= Register<oxGfxCreationFailedMessage>(queue, kGfxMsgCreationFailed);
    failures |= Register<oxGfxLightValuesMessage>(queue, kGfxMsgLightValues);
    return failures ? 2 : 0;
}
