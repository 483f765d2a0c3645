/*
 * Keeps a group's entries together with a reference-counted list that holds its vertex layout.
 * Init swaps in a new list, Add accepts entries only while a list is held, Clear empties the
 * entries alone, and Release also gives up the list.
 */
#include "engine/render/core/displaylistgroup.h"

oxGfxGenericDisplayList* oxGfxCreateDisplayList(const oxGfxAlignedVector<uint32_t>& layout) {
    auto* list = new oxGfxGenericDisplayList;
    if (!list) return nullptr;
    // The first element the list refuses ends the copy; the list is still returned, holding the
    // elements before it.
    for (uint32_t element : layout)
        if (list->layout.PushBackBounded(element) != 0) break;
    return list;
}

void AssignRefCountedPointer(oxGfxGenericDisplayList*& holder, oxGfxGenericDisplayList* list) {
    // The new reference is counted before the old one is dropped, so assigning a holder the list
    // it already has cannot delete that list midway.
    if (list) list->refCount.fetch_add(1, std::memory_order_acq_rel);
    oxGfxGenericDisplayList* previous = holder;
    holder = list;
    if (previous && previous->refCount.fetch_sub(1, std::memory_order_acq_rel) - 1 < 1) delete previous;
}

void ClearDisplayListHolder(oxGfxDisplayListHolder& holder) {
    holder.words[0] = holder.words[1] = 0;
    AssignRefCountedPointer(holder.list, nullptr);
}

oxGfxDisplayListGroup::~oxGfxDisplayListGroup() {
    Release();
}

uint32_t oxGfxDisplayListGroup::Init(const oxGfxAlignedVector<uint32_t>& layout) {
    oxGfxGenericDisplayList* list = oxGfxCreateDisplayList(layout);
    if (!list) return kGfxOutOfMemory;
    AssignRefCountedPointer(displayList_, list);
    return kGfxOk;
}

uint32_t oxGfxDisplayListGroup::InitFromData(const void* data) {
    static const oxGfxAlignedVector<uint32_t> kNoLayout;
    return Init(data ? *static_cast<const oxGfxAlignedVector<uint32_t>*>(data) : kNoLayout);
}

uint32_t oxGfxDisplayListGroup::Clear() {
    entries_.Clear();
    return kGfxOk;
}

uint32_t oxGfxDisplayListGroup::Release() {
    entries_.Clear();
    AssignRefCountedPointer(displayList_, nullptr);
    return kGfxOk;
}

uint32_t oxGfxDisplayListGroup::Add(void* geometry) {
    if (!geometry || !displayList_) return kGfxFailed;
    return entries_.PushBack(geometry) ? kGfxOk : kGfxOutOfMemory;
}
