/*
 * Keeps what display lists write in plain memory, so that the vertices, indices and primitives of
 * a frame can be read back. Writers are held to the capacities given at construction and get null
 * or false when one is used up. The readers take a recorded primitive and copy out its share of
 * the data, which must happen before NewFrame empties everything.
 */
#include "game/core/debug/display_list_recorder.h"

#include <cstring>

CRecordingDisplayListManager::CRecordingDisplayListManager(uint32_t vertexBytes, uint32_t indexCount,
                                                           uint32_t primitiveSlots)
    : vertexCapacity_(vertexBytes), indexCapacity_(indexCount), slotCount_(primitiveSlots) {
    vertexData_.reserve(vertexBytes);  // reserved once, so edit pointers stay valid for the frame
}

void* CRecordingDisplayListManager::EditVertexData(uint32_t bytes) {
    // Compared with the space left, since adding the sizes first could wrap. With 1000 bytes of
    // capacity and 900 used, a request for 150 is refused and reported as 50 short.
    if (bytes > vertexCapacity_ - vertexData_.size()) {
        log.Error(
            "oxGfxGenericDisplayListManager::GetEditVertexData() - Not enough of memory in vertex data "
            "array, need %d bytes",
            int(vertexData_.size() + bytes - vertexCapacity_));
        return nullptr;
    }
    size_t at = vertexData_.size();
    vertexData_.resize(at + bytes);
    return vertexData_.data() + at;
}

bool CRecordingDisplayListManager::AppendIndex(uint16_t index) {
    if (indices_.size() >= indexCapacity_) return false;
    indices_.push_back(index);
    return true;
}

oxGfxDisplayListEntry* CRecordingDisplayListManager::FillPrimitiveSlot(const GenericPrimitiveDesc& desc) {
    if (primitives_.size() >= slotCount_) return nullptr;
    primitives_.push_back(desc);
    // The entry pointer is really the address of the recorded description. It must not be used as
    // an entry, only handed to Recorded, which casts it back.
    return reinterpret_cast<oxGfxDisplayListEntry*>(&primitives_.back());
}

const GenericPrimitiveDesc& CRecordingDisplayListManager::Recorded(const oxGfxDisplayListEntry* primitive) {
    return *reinterpret_cast<const GenericPrimitiveDesc*>(primitive);
}

std::vector<DebugVertex> CRecordingDisplayListManager::Vertices(const GenericPrimitiveDesc& primitive) const {
    std::vector<DebugVertex> vertices(primitive.vertexCount);
    // vertexStart is a byte offset, and the caller must know that the primitive was written with
    // this vertex type, as nothing here checks it.
    std::memcpy(vertices.data(), vertexData_.data() + primitive.vertexStart,
                vertices.size() * sizeof(DebugVertex));
    return vertices;
}

std::vector<TexturedVertex> CRecordingDisplayListManager::TexturedVertices(
    const GenericPrimitiveDesc& primitive) const {
    std::vector<TexturedVertex> vertices(primitive.vertexCount);
    std::memcpy(vertices.data(), vertexData_.data() + primitive.vertexStart,
                vertices.size() * sizeof(TexturedVertex));
    return vertices;
}

std::vector<uint16_t> CRecordingDisplayListManager::Indices(const GenericPrimitiveDesc& primitive) const {
    // indexStart is in bytes too: 12 means the seventh 16-bit index.
    auto first = indices_.begin() + primitive.indexStart / sizeof(uint16_t);
    return {first, first + primitive.indexCount};
}

// Clearing keeps the reserved vertex memory, so the next frame again fills it without moving. Edit
// pointers and primitives from the old frame are no longer valid.
void CRecordingDisplayListManager::NewFrame() {
    vertexData_.clear();
    indices_.clear();
    primitives_.clear();
}
