// The allocator objects of the memory library: typed pools and range allocators share this interface,
// and the library keeps all of them in one list.
#pragma once

#include <cstdint>

#include "compat/sys/sync.h"

// Granule kinds: the chunk size of a pool and the allocation granule of a range allocator.
constexpr uint32_t kGranuleKinds = 4;
constexpr uint32_t kGranuleSizes[kGranuleKinds] = {65536, 4096, 65536, 262144};

// What a pool or an allocator is set up with. Pools read the kind and the initial size only.
struct CAllocatorParams {
    uint32_t kind = 0;              // granule kind
    uint32_t initialSize = 0;       // bytes prepared at Init (a pool prepares one chunk when non-zero)
    bool smallBlocks = false;       // requests of up to 64 bytes go to the library's size-class pools
    bool perGranuleCommit = false;  // new stretches are committed one granule per call
    bool externalHeaders = false;   // ordinary new ranges keep block descriptors outside the blocks
    // Committed bytes that a range allocator keeps aside, as pages and address space, when it gives
    // stretches and ranges back, and reuses for the next stretches and ranges, so that steady churn does
    // not pay system calls. The allocator's own records change exactly as without it. 0: none.
    uint32_t reserveBytes = 0;
    bool threadCaches = false;  // a range allocator keeps a cache of freed blocks for each thread
};

enum : uint32_t {
    kAllocatorTypeRange = 1,  // CDynAllocator
    kAllocatorTypePool = 3,   // CDynPoolBase
};

class CAllocator {
  public:
    CAllocator() = default;
    virtual ~CAllocator() = default;
    CAllocator(const CAllocator&) = delete;
    CAllocator& operator=(const CAllocator&) = delete;

    virtual uint32_t GetType() const = 0;
    // Null on failure. Pools ignore the arguments and hand out one element.
    virtual void* Alloc(uint32_t size, uint32_t alignment, const char* file, int line) = 0;
    virtual bool Free(void* p) = 0;
    // True when p lies in address space that this allocator reserved.
    virtual bool Owns(const void* p) = 0;
    virtual uint64_t GetBytes(uint32_t mode) = 0;
    [[nodiscard]] virtual bool Init(const char* name, const CAllocatorParams& params) = 0;
    virtual bool Term() = 0;

    const char* GetName() const { return name_; }
    CAllocator* NextAllocator() const { return next_; }

  protected:
    friend class CMemoryLibP;

    CAllocator* prev_ = nullptr;  // the memory library's allocator list
    CAllocator* next_ = nullptr;
    compat::CriticalSection lock_;
    const char* name_ = "";
};
