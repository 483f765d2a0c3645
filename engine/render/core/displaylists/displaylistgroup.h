// Display-list groups ("DLG "): the render-side display list of a batch of immediate geometry. A group
// collects the display-list geometries a scene's meta pipeline turns into primitives, and holds the shared
// display list of its vertex layout. Holders of a display list keep it by reference count.
#pragma once

#include <atomic>
#include <cstdint>

#include "engine/platform/containers/alignedvector.h"
#include "engine/render/core/geometry/vertexdecl.h"
#include "engine/render/core/resources/resourcetypes.h"

// The shared display list of a vertex layout (one stream of at most 16 element words, the rest
// dropped), with no reference added; null when the layout cannot be declared.
oxGfxGenericDisplayList* oxGfxCreateDisplayList(const oxGfxAlignedVector<uint32_t>& layout);
// Holds list in holder: a reference taken on the new list, the old one's dropped (destroyed below 1).
void AssignRefCountedPointer(oxGfxGenericDisplayList*& holder, oxGfxGenericDisplayList* list);

// What game objects keep of a render-side display list: two words and the list.
struct oxGfxDisplayListHolder {
    uint32_t words[2] = {};
    oxGfxGenericDisplayList* list = nullptr;
};
// Zeroes the words and drops the list.
void ClearDisplayListHolder(oxGfxDisplayListHolder& holder);

class oxGfxDisplayListGroup : public oxGfxCoreResource {
  public:
    static constexpr uint32_t kType = MemoryOrderFourCC("DLG ");

    oxGfxDisplayListGroup() : oxGfxCoreResource(kType) {}
    ~oxGfxDisplayListGroup() override;

    // Makes the group's display list for the layout and holds it. 0, or 2 when it cannot be made.
    uint32_t Init(const oxGfxAlignedVector<uint32_t>& layout);
    // The data of a display-list request: the vertex layout of the batch that asked.
    uint32_t InitFromData(const void* data) override;
    // Empties the entries. 0.
    uint32_t Clear();
    // Empties the entries and lets the display list go. 0.
    uint32_t Release();
    // Appends a display-list geometry. 0, or 1 for null or a group without a display list.
    uint32_t Add(void* geometry);
    uint32_t Unload(oxGfxResourceManager&) override { return Release(); }

    const oxGfxAlignedVector<void*>& Entries() const { return entries_; }
    oxGfxGenericDisplayList* DisplayList() const { return displayList_; }

  private:
    oxGfxAlignedVector<void*> entries_;
    oxGfxGenericDisplayList* displayList_ = nullptr;
};
