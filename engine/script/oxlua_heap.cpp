/*
 * Serves allocations from one caller-supplied block by threading two doubly linked lists, free and
 * in use, through headers stored in the block itself. An allocation unlinks the first free block
 * that is large enough, splits off what it can and pushes the block on the used list; freeing
 * reverses this and merges neighbours. Links are offsets from the region start, so a header can be
 * reached only after Init has set that start. Nothing here locks, so callers must serialize their
 * calls.
 */
#include "engine/script/oxlua_heap.h"

#include <algorithm>
#include <cstring>

namespace {

// Marks the fourth header word of a block in use, so that freeing a pointer that is no payload (or one
// freed already) is refused rather than corrupting the lists.
constexpr uint32_t kInUseMark = 0x4C554155;  // "UALU"

}  // namespace

void oxLuaHeap::Init(void* block, uint32_t size) {
    Clear();
    block_ = block;
    blockSize_ = size;
    // Clear has already run, so each early return leaves an empty heap that still reports the
    // block and its size.
    if (!block || size == 0) return;
    auto base = reinterpret_cast<uintptr_t>(block);
    uintptr_t start = (base + 15) & ~uintptr_t{15};
    // With base 0x1008 and size 64, the region runs from 0x1010 to 0x1040: 48 usable bytes.
    uintptr_t end = (base + size) & ~uintptr_t{15};  // the region stays inside the block
    if (end <= start || end - start < 2 * kHeaderBytes) return;
    start_ = reinterpret_cast<unsigned char*>(start);
    end_ = reinterpret_cast<unsigned char*>(end);
    usable_ = static_cast<uint32_t>(end - start);
    BlockHeader* first = Header(0);
    *first = {kNone, kNone, usable_, 0};
    freeList_ = 0;
}

void oxLuaHeap::Clear() {
    *this = oxLuaHeap();
}

// Requests of 0 to 16 bytes give 32, 17 to 32 give 48. Sizes stay multiples of 16, which keeps
// every header aligned.
uint32_t oxLuaHeap::BlockSize(int32_t size) {
    uint32_t n = static_cast<uint32_t>(std::max<int32_t>(size, 16));
    return (n + 31) & ~uint32_t{15};
}

uint32_t oxLuaHeap::Take(uint32_t size) {
    uint32_t at = freeList_;
    while (at != kNone && Header(at)->size < size)
        at = Header(at)->next;
    if (at == kNone) return kNone;
    BlockHeader* block = Header(at);
    // A remainder of 16 could hold a header but no payload, so it stays with the block: 48 taken
    // from a free 64 hands out all 64, and PayloadSize then reports 48.
    if (block->size - size > 16) {
        // The rest stays free in the block's place on the list.
        uint32_t restAt = at + size;
        BlockHeader* rest = Header(restAt);
        *rest = {block->previous, block->next, block->size - size, 0};
        if (rest->previous != kNone)
            Header(rest->previous)->next = restAt;
        else
            freeList_ = restAt;
        if (rest->next != kNone) Header(rest->next)->previous = restAt;
        block->size = size;
    } else {
        if (block->previous != kNone)
            Header(block->previous)->next = block->next;
        else
            freeList_ = block->next;
        if (block->next != kNone) Header(block->next)->previous = block->previous;
    }
    block->previous = kNone;
    block->next = usedList_;
    block->unused = kInUseMark;
    if (usedList_ != kNone) Header(usedList_)->previous = at;
    usedList_ = at;
    used_ += block->size;
    peak_ = std::max(peak_, used_);
    return at;
}

void* oxLuaHeap::Alloc(int32_t size) {
    // BlockSize would raise a negative size to the minimum, so it has to be refused here.
    if (size < 0 || size > INT32_MAX - 32) return nullptr;
    uint32_t at = Take(BlockSize(size));
    return at == kNone ? nullptr : start_ + at + kHeaderBytes;
}

uint32_t oxLuaHeap::OffsetOf(const void* p) const {
    auto* bytes = static_cast<const unsigned char*>(p);
    if (!start_ || bytes < start_ + kHeaderBytes || bytes >= end_) return kNone;
    auto offset = static_cast<uint32_t>(bytes - start_ - kHeaderBytes);
    if (offset % 16 != 0) return kNone;
    const BlockHeader* block = Header(offset);
    if (block->unused != kInUseMark || block->size < 2 * kHeaderBytes || block->size > usable_ - offset)
        return kNone;
    return offset;
}

uint32_t oxLuaHeap::PayloadSize(const void* p) const {
    uint32_t at = OffsetOf(p);
    return at == kNone ? 0 : Header(at)->size - kHeaderBytes;
}

void* oxLuaHeap::Realloc(void* old, int32_t size) {
    uint32_t oldAt = kNone;
    if (old) {
        oldAt = OffsetOf(old);
        if (oldAt == kNone) return nullptr;
    }
    // The old block is still in use here, so both must fit at once; in return, a failure leaves
    // the old payload intact. Size 0 yields a minimum block rather than freeing.
    void* fresh = Alloc(size);
    if (!fresh) return nullptr;
    if (old) {
        uint32_t keep = std::min<uint32_t>(static_cast<uint32_t>(size), Header(oldAt)->size - kHeaderBytes);
        std::memcpy(fresh, old, keep);
        Free(old);
    }
    return fresh;
}

bool oxLuaHeap::Free(void* p) {
    if (!p) return true;
    uint32_t at = OffsetOf(p);
    if (at == kNone) return false;
    BlockHeader* block = Header(at);
    // Must precede the merging below, which enlarges the size.
    used_ -= block->size;
    block->unused = 0;
    // Off the used list.
    if (block->previous != kNone)
        Header(block->previous)->next = block->next;
    else
        usedList_ = block->next;
    if (block->next != kNone) Header(block->next)->previous = block->previous;
    // Into the free list before the first free block above it.
    uint32_t previous = kNone;
    uint32_t next = freeList_;
    // Address order lets the merge look only at the two list neighbours; the walk grows with the
    // number of free blocks.
    while (next != kNone && next < at) {
        previous = next;
        next = Header(next)->next;
    }
    block->previous = previous;
    block->next = next;
    if (previous != kNone)
        Header(previous)->next = at;
    else
        freeList_ = at;
    if (next != kNone) Header(next)->previous = at;
    // Merge with the block above, then with the one below.
    if (next != kNone && at + block->size == next) {
        BlockHeader* above = Header(next);
        block->size += above->size;
        block->next = above->next;
        if (above->next != kNone) Header(above->next)->previous = at;
    }
    if (previous != kNone && previous + Header(previous)->size == at) {
        BlockHeader* below = Header(previous);
        below->size += block->size;
        below->next = block->next;
        if (block->next != kNone) Header(block->next)->previous = previous;
    }
    return true;
}
