// Safe pools: typed fixed-size pools whose common allocation and release take one interlocked operation
// and no lock, and which never refuse for lack of room.
//
// A pool hands out the slots of one 16-byte aligned array through an atomic bump index (slot 0 is never
// used, so a pool of capacity c serves c - 1 slots), recycles released elements through a lock-free free
// list, and when its array is used up chains an overflow pool of twice its capacity, under the library's
// pool mutex. Elements released through a pool go on that pool's free list, whichever pool of the chain
// made them, so an owner always allocates and releases through the first pool of its chain.
//
// In front of the shared free list, each thread that uses a pool of some size keeps a small cache of the
// elements it released (oxGfxPoolCache): a release followed by an allocation on the same thread then
// touches no shared word at all, where every thread going through the one free-list head and the one use
// count made them all queue for the same cache line. The use count stays exact: each cache keeps its own
// share of it, written only by its thread, and the count is the pool's share plus those of its caches.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <new>
#include <typeinfo>

#include "engine/platform/memory/gfxobject.h"
#include "engine/platform/sync/lfstack.h"
#include "engine/platform/sync/mutex.h"

// The library's pool mutex, "__MutexPool__": it serialises the overflow path of every pool. Null before
// the library creates it; pools then take that path without a lock.
extern std::atomic<oxGfxMutex*> g_GfxPoolMutex;

struct oxGfxPoolStats {
    uint32_t useCount;       // elements the first pool handed out minus those released through it
    uint32_t taken;          // array slots ever handed out over the chain
    uint32_t totalCapacity;  // capacities of the chain added up
    uint32_t headCapacity;   // the first pool's capacity
    uint32_t elementSize;
    uint32_t poolCount;  // pools in the chain, the first one included
    char name[128];      // display name of the element type
};

// The name of a type as the compiler spells it, computed once per type and kept for the whole run.
const char* oxGfxDemangledName(const char* mangled);
template <class T>
const char* oxGfxTypeName() {
    static const char* const name = oxGfxDemangledName(typeid(T).name());
    return name;
}

// Writes (size > 0) the display name of a type name: "class " and "struct " go, every blank goes, and one
// blank follows each ',' and '<' and each '>' that is neither last nor followed by ':'. The text is cut to
// fit the buffer. Returns the address of the terminating zero.
char* oxGfxCleanTypeName(const char* source, char* buffer, size_t size);

// Writes "Terminating safe pool( ... )" to the library's log channel.
void oxGfxReportPoolTermination(const char* cleanName, uint32_t used, uint32_t slots, uint32_t overflowCount,
                                uint64_t bytes);
// Writes "----->LEAK ..." to the library's log channel.
void oxGfxReportPoolLeak(const char* poolTypeName);

// One thread's cache of released elements of one pool. Its thread alone changes the items; the count and
// the use share are atomics only so that Reset (which the owner calls while no thread uses the pool) and
// the reports may read and clear them from another thread. Caches sit on cache lines of their own, so
// that no other thread's writes (to a neighbouring cache or heap block) pull this one away.
struct alignas(64) oxGfxPoolCache {
    static constexpr uint32_t kMaxItems = 32;

    // Adds delta to this thread's share of the use count (modulo 2^32, as the count itself).
    void CountUse(uint32_t delta) {
        use.store(use.load(std::memory_order_relaxed) + delta, std::memory_order_relaxed);
    }

    std::atomic<uint32_t> count{0};  // items held
    std::atomic<uint32_t> use{0};    // elements allocated minus those released through this cache
    uint32_t limit = 0;              // items it may hold
    bool owned = false;              // a thread uses it (under the registry's lock)
    oxGfxPoolCache* next = nullptr;  // the pool's other caches
    void* items[kMaxItems];
};

// The caches of one pool: found by the calling thread in its own table, without a lock. A pool gets its
// place in the tables when a thread first uses it; a thread that ends gives its cached elements back to
// the pool's free list and leaves its cache to the next thread.
class oxGfxPoolCaches {
  public:
    explicit oxGfxPoolCaches(oxGfxLFStack& freeList) : freeList_(freeList) {}
    ~oxGfxPoolCaches();
    oxGfxPoolCaches(const oxGfxPoolCaches&) = delete;
    oxGfxPoolCaches& operator=(const oxGfxPoolCaches&) = delete;

    struct Entry {
        uint64_t id;  // the pool's identity, never reused; 0 for a free entry
        oxGfxPoolCache* cache;
    };

    // The calling thread's cache of this pool, or null when it has none yet.
    oxGfxPoolCache* Find() const {
        uint64_t id = id_.load(std::memory_order_acquire);
        uint32_t index = index_.load(std::memory_order_relaxed);
        if (id == 0 || index >= t_EntryCount) return nullptr;
        const Entry& entry = t_Entries[index];
        return entry.id == id ? entry.cache : nullptr;
    }
    // The calling thread's cache of this pool, made or taken over from an ended thread when it has none;
    // null when no memory is left for it. A new cache may hold up to limit elements.
    oxGfxPoolCache* Attach(uint32_t limit);

