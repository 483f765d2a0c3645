#include "engine/render/core/lfring.h"

#include <new>

#include "compat/sys/thread.h"

namespace {

// Waiting for another thread to finish the operation it has claimed: spin briefly, then let it run.
inline void Backoff(uint32_t& spins) {
    if (++spins < 64)
        __builtin_ia32_pause();
    else
        compat::YieldThread();
}
inline uint32_t WriteIndex(uint64_t pair) {
    return static_cast<uint32_t>(pair);
}
inline uint32_t ReadIndex(uint64_t pair) {
    return static_cast<uint32_t>(pair >> 32);
}

}  // namespace

uint32_t CeilLog2Min2(uint64_t count) {
    if (count > uint64_t{1} << 31) return 0;
    uint32_t k = 2;
    while (uint64_t{1} << k < count)
        ++k;
    return k;
}

oxGfxLFRing::~oxGfxLFRing() {
    oxGfxAllocator::Free(slots_);
}

bool oxGfxLFRing::Init(uint32_t bitCount, uint32_t firstIndex) {
    oxGfxAllocator::Free(slots_);
    slots_ = nullptr;
    capacity_ = 0;
    if (bitCount < 1 || bitCount > 31) return false;
    uint32_t capacity = 1u << bitCount;
    void* block = oxGfxAllocator::Alloc(sizeof(std::atomic<uint64_t>) * capacity);
    if (!block) return false;
    slots_ = static_cast<std::atomic<uint64_t>*>(block);
    capacity_ = capacity;
    // Each slot starts with the tag its first push expects, as if the ring had already gone round once.
    for (uint32_t k = 0; k < capacity; ++k) {
        uint32_t index = firstIndex + k;
        new (&slots_[index & (capacity - 1)]) std::atomic<uint64_t>(FreeTag(index));
    }
    indices_.store(Pack(firstIndex, firstIndex), std::memory_order_release);
    return true;
}

uint32_t oxGfxLFRing::Count() const {
    uint64_t pair = indices_.load(std::memory_order_acquire);
    return WriteIndex(pair) - ReadIndex(pair);
}

bool oxGfxLFRing::Push(void* pointer, uint32_t keepFree) {
    uint64_t value = reinterpret_cast<uint64_t>(pointer);
    if (!value || (value & 1) || keepFree >= capacity_) return false;
    const uint32_t limit = capacity_ - keepFree;
    uint64_t pair = indices_.load(std::memory_order_acquire);
    for (uint32_t spins = 0;;) {
        uint32_t w = WriteIndex(pair), r = ReadIndex(pair);
        if (w - r >= limit) return false;
        std::atomic<uint64_t>& slot = slots_[w & (capacity_ - 1)];
        if (slot.load(std::memory_order_acquire) == FreeTag(w)) {
            // Claiming w also confirms that nobody has moved either index since the pair was read, so the
            // slot is still free for w and only this thread may fill it.
            if (indices_.compare_exchange_weak(pair, Pack(w + 1, r), std::memory_order_acq_rel,
                                               std::memory_order_acquire)) {
                slot.store(value, std::memory_order_release);
                return true;
            }
            continue;
        }
        // The consumer of the previous lap has claimed its index but not freed the slot yet, or the pair
        // is out of date.
        Backoff(spins);
        pair = indices_.load(std::memory_order_acquire);
    }
}

void* oxGfxLFRing::Pop() {
    uint64_t pair = indices_.load(std::memory_order_acquire);
    for (uint32_t spins = 0;;) {
        uint32_t w = WriteIndex(pair), r = ReadIndex(pair);
        if (w == r) return nullptr;
        std::atomic<uint64_t>& slot = slots_[r & (capacity_ - 1)];
        uint64_t value = slot.load(std::memory_order_acquire);
        if (!(value & 1)) {
            // With the read index still at r, the pointer in the slot is the one pushed at r.
            if (indices_.compare_exchange_weak(pair, Pack(w, r + 1), std::memory_order_acq_rel,
                                               std::memory_order_acquire)) {
                slot.store(r | 1u, std::memory_order_release);
                return reinterpret_cast<void*>(value);
            }
            continue;
        }
        // The producer of r has claimed it but not stored its pointer yet, or the pair is out of date.
        Backoff(spins);
        pair = indices_.load(std::memory_order_acquire);
    }
}
