// The per-frame store of immediate geometry. Everything is double-buffered: the main thread fills the edit
// frame while the render thread uploads and draws the render frame; BeginFrame swaps the two roles.
#pragma once

#include <cstdint>
#include <iterator>
#include <set>

#include "engine/platform/contract.h"
#include "engine/platform/memory/gfxobject.h"
#include "engine/render/core/displaylists/displaylistclient.h"
#include "engine/render/core/displaylists/displaylistmateriallib.h"
#include "engine/render/core/geometry/vertexdecl.h"

namespace compat::gfx {
class IDevice;
class IVertexBuffer;
class IIndexBuffer;
}  // namespace compat::gfx
class oxGfxPCCachedDevice;
class oxGfxPCDevice;
class oxGfxGenericDisplayListGeometry;
class oxGfxInitParams;

// One primitive entry of a frame: what the render thread needs to draw it.
struct oxGfxDisplayListEntry {
    uint32_t primitiveType = 0;  // engine primitive type
    uint32_t indexCount = 0;
    uint32_t minVertex = 0;  // lowest and highest vertex index used
    uint32_t maxVertex = 0;
    uint32_t firstIndex = 0;
    uint32_t slot = 0;          // the entry's position in its frame
    uint32_t vertexOffset = 0;  // stream binding: byte offset and stride in the frame's vertex array
    uint32_t vertexStride = 0;
    GenericPrimitiveDesc desc{};
    // Published into a display-list group: the pipelines of the scene holding the group draw it, so the
    // frame's own draw of the entries leaves it out.
    uint8_t inGroup = 0;
};

struct oxGfxDisplayListFrame {
    uint32_t vertexBytesUsed = 0;
    uint32_t reserved = 0;
    uint32_t indexBytesUsed = 0;
    uint8_t* vertices = nullptr;
    uint8_t* indices = nullptr;
    uint32_t entriesUsed = 0;
    oxGfxDisplayListEntry* entries = nullptr;
};

// A batch registered with the manager: reset and republished at every frame start.
class oxGfxGenericDisplayListGeometry {
  public:
    virtual ~oxGfxGenericDisplayListGeometry() = default;
    // Non-zero when the reset did anything worth reporting.
    virtual uint32_t Reset() = 0;
    virtual void PublishRecords() = 0;
};

// Where the render frame's data goes on upload: the dynamic vertex and index buffers.
class IDisplayListUploadTarget {
  public:
    virtual ~IDisplayListUploadTarget() = default;
    virtual void UploadVertices(uint32_t frame, const void* data, uint32_t bytes) = 0;
    virtual void UploadIndices(uint32_t buffer, const void* data, uint32_t bytes) = 0;
};

// The dynamic device buffers the render frame is uploaded to: a vertex buffer for each of the two frames
// and two 16-bit index buffers used alternately, refilled every frame with discarding locks.
class oxGfxDisplayListBuffers final : public IDisplayListUploadTarget {
  public:
    // Dynamic and write-only.
    static constexpr uint32_t kUsage = 0x208;

    oxGfxDisplayListBuffers() = default;
    ~oxGfxDisplayListBuffers() override { Release(); }
    oxGfxDisplayListBuffers(const oxGfxDisplayListBuffers&) = delete;
    oxGfxDisplayListBuffers& operator=(const oxGfxDisplayListBuffers&) = delete;

    // Replaces the buffers by new ones of the given sizes. 0, or 1 when the device refused one (the
    // others are kept and the missing one stays null).
    uint32_t Create(compat::gfx::IDevice& device, uint32_t vertexBytes, uint32_t indexBytes);
    void Release();

    void UploadVertices(uint32_t frame, const void* data, uint32_t bytes) override;
    void UploadIndices(uint32_t buffer, const void* data, uint32_t bytes) override;