    // The use shares of every cache added up.
    uint32_t UseShares() const {
        uint32_t sum = 0;
        for (const oxGfxPoolCache* c = all_.load(std::memory_order_acquire); c; c = c->next)
            sum += c->use.load(std::memory_order_relaxed);
        return sum;
    }
    // Empties every cache and clears its use share: the pool has taken everything back.
    void Clear() {
        for (oxGfxPoolCache* c = all_.load(std::memory_order_acquire); c; c = c->next) {
            c->count.store(0, std::memory_order_relaxed);
            c->use.store(0, std::memory_order_relaxed);
        }
    }

    // A thread's table, indexed by the pools' places: plain thread-local words, read without a call.
    static __thread Entry* t_Entries;
    static __thread uint32_t t_EntryCount;

  private:
    friend struct oxGfxPoolCacheRegistry;
    oxGfxLFStack& freeList_;
    std::atomic<uint64_t> id_{0};
    std::atomic<uint32_t> index_{0};
    std::atomic<oxGfxPoolCache*> all_{nullptr};
};

// The element size a pool's termination report states: the element's own size, unless the element type
// keeps the size its records have always been reported with (a specialisation beside the type).
template <class T>
inline constexpr uint32_t kGfxPoolReportedElementSize = sizeof(T);

template <class T>
class oxGfxPCLFPool final : public oxGfxTaggedObject {
    static_assert(sizeof(T) >= sizeof(void*), "a free element holds the free-list link in its first word");

  public:
    static constexpr uint32_t kTag = MemoryOrderFourCC("LFPL");

    oxGfxPCLFPool() : oxGfxTaggedObject(kTag) {}
    // Frees the array and the overflow pools; elements still handed out are not destroyed.
    ~oxGfxPCLFPool() override {
        ReleaseOverflowChain();
        oxGfxAllocator::Free(array_);
        array_ = nullptr;
        reserved_ = capacity_ = 0;
    }

    // Sizes the pool before its first allocation. Growing past the storage reserves exactly n elements;
    // shrinking keeps the storage. False when the storage cannot be had (nothing changes).
    bool SetCapacity(uint32_t n) {
        if (n > capacity_ && n > reserved_ && !Reserve(n)) return false;
        capacity_ = n;
        return true;
    }

    // A value-initialised element, or null when the engine allocator cannot supply an overflow pool.
    T* Allocate() {
        oxGfxPoolCache* cache = caches_.Find();
        if (cache) {
            uint32_t n = cache->count.load(std::memory_order_relaxed);
            if (n != 0) {
                void* slot = cache->items[n - 1];
                cache->count.store(n - 1, std::memory_order_relaxed);
                cache->CountUse(1);
                return new (slot) T();
            }
        } else {
            cache = AttachCache();
        }
        if (void* slot = freeList_.Pop()) return Construct(slot, cache);
        if (void* slot = TakeArraySlot()) return Construct(slot, cache);
        return AllocateFromOverflow(cache);
    }

    // Destroys the element and keeps it for reuse. 0 when released, 4 when given null.
    uint32_t Release(T* element) {
        if (!element) return 4;
        element->~T();
        oxGfxPoolCache* cache = caches_.Find();
        if (!cache) cache = AttachCache();
        if (cache) {
            uint32_t n = cache->count.load(std::memory_order_relaxed);
            if (n < cache->limit) {
                cache->items[n] = element;
                cache->count.store(n + 1, std::memory_order_relaxed);
            } else {
                freeList_.Push(element);
            }
            cache->CountUse(static_cast<uint32_t>(-1));
            return 0;
        }
        freeList_.Push(element);
        CountUse(-1);
        return 0;
    }

    // Takes everything back at once, along the whole chain, without running destructors: for pools that
    // are emptied every frame.
    void Reset() {
        for (oxGfxPCLFPool* pool = this; pool; pool = pool->overflow_) {
            pool->bump_.store(0, std::memory_order_relaxed);
            pool->useCount_.store(0, std::memory_order_relaxed);
            pool->freeList_.Clear();
            pool->caches_.Clear();
        }
    }

    // Capacity and use count 0; deletes the overflow pools. The free elements go too: some of them lay in
    // the overflow pools' arrays.
    void ReleaseOverflowChain() {
        capacity_ = 0;
        useCount_.store(0, std::memory_order_relaxed);
        freeList_.Clear();
        caches_.Clear();
        if (!overflow_) return;
        overflow_->ReleaseOverflowChain();
        delete overflow_;
        overflow_ = nullptr;
    }

    void GetStats(oxGfxPoolStats& stats) const {
        stats = {};
        for (const oxGfxPCLFPool* pool = this; pool; pool = pool->overflow_) {
            stats.taken += pool->Taken();
            stats.totalCapacity += pool->capacity_;
            stats.poolCount += 1;
        }
        stats.useCount = UseCount();
        stats.elementSize = sizeof(T);
        stats.headCapacity = capacity_;
        GetTypeName(stats.name, sizeof(stats.name));
    }

