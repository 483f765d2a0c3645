// The render library's own message types. Types whose classes belong to other parts of the library (scene,
// shadow, screenshot and display-instance messages) carry here the fields their senders set first; their
// owners complete them.
#pragma once

#include <cstdint>
#include <string>

#include "engine/render/core/library/message.h"

class oxGfxResource;
class oxGfxPCTexture;
class oxGfxMessageQueue;
class oxXMBNode;
struct oxGfxDisplayListRequest;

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
constexpr uint32_t kGfxMsgLightValues = MemoryOrderFourCC("LVMS");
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

// A display-list request of the display-list geometry.
template <uint32_t kType>
class oxGfxDisplayListRequestMessage : public oxGfxMessage {
  public:
    oxGfxDisplayListRequestMessage() : oxGfxMessage(kType) {}
    oxGfxDisplayListRequest* request = nullptr;
};
using oxGfxDisplayListReplyMessage = oxGfxDisplayListRequestMessage<kGfxMsgDisplayListReply>;
using oxGfxCreateDisplayListMessage = oxGfxDisplayListRequestMessage<kGfxMsgCreateDisplayList>;

// An object that asks to restore itself on the render thread. 0 on success.
class oxGfxRestorable {
  public:
    virtual ~oxGfxRestorable() = default;
    virtual uint32_t Restore() = 0;
};

// Up to 16 objects.
template <uint32_t kType, class Object>
class oxGfxListMessage : public oxGfxMessage {
  public:
    static constexpr uint32_t kMaxObjects = 16;
    oxGfxListMessage() : oxGfxMessage(kType) {}
    Object* objects[kMaxObjects] = {};
    uint32_t count = 0;
};
using oxGfxRestoreObjectsMessage = oxGfxListMessage<kGfxMsgRestoreObjects, oxGfxRestorable>;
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
// A vertex (kind 0) or index (kind 1) buffer whose device buffer the render thread is asked to make. The
// sender sets `done`, which the message calls with the buffer when it goes, handled or dropped.
class oxGfxCreateBufferMessage : public oxGfxMessage {
  public:
    oxGfxCreateBufferMessage() : oxGfxMessage(kGfxMsgCreateBuffer) {}
    ~oxGfxCreateBufferMessage() override {
        if (done && object) done(object);
    }
    uint32_t kind = 0;
    void* object = nullptr;
    void (*done)(void* object) = nullptr;
};
using oxGfxLiquidSurfaceMessage = oxGfxKindMessage<kGfxMsgLiquidSurface>;  // kind 0 or 1

class oxGfxAmodMessage : public oxGfxMessage {
  public:
    oxGfxAmodMessage() : oxGfxMessage(kGfxMsgAmod) {}
    uint32_t values[3] = {0, 0, 3};
};

// A resource to load on the render thread from the data node that describes it (the node's tree stays
// loaded while the message is queued), entered in the resource table first when asked.
class oxGfxLoadResourceMessage : public oxGfxMessage {
  public:
    oxGfxLoadResourceMessage() : oxGfxMessage(kGfxMsgLoadResource) {}
    const oxXMBNode* node = nullptr;
    oxGfxResource* resource = nullptr;
    uint32_t count = 0;  // 0 or 1
    uint8_t registerResource = 0;
};

// A resource to make on the render thread from a data node (the game registers the type).
class oxGfxCreateResourcesMessage : public oxGfxMessage {
  public:
    oxGfxCreateResourcesMessage() : oxGfxMessage(kGfxMsgCreateResources) {}
    const oxXMBNode* node = nullptr;
    uint32_t count = 0;  // 0 or 1
};

// Asks the render thread to load the shader cache once the last definition has been named (the game
// registers the type).
class oxGfxShaderLoadMessage : public oxGfxMessage {
  public:
    static constexpr uint32_t kMaxNames = 4;
    static constexpr uint32_t kNameSize = 256;
    oxGfxShaderLoadMessage() : oxGfxMessage(kGfxMsgShaderLoad) {}
    char names[kMaxNames][kNameSize] = {};  // the shader definition first
    uint32_t nameCount = 0;
    uint8_t lastMessage = 0;
    uint8_t firstMessage = 0;
};

// An object of the display-list code that a "CDLS" gives a value, then lets update itself.
class oxGfxValueTarget {
  public:
    virtual ~oxGfxValueTarget() = default;
    virtual void SetValue(uint32_t value) = 0;
    virtual void Update() = 0;
};

