// Vertex buffers ("VB  ") and index buffers ("IB  ") with a system-memory shadow copy of their device
// buffer, and their bank records ("oxGfxVertexBuffer" with its blocks, "oxGfxIndexBuffer").
//
// A vertex buffer record stores its vertices big-endian element by element: the link step swaps each
// element of each block by the unit size of its type, and the export swaps them back, so that a record
// written by the export loads again to the same vertices. An index record of 32-bit indices that all fit
// in 16 bits loads as a 16-bit buffer of half the length.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "engine/render/core/geometry/vertexdecl.h"
#include "engine/render/core/library/message.h"
#include "engine/render/core/library/messages.h"
#include "engine/render/core/resources/module.h"
#include "engine/render/core/resources/resource.h"

namespace compat::gfx {
class IVertexBuffer;
class IIndexBuffer;
}  // namespace compat::gfx
class oxGfxTypeInstance;

// The range the next Commit uploads.
struct oxGfxPendingRange {
    uint32_t flags = 0;
    uint32_t size = 0;
    uint32_t offset = 0;
};

// Byte size and unit of an engine element type in the stored byte order (0, 0: left as it is).
struct oxGfxElementSwap {
    uint32_t bytes;
    uint32_t unit;
};
oxGfxElementSwap oxGfxElementSwapOf(uint32_t engineType);

// What vertex and index buffers share: the device buffer, its system-memory shadow copy and the range
// the next Commit uploads. Default-pool buffers are made again after a reset and refilled from the
// shadow copy.
//
// A copy made from a template (InitFromTemplate, the mode in the parameters' first word) takes the
// source's sizes and a shadow copy of its data; in two of the modes it gets a device buffer of its own,
// which the render thread makes: the copy posts a "CBMS" message naming it, and the message's listener
// creates and fills the device buffer from the shadow copy. Otherwise the copy shares the source's device
// buffer. A copy whose last holder lets it go while its message is queued is destroyed once the message
// has gone, so the render thread never meets a freed buffer.
template <class DeviceBufferType>
class oxGfxShadowedBuffer : public oxGfxResource {
  public:
    // Render thread: a device buffer of its own for a buffer that has none, filled from the shadow copy.
    uint32_t CreateAndUpload();
    // Render thread, for a "CBMS" message: CreateAndUpload, unless the buffer is waiting to be destroyed.
    uint32_t CreatePosted();
    // When the buffer's "CBMS" message goes (handled or dropped): a buffer whose destruction waited for it
    // is destroyed now.
    void FinishPosted();
    // Its "CBMS" message is queued.
    bool CreationPosted() const { return posted_.load(std::memory_order_acquire) != kNothingPosted; }

    uint32_t RestoreDeviceObjects() override;
    uint32_t ReleaseDeviceObjects() override;
    uint32_t Unload(oxGfxResourceManager& manager) override;
    // Managed-pool buffers keep their device buffer through a reset.
    bool SurvivesReset() const override { return pool != 0; }

    DeviceBufferType* DeviceBuffer() const { return buffer_; }
    const uint8_t* Shadow() const { return shadow_; }
    const oxGfxPendingRange& Pending() const { return pending_; }

    uint32_t length = 0;
    uint32_t usage = 0;
    uint32_t pool = 0;

  protected:
    explicit oxGfxShadowedBuffer(uint32_t type) : oxGfxResource(type) {}
    ~oxGfxShadowedBuffer() override;

    // The copy of a new buffer from the source: its length, usage, pool, pending range and a shadow copy of
    // its data. With ownDeviceBuffer, posts the "CBMS" of the kind (0 vertex, 1 index buffer); otherwise
    // shares the source's device buffer (a device reference). 0, or 1 (the buffer is not new, no shadow
    // copy could be had or the message could not be posted).
    uint32_t CopyBufferFrom(const oxGfxShadowedBuffer& source, bool ownDeviceBuffer, uint32_t kind);

