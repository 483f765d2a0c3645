// Safe pools: typed fixed-size pools whose common allocation and release take one interlocked operation
// and no lock, and which never refuse for lack of room.
//
// A pool hands out the slots of one 16-byte aligned array through an atomic bump index (slot 0 is never
// used, so a pool of capacity c serves c - 1 slots), recycles released elements through a lock-free free
// list, and when its array is used up chains an overflow pool of twice its capacity, under the library's
// pool mutex. Elements released through a pool go on that pool's free list, whichever pool of the chain
// made them, so an owner always allocates and releases through the first pool of its chain.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <new>
#include <typeinfo>

#include "engine/render/core/gfxobject.h"
#include "engine/render/core/lfstack.h"
#include "engine/render/core/mutex.h"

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
        if (void* slot = freeList_.Pop()) return Construct(slot);
        if (void* slot = TakeArraySlot()) return Construct(slot);
        return AllocateFromOverflow();
    }

    // Destroys the element and keeps it for reuse. 0 when released, 4 when given null.
    uint32_t Release(T* element) {
        if (!element) return 4;
        element->~T();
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
        }
    }

    // Capacity and use count 0; deletes the overflow pools.
    void ReleaseOverflowChain() {
        capacity_ = 0;
        useCount_.store(0, std::memory_order_relaxed);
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
        oxGfxReportPoolTermination(name, used, slots, pools - 1, uint64_t{slots} * sizeof(T));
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
    uint32_t UseCount() const { return useCount_.load(std::memory_order_relaxed); }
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

    T* Construct(void* slot) {
        CountUse(+1);
        return new (slot) T();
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

    T* AllocateFromOverflow() {
        oxGfxMutex* mutex = g_GfxPoolMutex.load(std::memory_order_acquire);
        if (mutex) mutex->Enter();
        if (!overflow_) overflow_ = CreateOverflow();
        T* element = overflow_ ? overflow_->Allocate() : nullptr;
        if (element) CountUse(+1);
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
        return pool;
    }

    // Interlocked: threads that share the pool keep the count exact.
    void CountUse(int delta) { useCount_.fetch_add(static_cast<uint32_t>(delta), std::memory_order_relaxed); }

    uint32_t reserved_ = 0;  // elements the array has room for
    uint32_t capacity_ = 0;  // the pool's maximum; slots 1 .. capacity - 1 are used
    unsigned char* array_ = nullptr;
    std::atomic<uint32_t> bump_{0};  // the last array slot handed out
    oxGfxLFStack freeList_;
    oxGfxPCLFPool* overflow_ = nullptr;
    std::atomic<uint32_t> useCount_{0};
};
