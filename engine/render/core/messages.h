// The render library's own message types. Types whose classes belong to other parts of the library (scene,
// shadow, screenshot and display-instance messages) carry here the fields their senders set first; their
// owners complete them.
#pragma once

#include <cstdint>

#include "engine/render/core/message.h"

class oxGfxResource;
class oxGfxMessageQueue;

constexpr uint32_t kGfxMsgEndOfFrame = MemoryOrderFourCC("EOFM");
constexpr uint32_t kGfxMsgScene = MemoryOrderFourCC("SMSG");
constexpr uint32_t kGfxMsgAmod = MemoryOrderFourCC("AMOD");
constexpr uint32_t kGfxMsgLoadResource = MemoryOrderFourCC("LRSR");
constexpr uint32_t kGfxMsgRestoreObjects = MemoryOrderFourCC("RSRM");
constexpr uint32_t kGfxMsgReleaseResources = MemoryOrderFourCC("RRMS");
constexpr uint32_t kGfxMsgPointer = MemoryOrderFourCC("RPMS");
constexpr uint32_t kGfxMsgResourcesReply = MemoryOrderFourCC("RRDM");
constexpr uint32_t kGfxMsgDisplayListReply = MemoryOrderFourCC("DLRM");
constexpr uint32_t kGfxMsgSetDisplayListValue = MemoryOrderFourCC("CDLS");
constexpr uint32_t kGfxMsgCreateDisplayList = MemoryOrderFourCC("CDLG");
constexpr uint32_t kGfxMsgShadow = MemoryOrderFourCC("SMMS");
constexpr uint32_t kGfxMsgScreenShot = MemoryOrderFourCC("SSMS");
constexpr uint32_t kGfxMsgLuminance = MemoryOrderFourCC("SLMS");
constexpr uint32_t kGfxMsgCreateBuffer = MemoryOrderFourCC("CBMS");
constexpr uint32_t kGfxMsgDisplayInstance = MemoryOrderFourCC("DIMS");
constexpr uint32_t kGfxMsgLiquidSurface = MemoryOrderFourCC("LSMS");
constexpr uint32_t kGfxMsgBank = MemoryOrderFourCC("BKMS");
constexpr uint32_t kGfxMsgCall = MemoryOrderFourCC("CAMS");
constexpr uint32_t kGfxMsgCreationFailed = MemoryOrderFourCC("ECRM");
// Registered by the game.
constexpr uint32_t kGfxMsgShaderLoad = MemoryOrderFourCC("PSMS");
constexpr uint32_t kGfxMsgCreateResources = MemoryOrderFourCC("CRSR");

// The name hash of the empty name: no name.
constexpr uint64_t kGfxNullNameHash = 0x0CD5E44AFAC432B1ull;

// A message with no payload.
template <uint32_t kType, bool kBroadcast = true>
class oxGfxEmptyMessage : public oxGfxMessage {
  public:
    oxGfxEmptyMessage() : oxGfxMessage(kType, kBroadcast) {}
};
using oxGfxEndOfFrameMessage = oxGfxEmptyMessage<kGfxMsgEndOfFrame, false>;
using oxGfxCreationFailedMessage = oxGfxEmptyMessage<kGfxMsgCreationFailed>;

// One pointer.
template <uint32_t kType>
class oxGfxPointerMessage : public oxGfxMessage {
  public:
    oxGfxPointerMessage() : oxGfxMessage(kType) {}
    void* pointer = nullptr;
};
using oxGfxPointerOnlyMessage = oxGfxPointerMessage<kGfxMsgPointer>;
using oxGfxDisplayListReplyMessage = oxGfxPointerMessage<kGfxMsgDisplayListReply>;    // the request
using oxGfxCreateDisplayListMessage = oxGfxPointerMessage<kGfxMsgCreateDisplayList>;  // the request

// Up to 16 objects.
template <uint32_t kType, class Object>
class oxGfxListMessage : public oxGfxMessage {
  public:
    static constexpr uint32_t kMaxObjects = 16;
    oxGfxListMessage() : oxGfxMessage(kType) {}
    Object* objects[kMaxObjects] = {};
    uint32_t count = 0;
};
using oxGfxRestoreObjectsMessage = oxGfxListMessage<kGfxMsgRestoreObjects, oxGfxTaggedObject>;
using oxGfxReleaseResourcesMessage = oxGfxListMessage<kGfxMsgReleaseResources, oxGfxResource>;
using oxGfxResourcesReplyMessage = oxGfxListMessage<kGfxMsgResourcesReply, oxGfxResource>;

