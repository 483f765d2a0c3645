/*
 * Keeps bits in 32-bit words, in a member word or, above 32 bits, in a zeroed block that the
 * destructor frees, and sets or searches them by index.
 */
#include "engine/render/core/bitarray.h"

#include <cstring>

oxGfxBitArray::oxGfxBitArray(uint32_t count) : oxGfxTaggedObject(kTag) {
    if (count > 32) {
        size_t bytes = size_t{WordCount(count)} * sizeof(uint32_t);
        words_ = static_cast<uint32_t*>(oxGfxAllocator::Alloc(bytes));
        if (!words_) {
            words_ = &inline_;
            return;
        }
        std::memset(words_, 0, bytes);
    }
    count_ = count;
}

oxGfxBitArray::~oxGfxBitArray() {
    if (words_ != &inline_) oxGfxAllocator::Free(words_);
}

uint32_t oxGfxBitArray::FindFirst(bool value) const {
    const uint32_t skipped = value ? 0u : 0xFFFFFFFFu;
    for (uint32_t w = 0, n = WordCount(count_); w < n; ++w) {
        if (words_[w] == skipped) continue;
        uint32_t differing = value ? words_[w] : ~words_[w];  // bits equal to value become 1
        uint32_t index = w * 32 + static_cast<uint32_t>(__builtin_ctz(differing));
        // Spare bits of the last word look clear: with 40 bits all set, a search for false reaches
        // bit 8 of word 1, index 40, which is rejected here.
        return index < count_ ? index : kNotFound;
    }
    return kNotFound;
}

void oxGfxBitArray::Set(uint32_t index, bool value) {
    uint32_t mask = 1u << (index % 32);
    if (value)
        words_[index / 32] |= mask;
    else
        words_[index / 32] &= ~mask;
}
