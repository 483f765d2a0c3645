#include "engine/platform/memory/pool.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstring>
#include <mutex>
#include <new>

#include "compat/sys/vmem.h"
#include "engine/platform/memory/memlib.h"
#include "engine/platform/memory/memvm.h"

// The first 16 bytes of every committed chunk. Free elements link by their offset in the chunk; the free
// count, not a terminator, ends the chain. The chunk list is singly linked: a chunk leaves it only when
// it empties, after a walk that finds its predecessor.
struct CDynPoolBase::Chunk {
    Chunk* next;
    uint32_t firstFree;  // offset of the first free element
    uint32_t freeCount;
};

namespace {

constexpr uint32_t kChunkHeader = 16;
constexpr uint32_t kNoCacheSlot = 0xFFFFFFFFu;
constexpr uint32_t kCacheBytes = 4096;  // a thread's cache of a pool holds at most this many bytes
constexpr uint32_t kMinCached = 4;      // pools of larger elements do without a cache

}  // namespace

// The process-wide table of the pools that cache. Every thread's view of it (slot i names the pool and
// generation whose cache the thread holds) is the pools' thread-local table of cache references.
struct CDynPoolCaches {
    static constexpr uint32_t kCacheSlots = CDynPoolBase::kCacheSlots;
    struct Entry {
        CDynPoolBase* pool;
        uint64_t generation;
    };
    using Ref = CDynPoolBase::CacheRef;
    // Gives every cache of an ending thread back to its pool, when that pool still lives.
    struct Flusher {
        ~Flusher();
        bool armed = false;
    };

    // The table outlives every other object: threads may end while static objects are destroyed.
    static compat::LightLock lock;
    static Entry entries[kCacheSlots];
    static std::atomic<uint64_t> generations;
    static thread_local Flusher flusher;
    static thread_local bool ending;

    static uint32_t Claim(CDynPoolBase* pool, uint64_t generation) {
        std::lock_guard<compat::LightLock> hold(lock);
        for (uint32_t i = 0; i < kCacheSlots; ++i) {
            if (entries[i].pool) continue;
            entries[i] = {pool, generation};
            return i;
        }
        return kNoCacheSlot;
    }
    static void Release(uint32_t slot, const CDynPoolBase* pool) {
        if (slot >= kCacheSlots) return;
        std::lock_guard<compat::LightLock> hold(lock);
        if (entries[slot].pool == pool) entries[slot] = {};
    }
};

compat::LightLock CDynPoolCaches::lock;
CDynPoolCaches::Entry CDynPoolCaches::entries[kCacheSlots];
std::atomic<uint64_t> CDynPoolCaches::generations{0};
thread_local CDynPoolCaches::Flusher CDynPoolCaches::flusher;
thread_local bool CDynPoolCaches::ending = false;

CDynPoolCaches::Flusher::~Flusher() {
    // From here on this thread's frees and allocations take the pools' locks.
    ending = true;
    for (uint32_t i = 0; i < kCacheSlots; ++i) {
        Ref ref = CDynPoolBase::cacheRefs_[i];
        CDynPoolBase::cacheRefs_[i] = {};
        if (!ref.pool) continue;
        std::lock_guard<compat::LightLock> hold(lock);
        if (entries[i].pool != ref.pool || entries[i].generation != ref.generation) continue;
        compat::ScopedLock pool(ref.pool->lock_);
        ref.pool->Drain(*ref.cache, 0);
        ref.cache->owned = false;
    }
}

CDynPoolBase::CDynPoolBase(uint32_t elementSize) : elementSize_((elementSize + 3) & ~3u) {
    static_assert(sizeof(Chunk) == kChunkHeader, "a chunk header takes the first 16 bytes");
}

CDynPoolBase::~CDynPoolBase() {
    if (embedded_.base) Term();
}

