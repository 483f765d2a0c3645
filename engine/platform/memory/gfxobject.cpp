#include "engine/platform/memory/gfxobject.h"

#include "engine/platform/memory/memalloc.h"

void* oxGfxAllocator::Alloc(size_t size, size_t alignment) {
    if (alignment > kMaxAlignment) return nullptr;
    return MemAlloc(size);  // the engine allocator hands out 16-byte aligned blocks
}

void oxGfxAllocator::Free(void* block) {
    MemFree(block);
}