    // The device buffer of `length` bytes. 0, or 1 (no device, no length, a device buffer exists already,
    // or the device refused).
    virtual uint32_t CreateDeviceBuffer() = 0;
    // A new shadow copy of `length` bytes in place of the old one (null when the allocator refused).
    uint8_t* ReplaceShadow();
    // The device buffer and a zeroed shadow copy, all of it pending. 0, or 1.
    uint32_t CreateWithShadow();
    // The shadow copy from offset, remembered as the pending range. 0, or 4 for a null pointer or size
    // (or a range beyond the buffer).
    uint32_t LockShadow(void** data, uint32_t offset, uint32_t size, uint32_t flags);
    // Uploads the pending range from the shadow copy. 0, or 1 when nothing is pending or the device lock
    // fails.
    uint32_t UploadPending();
    void FreeAll();

    DeviceBufferType* buffer_ = nullptr;
    uint8_t* shadow_ = nullptr;
    oxGfxPendingRange pending_;

  private:
    uint32_t PostCreation(uint32_t kind);
    static oxGfxManager& Manager();

    // Whether a "CBMS" message names the buffer, and whether its destruction waits for that message.
    static constexpr uint32_t kNothingPosted = 0;
    static constexpr uint32_t kCreationPosted = 1;
    static constexpr uint32_t kDestructionWaits = 2;
    std::atomic<uint32_t> posted_{kNothingPosted};
};

class oxGfxPCVertexBuffer final : public oxGfxShadowedBuffer<compat::gfx::IVertexBuffer> {
  public:
    static constexpr uint32_t kType = MemoryOrderFourCC("VB  ");
    static constexpr uint32_t kMaxLength = 64u << 20;  // larger records are refused

    struct Block {
        uint32_t offsetInBytes = 0;
        uint32_t stride = 0;
        oxGfxStreamDecl stream;
    };

    oxGfxPCVertexBuffer() : oxGfxShadowedBuffer(kType) {}

    static void RegisterType();

    // Creates the device buffer of `length` bytes and the shadow copy. 0, or 1 (no device, no length, a
    // device buffer exists already, or the device or the allocator refused).
    uint32_t Create(uint32_t length, uint32_t usage, uint32_t pool);
    // The shadow copy from offset, remembered as the range the next Commit uploads. 0, or 4 for a null
    // pointer or size (or a range beyond the buffer).
    uint32_t LockRange(void** data, uint32_t offset, uint32_t size, uint32_t flags);
    // Uploads the pending range from the shadow copy. 0, or 1 when nothing is pending or the device lock
    // fails.
    uint32_t Commit() { return UploadPending(); }

    // Copy modes 2 and 4 give the copy a device buffer of its own.
    static bool OwnsDeviceBufferInMode(uint32_t mode) { return mode == 2 || mode == 4; }
    // The copy of a new buffer from a vertex buffer (see oxGfxShadowedBuffer), with its blocks. 0, or 1
    // (no vertex buffer, or the copy failed).
    uint32_t CopyFromMode(const oxGfxResource* source, uint32_t mode);
    uint32_t InitFromTemplate(oxGfxResource* source, oxGfxTemplateParams* params,
                              oxGfxResourceManager& manager) override;

    uint32_t LoadFromNode(const oxXMBNode& node, oxGfxResourceManager& manager) override;
    uint32_t LoadDeferred(const oxXMBNode& node, oxGfxResourceManager& manager) override;
    // Creates the device buffer from the record's data and brings the elements to memory order. The byte
    // length (0 when the buffer could not be made or the data does not match the record).
    uint32_t LinkRecord(const oxXMBNode& node);
    oxGfxResourceDescription* CreateDescription(oxGfxResourceManager& manager) override;
    oxGfxTypeInstance* Export();

    const std::vector<Block>& Blocks() const { return blocks_; }
    std::vector<Block>& Blocks() { return blocks_; }

