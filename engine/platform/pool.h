// Pools of fixed-size elements.
//
// CDynPool grows on demand: its elements live in chunks of its granule kind's size (4096, 65536 or
// 262144 bytes) inside address ranges of 32 chunks that it reserves itself. A chunk is committed when
// the pool needs room and decommitted again when it empties while the pool still holds elements
// elsewhere. The chunks and ranges change under the pool's own lock.
//
// Taking and giving back an element takes no lock on the common path: each thread keeps a small cache
// of free elements per pool (pools of small elements only), refilled from and returned to the chunks
// under the lock a batch at a time. Elements in a cache count as free. The counts and reports are exact:
// they first give the asking thread's cache back to the chunks, so a thread sees the chunks exactly as
// its own frees left them; elements in other threads' caches go back when those caches overflow, when
// their threads end or when the pool is terminated.
//
// CFixedPool is a plain array with a free list, sized once and taken from the memory library's current
// allocator. It has no lock: its users run on one thread or under their own lock.
#pragma once

#include <cstdint>

#include "engine/platform/memallocator.h"

// The reservation of 32 chunks of a pool.
struct CVirtualRange {
    static constexpr uint32_t kChunks = 32;

    CVirtualRange* next = nullptr;
    CVirtualRange* prev = nullptr;
    uint8_t* base = nullptr;
    uint32_t commitMask = 0;  // bit i set while chunk i is committed
    uint32_t chunkSize = 0;
    uint32_t committed = 0;  // committed chunks
};

class CDynPoolBase : public CAllocator {
  public:
    // Elements hold their free-list link in their first four bytes: sizes are rounded up to 4.
    explicit CDynPoolBase(uint32_t elementSize);
    ~CDynPoolBase() override;

    // An element (contents undefined), or null when no chunk can be committed.
    void* Alloc();
    // Returns an element of this pool.
    bool Free(void* p) override;

    uint32_t GetType() const override { return kAllocatorTypePool; }
    void* Alloc(uint32_t, uint32_t, const char*, int) override { return Alloc(); }
    bool Owns(const void* p) override;
    uint64_t GetBytes(uint32_t mode) override { return uint64_t{GetCount(mode)} * elementSize_; }
    // Reserves the first range; prepares one chunk when params.initialSize is non-zero. False when the
    // kind is unknown, an element does not fit a chunk or no address space is left.
    bool Init(const char* name, const CAllocatorParams& params) override;
    // Gives every chunk and range back; the pool can be set up again with Init.
    bool Term() override;

    // Over the chunk list: 0 the capacity, 1 the free elements, 2 the elements in use.
    uint32_t GetCount(uint32_t mode);
    bool IsEmpty() { return GetCount(2) == 0; }
    uint32_t GetElementSize() const { return elementSize_; }
    uint32_t ChunkSize() const { return chunkSize_; }
    uint32_t ElementsPerChunk() const { return perChunk_; }
    // Committed chunks and reserved ranges, for reports and tests.
    uint32_t CommittedChunks();
    uint32_t RangeCount();

  private:
    struct Chunk;
    struct ThreadCache;
    friend struct CDynPoolCaches;

    // Alloc and Free when the thread's cache cannot serve them at once.
    [[gnu::noinline]] void* AllocSlow();
    [[gnu::noinline]] bool FreeSlow(void* p);
    // The element operations under the lock. TakeFree commits a chunk only when allowed to.
    void* TakeFree(bool mayAddChunk);
    void GiveBack(void* p);
    // This thread's cache of the pool, attached on first use; null for a pool without caches.
    ThreadCache* LocalCache();
    [[gnu::noinline]] ThreadCache* AttachCache();
    // Under the lock: gives a cache's elements back to the chunks until `keep` are left.
    void Drain(ThreadCache& cache, uint32_t keep);
    void DrainCallerCache();
    uint32_t CachedCount() const;  // under the lock: elements in every thread's cache
    void DropCaches();             // under the lock: forgets every cache (Term)

    Chunk* FirstWithFree() const;
    bool AddChunk();
    bool CommitChunk(CVirtualRange& range, Chunk** chunk);
    void FormatChunk(Chunk* chunk);
    void RetireChunk(Chunk* chunk);
    CVirtualRange* ReserveRange();
    bool ReserveInto(CVirtualRange& range);
    void ReleaseRange(CVirtualRange* range);

    uint32_t elementSize_;
    Chunk* current_ = nullptr;
    Chunk* first_ = nullptr;
    uint32_t chunkSize_ = 0;
    uint32_t perChunk_ = 0;
    uint32_t inUse_ = 0;
    uint32_t kind_ = 0;
    CVirtualRange embedded_;
    CVirtualRange* ranges_ = nullptr;   // the most recent first; the embedded range is always in it
    uint32_t cacheSlot_ = 0xFFFFFFFFu;  // the pool's entry in every thread's cache table; none: no cache
    uint32_t cacheCapacity_ = 0;        // elements a thread's cache holds at most
    uint64_t cacheGeneration_ = 0;      // changes at every Init: tells a live cache from a stale one
    ThreadCache* caches_ = nullptr;     // every thread's cache of this pool, under the lock
};

// A pool whose element type fixes the element size.
template <class T>
class CDynPool : public CDynPoolBase {
  public:
    CDynPool() : CDynPoolBase(sizeof(T)) {}
};

// A list whose nodes come from a pool (or any allocator of the library).
struct PoolNode {
    PoolNode* next;
    uintptr_t data[3];
};

struct PoolNodeList {
    CAllocator* allocator = nullptr;
    uint32_t count = 0;
    PoolNode* head = nullptr;

    // Hands every node back to the allocator, cleared, and forgets the allocator.
    void Clear();
};

class CFixedPool {
  public:
    // Takes the array of count × elementSize bytes from the memory library's current allocator and
    // chains every element, the first at the head. Free elements link through the 32-bit word at
    // linkOffset. An array that cannot be had leaves the pool empty (capacity 0).
    void Create(uint32_t count, uint32_t elementSize, uint32_t linkOffset = 0);
    // Empties the free list and gives the array back.
    void Destroy();

    // A cleared element, or null when all are in use.
    void* Alloc();
    void Free(void* element);

    uint8_t* Array() const { return array_; }
    uint32_t Capacity() const { return capacity_; }
    uint32_t Used() const { return used_; }
    uint32_t ElementSize() const { return elementSize_; }

  private:
    uint8_t* Element(uint32_t index) const { return array_ + size_t{index} * elementSize_; }

    uint8_t* array_ = nullptr;
    uint32_t capacity_ = 0;
    uint32_t used_ = 0;
    uint32_t head_ = 0;  // index + 1 of the first free element, 0 when none
    uint32_t elementSize_ = 0;
    uint32_t linkOffset_ = 0;
};
