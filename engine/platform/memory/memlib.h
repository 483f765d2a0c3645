// The memory library: owner of every allocator of the process that is not a memory master.
//
// It keeps its bookkeeping records in seven internal pools, serves requests of up to 64 bytes from four
// size-class pools ("8 bytes" to "64 bytes"), creates the range allocators (CDynAllocator) and the named
// pools of the engine, and finds the owner of any pointer for MemFree. Two poison pointers point into
// inaccessible pages: a request of 0 bytes gets the first, and any use of either faults.
//
// Locks nest in one order: the library's lock, then a range allocator's lanes (in lane order), then the
// allocator's own lock, then a pool's, then the "VirtualRanges" pool's. The size-class pools lock
// themselves only.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "engine/platform/memory/callstack.h"
#include "engine/platform/memory/dynallocator.h"
#include "engine/platform/memory/memallocator.h"
#include "engine/platform/memory/pool.h"

// The reserve of the "Default Allocator": room for the pages that the lanes' ranges give back in steady
// churn, so that threads allocating at once do not pay a system call (and the processors' address
// translation flushes it brings) per operation.
constexpr uint32_t kDefaultAllocatorReserve = 128u << 20;

// Storage for one allocator object, an element of the "Allocators" pool.
constexpr size_t kAllocatorStorage =
    ((sizeof(CDynAllocator) > sizeof(CDynPoolBase) ? sizeof(CDynAllocator) : sizeof(CDynPoolBase)) + 15) &
    ~size_t{15};
struct alignas(16) TStorageAllocator {
    unsigned char bytes[kAllocatorStorage];
};

// The debug fills (fillOnAlloc, fillOnFree) come from CMemFillFlags, where the pools read them.
class CMemoryLibP : public CMemFillFlags {
  public:
    CMemoryLibP();
    ~CMemoryLibP();
    CMemoryLibP(const CMemoryLibP&) = delete;
    CMemoryLibP& operator=(const CMemoryLibP&) = delete;

    // Sets up the poison pages, the internal and size-class pools and the "Default Allocator", which
    // becomes the default and the current allocator.
    bool Init();
    // Destroys every allocator, the newest first, and gives the poison pages back.
    bool Term();
    bool IsInitialised() const { return defaultAllocator_ != nullptr; }

    CDynAllocator* CreateAllocator(const char* name, const CAllocatorParams& params);
    // A named pool of elements of elementSize bytes, registered with the library.
    CDynPoolBase* CreatePool(const char* name, uint32_t elementSize, const CAllocatorParams& params);
    // Terminates and unregisters an allocator; one made by the library is destroyed too.
    bool DestroyAllocator(CAllocator* allocator);

    // The largest request the size-class pools serve.
    static constexpr uint32_t kSmallLimit = 64;
    // Requests of 1 to kSmallLimit bytes (0 counts as 1), from the size-class pools.
    void* AllocSmall(uint32_t size);
    bool FreeSmall(void* p);
    bool IsSmall(const void* p);
    // Frees p through the allocator that owns it; true at once for a poison pointer.
    bool Free(void* p);
    void* AllocAllocatorStorage();

    CAllocator* CurrentAllocator() const { return currentAllocator_.load(std::memory_order_acquire); }
    CAllocator* DefaultAllocator() const { return defaultAllocator_; }
    void SetCurrentAllocator(CAllocator* allocator) {
        currentAllocator_.store(allocator, std::memory_order_release);
    }
    CAllocator* FirstAllocator() const { return allocators_; }

    void* FirstPoison() const { return firstPoison_; }
    void* SecondPoison() const { return secondPoison_; }
    bool IsPoison(const void* p) const { return p && (p == firstPoison_ || p == secondPoison_); }

    CDynPoolBase& VirtualRangePool() { return virtualRanges_; }
    CDynPoolBase& DescriptorPool() { return descriptors_; }
    CDynPoolBase& MappingPool() { return mappings_; }
    CDynPoolBase& MemoryRangePool() { return memoryRanges_; }
    CDynPoolBase& DebugInfoPool() { return debugInfo_; }
    CDynPoolBase& CallStackPool() { return callStacks_; }
    CDynPoolBase& AllocatorPool() { return allocatorStorage_; }
    CDynPoolBase* SizeClassPool(uint32_t size) const { return sizeTable_[(size ? size - 1 : 0) / 8]; }

    compat::CriticalSection& Lock() { return lock_; }
    uint32_t NextSerial() { return serial_.fetch_add(1, std::memory_order_relaxed); }

    // Written by start-up; no operation reads them.
    struct Setting {
        uint32_t granule = 4096;
        uint32_t on = 0;
    } settings[4];
    bool debugRecords = false;  // in-use blocks of range allocators carry a CBlockInfo
    std::atomic<uint32_t> phase{0};

  private:
    void Register(CAllocator* allocator);
    void Unregister(CAllocator* allocator);
    template <class T>
    T* CreateInStorage(const char* name, const CAllocatorParams& params, T* object);

    compat::CriticalSection lock_;
    std::atomic<CAllocator*> currentAllocator_{nullptr};
    CAllocator* defaultAllocator_ = nullptr;
    CAllocator* allocators_ = nullptr;  // the most recently registered first

    CDynPool<CBlockDescFree> descriptors_;
    CDynPool<CMemoryMapping> mappings_;
    CDynPool<CVirtualRange> virtualRanges_;
    CDynPool<CMemoryRange> memoryRanges_;
    CDynPool<TStorageAllocator> allocatorStorage_;
    CDynPool<CBlockInfo> debugInfo_;
    CDynPool<CCsEntries> callStacks_;
    CDynPoolBase* sizePools_[4] = {};
    CDynPoolBase* sizeTable_[8] = {};

    uint8_t* poisonPages_ = nullptr;
    uint8_t* firstPoison_ = nullptr;
    uint8_t* secondPoison_ = nullptr;
    std::atomic<uint32_t> serial_{1};
};

// The process's memory library; it exists from load on.
extern CMemoryLibP g_MemoryLib;
// The library while it is constructed, else null: MemFree asks it only then.
CMemoryLibP* MemLibrary();
