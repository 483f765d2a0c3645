/*
 * Stores bit i as bit i % 32 of word i / 32. words_ points at inline_ for up to 32 bits and
 * otherwise at a block this object owns, and the destructor and Resize free it just when it is not
 * inline_. Bits past count_ may hold old values after shrinking: FindFirst discards them and
 * Resize rewrites them when they come back into use.
 */
#include "engine/platform/containers/bitarray.h"

#include <algorithm>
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
        // A hit past count_ can only come from the last word, and it is that word's lowest, so no
        // valid bit was missed. With 40 set bits and value false, word 1 gives bit 8, index 40:
        // not found.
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

bool oxGfxBitArray::Resize(uint32_t n, bool fill) {
    const uint32_t oldWords = WordCount(count_), newWords = WordCount(n);
    // Going from 40 to 64 bits stays at two words and happens in place; going from 20 to 40 takes
    // a block.
    if (newWords != oldWords && (n > 32 || count_ > 32)) {
        uint32_t* words = &inline_;
        if (n > 32) {
            words = static_cast<uint32_t*>(oxGfxAllocator::Alloc(size_t{newWords} * sizeof(uint32_t)));
            if (!words) return false;
            std::memset(words, 0, size_t{newWords} * sizeof(uint32_t));
        }
        uint32_t kept[1];
        uint32_t* source = words_;
        if (words == &inline_) {  // moving back inline: keep the first word before the block goes
            kept[0] = words_[0];
            source = kept;
        }
        std::memcpy(words, source, size_t{std::min(oldWords, newWords)} * sizeof(uint32_t));
        if (words_ != &inline_) oxGfxAllocator::Free(words_);
        words_ = words;
    }
    const uint32_t old = count_;
    count_ = n;
    for (uint32_t i = old; i < n; ++i)
        Set(i, fill);
    return true;
}
