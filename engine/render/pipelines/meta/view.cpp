/*
 * Builds and tears down a view's pooled entry list and keeps the visibility marks of two frames.
 * The list is singly linked and ends in a sentinel node instead of null: PushEntry appends in
 * front of the sentinel, and the destructor walks up to it.
 */
#include "engine/render/pipelines/meta/view.h"

#include "engine/platform/containers/poolregistry.h"

oxGfxSceneView::oxGfxSceneView(void* viewOwner) : owner(viewOwner) {
    nodePool = oxGfxAcquireSharedPool<oxGfxViewEntryNode>();
    entryPool = oxGfxAcquireSharedPool<oxGfxViewEntry>();
    sentinel = nodePool ? nodePool->Allocate() : nullptr;
    first = last = sentinel;
    PushEntry(oxGfxViewEntry{});
    countWord = 8;
}

oxGfxSceneView::~oxGfxSceneView() {
    for (oxGfxViewEntryNode* node = entryCount ? first : nullptr; node && node != sentinel;) {
        // The link is read first, because the node goes back to its pool below.
        oxGfxViewEntryNode* following = node->next;
        if (entryPool) entryPool->Release(node->entry);
        nodePool->Release(node);
        node = following;
    }
    if (sentinel) nodePool->Release(sentinel);
    if (nodePool) oxGfxReleaseSharedPool<oxGfxViewEntryNode>();
    if (entryPool) oxGfxReleaseSharedPool<oxGfxViewEntry>();
}

bool oxGfxSceneView::PushEntry(const oxGfxViewEntry& entry) {
    if (!nodePool || !entryPool || !sentinel) return false;
    oxGfxViewEntryNode* node = nodePool->Allocate();
    if (!node) return false;
    oxGfxViewEntry* copy = entryPool->Allocate();
    if (!copy) {
        nodePool->Release(node);
        return false;
    }
    *copy = entry;
    node->entry = copy;
    node->next = sentinel;
    // In an empty list last is the sentinel, so first is set instead of linking from it.
    if (entryCount == 0)
        first = node;
    else
        last->next = node;
    last = node;
    ++entryCount;
    return true;
}

uint32_t oxGfxVisibilitySet::UpdateVisibilityHistory() {
    // A word of 1 becomes 3 and a word of 2 becomes 0, so this runs before the new frame writes
    // bit 0.
    for (oxGfxSceneInstance* member : members)
        member->visibility = (member->visibility & ~2u) | (member->visibility & 1u) << 1;
    return kGfxOk;
}

uint32_t oxGfxVisibilitySet::Unload(oxGfxResourceManager&) {
    members.Clear();
    second.Clear();
    return kGfxOk;
}

uint32_t oxGfxVisibilitySet::CopyMembers(const oxGfxAlignedVector<oxGfxSceneInstance*>& source) {
    return second.Assign(source) ? kGfxOk : kGfxOutOfMemory;
}
