#include "engine/platform/memory/memmaster.h"

#include <algorithm>
#include <bit>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "compat/sys/debugger.h"
#include "engine/platform/memory/frontclass.h"
#include "engine/platform/memory/memvm.h"
#include "engine/platform/oxlib.h"

oxMemMasterDef g_oxMemWork;

namespace {

constexpr uint32_t kHeader = 16;
constexpr uint32_t kInUse = 0x80000000u;
constexpr uint32_t kLinkMask = 0x0FFFFFFFu;
constexpr uint32_t kMaxRange = 0xFFFFFFF0u;

std::atomic<oxMemMaster*> s_defaultMaster{nullptr};
std::atomic<oxMemMaster*> s_firstMaster{nullptr};
std::atomic<oxMemFailureHandler> s_failureHandler{nullptr};
std::atomic<oxLogChannel*> s_failureChannel{nullptr};
std::atomic<compat::CriticalSection*> s_systemLock{nullptr};

// Generations of masters' ranges, unique over the process (0 is none).
std::atomic<uint64_t> s_generations{0};
uint64_t NewGeneration() {
    return s_generations.fetch_add(1, std::memory_order_relaxed) + 1;
}

// Guards the edits of the master list; walkers follow the atomic links without it.
compat::CriticalSection& MasterListLock() {
    static compat::CriticalSection lock;
    return lock;
}

// Holds a critical section, when there is one, for the life of the scope.
class LockIfAny {
  public:
    explicit LockIfAny(compat::CriticalSection* lock) : lock_(lock) {
        if (lock_) lock_->Enter();
    }
    ~LockIfAny() {
        if (lock_) lock_->Leave();
    }
    LockIfAny(const LockIfAny&) = delete;
    LockIfAny& operator=(const LockIfAny&) = delete;

  private:
    compat::CriticalSection* lock_;
};

// The system critical section, taken around creating and destroying masters.
compat::CriticalSection* SystemLock() {
    return s_systemLock.load(std::memory_order_acquire);
}

void LogAllocationFailure(oxMemMaster* master, uint32_t size, uint32_t alignment, const char* file,
                          int line) {
    oxLogChannel* channel = s_failureChannel.load(std::memory_order_acquire);
    if (!channel) return;
    channel->Error(
        "\nALLOCATION FAILURE in %s: %u bytes (alignment %u bytes) from %s(%d); biggest alloc possible: %u\n",
        master->name, size, alignment, file ? file : "(null)", line, master->GetLargestFreeLocked());
}

// A free of a pointer that is no in-use block of the master goes to the report channel, or to the
// standard error stream before start-up has installed one.
void ReportBadFree(const oxMemMaster* master, const void* p) {
    MemReportBadFree(master->name, p);
}

void FillWords(uint8_t* from, uint8_t* to, uint32_t word) {
    for (; from + 4 <= to; from += 4)
        MemStoreWord(from, word);
}

// Stops in an attached debugger and records the failure.
void CheckFailed(bool& ok) {
    ok = false;
    compat::BreakIntoDebugger();
}

}  // namespace

// ---- The threads' caches of the work heap: size classes and records ----------------------------------

namespace {

constexpr uint32_t kFrontBytes = 4u << 20;  // bytes (headers included) a cache holds at most
// The mark word of an in-use block that lies in a cache.
constexpr uint32_t kCachedMark = 1;
constexpr uint32_t kFrontBorrow = 2;  // larger classes an empty class may take a block from

// The calling thread's cache: of one master at a time (the one MemAlloc uses), and valid while the
// generation it was attached in is the cache's own.
struct FrontRef {
    oxMemMasterDef* master;
    uint64_t generation;
    void* cache;
};
constinit thread_local FrontRef t_front = {};

// Gives the thread's cache back when the thread ends; armed when the thread attaches one.
struct FrontFlusher {
    bool armed = false;
    ~FrontFlusher() {
        if (armed) oxMemMasterDef::FlushThreadCache();
    }
};
thread_local FrontFlusher t_frontFlusher;

}  // namespace

// One thread's cache. Its owner takes and gives blocks under the cache's own lock, which no one else
// wants in the common case; the master drains it holding its own lock first, and the owner, when it
// needs the master, takes the master's lock before the cache's, so the two never wait on each other in
// opposite orders. Each cache fills whole cache lines of its own.
struct alignas(64) oxMemMasterDef::FrontCache {
    compat::LightLock lock;
    FrontCache* next = nullptr;  // the master's list, under the master's lock
    uint64_t generation = 0;     // the master's generation the cache serves; 0 when free for a thread
    uint32_t bytes = 0;          // blocks held, headers included
    uint8_t count[kFrontClasses] = {};
    Header* items[kFrontClasses][kFrontSlots];
};

// ---- oxMemMaster --------------------------------------------------------------------------------------

bool oxMemMaster::IsBlockLocked(const void* p) {
    compat::ScopedLock hold(lock_);
    return IsBlock(p);
}

