// A bounded lock-free ring of pointers for any number of producers and consumers.
//
// A push into a full ring and a pop from an empty ring fail at once. The write and read indices are the
// running counts of pushes and pops (they wrap at 2^32); they live together in one 64-bit word, so every
// thread sees a consistent pair and claims its index with one compare-exchange that also checks the
// other index. A slot holds either a pointer (bit 0 clear: the pointers handed over are at least 2-byte
// aligned) or a free tag (bit 0 set): a pop at read index r frees the slot with the tag r | 1, which is
// exactly the tag the push at index r + capacity expects. A thread claims an index only after seeing its
// slot in the state that index needs, so neither side can take a slot that belongs to another lap.
#pragma once

#include <atomic>
#include <cstdint>

#include "engine/render/core/gfxobject.h"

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
    static uint64_t Pack(uint32_t write, uint32_t read) { return write | uint64_t{read} << 32; }
    // The tag a slot holds when the push at index i may fill it: the one left by the pop at i - capacity.
    uint64_t FreeTag(uint32_t i) const { return (i - capacity_) | 1u; }

    std::atomic<uint64_t>* slots_ = nullptr;
    uint32_t capacity_ = 0;
    std::atomic<uint64_t> indices_{0};  // write index in the low half, read index in the high half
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
