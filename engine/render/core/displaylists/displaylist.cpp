/*
 * Fills one of two frames with immediate vertices, indices and primitive entries while the other
 * is uploaded and drawn. Clients reserve space in the edit frame's arrays and take entries that
 * name byte positions there. BeginFrame turns that frame into the render frame and empties the
 * other, then UploadFrame copies the used bytes to the device and DrawFrame walks the entries. The
 * calls must come in that order, because the frame indices and the index buffer selector set by
 * BeginFrame decide which buffers are filled and bound.
 */
#include "engine/render/core/displaylists/displaylist.h"

#include <cstring>
#include <new>

#include "compat/gfx/gfx.h"
#include "engine/platform/memory/memalloc.h"
#include "engine/render/core/device/cacheddevice.h"
#include "engine/render/core/device/pcdevice.h"
#include "engine/render/core/displaylists/batch.h"
#include "engine/render/core/library/gfxlib.h"
#include "engine/render/core/library/initparams.h"
#include "engine/render/core/records/hashcode.h"
#include "engine/render/core/resources/resourcemanager.h"
#include "engine/render/core/resources/resourcetypes.h"

namespace {

// The material of entries that bring none: the Gouraud shader, no culling, solid fill.
oxGfxMaterial* CreateDefaultMaterial() {
    static const oxGfxHashcode gouraud = oxGfxHashcode::FromString("VEXO_Gouraud");
    // Without a resource manager there is no material yet. Init tries again on a later call, since
    // it creates one whenever the pointer is still null.
    if (!g_GfxResourceManager) return nullptr;
    auto* material = static_cast<oxGfxMaterial*>(
        g_GfxResourceManager->CreateNamedResource(oxGfxHashcode{}, oxGfxHashcode{}, oxGfxMaterial::kType));
    if (!material) return nullptr;
    material->flags &= ~3u;
    material->shaderName = gouraud;
    material->SetStateBits(6);
    // This reference belongs to the display-list manager, and Term gives it back through
    // ReleaseGfxResource.
    material->AddRef();
    return material;
}

}  // namespace

namespace {
oxGfxGenericDisplayListManager* g_displayListManager = nullptr;
}  // namespace

oxGfxGenericDisplayListManager* oxGfxGenericDisplayListManager::GetInstance() {
    // Made on first use; a failed allocation leaves it null and the next call tries again.
    if (g_displayListManager == nullptr) g_displayListManager = new oxGfxGenericDisplayListManager();
    return g_displayListManager;
}

oxGfxGenericDisplayList* oxGfxGenericDisplayListManager::CreateDisplayList(const oxGfxStreamDecl* streams,
                                                                           uint32_t count) {
    return g_GfxVertexDeclarations ? g_GfxVertexDeclarations->CreateDisplayList(streams, count) : nullptr;
}

void oxGfxGenericDisplayListManager::DestroyDisplayList(oxGfxGenericDisplayList* list) {
    if (g_GfxVertexDeclarations) g_GfxVertexDeclarations->DestroyDisplayList(list);
}

void oxGfxGenericDisplayListManager::DestroyAllDisplayLists() {
    if (g_GfxVertexDeclarations) g_GfxVertexDeclarations->DestroyAllDisplayLists();
}

oxGfxGenericDisplayListManager* oxGfxGenericDisplayListManager::Existing() {
    return g_displayListManager;
}

void oxGfxGenericDisplayListManager::DestroyInstance() {
    if (g_displayListManager == nullptr) return;
    // Term has to run before the delete: the destructor's body frees just the frame arrays, while
    // Term also drops the default material and the material copies.
    g_displayListManager->Term();
    delete g_displayListManager;
    g_displayListManager = nullptr;
}

oxGfxGenericDisplayListManager::~oxGfxGenericDisplayListManager() {
    FreeFrames();
}

uint32_t oxGfxGenericDisplayListManager::Init(const oxGfxInitParams& params, compat::gfx::IDevice* device) {
    return Init(params.maxDisplayLists, params.displayListVertexBufferBytes,
                params.displayListIndexBufferBytes, device);
}

