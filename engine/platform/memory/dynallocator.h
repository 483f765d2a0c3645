// The range allocator (CDynAllocator): blocks of any size from address ranges it reserves and commits
// itself, with the records of its ranges, blocks and committed stretches. The memory library
// (memlib.h) creates these allocators and keeps their records in its internal pools.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "compat/sys/sync.h"
#include "engine/platform/memory/callstack.h"
#include "engine/platform/memory/memallocator.h"

// A block of a range. In a range with headers inside, the fields up to nextFree are the block's header
// and the free links lie in the first 16 bytes of a free block's data (two pointers, or, in a range with
// a size index, four 32-bit offsets); in a range with external headers the descriptor is a record of the
// "Descriptors" pool and the data starts at the block itself.
struct CBlockDescFree {
    enum State : uint8_t { kFree = 1, kInUse = 2, kReleased = 3 };

    uint8_t* data = nullptr;
    uint32_t units = 0;  // data size in 16-byte units
    uint8_t state = kFree;
    bool external = false;
    // An in-use block that its freer's thread cache holds: no block to free again, and no room for the
    // range's searches until the cache gives it back.
    uint8_t cached = 0;
    CBlockDescFree* nextBlock = nullptr;  // block list, descending addresses
    CBlockDescFree* prevBlock = nullptr;
    CBlockDescFree* nextFree = nullptr;  // free list, descending addresses
    CBlockDescFree* prevFree = nullptr;

    uint64_t Size() const { return uint64_t{units} * 16; }
};

// A committed stretch of a range.
struct CMemoryMapping {
    CMemoryMapping* next = nullptr;
    CMemoryMapping* prev = nullptr;
    uint8_t* base = nullptr;
    uint32_t kind = 0;
    uint32_t granules = 0;
};

// What the library records about an in-use block while its debug-record switch is on.
struct CBlockInfo {
    CBlockDescFree* block = nullptr;
    CBlockInfo* next = nullptr;
    const char* file = nullptr;
    int line = 0;
    uint32_t serial = 0;
    uint32_t phase = 0;
    CCsEntries* callStack = nullptr;
};

// A reservation of a range allocator.
struct CMemoryRange {
    CMemoryRange* next = nullptr;
    CMemoryRange* prev = nullptr;
    CMemoryRange* laneNext = nullptr;  // the ranges of its lane, the most recent first
    CMemoryRange* lanePrev = nullptr;
    uint8_t* base = nullptr;
    uint32_t kind = 0;
    uint32_t granules = 0;          // reserved size in granules
    bool noGrow = false;            // set once the highest free block is down to 64 bytes or less
    bool externalHeaders = false;   // descriptors outside the blocks
    bool perGranuleCommit = false;  // one commit call and one mapping per granule
    // Headers inside and a span that 32-bit unit offsets cover: the free blocks' links are such offsets
    // (see SizeIndex in dynallocator.cpp), and the free blocks are also kept in a tree by size, so that the
    // best fit is found without a walk of the free list.
    bool sizeIndex = false;
    uint32_t sizeRoot = 0xFFFFFFFFu;     // the tree's root block, as a unit offset; all ones: none
    bool inDirectory = false;            // its pages are in the allocator's directory
    uint8_t lane = 0;                    // the lane of its allocator that holds it
    CMemoryMapping* mappings = nullptr;  // committed stretches, the highest first
    CBlockDescFree* blocks = nullptr;    // all blocks, the highest first
    CBlockDescFree* freeList = nullptr;  // free blocks, the highest first
    CBlockInfo* debugRecords = nullptr;
    // One bit per committed granule, for ranges of up to kTrackedGranules granules: whether a pointer's
    // page is committed is then one look-up, not a walk of the mappings. Written under the range's lane
    // lock; a free into a thread cache reads it without.
    static constexpr uint32_t kTrackedGranules = 512;
    std::atomic<uint64_t> committedGranules[kTrackedGranules / 64] = {};

    uint64_t Granule() const { return kGranuleSizes[kind]; }
    uint64_t Reserved() const { return uint64_t{granules} * Granule(); }
    bool Holds(const void* p) const;
};

struct CDynFrontCache;

// Serves blocks of any size from address ranges it reserves and commits itself; blocks are 16-byte
// aligned, the first block of a dedicated range sits on the range's granule.
//
// The ranges are shared out among a few lanes, each with its own lock, and every thread works in one lane
// (given out in turn as threads first use an allocator), so that threads allocating at once neither wait
// for one another nor pull one another's block lists to and fro. A request that its thread's lane cannot
// serve is offered to the other lanes before a new range is made; a block is freed in whichever lane
// holds it, found through a directory of the ranges that is read without a lock (so that a free locks
// only that lane, and a size-class block none). The allocator's own lock guards the list of all ranges,
// the directory's changes and the reserve's kept reservations; it nests inside a lane's lock. The pages
// that the reserve keeps inside a live range are the range's lane's, under that lane's lock, so that
// steady churn in a lane gives pages to the reserve and takes them back without the allocator's lock;
// one count of all kept bytes, changed atomically, holds the reserve to its size. Reports take every
// lane's lock and are as exact as with one lock.
//
// With threadCaches set, each thread keeps a cache of the blocks of up to 64 KiB that it freed, by size
// class, and serves its requests from there first (as the work heap's threads do), so that steady churn
// skips the searches, merges and page bookkeeping of the ranges. A cached block stays an in-use block of
// its range, marked as cached: freeing it again is reported as a bad free. Every report and every look at
// the ranges (FirstRange, RangeOf, GetBytes, GetBlockCount, GetLargestFree, GetBlockSize,
// ReserveBytesKept) first gives all the caches' blocks back, so it sees the ranges exactly as the frees
// left them. The caches stand aside while debug records or the debug fills are on.
class CDynAllocator : public CAllocator {
  public:
    CDynAllocator() { lock_.SetSpins(compat::kBusyLockSpins); }
    ~CDynAllocator() override;

