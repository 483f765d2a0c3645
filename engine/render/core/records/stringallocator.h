// The counting allocator of the library's counted strings ("PSTR"): string blocks come from the library
// allocator, and four interlocked counters keep the statistics (strings alive, made, freed, bytes alive).
#pragma once

#include <atomic>
#include <cstdint>

#include "engine/platform/memory/gfxobject.h"

class oxGfxStringAllocator : public oxGfxTaggedObject {
  public:
    static constexpr uint32_t kTag = MemoryOrderFourCC("PSTR");

    oxGfxStringAllocator() : oxGfxTaggedObject(kTag) {}
    ~oxGfxStringAllocator() override;

    // A block of length bytes (4-byte aligned), with the length written to *lengthOut; null when the
    // allocator fails (the counters still count the request).
    void* Alloc(uint16_t length, uint16_t* lengthOut);
    // Gives a block of length bytes back; null is ignored.
    void Free(void* block, uint16_t length);

    uint32_t Alive() const { return alive_.load(std::memory_order_relaxed); }
    uint32_t Allocated() const { return allocated_.load(std::memory_order_relaxed); }
    uint32_t Freed() const { return freed_.load(std::memory_order_relaxed); }
    uint32_t BytesAlive() const { return bytes_.load(std::memory_order_relaxed); }

  private:
    std::atomic<uint32_t> alive_{0};
    std::atomic<uint32_t> allocated_{0};
    std::atomic<uint32_t> freed_{0};
    std::atomic<uint32_t> bytes_{0};
};

// The library's instance, made with the library; null before and after.
extern oxGfxStringAllocator* g_GfxStringAllocator;