bool oxMemMaster::OwnsLocked(const void* p) {
    compat::ScopedLock hold(lock_);
    return Owns(p);
}

uint32_t oxMemMaster::GetLargestFreeLocked() {
    compat::ScopedLock hold(lock_);
    return GetLargestFree();
}

uint32_t oxMemMaster::GetFreeSizeLocked() {
    compat::ScopedLock hold(lock_);
    return GetFreeSize();
}

bool oxMemMaster::CheckLocked() {
    compat::ScopedLock hold(lock_);
    return Check();
}

void* oxMemMaster::AllocLocked(oxMemMaster* master, uint32_t size) {
    compat::ScopedLock hold(master->lock_);
    return master->Alloc(size, 0, nullptr, 0);
}

oxMemMaster* oxMemMaster::FindOwner(const void* p) {
    auto* at = static_cast<const uint8_t*>(p);
    uint8_t* base = Base();
    if (at < base || at > base + Size()) return nullptr;
    compat::ScopedLock hold(lock_);
    for (oxMemMaster* child = firstChild_; child; child = child->NextMaster())
        if (oxMemMaster* owner = child->FindOwner(p)) return owner;
    return this;
}

void oxMemMaster::Destroy() {
    // Parents are locked before their children, as owner look-ups do.
    LockIfAny system(SystemLock());
    LockIfAny holdParent(parent_ ? &parent_->lock_ : nullptr);
    compat::ScopedLock hold(lock_);
    while (firstChild_)
        firstChild_->Destroy();
    Reset();
    uint8_t* base = Base();
    if (parent_) {
        if (parent_->firstChild_ == this) {
            parent_->firstChild_ = NextMaster();
        } else {
            oxMemMaster* m = parent_->firstChild_;
            while (m && m->NextMaster() != this)
                m = m->NextMaster();
            if (m) m->next_.store(NextMaster(), std::memory_order_release);
        }
        next_.store(nullptr, std::memory_order_release);
        parent_->children_.fetch_sub(1, std::memory_order_relaxed);
        if (base) parent_->Free(base);
    } else if (ownsRange_) {
        std::free(base);
    }
    parent_ = nullptr;
    ownsRange_ = false;
    SetRange(nullptr, 0);
    used_ = peak_ = 0;
    mark_.store(0, std::memory_order_relaxed);
    fillOnAlloc = fillOnFree = checkEachOperation = false;
    usedFill = kMemUsedWord;
    freeFill = kMemFreeWord;
}

void oxMemMaster::AddUsed(uint32_t bytes) {
    used_ += bytes;
    if (used_ > peak_) peak_ = used_;
}

void oxMemMaster::SetRange(uint8_t* base, uint32_t size) {
    rangeBase_ = base;
    rangeEnd_ = base + size;
    size_.store(size, std::memory_order_release);
    base_.store(base, std::memory_order_release);
}

void oxMemMaster::Register() {
    compat::ScopedLock hold(MasterListLock());
    next_.store(s_firstMaster.load(std::memory_order_relaxed), std::memory_order_release);
    s_firstMaster.store(this, std::memory_order_release);
}

void oxMemMaster::Unregister() {
    compat::ScopedLock hold(MasterListLock());
    std::atomic<oxMemMaster*>* link = &s_firstMaster;
    while (oxMemMaster* m = link->load(std::memory_order_relaxed)) {
        if (m == this) {
            // Walkers that stand on this master go on along its unchanged link.
            link->store(NextMaster(), std::memory_order_release);
            return;
        }
        link = &m->next_;
    }
}

void oxMemMaster::ReportFailure(uint64_t size, uint32_t alignment, const char* file, int line) {
    oxMemFailureHandler handler =
        failureHandler ? failureHandler : s_failureHandler.load(std::memory_order_acquire);
    uint32_t reported = size > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(size);
    if (handler) handler(this, reported, alignment, file, line);
}

void oxMemMaster::ChangeMarkLevels(int delta) {
    mark_.store(static_cast<uint8_t>(MarkLevel() + delta), std::memory_order_relaxed);
    for (oxMemMaster* child = firstChild_; child; child = child->NextMaster())
        child->ChangeMarkLevels(delta);
}

// ---- oxMemMasterDef: header access ---------------------------------------------------------------------

oxMemMasterDef::Header* oxMemMasterDef::At(uint32_t position) const {
    return position ? reinterpret_cast<Header*>(rangeBase_ + size_t(position - 1) * kHeader) : nullptr;
}

uint32_t oxMemMasterDef::Position(const Header* h) const {
    return h ? static_cast<uint32_t>((reinterpret_cast<const uint8_t*>(h) - rangeBase_) / kHeader) + 1 : 0;
}

uint8_t* oxMemMasterDef::End(const Header* h) const {
    return h->next ? reinterpret_cast<uint8_t*>(At(h->next)) : rangeEnd_;
}

