#include "engine/platform/memory/memalloc.h"

#include <cstdlib>

#include "engine/platform/memory/memlib.h"
#include "engine/platform/memory/memmaster.h"

void* MemAlloc(size_t size) {
    oxMemMaster* master = MemGetDefaultMaster();
    if (!master) return std::malloc(size);
    // A size beyond 32 bits asks for what no master can give, so that the request fails.
    auto request = size > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(size);
    compat::ScopedLock hold(master->Lock());
    return master->Alloc(request, 0, nullptr, 0);
}

void MemFree(void* pointer) {
    if (!pointer || MemMasterFree(pointer)) return;
    CMemoryLibP* library = MemLibrary();
    if (library && library->Free(pointer)) return;
    std::free(pointer);
}
