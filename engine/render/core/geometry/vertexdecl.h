// Vertex layouts: the engine's 32-bit vertex element words, the stream declarations that group them (one
// per vertex block of a vertex buffer), their bank records ("oxGfxVertexElement", "oxGfxStream"), and the
// shared display lists that turn a layout into one device vertex declaration.
//
// Element word: bits 0-4 engine type, 5-7 tessellation method, 8-12 engine usage, 13-17 usage index,
// 18-31 byte offset inside the vertex. The device layer maps types and usages to the device's own values
// (ToD3DDeclType, ToD3DDeclUsage); equal element arrays share one display list, keyed by the 64-bit name
// hash of the device elements, so a layout reaches the device once however many primitives use it.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>

#include "compat/gfx/types.h"
#include "engine/platform/memory/gfxobject.h"
#include "engine/platform/sync/lfpool.h"
#include "engine/platform/xmb/xmb_node.h"

namespace compat::gfx {
class IVertexDeclaration;
}
class oxGfxTypeInstance;

constexpr uint32_t VertexElementType(uint32_t word) {
    return word & 31;
}
constexpr uint32_t VertexElementMethod(uint32_t word) {
    return (word >> 5) & 7;
}
constexpr uint32_t VertexElementUsage(uint32_t word) {
    return (word >> 8) & 31;
}
constexpr uint32_t VertexElementUsageIndex(uint32_t word) {
    return (word >> 13) & 31;
}
constexpr uint32_t VertexElementOffset(uint32_t word) {
    return word >> 18;
}
constexpr uint32_t MakeVertexElement(uint32_t type, uint32_t method, uint32_t usage, uint32_t usageIndex,
                                     uint32_t offset) {
    return (type & 31) | (method & 7) << 5 | (usage & 31) << 8 | (usageIndex & 31) << 13 | offset << 18;
}

// Engine types 0..20 as the device knows them (5 and 18 are FLOAT4, 19 DEC3N, 20 UNUSED); 21..31 FLOAT4.
compat::gfx::DeclType ToD3DDeclType(uint32_t engineType);
// Engine usages 0..14 (10 prelight colour and 11 light direction are both COLOR); 15..31 POSITION.
compat::gfx::DeclUsage ToD3DDeclUsage(uint32_t engineUsage);
// Methods 0..6 pass through; 7 is sent as the default method.
compat::gfx::DeclMethod ToD3DDeclMethod(uint32_t engineMethod);

// The element words of one stream. At most kMaxElements are kept.
struct oxGfxStreamDecl {
    static constexpr uint32_t kMaxElements = 16;
    uint32_t capacity = kMaxElements;
    uint32_t count = 0;
    uint32_t words[kMaxElements] = {};

    // Appends a word; false (the word dropped) when the declaration is full.
    bool Append(uint32_t word) {
        if (count >= kMaxElements) return false;
        words[count++] = word;
        return true;
    }
};

// Bank records. The registrations run once per process (each is also done by its reader and writer).
void RegisterVertexElementType();
void RegisterStreamType();
uint32_t ReadVertexElement(const oxXMBNode& node);
oxGfxTypeInstance* WriteVertexElement(uint32_t word);
// Reads a stream's elements. 0; 1, with no element kept, for a stream of more elements than a layout
// holds (kMaxElements): a layout cut short would draw the vertices as something they are not.
uint32_t ReadStream(const oxXMBNode& node, oxGfxStreamDecl& declaration);
oxGfxTypeInstance* WriteStream(const oxGfxStreamDecl& declaration);

// One distinct layout: its device declaration and a copy of each stream's declaration. Owners count
// themselves in and out with AddRef and Release; the last Release destroys it. A list is only ever
// handed out with a count already taken for the receiver (under the manager's lock, the same lock the
// last Release destroys it under), so no thread can take hold of a list another thread is destroying;
// AddRef is for an owner that already holds a count and passes the list on.
struct oxGfxGenericDisplayList {
    std::atomic<int32_t> refCount{0};
    uint64_t key = 0;
    oxGfxStreamDecl* blocks[16] = {};
    compat::gfx::IVertexDeclaration* declaration = nullptr;