    // Binds the frame's vertex buffer at the entry's stream offset and stride, and the chosen index buffer.
    // False when either buffer is missing.
    bool Bind(oxGfxPCCachedDevice& device, uint32_t frame, uint32_t indexBuffer,
              const oxGfxDisplayListEntry& entry) const;

    compat::gfx::IVertexBuffer* Vertices(uint32_t frame) const {
        ZORVA_ASSERT(frame < std::size(vertices_), "Vertices(frame %u) of %zu", unsigned(frame),
                     size_t(std::size(vertices_)));

        return vertices_[frame];
    }
    compat::gfx::IIndexBuffer* Indices(uint32_t buffer) const {
        ZORVA_ASSERT(buffer < std::size(indices_), "Indices(buffer %u) of %zu", unsigned(buffer),
                     size_t(std::size(indices_)));
        return indices_[buffer];
    }

  private:
    compat::gfx::IVertexBuffer* vertices_[2] = {};
    compat::gfx::IIndexBuffer* indices_[2] = {};
};

class oxGfxGenericDisplayListManager final : public oxGfxTaggedObject, public IDisplayListManager {
  public:
    static constexpr uint32_t kTag = MemoryOrderFourCC("DLSM");

    oxGfxGenericDisplayListManager() : oxGfxTaggedObject(kTag) {}
    ~oxGfxGenericDisplayListManager() override;
    oxGfxGenericDisplayListManager(const oxGfxGenericDisplayListManager&) = delete;
    oxGfxGenericDisplayListManager& operator=(const oxGfxGenericDisplayListManager&) = delete;

    static oxGfxGenericDisplayListManager* GetInstance();
    // The instance when one exists, without making one.
    static oxGfxGenericDisplayListManager* Existing();
    // Ends the instance with the library that made it: it lives on the library's heap, which does not
    // outlive the library. Only once the render thread has ended.
    static void DestroyInstance();

    // The shared layouts (kept by the "VXDM" module): the display list of a layout, made on its first
    // request, handed out with one count taken for the caller. Null when the layout cannot be declared.
    static oxGfxGenericDisplayList* CreateDisplayList(const oxGfxStreamDecl* streams, uint32_t count);
    static void DestroyDisplayList(oxGfxGenericDisplayList* list);
    static void DestroyAllDisplayLists();

    // 1 when the settings turn display lists off (nothing is made), else 0. With a device the frames are
    // uploaded to dynamic buffers made on it (a failure there is reported and does not change the result).
    uint32_t Init(const oxGfxInitParams& params, compat::gfx::IDevice* device = nullptr);
    uint32_t Init(uint32_t maxEntries, uint32_t vertexBytes, uint32_t indexBytes,
                  compat::gfx::IDevice* device = nullptr);
    uint32_t Term();
    // Around a device reset: the dynamic buffers live in the default pool, so they are given back before
    // and made again (on the device they were made on) after. Restore: 0, or 1 when they cannot all be made.
    void ReleaseDeviceBuffers();
    uint32_t RestoreDeviceBuffers();
    uint32_t BeginFrame();
    uint32_t UploadFrame();
    // Space in the edit frame's vertex or index array; null, reserving nothing, when the request would pass
    // the array's end (the shortfall is reported).
    void* GetEditVertexData(uint32_t bytes);
    void* GetEditIndexData(uint32_t bytes);
    void DrawIndexed(oxGfxPCDevice& device, const oxGfxDisplayListEntry& entry) const;
    // Render thread: binds the render frame's buffers for the entry. False when they are missing or the
    // entry is not one of the render frame's: an entry of the edit frame (a record kept from an earlier
    // frame, whose slot the game has since refilled) names places in vertex and index data that are not the
    // bound buffers', and drawn from them it would spread arbitrary vertices over the screen.
    bool BindEntry(oxGfxPCCachedDevice& device, const oxGfxDisplayListEntry& entry) const {
        return OfRenderFrame(entry) && buffers_.Bind(device, renderFrame_, indexSelector_, entry);
    }
    // Whether the entry is one of the render frame's used entries.
    bool OfRenderFrame(const oxGfxDisplayListEntry& entry) const {
        const oxGfxDisplayListFrame& frame = frames_[renderFrame_];
        const auto at = reinterpret_cast<uintptr_t>(&entry),
                   first = reinterpret_cast<uintptr_t>(frame.entries);
        return frame.entries != nullptr && at >= first &&
               at < first + uintptr_t{frame.entriesUsed} * sizeof(oxGfxDisplayListEntry) &&
               (at - first) % sizeof(oxGfxDisplayListEntry) == 0;
    }
    // Render thread, after UploadFrame: draws every entry of the render frame from the dynamic buffers,
    // with its world transform, vertex format and material states. The number of entries drawn.
    uint32_t DrawFrame(oxGfxPCDevice& device);
    // The next free entry of the edit frame, or null when the frame is full.
    oxGfxDisplayListEntry* TakeEntry();
    // Fills a taken entry from a client's description (vertex indices relative to its stream offset).
    static void FillEntry(oxGfxDisplayListEntry& entry, const GenericPrimitiveDesc& desc);

