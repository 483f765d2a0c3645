/*
 * Creates, refills, binds and releases the two vertex and two index buffers that carry the render
 * frame to the device. A buffer that could not be made is kept as null, which uploads skip and
 * Bind reports as false, so the rest works without checking the result of Create.
 */
#include "engine/render/core/displaylists/displaylist.h"

#include <cstring>

#include "compat/gfx/gfx.h"
#include "engine/render/core/device/cacheddevice.h"
#include "engine/render/core/library/gfxlib.h"

using compat::gfx::kOk;

namespace {

template <class Buffer>
void ReleaseBuffer(Buffer*& buffer) {
    if (buffer) buffer->Release();
    // Nulling the pointer makes a repeated release do nothing and lets later uploads see that the
    // buffer is gone.
    buffer = nullptr;
}

// Replaces the buffer's whole contents: the discard lets the device hand out fresh memory while it may
// still be drawing from the old.
template <class Buffer>
void Fill(Buffer* buffer, const void* data, uint32_t bytes) {
    void* target = nullptr;
    // When the lock fails the copy is skipped and nothing is reported. The byte count must not
    // exceed the size given to Create; the manager's reserving methods keep to that limit.
    if (!buffer || buffer->Lock(0, bytes, &target, compat::gfx::kLockDiscard) != kOk) return;
    std::memcpy(target, data, bytes);
    buffer->Unlock();
}

}  // namespace

uint32_t oxGfxDisplayListBuffers::Create(compat::gfx::IDevice& device, uint32_t vertexBytes,
                                         uint32_t indexBytes) {
    // The old buffers go first, so calling this again does not leak them.
    Release();
    uint32_t result = 0;
    for (uint32_t i = 0; i < 2; ++i) {
        if (device.CreateVertexBuffer(vertexBytes, kUsage, 0, compat::gfx::Pool::Default, &vertices_[i],
                                      nullptr) != kOk) {
            // The loop goes on after a failure, and all failures together give one message at the
            // end.
            vertices_[i] = nullptr;
            result = 1;
        }
        if (device.CreateIndexBuffer(indexBytes, kUsage, compat::gfx::Format::Index16,
                                     compat::gfx::Pool::Default, &indices_[i], nullptr) != kOk) {
            indices_[i] = nullptr;
            result = 1;
        }
    }
    if (result != 0)
        g_GfxLib.Error(
            "oxGfxGenericDisplayListManager::Init() - The dynamic display-list buffers could not "
            "all be created");
    return result;
}

void oxGfxDisplayListBuffers::Release() {
    for (uint32_t i = 0; i < 2; ++i) {
        ReleaseBuffer(vertices_[i]);
        ReleaseBuffer(indices_[i]);
    }
}

void oxGfxDisplayListBuffers::UploadVertices(uint32_t frame, const void* data, uint32_t bytes) {
    // The mask keeps the subscript within the two buffers.
    Fill(vertices_[frame & 1], data, bytes);
}

void oxGfxDisplayListBuffers::UploadIndices(uint32_t buffer, const void* data, uint32_t bytes) {
    Fill(indices_[buffer & 1], data, bytes);
}

bool oxGfxDisplayListBuffers::Bind(oxGfxPCCachedDevice& device, uint32_t frame, uint32_t indexBuffer,
                                   const oxGfxDisplayListEntry& entry) const {
    compat::gfx::IVertexBuffer* vertices = vertices_[frame & 1];
    compat::gfx::IIndexBuffer* indices = indices_[indexBuffer & 1];
    // Both are checked before either is bound, so a refusal leaves the device's bindings
    // unchanged.
    if (!vertices || !indices) return false;
    device.SetStreamSourceCached(0, vertices, entry.vertexOffset, entry.vertexStride);
    device.SetIndicesCached(indices);
    return true;
}
