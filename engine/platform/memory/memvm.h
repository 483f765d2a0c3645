// Address-space helpers shared by the memory library's pools and range allocators.
#pragma once

#include <cstddef>
#include <cstdint>

// Reserves an inaccessible range of `size` bytes whose base is a multiple of `alignment` (a power of
// two). Pools find an element's chunk by rounding its address down, so chunks must sit on their own
// size; the system only promises page alignment, so the reservation is over-sized and trimmed.
void* MemReserveAligned(size_t size, size_t alignment);

// Repeats the bytes of `pattern` over [p, p + bytes); a tail shorter than a pointer gets its first bytes.
void MemFillPattern(void* p, size_t bytes, uintptr_t pattern);

// 32-bit words that may sit at any multiple of 4 inside a chunk or a range.
inline uint32_t MemLoadWord(const void* p) {
    return *static_cast<const uint32_t*>(p);
}
inline void MemStoreWord(void* p, uint32_t value) {
    *static_cast<uint32_t*>(p) = value;
}
