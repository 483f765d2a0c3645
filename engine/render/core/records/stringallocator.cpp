#include "engine/render/core/records/stringallocator.h"

oxGfxStringAllocator* g_GfxStringAllocator = nullptr;

oxGfxStringAllocator::~oxGfxStringAllocator() {
    if (g_GfxStringAllocator == this) g_GfxStringAllocator = nullptr;
}

void* oxGfxStringAllocator::Alloc(uint16_t length, uint16_t* lengthOut) {
    alive_.fetch_add(1, std::memory_order_relaxed);
    allocated_.fetch_add(1, std::memory_order_relaxed);
    bytes_.fetch_add(length, std::memory_order_relaxed);
    if (lengthOut) *lengthOut = length;
    return oxGfxAllocator::Alloc(length, 4);
}

void oxGfxStringAllocator::Free(void* block, uint16_t length) {
    if (!block) return;
    alive_.fetch_sub(1, std::memory_order_relaxed);
    freed_.fetch_add(1, std::memory_order_relaxed);
    bytes_.fetch_sub(length, std::memory_order_relaxed);
    oxGfxAllocator::Free(block);
}
