/*
 * Builds a small skeleton block for the bones between a given bone and "Root" and keeps it in a
 * list entry. Entries come from one preallocated array shared by the lists and threaded through
 * `next` while free; chain blocks are allocated separately. Init has to run with a nonzero
 * capacity before Add can succeed. Add takes an entry, fills it and links it, and Remove undoes
 * those steps.
 */
#include "game/characters/animation/pose/micro_skeleton.h"

#include <cstdlib>
#include <new>

#include "engine/anim/skeleton/anm_skeleton.h"
#include "engine/platform/memory/memlib.h"
#include "game/objects/hashes.h"
#include "game/objects/registry/object_host.h"

namespace {

CMicroSkeletonPool s_microSkeletonPool;

// Chain blocks come from the memory library, 16-byte aligned as skeleton blocks are.
uint8_t* AllocateChain(uint32_t bytes) {
    CAllocator* allocator = g_MemoryLib.CurrentAllocator();
    return allocator ? static_cast<uint8_t*>(allocator->Alloc(bytes, 16, __FILE__, __LINE__)) : nullptr;
}

void ReleaseChain(uint8_t* chain) {
    CAllocator* allocator = g_MemoryLib.CurrentAllocator();
    if (chain && allocator) allocator->Free(chain);
}

}  // namespace

CMicroSkeletonPool& MicroSkeletonPool() {
    return s_microSkeletonPool;
}

uint32_t MicroSkeletonRootId() {
    return static_cast<uint32_t>(HashName64("Root"));
}

void CMicroSkeletonPool::Init(uint32_t capacity) {
    Term();
    entries_ =
        capacity ? static_cast<CMicroSkeleton*>(std::calloc(capacity, sizeof(CMicroSkeleton))) : nullptr;
    if (!entries_) {
        if (capacity) ObjectLog().Error("g_AnimationManager: no memory for %u micro-skeletons\n", capacity);
        return;
    }
    capacity_ = capacity;
    for (uint32_t i = 0; i < capacity; ++i) {
        new (&entries_[i]) CMicroSkeleton();
        entries_[i].next = i + 1 < capacity ? &entries_[i + 1] : nullptr;
    }
    free_ = entries_;
}

void CMicroSkeletonPool::Term() {
    // The entries live in this array, so lists have to be emptied before Term, and before Init,
    // which calls it.
    std::free(entries_);
    entries_ = free_ = nullptr;
    capacity_ = inUse_ = 0;
}

CMicroSkeleton* CMicroSkeletonPool::Take() {
    CMicroSkeleton* entry = free_;
    if (!entry) return nullptr;
    // The link is read before the entry is reset, because the reset clears `next`.
    free_ = entry->next;
    *entry = CMicroSkeleton();
    ++inUse_;
    return entry;
}

// Pointers outside the array are ignored. An entry may go back only once: a second return would
// link the free list to itself.
void CMicroSkeletonPool::GiveBack(CMicroSkeleton* entry) {
    if (!entry || entry < entries_ || entry >= entries_ + capacity_) return;
    entry->previous = nullptr;
    entry->next = free_;
    free_ = entry;
    --inUse_;
}

// Adding a bone twice makes two entries; Remove drops the newer one, as it searches from the head.
CMicroSkeleton* CMicroSkeletonList::Add(const uint8_t* skeleton, uint32_t boneId) {
    if (!skeleton || boneId == 0) return nullptr;
    CMicroSkeleton* entry = MicroSkeletonPool().Take();
    if (!entry) return nullptr;
    const oxAnmSkeleton s{skeleton};
    const uint32_t rootId = MicroSkeletonRootId();
    uint32_t count = 0;
    const uint32_t size = s.GetChainSize(boneId, rootId, &count);
    entry->chain = size > 0 && count > 0 ? AllocateChain(size) : nullptr;
    if (!entry->chain) {
        // The entry was taken before the chain's size was known, so a failure has to return it or
        // the pool shrinks.
        MicroSkeletonPool().GiveBack(entry);
        return nullptr;
    }
    s.BuildChain(count, boneId, rootId, entry->chain);
    entry->rootNameId = rootId;
    entry->boneId = boneId;
    entry->next = head;
    if (head) head->previous = entry;
    head = entry;
    if (!tail) tail = entry;
    return entry;
}

void CMicroSkeletonList::Remove(uint32_t boneId) {
    const uint32_t rootId = MicroSkeletonRootId();
    CMicroSkeleton* entry = head;
    while (entry && !(entry->boneId == boneId && entry->rootNameId == rootId))
        entry = entry->next;
    if (!entry) return;
    (entry->previous ? entry->previous->next : head) = entry->next;
    (entry->next ? entry->next->previous : tail) = entry->previous;
    ReleaseChain(entry->chain);
    MicroSkeletonPool().GiveBack(entry);
}

// The loop ends because Add stamps the same root id that Remove looks for, so the search matches
// at the head.
void CMicroSkeletonList::RemoveAll() {
    while (head)
        Remove(head->boneId);
}