    uint32_t GetType() const override { return kAllocatorTypeRange; }
    void* Alloc(uint32_t size, uint32_t alignment, const char* file, int line) override;
    bool Free(void* p) override;
    bool Owns(const void* p) override;
    // Mode 1: bytes of the free blocks; otherwise bytes (with headers inside the range) of the blocks in
    // that state, of all blocks for mode 0.
    uint64_t GetBytes(uint32_t mode) override;
    bool Init(const char* name, const CAllocatorParams& params) override;
    bool Term() override;

    // Usable size of the in-use block whose data pointer is p; 0 when there is none.
    uint32_t GetBlockSize(const void* p);
    uint32_t GetBlockCount(uint32_t mode);
    uint32_t GetLargestFree();
    void SetRecordCallStacks(bool on);

    const CMemoryRange* FirstRange() const;
    const CMemoryRange* RangeOf(const void* p);

    // Committed bytes held in the reserve: pages given back by the records but still committed.
    uint64_t ReserveBytesKept();
    // Whether p lies in the space of one of the last ranges released that no mapping has taken since
    // (its reservation kept in the reserve, or given back to the system and unmapped still): freeing
    // such a pointer is a bad free, though no range of any allocator holds it.
    bool InReleasedRange(const void* p);

    static constexpr uint32_t kLanes = 4;

    // The calling thread's cache gives back the blocks it holds of whichever allocator it serves.
    static void OrphanThreadCache();

  private:
    struct Reserve;
    struct Directory;
    enum class FreeResult { kNotHere, kFreed, kBad, kCacheFull };
    struct Lane {
        compat::CriticalSection lock{compat::kBusyLockSpins};
        CMemoryRange* ranges = nullptr;  // the most recent first
        // Bytes its threads took from other lanes while it had no range of its own.
        std::atomic<uint64_t> borrowed{0};
        // Lanes a cache line apart (allocator storage is 16-byte aligned only, hence padding).
        [[maybe_unused]] char apart[64] = {};
    };
    class AllLanes;  // holds every lane's lock, in lane order

    Lane& OwnLane();
    Lane& EnterOwnLane();
    void* AllocInLane(Lane& lane, uint64_t size, const char* file, int line);
    FreeResult FreeInLane(Lane& lane, void* p);
    CMemoryRange* FindRange(const void* p, Lane** lane);  // under the lock of the lane holding p

    // The threads' caches (see the class comment).
    void* AllocFront(uint64_t rounded);
    FreeResult FreeToFront(const CMemoryRange& range, void* p);  // a range the directory named
    CDynFrontCache* AttachFront();
    void MakeRoomInFront();  // the calling thread's cache, under no lock
    void DrainFront(CDynFrontCache& cache, uint32_t sizeClass, uint32_t keep);  // under every lock
    void DrainFronts();                                                         // takes every lane's lock
    void DrainFrontsLocked();                                                   // under every lane's lock
    void DropFronts();                                                          // under every lane's lock

    // The virtual-memory steps, through the reserve when the allocator has one. The pages are those of a
    // range of the lane, whose lock the caller holds.
    bool CommitPages(uint32_t lane, uint8_t* at, uint64_t bytes);
    void DecommitPages(uint32_t lane, uint8_t* at, uint64_t bytes);
    void* ReserveSpace(uint32_t lane, uint64_t bytes, uint64_t granule);
    void ReleaseSpace(uint32_t lane, uint8_t* base, uint64_t bytes);
    void DropReserve();
    uint64_t CommitStretch(CMemoryRange& range, uint8_t* at, uint64_t bytes);

    CMemoryRange* AddRange(Lane& lane, uint64_t size, bool dedicated);
    void ReleaseRange(Lane& lane, CMemoryRange* range);
    void* AllocInRange(CMemoryRange& range, uint64_t size, const char* file, int line);
    bool FreeInRange(CMemoryRange& range, void* p);
    bool GrowRange(CMemoryRange& range, uint64_t size);
    bool RefillHole(CMemoryRange& range, uint64_t size);
    void Split(CMemoryRange& range, CBlockDescFree* block, uint64_t size);
    CBlockDescFree* MergeBelow(CMemoryRange& range, CBlockDescFree* block);
    void MergeAbove(CMemoryRange& range, CBlockDescFree* block);
    void DecommitInside(CMemoryRange& range, CBlockDescFree* block);
    CBlockDescFree* FindInUse(const CMemoryRange& range, const void* p) const;
    void MakeDebugRecord(CMemoryRange& range, CBlockDescFree* block, const char* file, int line);
    void DropDebugRecord(CMemoryRange& range, const CBlockDescFree* block);

    // What every request reads lies a cache line away from the locks that the slower paths write (the
    // allocator's own lock before it, the lanes' after it), so that threads do not pull it to and fro.
    [[maybe_unused]] char apartFromLock_[64] = {};
    CAllocatorParams params_;
    std::atomic<bool> recordCallStacks_{false};
    Reserve* reserve_ = nullptr;  // only with params_.reserveBytes
    Directory* directory_ = nullptr;
    std::atomic<uint64_t> frontGeneration_{0};  // 0: no thread caches; else unique to this Init
    [[maybe_unused]] char apartFromLanes_[64] = {};
    CMemoryRange* ranges_ = nullptr;  // all ranges, the most recent first
    Lane lanes_[kLanes];
};