bool CDynPoolBase::Init(const char* name, const CAllocatorParams& params) {
    // The cache slot is claimed outside the pool's lock: an ending thread takes the table's lock first.
    const uint64_t generation = CDynPoolCaches::generations.fetch_add(1, std::memory_order_relaxed) + 1;
    const uint32_t cacheCapacity = std::min(kMaxCached, elementSize_ ? kCacheBytes / elementSize_ : 0);
    uint32_t slot = kNoCacheSlot;
    {
        compat::ScopedLock hold(lock_);
        if (embedded_.base || params.kind >= kGranuleKinds) return false;
    }
    if (cacheCapacity >= kMinCached) slot = CDynPoolCaches::Claim(this, generation);
    compat::ScopedLock hold(lock_);
    bool ok = [&] {
        if (embedded_.base || params.kind >= kGranuleKinds) return false;
        name_ = name;
        kind_ = params.kind;
        chunkSize_ = kGranuleSizes[kind_];
        listedSpan_ = size_t{chunkSize_} * CVirtualRange::kChunks;
        perChunk_ = elementSize_ ? (chunkSize_ - kChunkHeader) / elementSize_ : 0;
        if (perChunk_ == 0) return false;
        current_ = first_ = nullptr;
        inUse_ = 0;
        embedded_ = CVirtualRange{};
        if (!ReserveInto(embedded_)) return false;
        ranges_ = &embedded_;
        Chunk* chunk = nullptr;
        if (params.initialSize && CommitChunk(embedded_, &chunk)) FormatChunk(chunk);
        return true;
    }();
    if (!ok) {
        CDynPoolCaches::Release(slot, this);
        return false;
    }
    cacheGeneration_ = generation;
    cacheCapacity_ = slot == kNoCacheSlot ? 0 : cacheCapacity;
    cacheSlot_ = slot;
    return true;
}

bool CDynPoolBase::Term() {
    CDynPoolCaches::Release(cacheSlot_, this);
    compat::ScopedLock hold(lock_);
    cacheSlot_ = kNoCacheSlot;
    DropCaches();
    current_ = first_ = nullptr;
    inUse_ = 0;
    while (ranges_)
        ReleaseRange(ranges_);
    return true;
}

bool CDynPoolBase::ReserveInto(CVirtualRange& range) {
    range.chunkSize = chunkSize_;
    range.base =
        static_cast<uint8_t*>(MemReserveAligned(size_t{chunkSize_} * CVirtualRange::kChunks, chunkSize_));
    if (!range.base) return false;
    // Under the lock; the pointers of the range's elements reach other threads only after this.
    for (uint32_t i = 0; i < kListedRanges; ++i) {
        if (listed_[i].load(std::memory_order_relaxed) != 0) continue;
        listed_[i].store(reinterpret_cast<uintptr_t>(range.base), std::memory_order_release);
        if (listedHigh_.load(std::memory_order_relaxed) <= i)
            listedHigh_.store(i + 1, std::memory_order_release);
        return true;
    }
    unlisted_.fetch_add(1, std::memory_order_relaxed);
    return true;
}

CVirtualRange* CDynPoolBase::ReserveRange() {
    CDynPoolBase& records = g_MemoryLib.VirtualRangePool();
    // The record pool cannot hold the record of its own next range.
    if (&records == this) return nullptr;
    void* storage = records.Alloc();
    if (!storage) return nullptr;
    auto* range = new (storage) CVirtualRange;
    if (!ReserveInto(*range)) {
        records.Free(range);
        return nullptr;
    }
    range->next = ranges_;
    if (ranges_) ranges_->prev = range;
    ranges_ = range;
    return range;
}

void CDynPoolBase::ReleaseRange(CVirtualRange* range) {
    size_t bytes = size_t{range->chunkSize} * CVirtualRange::kChunks;
    bool wasListed = false;
    for (std::atomic<uintptr_t>& slot : listed_)
        if (slot.load(std::memory_order_relaxed) == reinterpret_cast<uintptr_t>(range->base)) {
            slot.store(0, std::memory_order_release);
            wasListed = true;
            break;
        }
    if (!wasListed) unlisted_.fetch_sub(1, std::memory_order_relaxed);
    for (uint32_t mask = range->commitMask; mask; mask &= mask - 1)
        compat::VmDecommit(range->base + size_t{range->chunkSize} * std::countr_zero(mask), range->chunkSize);
    compat::VmRelease(range->base, bytes);
    if (range->prev)
        range->prev->next = range->next;
    else
        ranges_ = range->next;
    if (range->next) range->next->prev = range->prev;
    if (range == &embedded_)
        embedded_ = CVirtualRange{};
    else
        g_MemoryLib.VirtualRangePool().Free(range);
}

