#include "engine/platform/sync/lfring.h"

#include <new>

#include "compat/sys/sync.h"
#include "compat/sys/thread.h"
#include "compat/sys/wordwait.h"

namespace {

// What a thread does after losing the compare-exchange on an index to another thread, before it reads
// the index again. Threads that retry at once pull the index's cache line from one another without
// end, and on a machine with more threads than processors they spin on processors the winners need.
// So a loser pauses for a time that doubles with each loss (spread a little by the time-stamp counter,
// so that threads that lost together do not come back together); when it has lost that often it gives
// its processor to another thread once, and from then on it sleeps briefly after each loss. The
// winners meanwhile finish their next claims on cache lines they still hold. Claims never wait for a
// loser, so order, capacity and results are those of the ring without back-off.
//
// Even the first pause is long enough for the winner to finish a few operations: a loser that comes
// back after a pause or two takes the index's line from a winner in the middle of its next claim, and
// with two threads the ring then settles into moving its lines between them on every operation, about
// ten times slower than one thread working on lines it holds.
class Backoff {
  public:
    void Pause() {
        if (round_ < kPauseRounds) {
            const uint32_t base = 1u << round_;
            const uint32_t pauses = base + static_cast<uint32_t>(__builtin_ia32_rdtsc() & (base - 1));
            for (uint32_t i = 0; i < pauses; ++i)
                compat::CpuPause();
            ++round_;
        } else if (round_ == kPauseRounds) {
            compat::YieldThread();
            ++round_;
        } else {
            compat::SleepMicros(kSleepMicros);
        }
    }

  private:
    // Rounds of 16 and 32 pauses (a pause takes from a few to some tens of nanoseconds), and the sleep
    // asked for (the kernel's timer slack usually lengthens it to some tens of microseconds).
    static constexpr uint32_t kFirstPauseRound = 4;
    static constexpr uint32_t kPauseRounds = 6;
    static constexpr uint32_t kSleepMicros = 10;
    uint32_t round_ = kFirstPauseRound;
};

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
    void* block = oxGfxAllocator::Alloc(sizeof(Slot) * capacity);
    if (!block) return false;
    slots_ = static_cast<Slot*>(block);
    capacity_ = capacity;
    lineShift_ = bitCount >= 2 ? bitCount - 2 : 0;
    // Each slot waits for the first push of its index.
    for (uint32_t k = 0; k < capacity; ++k) {
        uint32_t index = firstIndex + k;
        Slot* slot = new (&At(index)) Slot;
        slot->sequence.store(index, std::memory_order_relaxed);
        slot->sleepers.store(0, std::memory_order_relaxed);
        slot->pointer.store(0, std::memory_order_relaxed);
    }
    writeIndex_.store(firstIndex, std::memory_order_release);
    readIndex_.store(firstIndex, std::memory_order_release);
    return true;
}

uint32_t oxGfxLFRing::Count() const {
    // The read index first: the write index never falls behind it.
    uint32_t r = readIndex_.load(std::memory_order_acquire);
    uint32_t w = writeIndex_.load(std::memory_order_acquire);
    uint32_t count = w - r;
    return count > capacity_ ? capacity_ : count;
}

void oxGfxLFRing::Publish(Slot& slot, uint32_t sequence) {
    compat::StoreWordAndWake(slot.sequence, sequence, slot.sleepers);
}

bool oxGfxLFRing::Push(void* pointer, uint32_t keepFree) {
    uint64_t value = reinterpret_cast<uint64_t>(pointer);
    if (!value || (value & 1) || keepFree >= capacity_) return false;
    const int32_t limit = static_cast<int32_t>(capacity_ - keepFree);
    uint32_t w = writeIndex_.load(std::memory_order_relaxed);
    Backoff backoff;
    for (;;) {
        Slot& slot = At(w);
        uint32_t sequence = slot.sequence.load(std::memory_order_acquire);
        int32_t lap = static_cast<int32_t>(sequence - w);
        if (lap == 0) {
            // The slot is free for w, so fewer than capacity pointers are in the ring; with keepFree the
            // count is checked against the read index as well.
            if (keepFree && static_cast<int32_t>(w - readIndex_.load(std::memory_order_acquire)) >= limit)
                return false;
            if (writeIndex_.compare_exchange_weak(w, w + 1, std::memory_order_relaxed)) {
                slot.pointer.store(value, std::memory_order_relaxed);
                Publish(slot, w + 1);
                return true;
            }
            // Another producer claimed w first.
            backoff.Pause();
            w = writeIndex_.load(std::memory_order_relaxed);
            continue;
        }
        if (lap < 0) {
            // The slot still holds the pointer of the lap before. The read index, read after the slot,
            // tells a full ring from a consumer that has claimed that pointer but not released the slot.
            if (static_cast<int32_t>(w - readIndex_.load(std::memory_order_acquire)) >= limit) return false;
            compat::AwaitWordChange(slot.sequence, sequence, slot.sleepers);
        }
        // Otherwise another producer has claimed w already.
        w = writeIndex_.load(std::memory_order_relaxed);
    }
}

void* oxGfxLFRing::Pop() {
    if (!capacity_) return nullptr;
    uint32_t r = readIndex_.load(std::memory_order_relaxed);
    Backoff backoff;
    for (;;) {
        Slot& slot = At(r);
        uint32_t sequence = slot.sequence.load(std::memory_order_acquire);
        int32_t lap = static_cast<int32_t>(sequence - (r + 1));
        if (lap == 0) {
            if (readIndex_.compare_exchange_weak(r, r + 1, std::memory_order_relaxed)) {
                uint64_t value = slot.pointer.load(std::memory_order_relaxed);
                Publish(slot, r + capacity_);
                return reinterpret_cast<void*>(value);
            }
            // Another consumer claimed r first.
            backoff.Pause();
            r = readIndex_.load(std::memory_order_relaxed);
            continue;
        }
        if (lap < 0) {
            // Nothing stored for r yet: the ring is empty, or the producer of r has claimed it and not
            // stored its pointer yet.
            if (static_cast<int32_t>(writeIndex_.load(std::memory_order_acquire) - r) <= 0) return nullptr;
            compat::AwaitWordChange(slot.sequence, sequence, slot.sleepers);
        }
        // Otherwise another consumer has taken r already.
        r = readIndex_.load(std::memory_order_relaxed);
    }
}