class oxGfxSetDisplayListValueMessage : public oxGfxMessage {
  public:
    oxGfxSetDisplayListValueMessage() : oxGfxMessage(kGfxMsgSetDisplayListValue) {}
    oxGfxValueTarget* object = nullptr;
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

// What the owner of a light computed for it. Once the light is shown the render thread reads it while it
// draws, so the values travel as a message ("LVMS") that the render thread applies between frames; kinds
// that lack a field ignore it.
struct oxGfxLightValues {
    uint32_t flagMask = 0, flagBits = 0;  // bits of the light's game-side word
    float ambient[4] = {}, diffuse[4] = {}, specular[4] = {};
    float nearPlane = 0.0f, farPlane = 0.0f;
    float distanceCutOff = 0.0f, distanceDropOff = 0.0f;
    float distanceScale[2] = {};                        // point and spot: cut-off copy, inverse span
    float angularCutOff = 0.0f, angularDropOff = 0.0f;  // spot: full cone angles
    uint8_t extraSet = 0;                               // extraFloats are written
    float extraFloats[2] = {};
    uint8_t modeMask = 0, modeBits = 0;  // point: its option byte
    float plane[4] = {};                 // point: the half-space plane, written with mode bit 2
    // Spot: the projected map and its angle, written with projectionSet. The light's owner keeps the
    // texture alive while the light has it.
    uint8_t projectionSet = 0;
    float projectionAngle = 0.0f;
    const oxGfxPCTexture* projectedTexture = nullptr;
    // Spot: the shaft's configured settings and material, written with shaftSet (the light then holds the
    // material, null dropping it). A message carrying them holds a reference on the material.
    struct Shaft {
        uint32_t passIndex = 0;
        uint8_t customColour = 0, useProjectionA = 0;
        float colour[4] = {1, 1, 1, 1};
        uint32_t minSlices = 10, maxSlices = 100;
        float nearRatio = 0.0f, farRatio = 1.0f, angleRatio = 1.0f, alphaFactor = 1.0f;
        float minDistance = 0.0f, maxDistance = 100.0f, minCoverage = 0.0f, maxCoverage = 100.0f;
        float speed1[2] = {}, speed2[2] = {};
    };
    uint8_t shaftSet = 0;
    Shaft shaft;
    oxGfxResource* shaftMaterial = nullptr;
};

// Values for one light; the message holds a reference on the light (and on a shaft material it carries)
// until it is handled or dropped. Its handler belongs to the scene library, which sets the target.
class oxGfxLightValuesMessage : public oxGfxMessage {
  public:
    oxGfxLightValuesMessage() : oxGfxMessage(kGfxMsgLightValues, false) {}
    ~oxGfxLightValuesMessage() override;
    oxGfxResource* light = nullptr;
    oxGfxLightValues values;
};

// A scene command ("SMSG"): the resource it is about (held with a reference), the command and its five
// parameter words. Scene messages go to the scene they name.
class oxGfxSceneMessage : public oxGfxMessage {
  public:
    oxGfxSceneMessage() : oxGfxMessage(kGfxMsgScene, false) {}
    ~oxGfxSceneMessage() override;
    // Holds the new resource, drops the old one.
    void SetResource(oxGfxResource* r);
    // The same for an effect: the subtype becomes "FX  ".
    void SetEffect(oxGfxResource* r);

    uint32_t targetWord = 0;  // "SMSG" once posted
    uint8_t freeByte = 1;     // 0 once posted
    oxGfxResource* resource = nullptr;
    uint32_t command = 6;  // none
    uint32_t word = 1;
    uint32_t subtype = 0;
    uint32_t parameters[5] = {};
};

// A screenshot request: the file name (cut at its first "."), the folder that receives the shot, the mode
// (0 and 2 a copy of the back buffer, 1 a high-resolution shot, anything else none), the back buffer's size
// and the high-resolution settings. The render thread runs the capture (screenshot.h).
class oxGfxScreenShotMessage : public oxGfxMessage {
  public:
    static constexpr uint32_t kTextSize = 64;
    static constexpr uint32_t kMaxJitterSamples = 1000;
    static constexpr uint32_t kMaxHiresIncreaseSize = 10;
    enum : uint32_t { kModeNormal = 0, kModeHiRes = 1, kModeNormalToo = 2 };

    oxGfxScreenShotMessage() : oxGfxMessage(kGfxMsgScreenShot) {}

    // The capture the mode selects: 0 on success, 1 on failure (nothing captured for an unknown mode: 0).
    uint32_t Capture();
    // N x N tiles of jittered renders composited into one image N times wider and higher. 0, or 1.
    uint32_t CaptureHiRes();
    // Reads the tile files (deleting each once read), interleaves them and writes the TGA. 0, or 1.
    uint32_t FinalizeCompositing();
    // A 24-bit TGA of the image (rows from the top, `pitch` bytes apart, `bytesPerPixel` bytes per pixel of
    // which the first three, blue, green, red, are kept) at "<folder>/<name>.tga". 0 written; 1 when the
    // file cannot be written (no partial file is left).
    uint32_t WriteTga(uint32_t imageWidth, uint32_t imageHeight, uint32_t pitch, const uint8_t* data,
                      uint32_t bytesPerPixel) const;
    // The path "<folder>/<name>.tga" with the name cut at its first ".".
    std::string TgaPath() const;
    // The path of tile t's temporary file.
    std::string TilePath(uint32_t tile) const;

    char name[kTextSize] = {};
    char folder[kTextSize] = {};
    uint32_t mode = kModeNormal;
    uint32_t width = 640;
    uint32_t height = 480;
    uint32_t hiresIncreaseSize = 1;
    float hiresSampleMinSpace = 1.0f;
    float hiresPixSamplingWidth = 1.0f;
};

// A resource message ("DIMS" among others): a command and three resource slots, each held with a
// reference that the message drops when it is destroyed.
class oxGfxResourceMessage : public oxGfxMessage {
  public:
    oxGfxResourceMessage() : oxGfxMessage(kGfxMsgDisplayInstance, false) {}
    ~oxGfxResourceMessage() override;
    void SetResource(uint32_t slot, oxGfxResource* r);

    uint32_t command = 0;
    oxGfxResource* resources[3] = {};
};

// Registers the generators of the 20 library types with the queue. Non-zero when one cannot be made.
uint32_t RegisterLibraryMessageGenerators(oxGfxMessageQueue& queue);