    uint32_t AttachGeometry(oxGfxGenericDisplayListGeometry* geometry);
    uint32_t DetachGeometry(oxGfxGenericDisplayListGeometry* geometry);
    uint32_t UpdateGeometries();
    size_t GetMemoryUsage() const;

    void SetUploadTarget(IDisplayListUploadTarget* target) { uploadTarget_ = target; }
    const oxGfxDisplayListBuffers& Buffers() const { return buffers_; }
    void SetDefaultMaterial(oxGfxMaterial* material) { defaultMaterial_ = material; }
    // The copies of materials the frame's entries draw with; emptied at every frame start.
    oxGfxDisplayListMaterialLib& MaterialLib() { return materialLib_; }

    uint32_t Maximum() const { return maximum_; }
    uint32_t EditFrameIndex() const { return editFrame_; }
    uint32_t RenderFrameIndex() const { return renderFrame_; }
    uint32_t IndexArraySize() const { return indexArraySize_; }
    uint32_t IndexBufferSelector() const { return indexSelector_; }
    oxGfxDisplayListFrame& EditFrame() { return frames_[editFrame_]; }
    const oxGfxDisplayListFrame& RenderFrame() const { return frames_[renderFrame_]; }

    // Debug drawing's view of the edit frame.
    uint32_t VertexBytesUsed() const override { return frames_[editFrame_].vertexBytesUsed; }
    uint32_t IndexBytesUsed() const override { return frames_[editFrame_].indexBytesUsed; }
    void* EditVertexData(uint32_t bytes) override { return GetEditVertexData(bytes); }
    bool AppendIndex(uint16_t index) override;
    oxGfxMaterial* DefaultMaterial() override { return defaultMaterial_; }
    oxGfxDisplayListEntry* FillPrimitiveSlot(const GenericPrimitiveDesc& desc) override;

  private:
    void FreeFrames();

    uint32_t maximum_ = 0;
    bool entriesReported_ = false;  // a frame ran out of entries (reported once)
    oxGfxDisplayListFrame frames_[2];
    uint32_t renderFrame_ = 0;
    uint32_t editFrame_ = 1;
    uint32_t vertexArraySize_ = 0;
    uint32_t indexArraySize_ = 0;
    uint32_t indexSelector_ = 0;
    oxGfxMaterial* defaultMaterial_ = nullptr;
    oxGfxDisplayListMaterialLib materialLib_;
    oxGfxDisplayListBuffers buffers_;
    compat::gfx::IDevice* bufferDevice_ = nullptr;  // the device the dynamic buffers are made on
    IDisplayListUploadTarget* uploadTarget_ = nullptr;
    std::set<oxGfxGenericDisplayListGeometry*> geometries_;
};