bool CDynPoolBase::CommitChunk(CVirtualRange& range, Chunk** chunk) {
    if (range.commitMask == 0xFFFFFFFFu) return false;
    uint32_t index = std::countr_zero(~range.commitMask);
    uint8_t* at = range.base + size_t{index} * range.chunkSize;
    if (!compat::VmCommit(at, range.chunkSize)) return false;
    range.commitMask |= 1u << index;
    ++range.committed;
    if (g_MemoryLib.fillOnAlloc)
        MemFillPattern(at, range.chunkSize, reinterpret_cast<uintptr_t>(g_MemoryLib.FirstPoison()));
    *chunk = reinterpret_cast<Chunk*>(at);
    return true;
}

void CDynPoolBase::FormatChunk(Chunk* chunk) {
    auto* bytes = reinterpret_cast<uint8_t*>(chunk);
    chunk->firstFree = kChunkHeader;
    chunk->freeCount = perChunk_;
    for (uint32_t i = 0, offset = kChunkHeader; i < perChunk_; ++i, offset += elementSize_)
        MemStoreWord(bytes + offset, offset + elementSize_);
    chunk->next = first_;
    first_ = chunk;
    if (!current_ || current_->freeCount == 0) current_ = FirstWithFree();
}

CDynPoolBase::Chunk* CDynPoolBase::FirstWithFree() const {
    Chunk* chunk = first_;
    while (chunk && chunk->freeCount == 0)
        chunk = chunk->next;
    return chunk;
}

bool CDynPoolBase::AddChunk() {
    CVirtualRange* range = ranges_;
    if (!range || range->commitMask == 0xFFFFFFFFu) range = ReserveRange();
    Chunk* chunk = nullptr;
    if (!range || !CommitChunk(*range, &chunk)) return false;
    FormatChunk(chunk);
    return true;
}

void* CDynPoolBase::TakeFree(bool mayAddChunk) {
    if (!current_ || current_->freeCount == 0) {
        if (!mayAddChunk || !AddChunk()) return nullptr;
    }
    Chunk* chunk = current_;
    uint8_t* element = reinterpret_cast<uint8_t*>(chunk) + chunk->firstFree;
    chunk->firstFree = MemLoadWord(element);
    if (--chunk->freeCount == 0) current_ = FirstWithFree();
    ++inUse_;
    return element;
}

void CDynPoolBase::GiveBack(void* p) {
    auto* element = static_cast<uint8_t*>(p);
    auto* chunk = reinterpret_cast<Chunk*>(reinterpret_cast<uintptr_t>(element) & ~uintptr_t{chunkSize_ - 1});
    MemStoreWord(element, chunk->firstFree);
    chunk->firstFree = static_cast<uint32_t>(element - reinterpret_cast<uint8_t*>(chunk));
    ++chunk->freeCount;
    --inUse_;
    if (!current_ || current_->freeCount == 0) current_ = FirstWithFree();
    // An emptied chunk goes back to the system unless it holds the pool's only room: the pool holds an
    // element when one is in use outside the thread caches.
    if (chunk->freeCount == perChunk_ && inUse_ > CachedCount()) RetireChunk(chunk);
}

inline CDynPoolBase::ThreadCache* CDynPoolBase::LocalCache() {
    if (cacheSlot_ >= kCacheSlots) return nullptr;
    if (ThreadCache* cache = AttachedCache()) [[likely]]
        return cache;
    return AttachCache();
}

CDynPoolBase::ThreadCache* CDynPoolBase::AttachCache() {
    if (CDynPoolCaches::ending) return nullptr;
    CDynPoolCaches::flusher.armed = true;  // registers the flush at the thread's end
    compat::ScopedLock hold(lock_);
    if (cacheSlot_ >= kCacheSlots) return nullptr;
    ThreadCache* cache = caches_;
    while (cache && cache->owned)
        cache = cache->next;
    if (!cache) {
        cache = new (std::nothrow) ThreadCache;
        if (!cache) return nullptr;
        cache->next = caches_;
        caches_ = cache;
    }
    cache->owned = true;
    cacheRefs_[cacheSlot_] = {this, cacheGeneration_, cache};
    return cache;
}