uint8_t* oxMemMasterDef::DataStart(const Header* h) {
    uint32_t extra = InUse(h) ? (h->link >> 28) & 7 : 0;
    return reinterpret_cast<uint8_t*>(const_cast<Header*>(h)) + kHeader * (1 + extra);
}

const oxMemMasterDef::Header* oxMemMasterDef::HeaderOf(const void* p) const {
    auto* word = static_cast<const uint8_t*>(p);
    const uint8_t* floor = rangeBase_ + kHeader;
    while (word - 4 >= floor && MemLoadWord(word - 4) == kMemFillWord)
        word -= 4;
    return reinterpret_cast<const Header*>(word - kHeader);
}

// ---- oxMemMasterDef: lists ------------------------------------------------------------------------------

void oxMemMasterDef::InsertAfter(Header* b, Header* h) {
    h->prev = Position(b);
    h->next = b->next;
    if (Header* n = At(b->next))
        n->prev = Position(h);
    else
        lastBlock_ = h;
    b->next = Position(h);
}

void oxMemMasterDef::RemoveBlock(Header* h) {
    Header* prev = At(h->prev);
    Header* next = At(h->next);
    if (prev)
        prev->next = h->next;
    else
        firstBlock_ = next;
    if (next)
        next->prev = h->prev;
    else
        lastBlock_ = prev;
}

void oxMemMasterDef::LinkFree(Header* h, Header* prevFree, Header* nextFree) {
    SetNextFree(h, nextFree);
    SetPrevFree(h, prevFree);
    if (prevFree)
        SetNextFree(prevFree, h);
    else
        firstFree_ = h;
    if (nextFree)
        SetPrevFree(nextFree, h);
    else
        lastFree_ = h;
}

void oxMemMasterDef::UnlinkFree(Header* h) {
    Header* prev = PrevFree(h);
    Header* next = NextFree(h);
    // No free block lies between h and the next one: that one bounds the searches h bounded.
    for (Header*& hint : hints_)
        if (hint == h) hint = next;
    if (prev)
        SetNextFree(prev, next);
    else
        firstFree_ = next;
    if (next)
        SetPrevFree(next, prev);
    else
        lastFree_ = prev;
}

// A free block that appeared or grew below a level's hint, with room for that level, becomes its hint.
void oxMemMasterDef::NoteFree(Header* h) {
    auto usable = static_cast<uint64_t>(End(h) - DataStart(h));
    for (uint32_t level = 0; level < kHintLevels && (uint64_t{1} << level) <= usable; ++level)
        if (hints_[level] && h < hints_[level]) hints_[level] = h;
}

void oxMemMasterDef::ClearHints() {
    for (Header*& hint : hints_)
        hint = nullptr;
}

// ---- oxMemMasterDef: operations -------------------------------------------------------------------------

bool oxMemMasterDef::Init(void* base, uint32_t size) {
    auto* at = static_cast<uint8_t*>(base);
    if (Base() || !at || size < kHeader || size > kMaxRange || (reinterpret_cast<uintptr_t>(at) & 15))
        return false;
    if (!parent_) Register();
    SetRange(at, size);
    generation_.store(NewGeneration(), std::memory_order_relaxed);
    inUseCount_ = 0;
    auto* h = reinterpret_cast<Header*>(at);
    *h = Header{};
    firstBlock_ = lastBlock_ = firstFree_ = lastFree_ = h;
    ClearHints();
    freeCount_ = 1;
    if (fillOnFree)
        FillWords(at + kHeader, at + size, freeFill);
    else if (size > kHeader)
        FillWords(at + kHeader, at + kHeader + 4, freeFill);
    AddUsed(kHeader);
    return true;
}

bool oxMemMasterDef::InitChild(oxMemMaster& parent, uint32_t bytes) {
    LockIfAny system(SystemLock());
    compat::ScopedLock holdParent(parent.lock_);
    compat::ScopedLock hold(lock_);
    if (Base()) return false;
    uint32_t rounded = bytes > kMaxRange ? kMaxRange : (bytes + 15) & ~15u;
    void* range = parent.Alloc(rounded, 0, nullptr, 0);
    if (!range) return false;
    parent_ = &parent;
    mark_.store(0, std::memory_order_relaxed);
    if (!Init(range, rounded)) {
        parent_ = nullptr;
        parent.Free(range);
        return false;
    }
    next_.store(parent.firstChild_, std::memory_order_release);
    parent.firstChild_ = this;
    parent.children_.fetch_add(1, std::memory_order_relaxed);
    return true;
}

void oxMemMasterDef::Reset() {
    DropCaches();
    generation_.store(NewGeneration(), std::memory_order_relaxed);
    for (Header* h = firstBlock_; h;) {
        Header* next = At(h->next);
        if (InUse(h)) {
            --inUseCount_;
        } else {
            --freeCount_;
            SubUsed(kHeader);
        }
        *h = Header{};
        h = next;
    }
    firstBlock_ = lastBlock_ = firstFree_ = lastFree_ = nullptr;
    ClearHints();
    inUseCount_ = 0;
    if (!parent_) Unregister();
}

