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

#include <atomic>
#include <cstdint>

#include "engine/platform/memory/memallocator.h"

// The memory library's debug fills; the library shows them as its own fillOnAlloc and fillOnFree. They
// live here, with static storage, so that the pools' inline paths can read them without the library's
// header, from the first moment of the process on.
struct CMemFillFlags {
    static inline constinit bool fillOnAlloc = false;  // new elements and stretches get the first poison
    static inline constinit bool fillOnFree = false;   // freed elements and descriptors get the second
};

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
    // Returns an element of this pool. Final, like the other operations of the allocator interface
    // that a typed pool leaves alone, so that calls through a pool pointer are direct and inline.
    bool Free(void* p) final;

    uint32_t GetType() const final { return kAllocatorTypePool; }
    void* Alloc(uint32_t, uint32_t, const char*, int) final { return Alloc(); }
    bool Owns(const void* p) final;
    uint64_t GetBytes(uint32_t mode) final { return uint64_t{GetCount(mode)} * elementSize_; }
    // Reserves the first range; prepares one chunk when params.initialSize is non-zero. False when the
    // kind is unknown, an element does not fit a chunk or no address space is left.
    bool Init(const char* name, const CAllocatorParams& params) final;
    // Gives every chunk and range back; the pool can be set up again with Init.
    bool Term() final;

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
    friend struct CDynPoolCaches;

    static constexpr uint32_t kCacheSlots = 128;  // pools that cache at once; the others always lock
    static constexpr uint32_t kMaxCached = 32;    // elements per thread and pool

    // One thread's free elements of a pool. The owning thread works on it without a lock; the pool
    // reads the count under its lock for its reports, and gives the elements back when the thread ends.
    // Each cache fills whole cache lines of its own, so that threads working on neighbouring caches do
    // not pull one line to and fro.
    struct alignas(64) ThreadCache {
        ThreadCache* next = nullptr;  // the pool's list of caches
        bool owned = false;           // held by a live thread
        std::atomic<uint32_t> count{0};
        void* items[kMaxCached];
    };
    // Slot i of a thread's table holds its cache of the pool that has slot i, stamped with the
    // generation of that pool's Init. Generations are unique over the process, so a matching stamp
    // alone names this pool's live cache; an empty entry has generation 0, which no Init hands out.
    struct CacheRef {
        CDynPoolBase* pool;
        uint64_t generation;
        ThreadCache* cache;
    };
    static inline constinit thread_local CacheRef cacheRefs_[kCacheSlots] = {};

    // This thread's cache when it is attached already, else null (no cache, none yet, a stale one).
    ThreadCache* AttachedCache() const {
        if (cacheSlot_ >= kCacheSlots) return nullptr;
        const CacheRef& ref = cacheRefs_[cacheSlot_];
        return ref.generation == cacheGeneration_ ? ref.cache : nullptr;
    }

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
    CVirtualRange* ranges_ = nullptr;  // the most recent first; the embedded range is always in it
    // The bases of the first ranges, for Owns without the lock: set when a range is reserved and cleared
    // before it is released (under the lock); ranges beyond them are counted, and while any exists a
    // pointer in none of the listed ranges is looked for under the lock.
    // What Owns reads lies together, in one cache line for a pool of one range: a free into the size-class
    // pools asks each of them in turn.
    static constexpr uint32_t kListedRanges = 8;
    // Slots below this were ever used (it only grows): Owns reads no further.
    std::atomic<uint32_t> listedHigh_{0};
    std::atomic<uint32_t> unlisted_{0};
    size_t listedSpan_ = 0;  // bytes of a range: chunkSize_ times CVirtualRange::kChunks
    std::atomic<uintptr_t> listed_[kListedRanges] = {};
    uint32_t cacheSlot_ = 0xFFFFFFFFu;  // the pool's entry in every thread's cache table; none: no cache
    uint32_t cacheCapacity_ = 0;        // elements a thread's cache holds at most
    uint64_t cacheGeneration_ = 0;      // changes at every Init: tells a live cache from a stale one
    ThreadCache* caches_ = nullptr;     // every thread's cache of this pool, under the lock
};

// The common paths take and give back through the thread's cache with a handful of instructions, inline
// in the caller; everything else (no cache yet, an empty or full cache, debug fills) goes to the slow
// paths, which are kept out of line so that they cost the common paths nothing.
inline void* CDynPoolBase::Alloc() {
    if (ThreadCache* cache = CMemFillFlags::fillOnAlloc ? nullptr : AttachedCache()) [[likely]] {
        uint32_t n = cache->count.load(std::memory_order_relaxed);
        if (n != 0) [[likely]] {
            cache->count.store(n - 1, std::memory_order_relaxed);
            return cache->items[n - 1];
        }
    }
    return AllocSlow();
}

inline bool CDynPoolBase::Free(void* p) {
    if (ThreadCache* cache = CMemFillFlags::fillOnFree ? nullptr : AttachedCache()) [[likely]] {
        uint32_t n = cache->count.load(std::memory_order_relaxed);
        if (n < cacheCapacity_) [[likely]] {
            cache->items[n] = p;
            cache->count.store(n + 1, std::memory_order_relaxed);
            return true;
        }
    }
    return FreeSlow(p);
}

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
