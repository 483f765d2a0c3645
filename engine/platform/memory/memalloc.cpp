#include "engine/platform/memory/memalloc.h"

#include <cstdlib>

#include "engine/platform/memory/memlib.h"
#include "engine/platform/memory/memmaster.h"

void* MemAlloc(size_t size) {
    oxMemMaster* master = MemGetDefaultMaster();
    if (!master) return std::malloc(size);
    // A size beyond 32 bits asks for what no master can give, so that the request fails.
    auto request = size > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(size);
    if (master == &g_oxMemWork) return g_oxMemWork.AllocFront(request);
    compat::ScopedLock hold(master->Lock());
    return master->Alloc(request, 0, nullptr, 0);
}

void MemFree(void* pointer) {
    if (!pointer) return;
    // The work heap's blocks go to the freeing thread's cache when it can take them.
    auto* at = static_cast<uint8_t*>(pointer);
    uint8_t* work = g_oxMemWork.Base();
    if (work && at >= work && at < work + g_oxMemWork.Size() && g_oxMemWork.FreeFront(pointer)) return;
    if (MemMasterFree(pointer)) return;
    CMemoryLibP* library = MemLibrary();
    if (library && library->Free(pointer)) return;
    std::free(pointer);
}