oxMemMasterDef::Header* oxMemMasterDef::FindBlock(uint32_t size, uint32_t alignment,
                                                  uint8_t** pointer) const {
    auto alignUp = [alignment](uint8_t* p) {
        if (!alignment) return p;
        return reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(p) + alignment - 1) &
                                          ~uintptr_t(alignment - 1));
    };
    auto alignDown = [alignment](uint8_t* p) {
        if (!alignment) return p;
        return reinterpret_cast<uint8_t*>(reinterpret_cast<uintptr_t>(p) & ~uintptr_t(alignment - 1));
    };
    switch (strategy) {
        case kBestFit:
        case kFirstFit: {
            // No free block below the hint of the largest level that the size reaches could hold it.
            const uint32_t level = std::bit_width(size) - 1;
            Header* start = level < kHintLevels && hints_[level] ? hints_[level] : firstFree_;
            Header* best = nullptr;
            uint64_t bestUsable = UINT64_MAX;
            for (Header* h = start; h; h = NextFree(h)) {
                uint8_t* end = End(h);
                uint64_t usable = static_cast<uint64_t>(end - DataStart(h));
                if (usable < size || usable >= bestUsable) continue;
                uint8_t* p = alignUp(DataStart(h));
                if (p > end || static_cast<uint64_t>(end - p) < size) continue;
                best = h;
                bestUsable = usable;
                *pointer = p;
                if (strategy == kFirstFit) break;
            }
            if (best && strategy == kFirstFit && !alignment) {
                // Every free block below the one found is smaller than the size: it bounds the searches of
                // the levels at or above the size.
                for (uint32_t l = std::bit_width(size - 1); l < kHintLevels; ++l)
                    if (!hints_[l] || hints_[l] < best) hints_[l] = best;
            }
            return best;
        }
        case kLastFit:
            for (Header* h = lastFree_; h; h = PrevFree(h)) {
                uint8_t* end = End(h);
                if (static_cast<uint64_t>(end - DataStart(h)) < size) continue;
                uint8_t* p = alignDown(end - size);
                if (DataStart(h) + kHeader <= p) {
                    *pointer = p;
                    return h;
                }
            }
            return nullptr;
        default:
            return nullptr;
    }
}

void* oxMemMasterDef::Alloc(uint32_t size, uint32_t alignment, const char* file, int line) {
    uint64_t rounded = (uint64_t{size} + 15) & ~uint64_t{15};
    // Alignments are powers of two; another value asks for the next one up.
    bool alignable = alignment <= 0x80000000u;
    if (alignable && (alignment & (alignment - 1))) alignment = std::bit_ceil(alignment);
    uint8_t* p = nullptr;
    bool fits = rangeBase_ && alignable && rounded <= static_cast<uint64_t>(rangeEnd_ - rangeBase_);
    Header* b = fits ? FindBlock(static_cast<uint32_t>(rounded), alignment, &p) : nullptr;
    if (!b && fits && caches_) {
        // The threads' caches may hold the room: they give it back before the request fails.
        DrainCaches();
        b = FindBlock(static_cast<uint32_t>(rounded), alignment, &p);
    }
    if (!b) {
        ReportFailure(rounded, alignment, file, line);
        return nullptr;
    }
    Carve(b, p, static_cast<uint32_t>(rounded));
    if (checkEachOperation) CheckLocked();
    return p;
}

void oxMemMasterDef::Carve(Header* b, uint8_t* p, uint32_t size) {
    uint8_t* end = End(b);
    if (end - (p + size) > kHeader) {
        auto* tail = reinterpret_cast<Header*>(p + size);
        *tail = Header{};
        InsertAfter(b, tail);
        LinkFree(tail, b, NextFree(b));
        NoteFree(tail);
        ++freeCount_;
        AddUsed(kHeader);
        end = p + size;
    }
    Header* h = b;
    auto* bytes = reinterpret_cast<uint8_t*>(b);
    if (p - kHeader - bytes > kHeader) {
        h = reinterpret_cast<Header*>(p - kHeader);
        *h = Header{};
        InsertAfter(b, h);
        LinkFree(h, b, NextFree(b));
        ++freeCount_;
        AddUsed(kHeader);
    } else {
        FillWords(bytes + kHeader, p, kMemFillWord);
    }
    UnlinkFree(h);
    auto* hb = reinterpret_cast<uint8_t*>(h);
    h->link = kInUse | static_cast<uint32_t>((p - hb - kHeader) / kHeader) << 28;
    h->mark = static_cast<uint32_t>(MarkLevel() & 15) << 28;
    AddUsed(static_cast<uint32_t>(end - hb - kHeader));
    ++inUseCount_;
    --freeCount_;
    if (fillOnAlloc) FillWords(p, end, usedFill);
}