    int32_t AddRef() { return refCount.fetch_add(1, std::memory_order_acq_rel) + 1; }
    // Drops one count; below 1 the blocks are freed and the list destroyed, all under the manager's lock.
    // The new count (never below 0: a release without a count is refused).
    int32_t Release();
    // Gives the stream blocks back to their pool.
    void FreeBlocks();
};

// Two words and a counted display list: what a derived material is drawn with besides the material. A copy
// holds its own count on the list.
class oxGfxDisplayListRef {
  public:
    oxGfxDisplayListRef() = default;
    oxGfxDisplayListRef(const oxGfxDisplayListRef& other) { Assign(other); }
    oxGfxDisplayListRef& operator=(const oxGfxDisplayListRef& other) { return Assign(other); }
    ~oxGfxDisplayListRef() { SetDisplayList(nullptr); }

    // Copies the two words and holds other's list: its count is taken before the one held so far is
    // dropped (the last drop destroys that list), so assigning a reference to itself keeps its list.
    oxGfxDisplayListRef& Assign(const oxGfxDisplayListRef& other);
    // Holds the list, in the same order.
    void SetDisplayList(oxGfxGenericDisplayList* list);
    oxGfxGenericDisplayList* DisplayList() const { return displayList_; }

    uint32_t words[2] = {};

  private:
    oxGfxGenericDisplayList* displayList_ = nullptr;
};

// "VXDM": the shared layouts of the library: the stream-block and display-list pools and the map from
// layout key to display list.
class oxGfxVertexDeclarationManager final : public oxGfxTaggedObject {
  public:
    static constexpr uint32_t kTag = MemoryOrderFourCC("VXDM");
    static constexpr uint32_t kPoolSize = 512;
    // Device elements of a layout: all streams together, then the end marker.
    static constexpr uint32_t kMaxLayoutElements = 16;

    oxGfxVertexDeclarationManager();
    ~oxGfxVertexDeclarationManager() override;

    // The display list of the layout (count streams; stream s of the layout is device stream s),
    // shared with every earlier request of the same element array, with one count taken for the caller
    // inside the look-up (the caller gives it back with Release). Null when the device refuses the
    // declaration, when there is no device, or when the streams hold more than 16 elements in all (reported:
    // the device declaration has no room for them).
    oxGfxGenericDisplayList* CreateDisplayList(const oxGfxStreamDecl* streams, uint32_t count);
    // Removes the list from the map, releases its declaration and gives it back to the pool; the caller
    // has freed its blocks. Nothing for a list the map does not hold.
    void DestroyDisplayList(oxGfxGenericDisplayList* list);
    // One owner lets go of the list: the count drops and, below 1, the list's blocks are freed and the
    // list destroyed, in one critical section with CreateDisplayList's look-up. The new count.
    int32_t ReleaseDisplayList(oxGfxGenericDisplayList* list);
    // Every list left, whatever its count, in key order; the map is empty afterwards.
    void DestroyAllDisplayLists();

    uint32_t DisplayListCount() const;
    oxGfxStreamDecl* TakeBlock() { return blocks_.Allocate(); }
    void GiveBackBlock(oxGfxStreamDecl* block) { blocks_.Release(block); }

    // The key of a device element array (the elements before the end marker).
    static uint64_t LayoutKey(const compat::gfx::VertexElement* elements, uint32_t count);

  private:
    void DestroyLocked(oxGfxGenericDisplayList* list);

    mutable std::mutex lock_;  // creation and destruction come from loaders and the render thread
    oxGfxPCLFPool<oxGfxStreamDecl> blocks_;
    oxGfxPCLFPool<oxGfxGenericDisplayList> lists_;
    std::map<uint64_t, oxGfxGenericDisplayList*> map_;
    // Set once every list has gone at shutdown: releases that come after it are of lists already gone.
    bool allDestroyed_ = false;
};

extern oxGfxVertexDeclarationManager* g_GfxVertexDeclarations;