void CDynPoolBase::Drain(ThreadCache& cache, uint32_t keep) {
    for (uint32_t n = cache.count.load(std::memory_order_relaxed); n > keep; --n) {
        cache.count.store(n - 1, std::memory_order_relaxed);
        GiveBack(cache.items[n - 1]);
    }
}

void CDynPoolBase::DrainCallerCache() {
    if (ThreadCache* cache = AttachedCache()) Drain(*cache, 0);
}

uint32_t CDynPoolBase::CachedCount() const {
    uint32_t count = 0;
    for (const ThreadCache* cache = caches_; cache; cache = cache->next)
        count += cache->count.load(std::memory_order_relaxed);
    return count;
}

void CDynPoolBase::DropCaches() {
    while (ThreadCache* cache = caches_) {
        caches_ = cache->next;
        delete cache;
    }
}

// The slow paths: no cache (attached) yet, an empty or full cache, debug fills. The common paths are
// inline in the header.
void* CDynPoolBase::AllocSlow() {
    void* element = nullptr;
    if (ThreadCache* cache = LocalCache()) {
        uint32_t n = cache->count.load(std::memory_order_relaxed);
        if (n == 0) {
            // Refill half the cache, committing a chunk only for the first element. The elements are
            // stacked so that they come out in the order the chunks gave them.
            void* taken[kMaxCached];
            {
                compat::ScopedLock hold(lock_);
                for (uint32_t want = cacheCapacity_ / 2; n < want; ++n)
                    if (!(taken[n] = TakeFree(n == 0))) break;
                for (uint32_t i = 0; i < n; ++i)
                    cache->items[i] = taken[n - 1 - i];
                cache->count.store(n, std::memory_order_relaxed);
            }
            if (n == 0) return nullptr;
        }
        element = cache->items[n - 1];
        cache->count.store(n - 1, std::memory_order_relaxed);
    } else {
        compat::ScopedLock hold(lock_);
        element = TakeFree(true);
        if (!element) return nullptr;
    }
    if (g_MemoryLib.fillOnAlloc)
        MemFillPattern(element, elementSize_, reinterpret_cast<uintptr_t>(g_MemoryLib.FirstPoison()));
    return element;
}

bool CDynPoolBase::FreeSlow(void* p) {
    if (g_MemoryLib.fillOnFree)
        MemFillPattern(p, elementSize_, reinterpret_cast<uintptr_t>(g_MemoryLib.SecondPoison()));
    if (ThreadCache* cache = LocalCache()) {
        uint32_t n = cache->count.load(std::memory_order_relaxed);
        if (n == cacheCapacity_) {
            compat::ScopedLock hold(lock_);
            Drain(*cache, cacheCapacity_ / 2);
            n = cacheCapacity_ / 2;
        }
        cache->items[n] = p;
        cache->count.store(n + 1, std::memory_order_relaxed);
        return true;
    }
    compat::ScopedLock hold(lock_);
    GiveBack(p);
    return true;
}

void CDynPoolBase::RetireChunk(Chunk* chunk) {
    Chunk** link = &first_;
    while (*link != chunk)
        link = &(*link)->next;
    *link = chunk->next;
    if (current_ == chunk) current_ = FirstWithFree();
    auto* at = reinterpret_cast<uint8_t*>(chunk);
    for (CVirtualRange* range = ranges_; range; range = range->next) {
        size_t offset = static_cast<size_t>(at - range->base);
        if (at < range->base || offset >= size_t{range->chunkSize} * CVirtualRange::kChunks) continue;
        if (!compat::VmDecommit(at, range->chunkSize)) return;
        range->commitMask &= ~(1u << (offset / range->chunkSize));
        if (--range->committed == 0 && range != &embedded_) ReleaseRange(range);
        return;
    }
}

