/*
 * Implements two element allocators and a node list that gives its nodes back to a pool.
 * CDynPoolBase reserves address ranges, commits them chunk by chunk and finds an element's chunk
 * by masking its address. Its public operations take the lock and the private helpers rely on it
 * being held. CFixedPool threads a free list through one array from the current allocator; its
 * methods take no lock, so callers must serialise their use.
 */
#include "engine/platform/pool.h"

#include <bit>
#include <cstring>
#include <new>

#include "compat/sys/vmem.h"
#include "engine/platform/memlib.h"
#include "engine/platform/memvm.h"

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

}  // namespace

// Rounded up to a multiple of 4, since a free element stores a 32-bit link: 21 becomes 24 and 20
// stays 20.
CDynPoolBase::CDynPoolBase(uint32_t elementSize) : elementSize_((elementSize + 3) & ~3u) {
    static_assert(sizeof(Chunk) == kChunkHeader, "a chunk header takes the first 16 bytes");
}

CDynPoolBase::~CDynPoolBase() {
    if (embedded_.base) Term();
}

bool CDynPoolBase::Init(const char* name, const CAllocatorParams& params) {
    compat::ScopedLock hold(lock_);
    // A non-null embedded base marks the pool as initialised, so a second Init fails until Term
    // has run.
    if (embedded_.base || params.kind >= kGranuleKinds) return false;
    name_ = name;
    kind_ = params.kind;
    chunkSize_ = kGranuleSizes[kind_];
    // A 65536-byte chunk of 20-byte elements, for example, holds (65536 - 16) / 20 = 3276. Zero,
    // from an empty or oversized element, makes Init fail.
    perChunk_ = elementSize_ ? (chunkSize_ - kChunkHeader) / elementSize_ : 0;
    if (perChunk_ == 0) return false;
    current_ = first_ = nullptr;
    inUse_ = 0;
    embedded_ = CVirtualRange{};
    if (!ReserveInto(embedded_)) return false;
    ranges_ = &embedded_;
    Chunk* chunk = nullptr;
    // Any non-zero initialSize commits one chunk. A failed commit is not an error, because Alloc
    // tries again through AddChunk.
    if (params.initialSize && CommitChunk(embedded_, &chunk)) FormatChunk(chunk);
    return true;
}

bool CDynPoolBase::Term() {
    compat::ScopedLock hold(lock_);
    current_ = first_ = nullptr;
    inUse_ = 0;
    // Each call unlinks the front range, which ends the loop. Elements still in use lose their
    // memory here.
    while (ranges_)
        ReleaseRange(ranges_);
    return true;
}

bool CDynPoolBase::ReserveInto(CVirtualRange& range) {
    range.chunkSize = chunkSize_;
    // Aligned to the chunk size because Free masks an element's address to reach its chunk header;
    // that also needs the size to be a power of two.
    range.base =
        static_cast<uint8_t*>(MemReserveAligned(size_t{chunkSize_} * CVirtualRange::kChunks, chunkSize_));
    return range.base != nullptr;
}

CVirtualRange* CDynPoolBase::ReserveRange() {
    CDynPoolBase& records = g_MemoryLib.VirtualRangePool();
    // The record pool cannot hold the record of its own next range.
    if (&records == this) return nullptr;
    // Takes the record pool's lock while this pool's lock is held, so the order is this pool
    // first, records second.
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
    // Visits the set bits from the lowest up: mask 1010 gives chunk 1, then 1000 gives chunk 3.
    for (uint32_t mask = range->commitMask; mask; mask &= mask - 1)
        compat::VmDecommit(range->base + size_t{range->chunkSize} * std::countr_zero(mask), range->chunkSize);
    compat::VmRelease(range->base, bytes);
    if (range->prev)
        range->prev->next = range->next;
    else
        ranges_ = range->next;
    if (range->next) range->next->prev = range->prev;
    // The embedded range is a member, not a pool record, so it is reset instead of freed; that
    // also clears the initialised mark.
    if (range == &embedded_)
        embedded_ = CVirtualRange{};
    else
        g_MemoryLib.VirtualRangePool().Free(range);
}

