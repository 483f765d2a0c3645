#include "engine/platform/jobs/framework.h"

#include <cstdio>

#include "engine/platform/memory/memalloc.h"

oxFwPCXenonFrameworkLib* g_oxFramework = nullptr;

oxFwGenericFrameworkLib::oxFwGenericFrameworkLib()
    : oxLib("OxFramework", 1, 3, 0, "May  5 2008", "12:28:32") {}

void* oxFwGenericFrameworkLib::operator new(size_t size) noexcept {
    return MemAlloc(size);
}

void oxFwGenericFrameworkLib::operator delete(void* block) noexcept {
    MemFree(block);
}

oxFwPCXenonFrameworkLib::oxFwPCXenonFrameworkLib()
    : processAffinityMask(static_cast<uint32_t>(compat::ProcessAffinityMask())),
      workerMask(processAffinityMask) {
    g_oxFramework = this;
}

oxFwPCXenonFrameworkLib::~oxFwPCXenonFrameworkLib() {
    Term();
    if (g_oxFramework == this) g_oxFramework = nullptr;
}

void oxFwPCXenonFrameworkLib::SetProcessorFilter(uint32_t filter) {
    processorFilterMask = filter;
    workerMask = processAffinityMask & filter;
    // A filter that keeps none of the processors this process may run on (a process confined to, say,
    // processors 4 to 6) would start no worker, and every posted job would be waited for for ever: the
    // workers then take the whole affinity mask.
    if (workerMask == 0) workerMask = processAffinityMask;
    leftOutMask = processAffinityMask & ~workerMask;
    workerCount = static_cast<uint32_t>(__builtin_popcount(workerMask));
}

uint32_t oxFwPCXenonFrameworkLib::Init() {
    if (workersRunning > 0) return 0;
    SetProcessorFilter(processorFilterMask);
    for (int bit = 0; bit < kMaxWorkers; ++bit) {
        if (!(workerMask & (1u << bit))) continue;
        char name[32];
        std::snprintf(name, sizeof(name), "oxFramework Thread %d", bit);
        compat::Thread& worker = workers[workersRunning];
        // A worker that cannot be created is simply missing: the others serve the ring.
        if (!worker.Start(&FrameworkWorkerMain, &queue, name, workerStackSize)) continue;
        worker.SetAffinity(workerMask);
        worker.SetPriority(compat::ThreadPriority::AboveNormal);
        ++workersRunning;
    }
    return 0;
}

void oxFwPCXenonFrameworkLib::Term() {
    for (int i = 0; i < workersRunning; ++i)
        JobQueuePostStop(&queue);
    for (int i = 0; i < workersRunning; ++i)
        workers[i].Join();
    workersRunning = 0;
}

uint32_t FrameworkProcessorFilter(uint32_t affinityMask) {
    switch (__builtin_popcount(affinityMask)) {
        case 1:
        case 2:
            return 0xFFFFFFFFu;
        case 3:
            return 0x6u;
        default:
            return ~0x3u;
    }
}
