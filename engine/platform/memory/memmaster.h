// Memory masters: heaps inside one contiguous range, and the work heap g_oxMemWork behind MemAlloc.
//
// Every block starts with a 16-byte header inside the range; blocks are kept in address order and the
// free ones are also chained in a free list in address order. Allocation places a block by best, first
// or last fit and splits off what is left; freeing merges a block with its free neighbours. A master may
// hold child masters whose ranges are blocks of their parent.
//
// Alloc and Free take no lock: callers enter Lock() around them (AllocLocked and MemMasterFree do).
//
// MemAlloc and MemFree reach the work heap through AllocFront and FreeFront: each thread keeps a cache
// of blocks of up to 64 KiB that it freed, by size class, and takes its requests from there first, so
// that threads allocating at once seldom meet on the master's lock. A cached block stays an in-use block
// of the master's lists, marked as cached (so that freeing it again is reported as a bad free); every
// report, check and count first gives all the caches' blocks back to the master under its lock, so that
// it sees the heap exactly as the frees left it. The peak counts cached blocks as used until they go
// back. A cache's blocks go back too when its thread ends, when a request finds no room, and when the
// master is reset. The header links are kept as positions inside the range (16-byte units counted
// from the range base, 0 = none), so a range may lie anywhere in a 64-bit address space; a range is at
// most 4 GiB - 16 bytes.
#pragma once

#include <atomic>
#include <cstdint>

#include "compat/sys/sync.h"

class oxLogChannel;
class oxMemMaster;

// Called when an allocation fails, with the master, the rounded size, the alignment, file and line.
using oxMemFailureHandler = void (*)(oxMemMaster* master, uint32_t size, uint32_t alignment, const char* file,
                                     int line);

// The four-byte fill words, as their bytes lie in memory.
constexpr uint32_t kMemFillWord = 0x6C6C6966;  // "fill": padding before an aligned data pointer
constexpr uint32_t kMemUsedWord = 0x64657375;  // "used"
constexpr uint32_t kMemFreeWord = 0x65657266;  // "free"

class oxMemMaster {
  public:
    oxMemMaster() = default;
    virtual ~oxMemMaster() = default;
    oxMemMaster(const oxMemMaster&) = delete;
    oxMemMaster& operator=(const oxMemMaster&) = delete;

    // Sets the range up as one free block; a top-level master joins the master list. False when the
    // master already has a range, the range is smaller than 16 bytes, larger than 4 GiB - 16 or not
    // 16-byte aligned.
    [[nodiscard]] virtual bool Init(void* base, uint32_t size) = 0;
    // Forgets all blocks; a top-level master leaves the master list.
    virtual void Reset() = 0;
    virtual void* Alloc(uint32_t size, uint32_t alignment, const char* file, int line) = 0;
    virtual void Free(void* p) = 0;
    // Prints the block map on the channel at message level, two spaces of indentation per depth.
    virtual void Dump(oxLogChannel& channel, int depth = 0) = 0;
    // True when p is the data pointer of an in-use block.
    virtual bool IsBlock(const void* p) const = 0;
    // True when p lies inside an in-use block of this master or of a child.
    virtual bool Owns(const void* p) = 0;
    // The largest size an allocation could get; 0 when no free block has more than 16 usable bytes.
    virtual uint32_t GetLargestFree() const = 0;
    virtual uint32_t GetFreeSize() const = 0;
    // Checks the block and free lists and the children; each failed test stops in an attached debugger.
    virtual bool Check() = 0;
    virtual bool CheckLeaks() = 0;

    // The operations above under this master's lock.
    bool IsBlockLocked(const void* p);
    bool OwnsLocked(const void* p);
    uint32_t GetLargestFreeLocked();
    uint32_t GetFreeSizeLocked();
    bool CheckLocked();

    // Alloc(size, 0, null, 0) of the master under its lock.
    static void* AllocLocked(oxMemMaster* master, uint32_t size);

    // The master whose range holds p: the deepest child that holds it, else this master; null when p
    // lies outside [base, base + size].
    oxMemMaster* FindOwner(const void* p);

    // Destroys the children, forgets all blocks and gives the range back: a child's to its parent, a
    // range that MemInitWorkMaster took to the C runtime. The master can then be set up again.
    void Destroy();

