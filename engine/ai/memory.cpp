/*
 * Hands out and takes back the middleware's memory blocks. Allocate puts a 16-byte header in front
 * of the object, recording the size and the free entry, and Free steps back to that header to
 * learn where the block goes. The same recorded entry picks which pair of counters moves, so a
 * block leaves the side it was counted on.
 */
#include "engine/ai/memory.h"

#include <atomic>

#include "engine/ai/ai_log.h"
#include "engine/ai/system_interface.h"
#include "engine/platform/oxlib.h"

namespace Kaim {

namespace {

constexpr uint32_t kBlockMark = 0x6B61696Du;  // "kaim"

// In front of every block; 16 bytes, so the object behind it keeps the block's 16-byte alignment.
struct alignas(16) CBlockHeader {
    void (*free)(void* block);  // the interface's free entry; null: the heap's block
    uint32_t size;
    uint32_t mark;
};
static_assert(sizeof(CBlockHeader) == 16, "the header keeps the 16-byte alignment");

// Relaxed order is enough: these are plain tallies, and no other data is published through them.
std::atomic<uint32_t> s_interfaceBlocks{0};
std::atomic<uint64_t> s_interfaceBytes{0};
std::atomic<uint32_t> s_heapBlocks{0};
std::atomic<uint64_t> s_heapBytes{0};

}  // namespace

void* Allocate(size_t size) noexcept {
    // The header keeps the size in 32 bits, so the largest request is 4294967279 bytes, which with
    // 16 for the header makes UINT32_MAX. A size of 0 still yields a distinct, non-null block made
    // of the header alone.
    if (size > UINT32_MAX - sizeof(CBlockHeader)) return nullptr;
    const size_t whole = sizeof(CBlockHeader) + size;
    const SystemInterface& record = GetSystemInterface();
    void* block = nullptr;
    void (*freeEntry)(void*) = nullptr;
    // A block of the interface needs its free entry to go back; without one it is not taken.
    if (record.allocate && record.free) {
        block = record.allocate(whole);
        // Stays null when the entry answered null, which marks the block below as the heap's.
        if (block) freeEntry = record.free;
    }
    if (!block) block = ::operator new(whole, std::nothrow);
    if (!block) return nullptr;
    auto* header = static_cast<CBlockHeader*>(block);
    header->free = freeEntry;
    header->size = static_cast<uint32_t>(size);
    header->mark = kBlockMark;
    if (freeEntry) {
        s_interfaceBlocks.fetch_add(1, std::memory_order_relaxed);
        s_interfaceBytes.fetch_add(size, std::memory_order_relaxed);
    } else {
        s_heapBlocks.fetch_add(1, std::memory_order_relaxed);
        s_heapBytes.fetch_add(size, std::memory_order_relaxed);
    }
    return header + 1;
}

void Free(void* block) noexcept {
    if (!block) return;
    CBlockHeader* header = static_cast<CBlockHeader*>(block) - 1;
    if (header->mark != kBlockMark) {
        if (oxLogChannel* log = LogChannel())
            log->Error("AI memory: %p is no block of the middleware's: not freed\n", block);
        return;
    }
    header->mark = 0;
    // Read out before the block goes back, since the header goes with it.
    const uint32_t size = header->size;
    if (void (*freeEntry)(void*) = header->free) {
        s_interfaceBlocks.fetch_sub(1, std::memory_order_relaxed);
        s_interfaceBytes.fetch_sub(size, std::memory_order_relaxed);
        freeEntry(header);
    } else {
        s_heapBlocks.fetch_sub(1, std::memory_order_relaxed);
        s_heapBytes.fetch_sub(size, std::memory_order_relaxed);
        ::operator delete(header);
    }
}

// The four loads are separate: while other threads allocate, a block may be counted before its
// bytes are.
CMemoryCounts MemoryCounts() {
    CMemoryCounts counts;
    counts.interfaceBlocks = s_interfaceBlocks.load(std::memory_order_relaxed);
    counts.interfaceBytes = s_interfaceBytes.load(std::memory_order_relaxed);
    counts.heapBlocks = s_heapBlocks.load(std::memory_order_relaxed);
    counts.heapBytes = s_heapBytes.load(std::memory_order_relaxed);
    return counts;
}

void* CAllocated::operator new(size_t size) {
    void* block = Allocate(size);
    if (!block) throw std::bad_alloc();
    return block;
}

}  // namespace Kaim