    // "Terminating safe pool( name ): used/max (used/max) with n overflow for k kb": the slots ever taken
    // and the slots allocated over the chain.
    void ReportTermination() const {
        uint32_t used = 0, slots = 0, pools = 0;
        for (const oxGfxPCLFPool* pool = this; pool; pool = pool->overflow_) {
            used += pool->Taken();
            slots += pool->reserved_;
            pools += 1;
        }
        char name[1024];
        GetTypeName(name, sizeof(name));
        oxGfxReportPoolTermination(name, used, slots, pools - 1,
                                   uint64_t{slots} * kGfxPoolReportedElementSize<T>);
    }

    static char* GetTypeName(char* buffer, size_t size) {
        return oxGfxCleanTypeName(oxGfxTypeName<T>(), buffer, size);
    }

    // The registry's leak reporter: names the pool type and deletes the pool.
    static void ReportLeak(oxGfxTaggedObject* pool) {
        oxGfxReportPoolLeak(oxGfxTypeName<oxGfxPCLFPool>());
        delete pool;
    }

    uint32_t Capacity() const { return capacity_; }
    uint32_t Reserved() const { return reserved_; }
    uint32_t Taken() const { return bump_.load(std::memory_order_relaxed); }
    uint32_t UseCount() const { return useCount_.load(std::memory_order_relaxed) + caches_.UseShares(); }
    const oxGfxPCLFPool* Overflow() const { return overflow_; }
    // Address of array slot i (for checks of where elements come from).
    const T* Slot(uint32_t i) const { return reinterpret_cast<const T*>(array_ + size_t{i} * sizeof(T)); }

  private:
    bool Reserve(uint32_t n) {
        if (n == 0) n = 1;
        size_t bytes = size_t{n} * sizeof(T);
        auto* block = static_cast<unsigned char*>(oxGfxAllocator::Alloc(bytes));
        if (!block) return false;
        if (array_) std::copy_n(array_, size_t{reserved_} * sizeof(T), block);
        oxGfxAllocator::Free(array_);
        array_ = block;
        reserved_ = n;
        return true;
    }

    T* Construct(void* slot, oxGfxPoolCache* cache) {
        if (cache)
            cache->CountUse(1);
        else
            CountUse(+1);
        return new (slot) T();
    }

    // Threads keep caches of pools large enough that a few elements held back per thread do not send
    // the others to the overflow chain early; an overflow pool is reached under the pool mutex and
    // keeps none.
    oxGfxPoolCache* AttachCache() {
        uint32_t limit = std::min<uint32_t>(capacity_ / 64, oxGfxPoolCache::kMaxItems);
        return limit != 0 && !isOverflow_ ? caches_.Attach(limit) : nullptr;
    }

    // The next array slot, or null when the array is used up. A pool of capacity 0 has no slot.
    void* TakeArraySlot() {
        uint32_t taken = bump_.load(std::memory_order_relaxed);
        while (taken + 1 < capacity_) {
            if (bump_.compare_exchange_weak(taken, taken + 1, std::memory_order_relaxed))
                return array_ + size_t{taken + 1} * sizeof(T);
        }
        return nullptr;
    }

    T* AllocateFromOverflow(oxGfxPoolCache* cache) {
        oxGfxMutex* mutex = g_GfxPoolMutex.load(std::memory_order_acquire);
        if (mutex) mutex->Enter();
        if (!overflow_) overflow_ = CreateOverflow();
        T* element = overflow_ ? overflow_->Allocate() : nullptr;
        if (element && cache)
            cache->CountUse(1);
        else if (element)
            CountUse(+1);
        if (mutex) mutex->Leave();
        return element;
    }

    oxGfxPCLFPool* CreateOverflow() const {
        uint32_t capacity = capacity_ >= 0x80000000u ? 0xFFFFFFFFu : std::max(capacity_ * 2, 2u);
        auto* pool = new oxGfxPCLFPool;
        if (pool && !pool->SetCapacity(capacity)) {
            delete pool;
            pool = nullptr;
        }
        if (pool) pool->isOverflow_ = true;
        return pool;
    }

    // Interlocked: threads that share the pool keep the count exact.
    void CountUse(int delta) { useCount_.fetch_add(static_cast<uint32_t>(delta), std::memory_order_relaxed); }

    uint32_t reserved_ = 0;  // elements the array has room for
    uint32_t capacity_ = 0;  // the pool's maximum; slots 1 .. capacity - 1 are used
    unsigned char* array_ = nullptr;
    std::atomic<uint32_t> bump_{0};  // the last array slot handed out
    bool isOverflow_ = false;
    oxGfxLFStack freeList_;
    oxGfxPCLFPool* overflow_ = nullptr;
    std::atomic<uint32_t> useCount_{0};
    // Read by every allocation and release: a cache line away from the shared words above, which the
    // threads that miss their caches write (padding, as the pool's storage may be aligned less).
    [[maybe_unused]] char apart_[64] = {};
    oxGfxPoolCaches caches_{freeList_};
};
