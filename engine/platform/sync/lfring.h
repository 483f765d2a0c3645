// A bounded lock-free ring of pointers for any number of producers and consumers.
//
// A push into a full ring and a pop from an empty ring fail at once. The write and read indices are the
// running counts of pushes and pops (they wrap at 2^32) and live in words of their own, so producers and
// consumers do not contend on one word. Each slot carries a sequence number that says which index may
// use it next: i when the push at index i may fill it, i + 1 once that push has stored its pointer, and
// i + capacity once the pop at i has taken the pointer out. A thread claims an index (one
// compare-exchange on its own index) only after seeing its slot in the state that index needs, so
// neither side can take a slot that belongs to another lap, and the pops hand the pointers out in the
// order of the pushes' claims: the items of one producer come out in the order it pushed them. A thread
// that loses that compare-exchange to another backs off before it reads the index again (pauses that
// double, then a yield, then brief sleeps), so that many threads on one ring let the winners work on
// cache lines they hold rather than all pulling the index's line to and fro.
//
// The ring is neither full nor empty while a thread that has claimed an index has not finished with its
// slot yet (a producer between its claim and its store, a consumer between its claim and its release);
// the next thread that needs that slot spins briefly and then sleeps on the slot's sequence word until
// the claimant wakes it.
#pragma once

#include <atomic>
#include <cstdint>

#include "engine/platform/memory/gfxobject.h"

// The smallest k >= 2 with 2^k >= count, for counts up to 2^31; 0 above.
uint32_t CeilLog2Min2(uint64_t count);

class oxGfxLFRing : public oxGfxTaggedObject {
  public:
    static constexpr uint32_t kTag = MemoryOrderFourCC("QUEB");

    oxGfxLFRing() : oxGfxTaggedObject(kTag) {}
    ~oxGfxLFRing() override;

    // 2^bitCount slots (bitCount 1..31), both indices set to firstIndex. Callers pass CeilLog2Min2 of the
    // slots they want. False when the count is out of range or the slots cannot be allocated; the ring
    // then stays unusable (every push fails, every pop returns null).
    bool Init(uint32_t bitCount, uint32_t firstIndex = 0);

    // False when the pointer is null or odd, or when fewer than keepFree + 1 slots are free (keepFree
    // slots stay available to pushes that ask for none).
    bool Push(void* pointer, uint32_t keepFree = 0);
    // The oldest pointer, or null when the ring is empty.
    void* Pop();

    uint32_t Capacity() const { return capacity_; }
    uint32_t Count() const;  // pointers in the ring at this moment

  private:
    struct Slot {
        std::atomic<uint32_t> sequence;
        std::atomic<uint32_t> sleepers;  // threads asleep on the sequence word
        std::atomic<uint64_t> pointer;
    };
    // Hands the slot to the index that may use it next and wakes a thread asleep on it.
    static void Publish(Slot& slot, uint32_t sequence);
    // The slot of an index. Neighbouring indices lie in different cache lines (four slots fill a line),
    // so that a producer and a consumer a few indices apart do not pull one line to and fro.
    Slot& At(uint32_t index) const {
        uint32_t i = index & (capacity_ - 1);
        if (capacity_ < 4) return slots_[i];
        return slots_[((i & ((capacity_ >> 2) - 1)) << 2) | (i >> lineShift_)];
    }

    // The two indices lie a cache line apart (the library's allocator aligns objects to 16 bytes only,
    // so the distance is kept with padding rather than alignment).
    Slot* slots_ = nullptr;
    uint32_t capacity_ = 0;
    uint32_t lineShift_ = 0;  // log2(capacity / 4)
    std::atomic<uint32_t> writeIndex_{0};
    [[maybe_unused]] char apart_[64] = {};
    std::atomic<uint32_t> readIndex_{0};
};

// The ring as the library's queue object.
class oxGfxLFQueue : public oxGfxTaggedObject {
  public:
    static constexpr uint32_t kTag = MemoryOrderFourCC("QUEU");

    oxGfxLFQueue() : oxGfxTaggedObject(kTag) {}

    bool Init(uint32_t bitCount) { return ring_.Init(bitCount); }
    bool Push(void* pointer, uint32_t keepFree = 0) { return ring_.Push(pointer, keepFree); }
    void* Pop() { return ring_.Pop(); }
    uint32_t Count() const { return ring_.Count(); }
    uint32_t Capacity() const { return ring_.Capacity(); }

  private:
    oxGfxLFRing ring_;
};
