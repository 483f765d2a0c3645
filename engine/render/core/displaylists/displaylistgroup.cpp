/*
 * Ties a group of geometry pointers to the shared display list of its vertex layout, whose
 * lifetime follows a reference count. Init must succeed before Add accepts anything, and after
 * Release it is needed again.
 */
#include "engine/render/core/displaylists/displaylistgroup.h"

#include "engine/render/core/displaylists/displaylist.h"

oxGfxGenericDisplayList* oxGfxCreateDisplayList(const oxGfxAlignedVector<uint32_t>& layout) {
    oxGfxStreamDecl stream;
    for (uint32_t element : layout)
        if (!stream.Append(element)) break;
    return oxGfxGenericDisplayListManager::CreateDisplayList(&stream, 1);
}

void AssignRefCountedPointer(oxGfxGenericDisplayList*& holder, oxGfxGenericDisplayList* list) {
    // The new reference is taken before the old one is dropped, so assigning the list already held
    // takes its count from 1 to 2 and back, never to 0.
    if (list) list->AddRef();
    oxGfxGenericDisplayList* previous = holder;
    holder = list;
    if (previous) previous->Release();  // the last reference gives the layout back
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
    // On failure the group keeps the list it held before.
    if (!list) return kGfxOutOfMemory;
    AssignRefCountedPointer(displayList_, list);
    return kGfxOk;
}

uint32_t oxGfxDisplayListGroup::InitFromData(const void* data) {
    // Null data stands for a layout without elements.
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
    // Stores the bare pointer: the group neither owns the geometry nor looks for duplicates.
    return entries_.PushBack(geometry) ? kGfxOk : kGfxOutOfMemory;
}