void oxMemMasterDef::Free(void* p) {
    if (!IsBlock(p)) {
        // Not a live block of this master (a double free or a stray pointer): leave the lists intact.
        ReportBadFree(this, p);
        compat::BreakIntoDebugger();
        return;
    }
    auto* h = const_cast<Header*>(HeaderOf(p));
    uint8_t* spanStart = DataStart(h);
    uint8_t* spanEnd = End(h);
    SubUsed(static_cast<uint32_t>(spanEnd - reinterpret_cast<uint8_t*>(h) - kHeader));

    Header* prevFree = nullptr;
    Header* nextFree = nullptr;
    bool merged = false;
    Header* prev = At(h->prev);
    if (prev && !InUse(prev)) {
        RemoveBlock(h);
        *h = Header{};
        SubUsed(kHeader);
        --freeCount_;
        prevFree = PrevFree(prev);
        nextFree = NextFree(prev);
        h = prev;
        merged = true;
    }
    Header* next = At(h->next);
    if (next && !InUse(next)) {
        if (!merged) prevFree = PrevFree(next);
        nextFree = NextFree(next);
        for (Header*& hint : hints_)
            if (hint == next) hint = h;  // h takes next's room, and nothing lies between them
        RemoveBlock(next);
        *next = Header{};
        SubUsed(kHeader);
        --freeCount_;
        merged = true;
    }
    if (!merged) {
        Header* f = At(h->next);
        while (f && InUse(f))
            f = At(f->next);
        if (f) {
            prevFree = PrevFree(f);
            nextFree = f;
        } else {
            for (f = At(h->prev); f && InUse(f); f = At(f->prev)) {
            }
            prevFree = f;
            nextFree = f ? NextFree(f) : nullptr;
        }
    }
    h->link = 0;  // clears the in-use bit and the extra units
    LinkFree(h, prevFree, nextFree);
    NoteFree(h);

    if (fillOnFree)
        FillWords(spanStart, spanEnd, freeFill);
    else if (spanEnd - spanStart >= 4)
        MemStoreWord(spanStart, freeFill);
    --inUseCount_;
    ++freeCount_;
    if (checkEachOperation) CheckLocked();
}

bool oxMemMasterDef::IsBlock(const void* p) const {
    auto* at = static_cast<const uint8_t*>(p);
    if (!rangeBase_ || at < rangeBase_ + kHeader || at > rangeEnd_ || (reinterpret_cast<uintptr_t>(at) & 15))
        return false;
    const Header* h = HeaderOf(p);
    if (reinterpret_cast<uintptr_t>(h) & 15) return false;
    return InUse(h) && (h->link & kLinkMask) == 0 && (h->mark & kLinkMask) == 0 && DataStart(h) == at;
}

uint32_t oxMemMasterDef::BlockSize(const void* p) const {
    const Header* h = HeaderOf(p);
    return static_cast<uint32_t>(End(h) - DataStart(h));
}

uint8_t oxMemMasterDef::BlockMarkLevel(const void* p) const {
    return static_cast<uint8_t>(HeaderOf(p)->mark >> 28);
}

bool oxMemMasterDef::Owns(const void* p) {
    auto* at = static_cast<const uint8_t*>(p);
    if (!rangeBase_ || at < rangeBase_ || at > rangeEnd_) return false;
    DrainCaches();
    for (oxMemMaster* child = firstChild_; child; child = child->NextMaster())
        if (child->OwnsLocked(p)) return true;
    for (Header* h = firstBlock_; h; h = At(h->next))
        if (InUse(h) && DataStart(h) <= at && at < End(h)) return true;
    return false;
}

uint32_t oxMemMasterDef::GetFreeSize() const {
    const_cast<oxMemMasterDef*>(this)->DrainCaches();
    uint64_t total = 0;
    for (Header* h = firstFree_; h; h = NextFree(h))
        total += End(h) - DataStart(h);
    return static_cast<uint32_t>(total);
}

uint32_t oxMemMasterDef::GetLargestFree() const {
    const_cast<oxMemMasterDef*>(this)->DrainCaches();
    uint32_t largest = 0;
    for (Header* h = firstFree_; h; h = NextFree(h)) {
        auto usable = static_cast<uint32_t>(End(h) - DataStart(h));
        if (usable > largest) largest = usable;
    }
    return largest > kHeader ? largest - kHeader : 0;
}

