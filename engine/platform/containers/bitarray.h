// A bit set whose words live inline up to 32 bits and in a block of the library allocator above.
#pragma once

#include <cstdint>

#include "engine/platform/memory/gfxobject.h"

class oxGfxBitArray : public oxGfxTaggedObject {
  public:
    static constexpr uint32_t kTag = MemoryOrderFourCC("BITF");
    static constexpr uint32_t kNotFound = 0xFFFFFFFFu;

    oxGfxBitArray() : oxGfxTaggedObject(kTag) {}
    // count bits, all clear. Above 32 bits the words come from the allocator: when it fails the array is
    // left empty (count 0).
    explicit oxGfxBitArray(uint32_t count);
    ~oxGfxBitArray() override;

    // The index of the first bit equal to value, or kNotFound.
    uint32_t FindFirst(bool value) const;
    // Exactly n bits; bits added take the fill value. False (nothing changes) when the words cannot be
    // had.
    bool Resize(uint32_t n, bool fill);
    void Set(uint32_t index, bool value);
    bool Get(uint32_t index) const { return words_[index / 32] >> (index % 32) & 1; }
    uint32_t Count() const { return count_; }

  private:
    static uint32_t WordCount(uint32_t bits) { return bits / 32 + (bits % 32 != 0); }

    uint32_t count_ = 0;
    uint32_t* words_ = &inline_;
    uint32_t inline_ = 0;
};