  private:
    uint32_t CreateDeviceBuffer() override;
    // Reverses every element's units between stored and memory order. 0, or 1 without data.
    uint32_t SwapVertexDataEndianness();

    std::vector<Block> blocks_;
};

class oxGfxPCIndexBuffer final : public oxGfxShadowedBuffer<compat::gfx::IIndexBuffer> {
  public:
    static constexpr uint32_t kType = MemoryOrderFourCC("IB  ");
    static constexpr uint32_t kFormat16 = 26;
    static constexpr uint32_t kFormat32 = 27;
    static constexpr uint32_t kMaxLength = 64u << 20;

    oxGfxPCIndexBuffer() : oxGfxShadowedBuffer(kType) {}

    // 5, as the registration has always answered.
    static uint32_t RegisterType();

    uint32_t Create(uint32_t length, uint32_t usage, uint32_t format, uint32_t pool);
    uint32_t LockRange(void** data, uint32_t offset, uint32_t size, uint32_t flags);
    // As for vertex buffers; a read-only pending range is not uploaded (0).
    uint32_t Commit();

    // Copy modes 3 and 4 give the copy a device buffer of its own.
    static bool OwnsDeviceBufferInMode(uint32_t mode) { return mode == 3 || mode == 4; }
    // The copy of a new buffer from an index buffer (see oxGfxShadowedBuffer), with its index format. 0,
    // or 1 (no index buffer, or the copy failed).
    uint32_t CopyFromMode(const oxGfxResource* source, uint32_t mode);
    uint32_t InitFromTemplate(oxGfxResource* source, oxGfxTemplateParams* params,
                              oxGfxResourceManager& manager) override;

    uint32_t LoadFromNode(const oxXMBNode& node, oxGfxResourceManager& manager) override;
    uint32_t LoadDeferred(const oxXMBNode& node, oxGfxResourceManager& manager) override;
    // 16-bit narrowing path: the creation result (0, or 1); plain path: the byte length.
    uint32_t LinkRecord(const oxXMBNode& node);
    oxGfxResourceDescription* CreateDescription(oxGfxResourceManager& manager) override;
    oxGfxTypeInstance* Export();

    uint32_t format = kFormat16;

  private:
    uint32_t CreateDeviceBuffer() override;
};

// Render thread: creates the device buffer of the vertex (kind 0) or index (kind 1) buffer a "CBMS"
// message names (see oxGfxShadowedBuffer). The library keeps one listener of each kind.
class oxGfxBufferCreationListener final : public oxGfxMessageListener {
  public:
    explicit oxGfxBufferCreationListener(uint32_t kind)
        : oxGfxMessageListener(kGfxMsgCreateBuffer), kind_(kind) {}
    uint32_t HandleMessage(oxGfxMessage* message) override;
    uint32_t Kind() const { return kind_; }

  private:
    uint32_t kind_;
};

// The library's two listeners, made and registered for "CBMS" with the message queue by the first call (the
// library's pre-initialisation); later calls return the same one. Null when it cannot be made.
oxGfxBufferCreationListener* GetVertexBufferListener();
oxGfxBufferCreationListener* GetIndexBufferListener();

// The vertex-buffer ("VBMN") and index-buffer ("IBMN") managers: every buffer that has had a device buffer
// is a member until it is destroyed, so that a device reset can release and restore the default-pool ones.
oxGfxManager& oxGfxVertexBufferManager();
oxGfxManager& oxGfxIndexBufferManager();

// The shader record ("oxGfxShader": FourCC, Name, Code).
void oxGfxRegisterShaderType();
// The "Code" words of a shader record; empty when the field holds none.
std::vector<uint32_t> oxGfxReadShaderCode(const oxXMBNode& node);
// A new shader record holding the words.
oxGfxTypeInstance* oxGfxWriteShaderRecord(const uint32_t* words, uint32_t count);