bool CDynPoolBase::CommitChunk(CVirtualRange& range, Chunk** chunk) {
    if (range.commitMask == 0xFFFFFFFFu) return false;
    // Lowest uncommitted chunk: for mask 1011 the lowest zero bit is 2.
    uint32_t index = std::countr_zero(~range.commitMask);
    uint8_t* at = range.base + size_t{index} * range.chunkSize;
    if (!compat::VmCommit(at, range.chunkSize)) return false;
    // Marked only after the commit succeeded, so a failure leaves the range unchanged.
    range.commitMask |= 1u << index;
    ++range.committed;
    // The fill has to precede FormatChunk, which writes the header and links into the same bytes.
    if (g_MemoryLib.fillOnAlloc)
        MemFillPattern(at, range.chunkSize, reinterpret_cast<uintptr_t>(g_MemoryLib.FirstPoison()));
    *chunk = reinterpret_cast<Chunk*>(at);
    return true;
}

void CDynPoolBase::FormatChunk(Chunk* chunk) {
    auto* bytes = reinterpret_cast<uint8_t*>(chunk);
    chunk->firstFree = kChunkHeader;
    chunk->freeCount = perChunk_;
    // With 20-byte elements, the one at 16 links to 36 and that one to 56. The last link points
    // past the last element, but freeCount reaches 0 before it is followed.
    for (uint32_t i = 0, offset = kChunkHeader; i < perChunk_; ++i, offset += elementSize_)
        MemStoreWord(bytes + offset, offset + elementSize_);
    chunk->next = first_;
    first_ = chunk;
    if (!current_ || current_->freeCount == 0) current_ = FirstWithFree();
}

// A null result means that all listed chunks are full, so the next Alloc adds one.
CDynPoolBase::Chunk* CDynPoolBase::FirstWithFree() const {
    Chunk* chunk = first_;
    while (chunk && chunk->freeCount == 0)
        chunk = chunk->next;
    return chunk;
}

bool CDynPoolBase::AddChunk() {
    // Only the front range is tried; free slots in ranges behind it are not looked at.
    CVirtualRange* range = ranges_;
    if (!range || range->commitMask == 0xFFFFFFFFu) range = ReserveRange();
    Chunk* chunk = nullptr;
    if (!range || !CommitChunk(*range, &chunk)) return false;
    FormatChunk(chunk);
    return true;
}

void* CDynPoolBase::Alloc() {
    compat::ScopedLock hold(lock_);
    if ((!current_ || current_->freeCount == 0) && !AddChunk()) return nullptr;
    Chunk* chunk = current_;
    uint8_t* element = reinterpret_cast<uint8_t*>(chunk) + chunk->firstFree;
    // The link must be read before the fill below overwrites it.
    chunk->firstFree = MemLoadWord(element);
    if (--chunk->freeCount == 0) current_ = FirstWithFree();
    ++inUse_;
    if (g_MemoryLib.fillOnAlloc)
        MemFillPattern(element, elementSize_, reinterpret_cast<uintptr_t>(g_MemoryLib.FirstPoison()));
    return element;
}

// The pointer must be a live element of this pool: nothing checks it, and null is not accepted.
bool CDynPoolBase::Free(void* p) {
    compat::ScopedLock hold(lock_);
    auto* element = static_cast<uint8_t*>(p);
    // Filled before the link is stored, or the pattern would destroy the link.
    if (g_MemoryLib.fillOnFree)
        MemFillPattern(element, elementSize_, reinterpret_cast<uintptr_t>(g_MemoryLib.SecondPoison()));
    // With 0x10000-byte chunks, an element at 0x12345678 belongs to the chunk at 0x12340000 and
    // gets offset 0x5678.
    auto* chunk = reinterpret_cast<Chunk*>(reinterpret_cast<uintptr_t>(element) & ~uintptr_t{chunkSize_ - 1});
    MemStoreWord(element, chunk->firstFree);
    chunk->firstFree = static_cast<uint32_t>(element - reinterpret_cast<uint8_t*>(chunk));
    ++chunk->freeCount;
    --inUse_;
    if (!current_ || current_->freeCount == 0) current_ = FirstWithFree();
    // An emptied chunk goes back to the system unless it holds the pool's only room.
    if (chunk->freeCount == perChunk_ && inUse_ > 0) RetireChunk(chunk);
    return true;
}