// A kind and an object, both set by the sender.
template <uint32_t kType>
class oxGfxKindMessage : public oxGfxMessage {
  public:
    oxGfxKindMessage() : oxGfxMessage(kType) {}
    uint32_t kind = 0;
    void* object = nullptr;
};
using oxGfxCreateBufferMessage = oxGfxKindMessage<kGfxMsgCreateBuffer>;    // kind 1 index, 0 vertex buffer
using oxGfxLiquidSurfaceMessage = oxGfxKindMessage<kGfxMsgLiquidSurface>;  // kind 0 or 1

class oxGfxAmodMessage : public oxGfxMessage {
  public:
    oxGfxAmodMessage() : oxGfxMessage(kGfxMsgAmod) {}
    uint32_t values[3] = {0, 0, 3};
};

// A resource to enter in the resource table and load on the render thread. The data-node reference it
// loads from is added with the data-tree handle.
class oxGfxLoadResourceMessage : public oxGfxMessage {
  public:
    oxGfxLoadResourceMessage() : oxGfxMessage(kGfxMsgLoadResource) {}
    oxGfxResource* resource = nullptr;
    uint32_t count = 0;
    uint8_t registerResource = 0;
};

class oxGfxSetDisplayListValueMessage : public oxGfxMessage {
  public:
    oxGfxSetDisplayListValueMessage() : oxGfxMessage(kGfxMsgSetDisplayListValue) {}
    void* object = nullptr;
    void* second = nullptr;
    uint32_t value = 0;
    uint32_t words[4] = {};
    float matrix[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
};

class oxGfxLuminanceMessage : public oxGfxMessage {
  public:
    oxGfxLuminanceMessage() : oxGfxMessage(kGfxMsgLuminance) {}
    uint32_t values[2] = {};
};

// Kind 0 loaded, 1 unloading, 2 unloaded, 3 checkpoint; the hash names the object reported on.
class oxGfxBankMessage : public oxGfxMessage {
  public:
    oxGfxBankMessage() : oxGfxMessage(kGfxMsgBank) {}
    uint32_t kind = 0;
    uint32_t word = 0;
    uint64_t nameHash = kGfxNullNameHash;
};

// Runs a function on the render thread.
class oxGfxCallMessage : public oxGfxMessage {
  public:
    using Function = void (*)();
    oxGfxCallMessage() : oxGfxMessage(kGfxMsgCall) {}
    void Execute() const {
        if (function) function();
    }
    Function function = nullptr;
};

class oxGfxSceneMessage : public oxGfxMessage {
  public:
    oxGfxSceneMessage() : oxGfxMessage(kGfxMsgScene) {}
    void SetSceneObject(void* sceneObject) { object = sceneObject; }
    uint32_t command = 0;
    uint32_t subtype = 6;
    uint8_t freeFlag = 1;
    uint32_t argument = 0;
    void* object = nullptr;
};

class oxGfxShadowMessage : public oxGfxMessage {
  public:
    oxGfxShadowMessage() : oxGfxMessage(kGfxMsgShadow) {}
    uint32_t command = 9;
    uint32_t argument = 0;
};

class oxGfxScreenShotMessage : public oxGfxMessage {
  public:
    oxGfxScreenShotMessage() : oxGfxMessage(kGfxMsgScreenShot) {}
    uint32_t request[6] = {};
};

// Carries three resources; releasing them when the message is destroyed comes with the resource layer.
class oxGfxDisplayInstanceMessage : public oxGfxMessage {
  public:
    oxGfxDisplayInstanceMessage() : oxGfxMessage(kGfxMsgDisplayInstance) {}
    uint32_t value = 0;
    oxGfxResource* resources[3] = {};
};

// Registers the generators of the 20 library types with the queue. Non-zero when one cannot be made.
uint32_t RegisterLibraryMessageGenerators(oxGfxMessageQueue& queue);