    compat::CriticalSection& Lock() { return lock_; }
    uint8_t* Base() const { return base_.load(std::memory_order_acquire); }
    uint32_t Size() const { return size_.load(std::memory_order_acquire); }
    uint32_t UsedBytes() {
        compat::ScopedLock hold(lock_);
        DrainCaches();
        return used_;
    }
    uint32_t PeakBytes() const { return peak_; }
    // Under the lock: gives every thread cache's blocks back to the master.
    virtual void DrainCaches() {}
    uint8_t MarkLevel() const { return mark_.load(std::memory_order_relaxed); }
    oxMemMaster* Parent() const { return parent_; }
    oxMemMaster* FirstChild() const { return firstChild_; }
    oxMemMaster* NextMaster() const { return next_.load(std::memory_order_acquire); }

    const char* name = "";
    uint32_t usedFill = kMemUsedWord;
    uint32_t freeFill = kMemFreeWord;
    bool fillOnAlloc = false;
    bool fillOnFree = false;
    bool checkEachOperation = false;
    oxMemFailureHandler failureHandler = nullptr;  // null: the global handler

  protected:
    void AddUsed(uint32_t bytes);
    void SubUsed(uint32_t bytes) { used_ -= bytes; }
    void SetRange(uint8_t* base, uint32_t size);
    void Register();
    void Unregister();
    void ReportFailure(uint64_t size, uint32_t alignment, const char* file, int line);
    void ChangeMarkLevels(int delta);

    friend bool MemInitWorkMaster(uint32_t bytes);
    friend void MemPushMark();
    friend bool MemPopMark();
    friend class oxMemMasterDef;

    compat::CriticalSection lock_{compat::kBusyLockSpins};
    std::atomic<uint8_t*> base_{nullptr};  // read without the lock, by owner look-ups
    std::atomic<uint32_t> size_{0};
    uint8_t* rangeBase_ = nullptr;  // the same range, for the block walks under the lock
    uint8_t* rangeEnd_ = nullptr;
    uint32_t used_ = 0;
    uint32_t peak_ = 0;
    oxMemMaster* parent_ = nullptr;
    oxMemMaster* firstChild_ = nullptr;
    std::atomic<oxMemMaster*> next_{nullptr};  // next child of the parent, or next top-level master
    std::atomic<uint8_t> mark_{0};
    std::atomic<uint32_t> children_{0};  // read without the lock: a master with children caches nothing
    bool ownsRange_ = false;             // the range came from the C runtime's aligned allocation
};

// The concrete master: a block list and a free list inside the range.
class oxMemMasterDef : public oxMemMaster {
  public:
    enum Strategy : uint32_t { kBestFit = 0, kFirstFit = 1, kLastFit = 2 };

    bool Init(void* base, uint32_t size) override;
    void Reset() override;
    void* Alloc(uint32_t size, uint32_t alignment, const char* file, int line) override;
    void Free(void* p) override;
    void Dump(oxLogChannel& channel, int depth = 0) override;
    bool IsBlock(const void* p) const override;
    bool Owns(const void* p) override;
    uint32_t GetLargestFree() const override;
    uint32_t GetFreeSize() const override;
    bool Check() override;
    bool CheckLeaks() override { return false; }

    // Sets the master up as a child of `parent`, on a block of `bytes` taken from it.
    bool InitChild(oxMemMaster& parent, uint32_t bytes);

    // Usable bytes of the in-use block whose data pointer is p (p must satisfy IsBlock).
    uint32_t BlockSize(const void* p) const;
    // The mark level recorded in the in-use block whose data pointer is p.
    uint8_t BlockMarkLevel(const void* p) const;

    uint32_t InUseCount() {
        compat::ScopedLock hold(lock_);
        DrainCaches();
        return inUseCount_;
    }
    uint32_t FreeCount() {
        compat::ScopedLock hold(lock_);
        DrainCaches();
        return freeCount_;
    }

    // MemAlloc's and MemFree's way in, through the calling thread's cache. AllocFront takes the lock
    // when the cache cannot serve; FreeFront answers false, having done nothing, when the block is no
    // in-use block the cache may take (the caller then frees it under the lock).
    void* AllocFront(uint32_t size);
    bool FreeFront(void* p);
    void DrainCaches() override;
    // Gives the calling thread's cache back to the master it serves (at the thread's end).
    static void FlushThreadCache();

    uint32_t strategy = kBestFit;

