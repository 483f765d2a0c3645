#include "engine/platform/memalloc.h"

#include <cstdlib>

// Until the memory masters are in place every request goes to the C heap, 16-byte aligned.
void* MemAlloc(size_t size) {
    size_t rounded = (size + 15) & ~size_t{15};
    return std::aligned_alloc(16, rounded ? rounded : 16);
}

void MemFree(void* pointer) {
    std::free(pointer);
}