bool oxMemMasterDef::Check() {
    bool ok = true;
    if (!Base()) {
        CheckFailed(ok);
        return ok;
    }
    DrainCaches();
    // The walk reads the mark words of in-use blocks, which a thread writes as it caches one: the caches
    // stay still until the walk ends.
    for (FrontCache* cache = draining_ ? nullptr : caches_; cache; cache = cache->next)
        cache->lock.lock();
    struct Release {
        FrontCache* caches;
        ~Release() {
            for (FrontCache* cache = caches; cache; cache = cache->next)
                cache->lock.unlock();
        }
    } release{draining_ ? nullptr : caches_};
    uint32_t inUse = 0, free = 0;
    Header* lastFreeSeen = nullptr;
    for (Header* h = firstBlock_; h; h = At(h->next)) {
        Header* prev = At(h->prev);
        if (!prev ? h != firstBlock_ : (At(prev->next) != h || DataStart(prev) >= DataStart(h)))
            CheckFailed(ok);
        Header* next = At(h->next);
        if (!next ? h != lastBlock_ : (At(next->prev) != h || DataStart(next) <= DataStart(h)))
            CheckFailed(ok);
        if (InUse(h)) {
            ++inUse;
            if ((h->link & kLinkMask) || (h->mark & kLinkMask) || HeaderOf(DataStart(h)) != h)
                CheckFailed(ok);
        } else {
            ++free;
            Header* prevFree = PrevFree(h);
            if (prevFree != lastFreeSeen || (prevFree ? NextFree(prevFree) != h : h != firstFree_))
                CheckFailed(ok);
            lastFreeSeen = h;
        }
    }
    if (inUse != inUseCount_ || free != freeCount_) CheckFailed(ok);
    // Every hint is a free block, and no free block below it has room for its level.
    bool reached[kHintLevels] = {};
    for (Header* h = firstFree_; h; h = NextFree(h)) {
        auto usable = static_cast<uint64_t>(End(h) - DataStart(h));
        for (uint32_t level = 0; level < kHintLevels; ++level) {
            if (!hints_[level] || reached[level]) continue;
            if (hints_[level] == h)
                reached[level] = true;
            else if ((uint64_t{1} << level) <= usable)
                CheckFailed(ok);
        }
    }
    for (uint32_t level = 0; level < kHintLevels; ++level)
        if (hints_[level] && !reached[level]) CheckFailed(ok);
    if (lastFreeSeen != lastFree_ || (lastFreeSeen && NextFree(lastFreeSeen))) CheckFailed(ok);
    for (oxMemMaster* child = firstChild_; child; child = child->NextMaster()) {
        if (child->Parent() != this || !IsBlockLocked(child->Base())) CheckFailed(ok);
        if (!child->CheckLocked()) ok = false;
    }
    return ok;
}

void oxMemMasterDef::Dump(oxLogChannel& channel, int depth) {
    DrainCaches();
    int indent = depth * 2;
    channel.Message("%*s0x%08" PRIxPTR " (%010i) MASTER BLOCK (%d allocated blocks, %d free blocks)\n",
                    indent, "", reinterpret_cast<uintptr_t>(Base()), static_cast<int>(Size()),
                    static_cast<int>(inUseCount_), static_cast<int>(freeCount_));
    for (Header* h = firstBlock_; h; h = At(h->next)) {
        oxMemMaster* child = firstChild_;
        while (child && !(InUse(h) && child->Base() == DataStart(h)))
            child = child->NextMaster();
        if (child) {
            child->Dump(channel, depth + 1);
            continue;
        }
        channel.Message("%*s  0x%08" PRIxPTR " (%010u) %s", indent, "",
                        reinterpret_cast<uintptr_t>(DataStart(h)),
                        static_cast<uint32_t>(End(h) - DataStart(h)), InUse(h) ? "ALLOC" : "FREE");
        channel.Message("\n");
    }
}

// ---- oxMemMasterDef: the threads' caches ---------------------------------------------------------------

bool oxMemMasterDef::HasLiveCache() const {
    return t_front.master == this && t_front.generation == generation_.load(std::memory_order_relaxed);
}

void* oxMemMasterDef::AllocFront(uint32_t size) {
    if (size - 1 < kFrontLargest && !fillOnAlloc && !checkEachOperation) {
        const FrontRef& ref = t_front;
        if (ref.master == this) {
            auto* cache = static_cast<FrontCache*>(ref.cache);
            uint32_t k = FrontClassUp((size + 15) & ~15u);
            cache->lock.lock();
            // An empty class borrows from the next few, at most a third more than the class gives.
            uint32_t last = std::min(k + kFrontBorrow, kFrontClasses - 1);
            while (k < last && cache->count[k] == 0)
                ++k;
            if (cache->generation == ref.generation && cache->count[k] != 0) [[likely]] {
                Header* h = cache->items[k][--cache->count[k]];
                cache->bytes -= static_cast<uint32_t>(End(h) - reinterpret_cast<uint8_t*>(h));
                h->mark = static_cast<uint32_t>(MarkLevel() & 15) << 28;
                cache->lock.unlock();
                return DataStart(h);
            }
            cache->lock.unlock();
        }
    }
    return AllocMiss(size);
}

void* oxMemMasterDef::AllocMiss(uint32_t size) {
    compat::ScopedLock hold(lock_);
    if (Base() && !HasLiveCache()) AttachCache();
    void* p = Alloc(size, 0, nullptr, 0);
    if (p && size - 1 < kFrontLargest && !fillOnAlloc && !checkEachOperation && HasLiveCache())
        Refill(FrontClassUp((size + 15) & ~15u));
    return p;
}

