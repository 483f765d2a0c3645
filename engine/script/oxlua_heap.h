// The script heap: a first-fit heap over one fixed block, taken once at start-up, that holds the script
// state and the small native records scripts reach through proxies. It never asks the system for more
// memory: when no free block fits, an allocation fails.
//
// Every block is a 16-byte header and a payload, both 16-byte aligned. The header links are 32-bit
// offsets from the start of the region rather than pointers, so that the header stays 16 bytes on a
// 64-bit machine and the block sizes the scripts were tuned for (32, 48, 64, ...) hold. Free blocks are
// kept in address order and merge with their neighbours when freed; blocks in use are kept on a list of
// their own, newest first.
//
// The memory masters (engine/platform/memory/memmaster.h) lay blocks out much the same way, but a master
// joins the process's master list (MemFree would hand it pointers, the memory report would list it),
// counts the headers of free blocks as used and answers a request of 0 bytes with a header alone: the
// script heap is none of the process's heaps and keeps the sizes above.
#pragma once

#include <cstddef>
#include <cstdint>

class oxLuaHeap {
  public:
    // Lays the heap over the block: the aligned part of it becomes one free block. A block too small for
    // one header leaves the heap empty (every allocation fails).
    void Init(void* block, uint32_t size);
    // Forgets the block; every allocation fails afterwards.
    void Clear();

    // A payload of at least `size` bytes, or null when no free block fits (or size is negative).
    void* Alloc(int32_t size);
    // A new payload holding the old one's bytes (as many as fit), the old block freed; null when no free
    // block fits, the old block then stays as it was. A block never changes size in place.
    void* Realloc(void* old, int32_t size);
    // Returns a payload to the free list; null is ignored. False (and nothing changed) for a pointer that
    // is not a payload of this heap.
    bool Free(void* p);

    // The heap's own size for a request: the header plus the payload rounded up to 16, at least 32.
    static uint32_t BlockSize(int32_t size);
    // Payload bytes of the block behind a payload of this heap.
    uint32_t PayloadSize(const void* p) const;

    void* Block() const { return block_; }
    uint32_t BlockBytes() const { return blockSize_; }
    uint32_t UsableBytes() const { return usable_; }
    // Bytes of the region in blocks that are in use (headers included), and the most there ever were.
    uint32_t UsedBytes() const { return used_; }
    uint32_t PeakBytes() const { return peak_; }
    // Free blocks, lowest address first, for checks: calls `visit(offset, size)` for each.
    template <typename Visit>
    void ForEachFree(Visit visit) const {
        for (uint32_t at = freeList_; at != kNone; at = Header(at)->next)
            visit(at, Header(at)->size);
    }

    static constexpr uint32_t kNone = UINT32_MAX;
    static constexpr uint32_t kHeaderBytes = 16;

  private:
    struct BlockHeader {
        uint32_t previous;  // offset of the previous block on its list, kNone at the head
        uint32_t next;      // offset of the next block on its list, kNone at the end
        uint32_t size;      // the whole block, header included
        uint32_t unused;
    };
    static_assert(sizeof(BlockHeader) == kHeaderBytes);

    BlockHeader* Header(uint32_t offset) const { return reinterpret_cast<BlockHeader*>(start_ + offset); }
    uint32_t Take(uint32_t size);            // first fit; kNone when nothing fits
    uint32_t OffsetOf(const void* p) const;  // kNone unless p is a payload of a block in the region

    void* block_ = nullptr;
    uint32_t blockSize_ = 0;
    unsigned char* start_ = nullptr;
    unsigned char* end_ = nullptr;
    uint32_t usable_ = 0;
    uint32_t usedList_ = kNone;
    uint32_t freeList_ = kNone;
    uint32_t used_ = 0;
    uint32_t peak_ = 0;
};