uint32_t oxGfxGenericDisplayListManager::Init(uint32_t maxEntries, uint32_t vertexBytes, uint32_t indexBytes,
                                              compat::gfx::IDevice* device) {
    // Tested before anything is freed, so a call with no entries leaves an earlier set-up as it
    // was.
    if (maxEntries == 0) return 1;
    FreeFrames();
    if (!defaultMaterial_) defaultMaterial_ = CreateDefaultMaterial();
    vertexArraySize_ = vertexBytes;
    indexArraySize_ = indexBytes;
    renderFrame_ = 0;
    // The two indices must always differ, or clients would write into the arrays being uploaded.
    // BeginFrame keeps them apart by stepping modulo 2.
    editFrame_ = 1;
    maximum_ = maxEntries;
    entriesReported_ = false;
    for (oxGfxDisplayListFrame& frame : frames_) {
        // The sizes are stored once for both frames. An allocation that fails leaves a null
        // pointer here and Init still returns 0; the reserving, entry-taking and drawing methods
        // test for that null.
        frame = oxGfxDisplayListFrame{};
        frame.vertices = static_cast<uint8_t*>(MemAlloc(vertexArraySize_));
        frame.indices = static_cast<uint8_t*>(MemAlloc(indexArraySize_));
        frame.entries = new (std::nothrow) oxGfxDisplayListEntry[maximum_];
        // The slot number is written here and nowhere else in the manager. FillEntry and
        // BeginFrame leave it alone, so it stays equal to the array position for the life of the
        // array.
        if (frame.entries != nullptr)
            for (uint32_t i = 0; i < maximum_; ++i)
                frame.entries[i].slot = i;
    }
    // Remembered even when a buffer cannot be made, so that RestoreDeviceBuffers can try again on
    // the same device.
    bufferDevice_ = device;
    if (device) {
        buffers_.Create(*device, vertexArraySize_, indexArraySize_);
        uploadTarget_ = &buffers_;
    }
    return 0;
}

void oxGfxGenericDisplayListManager::FreeFrames() {
    for (oxGfxDisplayListFrame& frame : frames_) {
        MemFree(frame.vertices);
        MemFree(frame.indices);
        delete[] frame.entries;
        // Clears the counters together with the pointers, so no used count outlives the arrays it
        // describes.
        frame = oxGfxDisplayListFrame{};
    }
}

void oxGfxGenericDisplayListManager::ReleaseDeviceBuffers() {
    // The device pointer and the upload target stay set, which is how RestoreDeviceBuffers knows
    // there is something to rebuild. Until then uploads are skipped and BindEntry returns false.
    buffers_.Release();
}

uint32_t oxGfxGenericDisplayListManager::RestoreDeviceBuffers() {
    // Nothing to rebuild when Init had no device or another upload target has been set; that
    // counts as success.
    if (!bufferDevice_ || uploadTarget_ != &buffers_) return 0;
    return buffers_.Create(*bufferDevice_, vertexArraySize_, indexArraySize_);
}

uint32_t oxGfxGenericDisplayListManager::Term() {
    buffers_.Release();
    bufferDevice_ = nullptr;
    // A target set from outside is not the manager's own and stays in place.
    if (uploadTarget_ == &buffers_) uploadTarget_ = nullptr;
    FreeFrames();
    maximum_ = 0;
    materialLib_.ReleaseAll(materialLib_.Other());
    materialLib_.ReleaseAll(materialLib_.Current());
    ReleaseGfxResource(defaultMaterial_);
    defaultMaterial_ = nullptr;
    return 0;
}

uint32_t oxGfxGenericDisplayListManager::BeginFrame() {
    // Flips between 0 and 1: from 0 the unsigned subtraction wraps to all ones, whose low bit is
    // 1, and from 1 it gives 0.
    indexSelector_ = (indexSelector_ - 1) & 1;
    // The order matters: the frame just filled becomes the render frame before the edit index
    // moves on. With render 0 and edit 1 the result is render 1 and edit 0.
    renderFrame_ = editFrame_;
    editFrame_ = (editFrame_ + 1) % 2;
    oxGfxDisplayListFrame& frame = frames_[editFrame_];
    frame.vertexBytesUsed = frame.reserved = frame.indexBytesUsed = 0;
    // Clearing the used entries is enough, since those past the count were not taken. inGroup
    // needs it most: FillEntry does not write it, so a stale mark would keep a new primitive out
    // of DrawFrame.
    for (uint32_t i = 0; i < frame.entriesUsed; ++i) {
        frame.entries[i].desc = GenericPrimitiveDesc{};
        frame.entries[i].inGroup = 0;
    }
    frame.entriesUsed = 0;
    // The copies the render frame draws with stay; those of the frame before it go.
    materialLib_.SwapAndRelease();
    // Runs once the new edit frame is empty, so whatever the geometries reserve while resetting or
    // publishing is not wiped again. All are reset before the first one publishes.
    UpdateGeometries();
    for (auto it = geometries_.begin(); it != geometries_.end();) {
        // Erasing from a std::set invalidates just the erased element's iterator, so a geometry
        // may detach itself here but must not detach the one that follows it.
        oxGfxGenericDisplayListGeometry* geometry = *it++;  // publishing may detach it
        geometry->PublishRecords();
    }
    return 0;
}