bool CDynPoolBase::Owns(const void* p) {
    // For a pointer of one of its elements the listed ranges answer exactly: its range was listed
    // before the element was handed out and stays until it is empty.
    auto address = reinterpret_cast<uintptr_t>(p);
    const size_t span = listedSpan_;
    // A pointer of an element reached this thread after its range was listed, and the slot's count was
    // raised after the slot was set.
    const uint32_t high = listedHigh_.load(std::memory_order_acquire);
    for (uint32_t i = 0; i < high; ++i) {
        uintptr_t base = listed_[i].load(std::memory_order_acquire);
        if (base && address - base < span) return true;
    }
    if (unlisted_.load(std::memory_order_relaxed) == 0) return false;
    compat::ScopedLock hold(lock_);
    auto* at = static_cast<const uint8_t*>(p);
    for (CVirtualRange* range = ranges_; range; range = range->next)
        if (at >= range->base && at < range->base + size_t{range->chunkSize} * CVirtualRange::kChunks)
            return true;
    return false;
}

uint32_t CDynPoolBase::GetCount(uint32_t mode) {
    compat::ScopedLock hold(lock_);
    DrainCallerCache();
    uint32_t count = 0;
    for (Chunk* chunk = first_; chunk; chunk = chunk->next) {
        if (mode == 0)
            count += perChunk_;
        else if (mode == 1)
            count += chunk->freeCount;
        else if (mode == 2)
            count += perChunk_ - chunk->freeCount;
    }
    // Elements in other threads' caches are free.
    if (mode == 1) count += CachedCount();
    if (mode == 2) count -= CachedCount();
    return count;
}

uint32_t CDynPoolBase::CommittedChunks() {
    compat::ScopedLock hold(lock_);
    DrainCallerCache();
    uint32_t count = 0;
    for (CVirtualRange* range = ranges_; range; range = range->next)
        count += range->committed;
    return count;
}

uint32_t CDynPoolBase::RangeCount() {
    compat::ScopedLock hold(lock_);
    DrainCallerCache();
    uint32_t count = 0;
    for (CVirtualRange* range = ranges_; range; range = range->next)
        ++count;
    return count;
}

// ---- PoolNodeList ----------------------------------------------------------------------------------------

void PoolNodeList::Clear() {
    while (PoolNode* node = head) {
        head = node->next;
        *node = PoolNode{};
        allocator->Free(node);
    }
    allocator = nullptr;
    count = 0;
}

// ---- CFixedPool ------------------------------------------------------------------------------------------

void CFixedPool::Create(uint32_t count, uint32_t elementSize, uint32_t linkOffset) {
    *this = CFixedPool{};
    elementSize_ = elementSize;
    linkOffset_ = linkOffset;
    uint64_t bytes = uint64_t{count} * elementSize;
    CAllocator* allocator = g_MemoryLib.CurrentAllocator();
    if (bytes > 0xFFFFFFFFu || linkOffset + 4 > elementSize || !allocator) return;
    array_ = static_cast<uint8_t*>(allocator->Alloc(static_cast<uint32_t>(bytes), 0, nullptr, 0));
    if (!array_) return;
    capacity_ = count;
    // Pushed from the last to the first, so that taking runs through the array in order.
    for (uint32_t i = count; i > 0; --i) {
        MemStoreWord(Element(i - 1) + linkOffset_, head_);
        head_ = i;
    }
}

void CFixedPool::Destroy() {
    while (head_) {
        uint8_t* link = Element(head_ - 1) + linkOffset_;
        head_ = MemLoadWord(link);
        MemStoreWord(link, 0);
    }
    CAllocator* allocator = g_MemoryLib.CurrentAllocator();
    if (array_ && allocator) allocator->Free(array_);
    *this = CFixedPool{};
}

void* CFixedPool::Alloc() {
    if (used_ >= capacity_ || !head_) return nullptr;
    uint8_t* element = Element(head_ - 1);
    head_ = MemLoadWord(element + linkOffset_);
    std::memset(element, 0, elementSize_);
    ++used_;
    return element;
}

void CFixedPool::Free(void* element) {
    auto* at = static_cast<uint8_t*>(element);
    MemStoreWord(at + linkOffset_, head_);
    head_ = static_cast<uint32_t>((at - array_) / elementSize_) + 1;
    --used_;
}