// A class that ran dry takes a quarter of its room at once while the lock is held, so that the next
// requests of its sizes find blocks without it. Refilling never fails a request: it stops when no free
// block fits.
void oxMemMasterDef::Refill(uint32_t sizeClass) {
    auto* cache = static_cast<FrontCache*>(t_front.cache);
    const uint32_t bound = FrontClassBound(sizeClass);
    cache->lock.lock();
    for (uint32_t i = 0; i < FrontSlots(sizeClass) / 4 && cache->bytes + bound + kHeader <= kFrontBytes;
         ++i) {
        uint8_t* p = nullptr;
        Header* b = FindBlock(bound, 0, &p);
        if (!b) break;
        Carve(b, p, bound);
        auto* h = const_cast<Header*>(HeaderOf(p));
        auto usable = static_cast<uint32_t>(End(h) - p);
        uint32_t k = FrontClassDown(usable);
        if (cache->count[k] == FrontSlots(k)) {
            Free(p);
            break;
        }
        h->mark = kCachedMark;
        cache->items[k][cache->count[k]++] = h;
        cache->bytes += usable + kHeader;
    }
    cache->lock.unlock();
}

bool oxMemMasterDef::FreeFront(void* p) {
    if (fillOnFree || checkEachOperation || children_.load(std::memory_order_relaxed) != 0) return false;
    if (!HasLiveCache()) {
        compat::ScopedLock hold(lock_);
        if (!Base() || !AttachCache()) return false;
    }
    // A block freed twice fails here (its mark says cached, or its header free) and goes the locked
    // way, where it is reported.
    if (!IsBlock(p)) return false;
    auto* h = const_cast<Header*>(HeaderOf(p));
    if ((h->link >> 28) & 7) return false;  // an aligned block: its padding goes back with it
    auto usable = static_cast<uint64_t>(End(h) - static_cast<uint8_t*>(p));
    if (usable < 16 || usable > kFrontLargest) return false;
    uint32_t k = FrontClassDown(static_cast<uint32_t>(usable));
    auto span = static_cast<uint32_t>(usable + kHeader);
    auto* cache = static_cast<FrontCache*>(t_front.cache);
    cache->lock.lock();
    if (cache->generation != t_front.generation) {
        cache->lock.unlock();
        return false;
    }
    if (cache->count[k] == FrontSlots(k) || cache->bytes + span > kFrontBytes) [[unlikely]] {
        cache->lock.unlock();
        return FreeFull(*cache, h, k);
    }
    h->mark = kCachedMark;
    cache->items[k][cache->count[k]++] = h;
    cache->bytes += span;
    cache->lock.unlock();
    return true;
}

// A full class gives its older half back to the master, a cache over its bytes its largest blocks;
// the block then takes the room.
bool oxMemMasterDef::FreeFull(FrontCache& cache, Header* h, uint32_t sizeClass) {
    compat::ScopedLock hold(lock_);
    cache.lock.lock();
    if (cache.generation != t_front.generation) {
        cache.lock.unlock();
        return false;
    }
    auto span = static_cast<uint32_t>(End(h) - reinterpret_cast<uint8_t*>(h));
    if (cache.count[sizeClass] == FrontSlots(sizeClass))
        DrainCache(cache, sizeClass, FrontSlots(sizeClass) / 2);
    for (uint32_t k = kFrontClasses; k-- > 0 && cache.bytes + span > kFrontBytes;)
        DrainCache(cache, k, 0);
    h->mark = kCachedMark;
    cache.items[sizeClass][cache.count[sizeClass]++] = h;
    cache.bytes += span;
    cache.lock.unlock();
    return true;
}

// Gives back the oldest blocks of a class until keep are left.
void oxMemMasterDef::DrainCache(FrontCache& cache, uint32_t sizeClass, uint32_t keep) {
    uint32_t n = cache.count[sizeClass];
    if (n <= keep) return;
    uint32_t give = n - keep;
    Header** items = cache.items[sizeClass];
    draining_ = true;  // a check after each free must not drain the cache being drained
    for (uint32_t i = 0; i < give; ++i) {
        Header* h = items[i];
        cache.bytes -= static_cast<uint32_t>(End(h) - reinterpret_cast<uint8_t*>(h));
        h->mark = 0;  // in use again, as the master knows it, then freed
        Free(DataStart(h));
    }
    draining_ = false;
    for (uint32_t i = 0; i < keep; ++i)
        items[i] = items[give + i];
    cache.count[sizeClass] = static_cast<uint8_t>(keep);
}

void oxMemMasterDef::DrainCaches() {
    if (draining_) return;
    for (FrontCache* cache = caches_; cache; cache = cache->next) {
        cache->lock.lock();
        if (cache->bytes != 0)
            for (uint32_t k = 0; k < kFrontClasses; ++k)
                DrainCache(*cache, k, 0);
        cache->lock.unlock();
    }
}