uint32_t oxGfxGenericDisplayListManager::UploadFrame() {
    const oxGfxDisplayListFrame& frame = frames_[renderFrame_];
    if (uploadTarget_ == nullptr) return 0;
    // Copies the used front part of the array. The vertex buffer goes by frame number and the
    // index buffer by the selector, the same pair that BindEntry passes when drawing.
    if (frame.vertexBytesUsed != 0)
        uploadTarget_->UploadVertices(renderFrame_, frame.vertices, frame.vertexBytesUsed);
    if (frame.indexBytesUsed != 0)
        uploadTarget_->UploadIndices(indexSelector_, frame.indices, frame.indexBytesUsed);
    return 0;
}

void* oxGfxGenericDisplayListManager::GetEditVertexData(uint32_t bytes) {
    oxGfxDisplayListFrame& frame = frames_[editFrame_];
    // The sum is made in 64 bits, so a huge request cannot wrap round and appear to fit. With 96
    // of 100 bytes used, a request for 16 wants 112 and is reported 12 short.
    const uint64_t wanted = uint64_t(frame.vertexBytesUsed) + bytes;
    if (frame.vertices == nullptr || wanted > vertexArraySize_) {
        g_GfxLib.Error(
            "oxGfxGenericDisplayListManager::GetEditVertexData() - Not enough of memory in vertex data "
            "array, "
            "need %d bytes",
            int(wanted - vertexArraySize_));
        return nullptr;
    }
    void* data = frame.vertices + frame.vertexBytesUsed;
    // The counter moves only on success, so after a refusal a smaller request may still fit. No
    // padding is added: each block starts where the last ended.
    frame.vertexBytesUsed = uint32_t(wanted);
    return data;
}

void* oxGfxGenericDisplayListManager::GetEditIndexData(uint32_t bytes) {
    oxGfxDisplayListFrame& frame = frames_[editFrame_];
    const uint64_t wanted = uint64_t(frame.indexBytesUsed) + bytes;
    if (frame.indices == nullptr || wanted > indexArraySize_) {
        g_GfxLib.Error(
            "oxGfxGenericDisplayListManager::GetEditIndexData() - Not enough of memory in index data "
            "array, need %d bytes",
            int(wanted - indexArraySize_));
        return nullptr;
    }
    void* data = frame.indices + frame.indexBytesUsed;
    frame.indexBytesUsed = uint32_t(wanted);
    return data;
}

bool oxGfxGenericDisplayListManager::AppendIndex(uint16_t index) {
    void* data = GetEditIndexData(sizeof(uint16_t));
    if (data == nullptr) return false;
    std::memcpy(data, &index, sizeof(index));
    return true;
}

oxGfxDisplayListEntry* oxGfxGenericDisplayListManager::TakeEntry() {
    oxGfxDisplayListFrame& frame = frames_[editFrame_];
    if (frame.entries == nullptr) return nullptr;
    // The report flag is reset by Init alone, so later full frames drop their primitives silently.
    if (frame.entriesUsed >= maximum_) {
        // Whatever asked draws nothing this frame: said once, as the vertex and index arrays say theirs.
        if (!entriesReported_) {
            entriesReported_ = true;
            g_GfxLib.Error(
                "oxGfxGenericDisplayListManager::TakeEntry() - All %u display list entries of the frame are "
                "taken: primitives are dropped (raise MaxDisplayList)",
                maximum_);
        }
        return nullptr;
    }
    return &frame.entries[frame.entriesUsed++];
}

oxGfxDisplayListEntry* oxGfxGenericDisplayListManager::FillPrimitiveSlot(const GenericPrimitiveDesc& desc) {
    oxGfxDisplayListEntry* entry = TakeEntry();
    if (entry == nullptr) return nullptr;
    FillEntry(*entry, desc);
    // The entry draws with the library's copy of the material. When no copy is returned, the
    // pointer taken over from the description stays.
    if (oxGfxMaterial* copy = materialLib_.GetOrCreate(desc.material)) entry->desc.material = copy;
    return entry;
}

