// Byte order: the reversal of a 64-bit value given as its two 32-bit halves.
#pragma once

#include <cstdint>

// The 64-bit value (high << 32 | low) with its eight bytes in reverse order: byte i becomes byte 7 - i.
constexpr uint64_t ByteSwap64(uint32_t low, uint32_t high) {
    const uint64_t value = (uint64_t(high) << 32) | low;
    uint64_t out = 0;
    for (int i = 0; i < 8; ++i)
        out |= ((value >> (8 * i)) & 0xFFu) << (8 * (7 - i));
    return out;
}
