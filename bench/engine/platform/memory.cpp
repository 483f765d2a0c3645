// Allocation speed of the work master (MemAlloc/MemFree), the default range allocator and a typed pool,
// against glibc's malloc/free, on one thread and on four, on a quiet machine and on an oversubscribed
// one.
//
// Each iteration frees one block of a per-thread window of live blocks and allocates a new one in its
// place, so that the heaps work with a steady, fragmented population. Sizes run from 16 bytes to 64 KiB,
// spread evenly over the powers of two.
#include <benchmark/benchmark.h>

#include <malloc.h>

#include <cstdlib>
#include <vector>

#include "bench/settings.h"
#include "engine/platform/memory/memalloc.h"
#include "engine/platform/memory/memlib.h"
#include "engine/platform/memory/memmaster.h"

namespace {

constexpr int kWindow = 256;
constexpr int kSizes = 4096;

std::vector<uint32_t> MixedSizes() {
    std::vector<uint32_t> sizes(kSizes);
    uint32_t seed = 1;
    auto next = [&seed] {
        seed = seed * 214013 + 2531011;
        return (seed >> 16) & 0x7FFF;
    };
    for (uint32_t& size : sizes) {
        uint32_t shift = 4 + next() % 12;  // 16 .. 32768, then up to twice that
        size = (1u << shift) + next() % (1u << shift);
    }
    return sizes;
}

const std::vector<uint32_t>& Sizes() {
    static const std::vector<uint32_t> sizes = MixedSizes();
    return sizes;
}

// The number of sizes is a power of two, so that picking one costs a mask rather than a division that
// would take a good part of the time of an allocation from a cache.
template <class Alloc, class Free>
void Churn(benchmark::State& state, const std::vector<uint32_t>& sizes, Alloc alloc, Free free) {
    std::vector<void*> window(kWindow, nullptr);
    size_t step = static_cast<size_t>(state.thread_index()) * 977;
    const size_t sizeMask = sizes.size() - 1;
    if (sizes.size() & sizeMask) {
        state.SkipWithError("the number of sizes is not a power of two");
        return;
    }
    for (auto _ : state) {
        size_t slot = step % kWindow;
        free(window[slot]);
        void* p = alloc(sizes[step & sizeMask]);
        benchmark::DoNotOptimize(p);
        window[slot] = p;
        ++step;
    }
    for (void* p : window)
        free(p);
    state.SetItemsProcessed(state.iterations());
}

void Glibc_Mixed(benchmark::State& state) {
    Churn(
        state, Sizes(), [](uint32_t size) { return std::malloc(size); }, [](void* p) { std::free(p); });
}

void WorkMaster_Mixed(benchmark::State& state) {
    Churn(
        state, Sizes(), [](uint32_t size) { return MemAlloc(size); }, [](void* p) { MemFree(p); });
}

void DefaultAllocator_Mixed(benchmark::State& state) {
    CAllocator* allocator = g_MemoryLib.DefaultAllocator();
    Churn(
        state, Sizes(), [allocator](uint32_t size) { return allocator->Alloc(size, 0, nullptr, 0); },
        [allocator](void* p) {
            if (p) allocator->Free(p);
        });
}

const std::vector<uint32_t> kPoolSize(1, 32);

void Glibc_32Bytes(benchmark::State& state) {
    Churn(
        state, kPoolSize, [](uint32_t size) { return std::malloc(size); }, [](void* p) { std::free(p); });
}

CDynPoolBase* g_pool = nullptr;

void DynPool_32Bytes(benchmark::State& state) {
    Churn(
        state, kPoolSize, [](uint32_t) { return g_pool->Alloc(); },
        [](void* p) {
            if (p) g_pool->Free(p);
        });
}

BENCHMARK(Glibc_Mixed)->Threads(1)->Threads(4)->UseRealTime();
BENCHMARK(WorkMaster_Mixed)->Threads(1)->Threads(4)->UseRealTime();
BENCHMARK(DefaultAllocator_Mixed)->Threads(1)->Threads(4)->UseRealTime();
BENCHMARK(Glibc_32Bytes)->Threads(1)->Threads(4)->UseRealTime();
BENCHMARK(DynPool_32Bytes)->Threads(1)->Threads(4)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    // glibc gives the top of its heap back to the system whenever more than its trim threshold lies free
    // there: 128 KiB at first, raised by glibc itself once a block it had mapped on its own is freed.
    // Whether that happened before the comparisons depends on what the process did first, and a heap
    // that trims pays page faults on most of this churn's large frees and allocations: glibc's figures
    // then differed twenty-fold between machines (and ours by as much against them). The threshold is
    // set here as glibc sets it for itself after such a free, so that the standard is its steady speed
    // on every machine.
    mallopt(M_TRIM_THRESHOLD, 256 << 20);
    benchmark::Initialize(&argc, argv);
    // The heaps are set up as start-up sets them: the library, then a first-fit work master by default.
    g_MemoryLib.Init();
    if (!MemInitWorkMaster(256u << 20)) return 1;
    g_oxMemWork.strategy = oxMemMasterDef::kFirstFit;
    MemSetDefaultMaster(&g_oxMemWork);
    g_pool = g_MemoryLib.CreatePool("Bench Pool", 32, CAllocatorParams{1, 0});
    bench::RunBothSettings({{"DefaultAllocator_Mixed", "Glibc_Mixed"},
                            {"WorkMaster_Mixed", "Glibc_Mixed"},
                            {"DynPool_32Bytes", "Glibc_32Bytes"}});
    MemSetDefaultMaster(nullptr);
    g_oxMemWork.Destroy();
    g_MemoryLib.Term();
    benchmark::Shutdown();
    return 0;
}