void CDynPoolBase::RetireChunk(Chunk* chunk) {
    Chunk** link = &first_;
    // The chunk must be on the list, as the walk has no end test.
    while (*link != chunk)
        link = &(*link)->next;
    *link = chunk->next;
    // Runs after the unlinking, so the search cannot return the chunk being retired.
    if (current_ == chunk) current_ = FirstWithFree();
    auto* at = reinterpret_cast<uint8_t*>(chunk);
    for (CVirtualRange* range = ranges_; range; range = range->next) {
        size_t offset = static_cast<size_t>(at - range->base);
        if (at < range->base || offset >= size_t{range->chunkSize} * CVirtualRange::kChunks) continue;
        // On failure the commit bit stays set: the slot is not committed again, and ReleaseRange
        // still covers it.
        if (!compat::VmDecommit(at, range->chunkSize)) return;
        range->commitMask &= ~(1u << (offset / range->chunkSize));
        // The embedded range stays reserved even with no chunks, since its base marks the pool as
        // initialised.
        if (--range->committed == 0 && range != &embedded_) ReleaseRange(range);
        return;
    }
}

// Tests reserved addresses, so free elements, chunk headers and uncommitted chunks also count as
// owned.
bool CDynPoolBase::Owns(const void* p) {
    compat::ScopedLock hold(lock_);
    auto* at = static_cast<const uint8_t*>(p);
    for (CVirtualRange* range = ranges_; range; range = range->next)
        if (at >= range->base && at < range->base + size_t{range->chunkSize} * CVirtualRange::kChunks)
            return true;
    return false;
}

// Mode 0 counts all elements in the listed chunks, 1 the free ones and 2 those in use; other modes
// give 0.
uint32_t CDynPoolBase::GetCount(uint32_t mode) {
    compat::ScopedLock hold(lock_);
    uint32_t count = 0;
    for (Chunk* chunk = first_; chunk; chunk = chunk->next) {
        if (mode == 0)
            count += perChunk_;
        else if (mode == 1)
            count += chunk->freeCount;
        else if (mode == 2)
            count += perChunk_ - chunk->freeCount;
    }
    return count;
}

uint32_t CDynPoolBase::CommittedChunks() {
    compat::ScopedLock hold(lock_);
    uint32_t count = 0;
    for (CVirtualRange* range = ranges_; range; range = range->next)
        count += range->committed;
    return count;
}

uint32_t CDynPoolBase::RangeCount() {
    compat::ScopedLock hold(lock_);
    uint32_t count = 0;
    for (CVirtualRange* range = ranges_; range; range = range->next)
        ++count;
    return count;
}

// ---- PoolNodeList ----------------------------------------------------------------------------------------

void PoolNodeList::Clear() {
    // The next pointer is saved before the node is reset and freed. An empty list never touches
    // the allocator, which may then be null.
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
    // The reset above forgets an earlier array without freeing it, so Destroy must come before a
    // second Create.
    elementSize_ = elementSize;
    linkOffset_ = linkOffset;
    uint64_t bytes = uint64_t{count} * elementSize;
    CAllocator* allocator = g_MemoryLib.CurrentAllocator();
    // The 64-bit product catches overflow: 70000 elements of 70000 bytes are refused. The 4-byte
    // link must also fit in the element. A refusal leaves capacity 0, so Alloc returns null.
    if (bytes > 0xFFFFFFFFu || linkOffset + 4 > elementSize || !allocator) return;
    array_ = static_cast<uint8_t*>(allocator->Alloc(static_cast<uint32_t>(bytes), 0, nullptr, 0));
    if (!array_) return;
    capacity_ = count;
    // Pushed from the last to the first, so that taking runs through the array in order.
    for (uint32_t i = count; i > 0; --i) {
        // Links are element numbers counted from 1, with 0 as the end. For three elements, the
        // third stores 0, the second 3 and the first 2, leaving head_ at 1.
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
    // The array goes back to whichever allocator is current now, so it must be the one that was
    // current in Create.
    CAllocator* allocator = g_MemoryLib.CurrentAllocator();
    if (array_ && allocator) allocator->Free(array_);
    *this = CFixedPool{};
}

void* CFixedPool::Alloc() {
    if (used_ >= capacity_ || !head_) return nullptr;
    uint8_t* element = Element(head_ - 1);
    // Read before the memset, which clears the link with the rest of the element.
    head_ = MemLoadWord(element + linkOffset_);
    std::memset(element, 0, elementSize_);
    ++used_;
    return element;
}

void CFixedPool::Free(void* element) {
    auto* at = static_cast<uint8_t*>(element);
    MemStoreWord(at + linkOffset_, head_);
    // Turns the address back into a number counted from 1: byte offset 24 with 12-byte elements
    // gives 3. The element must be from this pool and in use.
    head_ = static_cast<uint32_t>((at - array_) / elementSize_) + 1;
    --used_;
}
