// Size classes of the threads' block caches in front of the work heap and of the default allocator:
// every 16 bytes up to 128, then four classes per power of two up to 64 KiB. A request takes a block from
// the smallest class whose bound covers it; a freed block goes to the largest class whose bound it
// covers, so that any block of a class is large enough for its requests.
#pragma once

#include <array>
#include <bit>
#include <cstdint>

constexpr uint32_t kFrontClasses = 44;
constexpr uint32_t kFrontLargest = 65536;  // usable bytes of the largest block a cache holds
constexpr uint32_t kFrontSlots = 64;       // blocks of a class a cache holds at most

constexpr uint32_t FrontClassBound(uint32_t k) {
    if (k < 8) return (k + 1) * 16;
    uint32_t group = (k - 8) / 4;
    return (128u << group) + ((k - 8) % 4 + 1) * (32u << group);
}

// The smallest class whose bound is at least size (16 .. 65536).
inline uint32_t FrontClassUp(uint32_t size) {
    if (size <= 128) return (size + 15) / 16 - 1;
    uint32_t width = std::bit_width(size - 1);  // 2^(width-1) < size <= 2^width
    return 8 + (width - 8) * 4 + ((size - 1 - (1u << (width - 1))) >> (width - 3));
}

// The largest class whose bound is at most usable (16 .. 65536).
inline uint32_t FrontClassDown(uint32_t usable) {
    uint32_t k = FrontClassUp(usable);
    return FrontClassBound(k) > usable ? k - 1 : k;
}

// Blocks of class k a cache holds at most: fewer of the large classes.
constexpr uint32_t FrontSlotsOf(uint32_t k) {
    uint32_t slots = 8 * kFrontLargest / FrontClassBound(k);
    return slots < 8 ? 8 : slots > kFrontSlots ? kFrontSlots : slots;
}

// The same from a table: every free into a cache asks, and the formula costs a division.
inline constexpr auto kFrontSlotTable = [] {
    std::array<uint8_t, kFrontClasses> table{};
    for (uint32_t k = 0; k < kFrontClasses; ++k)
        table[k] = static_cast<uint8_t>(FrontSlotsOf(k));
    return table;
}();

inline uint32_t FrontSlots(uint32_t k) {
    return kFrontSlotTable[k];
}

static_assert(FrontClassBound(kFrontClasses - 1) == kFrontLargest);
