/*
 * Reserves aligned address ranges by cutting the excess off a larger reservation, and fills memory
 * with a repeated pointer-sized pattern.
 */
#include "engine/platform/memory/memvm.h"

#include <cstring>

#include "compat/sys/vmem.h"

void* MemReserveAligned(size_t size, size_t alignment) {
    if (size == 0) return nullptr;
    if (alignment <= compat::PageSize()) return compat::VmReserve(size);
    size_t span = size + alignment;
    auto* raw = static_cast<uint8_t*>(compat::VmReserve(span));
    if (!raw) return nullptr;
    // Rounds up to the next multiple: with alignment 0x10000, raw 0x12345000 gives 0x12350000, so
    // head is 0xB000 and tail 0x5000.
    uintptr_t aligned = (reinterpret_cast<uintptr_t>(raw) + alignment - 1) & ~(uintptr_t(alignment) - 1);
    auto* base = reinterpret_cast<uint8_t*>(aligned);
    size_t head = static_cast<size_t>(base - raw);
    size_t tail = span - head - size;
    if (head) compat::VmRelease(raw, head);
    if (tail) compat::VmRelease(base + size, tail);
    return base;
}

void MemFillPattern(void* p, size_t bytes, uintptr_t pattern) {
    auto* out = static_cast<uint8_t*>(p);
    for (; bytes >= sizeof(pattern); bytes -= sizeof(pattern), out += sizeof(pattern))
        std::memcpy(out, &pattern, sizeof(pattern));
    // Fewer than sizeof(pattern) bytes are left here, possibly none.
    std::memcpy(out, &pattern, bytes);
}