// The blocks of a range being reset go with it; the caches are free for threads to take again.
void oxMemMasterDef::DropCaches() {
    for (FrontCache* cache = caches_; cache; cache = cache->next) {
        cache->lock.lock();
        cache->generation = 0;
        cache->bytes = 0;
        for (uint8_t& count : cache->count)
            count = 0;
        cache->lock.unlock();
    }
}

oxMemMasterDef::FrontCache* oxMemMasterDef::AttachCache() {
    const uint64_t generation = generation_.load(std::memory_order_relaxed);
    // A thread that had a cache of another master (or of an earlier generation) gives it back first.
    if (t_front.master) FlushThreadCache();
    FrontCache* cache = caches_;
    while (cache && cache->generation != 0)
        cache = cache->next;
    if (!cache) {
        cache = new (std::nothrow) FrontCache;
        if (!cache) return nullptr;
        cache->next = caches_;
        caches_ = cache;
    }
    cache->lock.lock();
    cache->generation = generation;
    cache->lock.unlock();
    t_front = {this, generation, cache};
    t_frontFlusher.armed = true;
    return cache;
}

void oxMemMasterDef::FlushThreadCache() {
    FrontRef ref = t_front;
    t_front = {};
    if (!ref.master) return;
    oxMemMasterDef& master = *ref.master;
    compat::ScopedLock hold(master.lock_);
    auto* cache = static_cast<FrontCache*>(ref.cache);
    cache->lock.lock();
    if (cache->generation == ref.generation) {
        for (uint32_t k = 0; k < kFrontClasses; ++k)
            master.DrainCache(*cache, k, 0);
        cache->generation = 0;
    }
    cache->lock.unlock();
}

// ---- Process-wide entry points ---------------------------------------------------------------------------

void MemSetDefaultMaster(oxMemMaster* master) {
    s_defaultMaster.store(master, std::memory_order_release);
}

oxMemMaster* MemGetDefaultMaster() {
    return s_defaultMaster.load(std::memory_order_acquire);
}

oxMemMaster* MemFirstMaster() {
    return s_firstMaster.load(std::memory_order_acquire);
}

bool MemMasterFree(void* p) {
    if (!p) return false;
    oxMemMaster* owner = nullptr;
    for (oxMemMaster* m = MemFirstMaster(); m && !owner; m = m->NextMaster())
        owner = m->FindOwner(p);
    if (!owner || !owner->Base()) return false;
    compat::ScopedLock hold(owner->Lock());
    owner->Free(p);
    return true;
}

void MemSetFailureHandler(oxMemFailureHandler handler) {
    s_failureHandler.store(handler, std::memory_order_release);
}

void MemReportBadFree(const char* owner, const void* p) {
    static constexpr const char* kFormat =
        "\nMEMORY ERROR in %s: free of %p, which is not an allocated block (freed twice, or never "
        "allocated here); ignored\n";
    if (oxLogChannel* channel = s_failureChannel.load(std::memory_order_acquire))
        channel->Error(kFormat, owner, p);
    else
        std::fprintf(stderr, kFormat, owner, p);
}

void MemInstallFailureReport(oxLogChannel* channel) {
    s_failureChannel.store(channel, std::memory_order_release);
    MemSetFailureHandler(channel ? LogAllocationFailure : nullptr);
}

void MemSetSystemLock(compat::CriticalSection* lock) {
    s_systemLock.store(lock, std::memory_order_release);
}

bool MemInitWorkMaster(uint32_t bytes) {
    LockIfAny system(SystemLock());
    compat::ScopedLock hold(g_oxMemWork.lock_);
    g_oxMemWork.name = "g_oxMemWork";
    g_oxMemWork.parent_ = nullptr;
    g_oxMemWork.mark_.store(0, std::memory_order_relaxed);
    if (g_oxMemWork.Base() || bytes > kMaxRange) return false;
    uint32_t rounded = (bytes + 15) & ~15u;
    void* range = std::aligned_alloc(16, rounded ? rounded : 16);
    if (!range) return false;
    if (!g_oxMemWork.Init(range, rounded)) {
        std::free(range);
        return false;
    }
    g_oxMemWork.ownsRange_ = true;
    return true;
}

void MemPushMark() {
    compat::ScopedLock hold(g_oxMemWork.lock_);
    g_oxMemWork.ChangeMarkLevels(+1);
}

namespace {

bool CheckLeaksBelow(oxMemMaster& master) {
    bool clean = true;
    for (oxMemMaster* child = master.FirstChild(); child; child = child->NextMaster())
        clean = CheckLeaksBelow(*child) && clean;
    return master.CheckLeaks() && clean;
}

}  // namespace

bool MemPopMark() {
    compat::ScopedLock hold(g_oxMemWork.lock_);
    g_oxMemWork.DrainCaches();
    g_oxMemWork.ChangeMarkLevels(-1);
    return CheckLeaksBelow(g_oxMemWork);
}
