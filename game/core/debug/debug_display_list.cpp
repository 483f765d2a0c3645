/*
 * Builds debug primitives vertex by vertex in the manager's frame buffers and keeps pointers to
 * the finished ones. Begin notes how full the buffers are, the vertex calls append a vertex and
 * its index, and End describes that range as one primitive, reading the transforms, texture and
 * material at that moment. The flag word, shared with its owner, decides whether a primitive may
 * begin and whether vertices are accepted. Once a buffer runs out, dropped_ turns the remaining
 * vertex calls and End into no-ops until the next Begin.
 */
#include "game/core/debug/debug_display_list.h"

#include <cstring>

#include "engine/platform/memory/memalloc.h"

CDebugDisplayList::CDebugDisplayList(IDisplayListManager& manager, oxGfxDisplayListGeometry* geometry,
                                     uint32_t* flagWord)
    : manager_(manager), geometry_(geometry), flags_(flagWord) {}

CDebugDisplayList::~CDebugDisplayList() {
    MemFree(primitives_);
}

// Finished primitives, the flag word and the textured setting survive, so several shapes can go
// through one list in a frame.
void CDebugDisplayList::Reset() {
    worldTransform = kMat44Identity;
    secondTransform = kMat44Identity;
    material = nullptr;
    texture = 0;
    vertexCount_ = indexCount_ = 0;
    vertexStart_ = indexStart_ = 0;
    vertexColour_ = 0;
}

int CDebugDisplayList::Begin(uint32_t primitiveType) {
    if (!(*flags_ & kFlagEditable)) return 1;
    type_ = primitiveType;
    // Overwritten on each Begin, so a caller's own fourth value has to be set between Begin and
    // End.
    colourParams[3] = -1.0f;
    vertexCount_ = indexCount_ = 0;
    // A primitive is described by starts and counts alone, so nothing else may append to the
    // manager's buffers until End.
    vertexStart_ = manager_.VertexBytesUsed();
    indexStart_ = manager_.IndexBytesUsed();
    dropped_ = false;
    *flags_ = (*flags_ & ~kFlagClearedByBegin) | kFlagBuilding;
    return 0;
}

void CDebugDisplayList::AddVertex3D(const Vec4& position) {
    AddVertex(position.x, position.y, position.z);
}

void CDebugDisplayList::AddVertex2D(float x, float y) {
    AddVertex(x, y, 0.0f);
}

void CDebugDisplayList::AddVertex(float x, float y, float z) {
    if (!(*flags_ & kFlagBuilding) || dropped_ || textured_) return;
    void* data = manager_.EditVertexData(sizeof(DebugVertex));
    if (!data) {
        dropped_ = true;  // the manager has reported it
        return;
    }
    const DebugVertex vertex = {x, y, z, vertexColour_};
    std::memcpy(data, &vertex, sizeof(vertex));
    if (!AppendIndex(uint16_t(vertexCount_))) return;
    ++vertexCount_;
}

void CDebugDisplayList::AddTexturedVertex(float x, float y, float z, uint16_t u, uint16_t v) {
    if (!(*flags_ & kFlagBuilding) || dropped_ || !textured_) return;
    void* data = manager_.EditVertexData(sizeof(TexturedVertex));
    if (!data) {
        dropped_ = true;  // the manager has reported it
        return;
    }
    const TexturedVertex vertex = {x, y, z, vertexColour_, u, v};
    std::memcpy(data, &vertex, sizeof(vertex));
    if (!AppendIndex(uint16_t(vertexCount_))) return;
    ++vertexCount_;
}

bool CDebugDisplayList::AppendIndex(uint16_t index) {
    if (!manager_.AppendIndex(index)) {
        dropped_ = true;
        return false;
    }
    ++indexCount_;
    return true;
}

// With four strip vertices written this appends 3 and then 4, giving 0 1 2 3 3 4 4 5 6 7 once the
// next quad follows. The triangles across the join have no area, and six indices a quad keep the
// winding the same.
void CDebugDisplayList::AddDegenerateIndices() {
    if (vertexCount_ == 0 || dropped_) return;
    if (AppendIndex(type_ == kPrimitiveTriangleStrip ? uint16_t(vertexCount_ - 1) : 0))
        AppendIndex(uint16_t(vertexCount_));
}

int CDebugDisplayList::End() {
    // Read before the bit is cleared, so a second End, or one after a refused Begin, makes nothing
    // and returns 0.
    bool building = *flags_ & kFlagBuilding;
    *flags_ &= ~kFlagBuilding;
    if (!building || vertexCount_ == 0 || dropped_) return 0;
    GenericPrimitiveDesc desc = {};
    desc.type = type_;
    desc.vertexCount = vertexCount_;
    desc.vertexStart = vertexStart_;
    desc.indexCount = indexCount_;
    desc.indexStart = indexStart_;
    std::memcpy(desc.colourParams, colourParams, sizeof(colourParams));
    desc.extraWord = extraWord;
    desc.worldTransform = worldTransform;
    desc.secondTransform = secondTransform;
    // Textured vertices have no fixed-function code: their draw declares them.
    desc.vertexFormat = textured_ ? 0 : kDebugVertexFormat;
    desc.vertexStride = textured_ ? kTexturedVertexStride : kDebugVertexStride;
    desc.texture = texture;
    desc.geometry = geometry_;
    desc.material = material ? material : manager_.DefaultMaterial();
    oxGfxDisplayListEntry* primitive = manager_.FillPrimitiveSlot(desc);
    if (!primitive || !AppendPrimitive(primitive)) return 2;
    return 0;
}

bool CDebugDisplayList::AppendPrimitive(oxGfxDisplayListEntry* primitive) {
    if (primitiveCount_ == primitiveCapacity_) {
        // Doubles the array, starting from a few entries (an empty array has nothing to double).
        uint32_t capacity = primitiveCount_ < 4 ? 8 : primitiveCount_ * 2;
        auto* grown = static_cast<oxGfxDisplayListEntry**>(MemAlloc(capacity * sizeof(*primitives_)));
        // The old array is still in place here, so a failed growth loses only the new primitive.
        if (!grown) return false;
        if (primitiveCount_) std::memcpy(grown, primitives_, primitiveCount_ * sizeof(*primitives_));
        MemFree(primitives_);
        primitives_ = grown;
        primitiveCapacity_ = capacity;
    }
    primitives_[primitiveCount_++] = primitive;
    return true;
}