  private:
    struct FrontCache;
    struct Header {
        uint32_t next;  // position of the next block; 0 for the last one, which runs to the range end
        uint32_t prev;  // position of the previous block; 0 for the first one
        uint32_t link;  // bit 31 in use; in use: bits 28-30 extra 16-byte units; free: next free position
        uint32_t mark;  // bits 28-31 mark level at allocation; free: bits 0-27 previous free position
    };

    Header* At(uint32_t position) const;
    uint32_t Position(const Header* h) const;
    uint8_t* End(const Header* h) const;
    static bool InUse(const Header* h) { return (h->link & 0x80000000u) != 0; }
    static uint8_t* DataStart(const Header* h);
    Header* NextFree(const Header* h) const { return At(h->link & 0x0FFFFFFFu); }
    Header* PrevFree(const Header* h) const { return At(h->mark & 0x0FFFFFFFu); }
    void SetNextFree(Header* h, const Header* n) const { h->link = Position(n); }
    void SetPrevFree(Header* h, const Header* p) const { h->mark = (h->mark & 0xF0000000u) | Position(p); }
    // The header of the block whose data pointer is p: back over "fill" words, then 16 bytes.
    const Header* HeaderOf(const void* p) const;

    Header* FindBlock(uint32_t size, uint32_t alignment, uint8_t** pointer) const;
    [[gnu::noinline]] void* AllocMiss(uint32_t size);
    void Refill(uint32_t sizeClass);  // under the lock
    [[gnu::noinline]] bool FreeFull(FrontCache& cache, Header* h, uint32_t sizeClass);
    bool HasLiveCache() const;  // the calling thread's cache serves this master's present range
    FrontCache* AttachCache();  // under the lock
    void DrainCache(FrontCache& cache, uint32_t sizeClass, uint32_t keep);  // under both locks
    void DropCaches();                                                      // under the lock
    void Carve(Header* b, uint8_t* p, uint32_t size);
    void InsertAfter(Header* b, Header* h);
    void RemoveBlock(Header* h);
    void LinkFree(Header* h, Header* prevFree, Header* nextFree);
    void UnlinkFree(Header* h);
    void NoteFree(Header* h);
    void ClearHints();

    uint32_t inUseCount_ = 0;
    uint32_t freeCount_ = 0;
    Header* firstBlock_ = nullptr;
    Header* lastBlock_ = nullptr;
    Header* firstFree_ = nullptr;
    Header* lastFree_ = nullptr;
    // Search hints of the first and best fits: level l's hint is a free block below which no free block
    // has 2^l usable bytes or more (null: none known, the search starts at the first free block).
    static constexpr uint32_t kHintLevels = 32;
    mutable Header* hints_[kHintLevels] = {};  // the searches (const) raise them
    FrontCache* caches_ = nullptr;             // every thread's cache of this master, under the lock
    bool draining_ = false;                    // under the lock: a cache's blocks are going back
    std::atomic<uint64_t> generation_{0};  // changes at every Init and Reset; tells live caches from stale
};

// The work heap.
extern oxMemMasterDef g_oxMemWork;

// The master that MemAlloc uses; null (the C runtime heap) before start-up and after clean-up.
void MemSetDefaultMaster(oxMemMaster* master);
oxMemMaster* MemGetDefaultMaster();

// The first top-level master; NextMaster() walks the rest, the most recently registered first.
oxMemMaster* MemFirstMaster();

// Frees p through the master that owns it; false when no master's range holds p.
bool MemMasterFree(void* p);

// The handler of masters that have none of their own; null restores the one that does nothing.
void MemSetFailureHandler(oxMemFailureHandler handler);
// Makes the global handler write the allocation-failure report to `channel` at error level; frees of a
// pointer that is no allocated block (double or stray frees) are reported there too.
void MemInstallFailureReport(oxLogChannel* channel);
// Reports a free of p, which is no allocated block of the allocator or master named owner, where
// MemInstallFailureReport sends the reports (the standard error stream before it is called).
void MemReportBadFree(const char* owner, const void* p);

// The system critical section, taken around creating and destroying masters when set.
void MemSetSystemLock(compat::CriticalSection* lock);

// Start-up: sets g_oxMemWork up on `bytes` (rounded up to 16) from the C runtime's aligned allocation.
bool MemInitWorkMaster(uint32_t bytes);
// Raises the mark level of g_oxMemWork and its descendants by one.
void MemPushMark();
// Lowers it again; answers the AND of every master's CheckLeaks.
bool MemPopMark();