void oxGfxGenericDisplayListManager::FillEntry(oxGfxDisplayListEntry& entry,
                                               const GenericPrimitiveDesc& desc) {
    entry.primitiveType = desc.type;
    entry.indexCount = desc.indexCount;
    entry.minVertex = 0;
    // The highest index is inclusive: 4 vertices give 3, and DrawIndexed turns that back into 3 -
    // 0 + 1 = 4. The zero test keeps an empty description from wrapping to the largest unsigned
    // value.
    entry.maxVertex = desc.vertexCount == 0 ? 0 : desc.vertexCount - 1;
    // The description counts bytes, while the draw counts 16-bit indices: byte 12 becomes index 6.
    entry.firstIndex = desc.indexStart / sizeof(uint16_t);
    entry.vertexOffset = desc.vertexStart;
    entry.vertexStride = desc.vertexStride;
    entry.desc = desc;
}

namespace {

// Turns an index count into the primitive count the draw call takes: 36 indices make 12 triangles
// in a list (type 3), but 34 in a strip or fan (types 4 and 5), where each index after the second
// adds one.
uint32_t PrimitiveCount(uint32_t type, uint32_t indexCount) {
    switch (type) {
        case 1:
            return indexCount / 2;
        case 2:
            return indexCount - 1;
        case 3:
            return indexCount / 3;
        case 4:
        case 5:
            return indexCount - 2;
        case 7:
            return indexCount / 4;
        default:
            return indexCount;  // points, type 6 and unknown types
    }
}

}  // namespace

void oxGfxGenericDisplayListManager::DrawIndexed(oxGfxPCDevice& device,
                                                 const oxGfxDisplayListEntry& entry) const {
    // The base vertex is 0 because BindEntry has already applied the entry's byte offset to the
    // stream, so indices count from the entry's own first vertex.
    device.DrawIndexedPrimitive(entry.primitiveType, 0, entry.minVertex,
                                entry.maxVertex - entry.minVertex + 1, entry.firstIndex,
                                PrimitiveCount(entry.primitiveType, entry.indexCount));
}

uint32_t oxGfxGenericDisplayListManager::DrawFrame(oxGfxPCDevice& device) {
    const oxGfxDisplayListFrame& frame = frames_[renderFrame_];
    oxGfxPCCachedDevice* cache = device.Cache();
    if (!cache || frame.entries == nullptr) return 0;
    uint32_t drawn = 0;
    for (uint32_t i = 0; i < frame.entriesUsed; ++i) {
        const oxGfxDisplayListEntry& entry = frame.entries[i];
        // Binding comes last in the test, so skipped entries do not touch the device's stream
        // state.
        if (entry.indexCount == 0 || entry.inGroup || !BindEntry(*cache, entry)) continue;
        // A format of 0 sets nothing, and the entry draws with the vertex format already on the
        // device.
        if (entry.desc.vertexFormat != 0) cache->Device()->SetFVF(entry.desc.vertexFormat);
        if (entry.desc.material) SetupMaterialBlendStates(*cache, entry.desc.material->flags);
        device.SetWorld(entry.desc.worldTransform);
        DrawIndexed(device, entry);
        ++drawn;
    }
    return drawn;
}

uint32_t oxGfxGenericDisplayListManager::AttachGeometry(oxGfxGenericDisplayListGeometry* geometry) {
    // A set keeps one registration per geometry: attaching twice changes nothing, and one detach
    // removes it.
    geometries_.insert(geometry);
    return 0;
}

uint32_t oxGfxGenericDisplayListManager::DetachGeometry(oxGfxGenericDisplayListGeometry* geometry) {
    geometries_.erase(geometry);
    return 0;
}

uint32_t oxGfxGenericDisplayListManager::UpdateGeometries() {
    uint32_t result = 0;
    // Each geometry is reset even after one has returned non-zero. Reset must not detach its own
    // geometry, because this loop still holds the iterator to it.
    for (oxGfxGenericDisplayListGeometry* geometry : geometries_)
        if (geometry->Reset() != 0) result = 1;
    return result;
}

size_t oxGfxGenericDisplayListManager::GetMemoryUsage() const {
    // Counts the object and the vertex and index arrays of both frames; entry arrays and device
    // buffers are left out.
    size_t bytes = sizeof(*this);
    for (const oxGfxDisplayListFrame& frame : frames_) {
        if (frame.vertices != nullptr) bytes += vertexArraySize_;
        if (frame.indices != nullptr) bytes += indexArraySize_;
    }
    return bytes;
}
