// Render core hot paths against their nearest standard alternatives: the lock-free pointer ring against a
// std::mutex queue, safe-pool allocation against malloc, and the round trip of an empty frame through the
// render thread's hand-shake; on a quiet machine and on an oversubscribed one.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "bench/settings.h"
#include "engine/platform/sync/lfpool.h"
#include "engine/platform/sync/lfring.h"
#include "engine/render/core/library/gfx.h"

namespace {

// Every thread pushes an item and then pops one, into a queue filled to half its capacity beforehand:
// with at most one item per thread in flight the queue is never full and never empty, so no thread ever
// waits for room or for an item and the time is the queues' own work alone, contention on their
// indices, slots or lock included, and their own waits behind a thread pre-empted in the middle of an
// operation (a producer between its claim and its store, a lock holder). A harness that let threads
// wait for room and items would time its own sleeps and wake-ups, shared by both queues, instead.
constexpr uint32_t kQueueCapacity = 1024;
void* const kItem = reinterpret_cast<void*>(uintptr_t{0x1000});

template <class Queue>
void PushPop(benchmark::State& state, Queue& queue) {
    if (state.thread_index() == 0) {
        queue.Reset();
        for (uint32_t i = 0; i < kQueueCapacity / 2; ++i)
            queue.Push(kItem);
    }
    uint64_t failed = 0;
    for (auto _ : state) {
        failed += !queue.Push(kItem);
        failed += queue.Pop() == nullptr;
    }
    if (failed) state.SkipWithError("the half-full queue was found full or empty");
    state.SetItemsProcessed(state.iterations());
}

struct Ring {
    oxGfxLFRing ring;
    void Reset() {
        if (!ring.Init(CeilLog2Min2(kQueueCapacity))) std::abort();
    }
    bool Push(void* p) { return ring.Push(p); }
    void* Pop() { return ring.Pop(); }
} g_Ring;

void BM_LFRing(benchmark::State& state) {
    PushPop(state, g_Ring);
}
BENCHMARK(BM_LFRing)->Threads(2)->Threads(8)->UseRealTime();

struct MutexQueue {
    std::mutex mutex;
    std::deque<void*> items;
    void Reset() {
        std::lock_guard<std::mutex> lock(mutex);
        items.clear();
    }
    bool Push(void* p) {
        std::lock_guard<std::mutex> lock(mutex);
        if (items.size() >= kQueueCapacity) return false;
        items.push_back(p);
        return true;
    }
    void* Pop() {
        std::lock_guard<std::mutex> lock(mutex);
        if (items.empty()) return nullptr;
        void* p = items.front();
        items.pop_front();
        return p;
    }
} g_MutexQueue;

void BM_MutexQueue(benchmark::State& state) {
    PushPop(state, g_MutexQueue);
}
BENCHMARK(BM_MutexQueue)->Threads(2)->Threads(8)->UseRealTime();

struct Element64 {
    char bytes[64];
};
oxGfxPCLFPool<Element64> g_Pool;

void BM_PoolAllocRelease(benchmark::State& state) {
    if (state.thread_index() == 0) g_Pool.SetCapacity(1024);
    for (auto _ : state) {
        Element64* e = g_Pool.Allocate();
        benchmark::DoNotOptimize(e);
        g_Pool.Release(e);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PoolAllocRelease)->Threads(1)->Threads(4)->UseRealTime();

void BM_MallocFree(benchmark::State& state) {
    for (auto _ : state) {
        void* e = std::malloc(sizeof(Element64));
        benchmark::DoNotOptimize(e);
        std::free(e);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_MallocFree)->Threads(1)->Threads(4)->UseRealTime();

// An empty frame: BeginFrame (waits for the render thread to have consumed the previous frame) and
// EndFrame (wakes it with only the end-of-frame message), timed one by one over 10^4 frames.
void BM_EmptyFrameHandshake(benchmark::State& state) {
    constexpr int kFrames = 10000;
    oxGfxPreInit();
    GetGfxConfig()->logFileName = nullptr;
    g_GfxLib.SetSink(nullptr);
    if (oxGfxInit() != 0) {
        state.SkipWithError("the render library did not start");
        oxGfxTerm();
        return;
    }
    std::vector<double> micros(kFrames);
    for (auto _ : state) {
        for (double& m : micros) {
            auto start = std::chrono::steady_clock::now();
            BeginFrameHandshake();
            EndFrameHandshake();
            m = std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
        }
    }
    oxGfxTerm();
    std::sort(micros.begin(), micros.end());
    state.counters["p50_us"] = micros[kFrames / 2];
    state.counters["p99_us"] = micros[kFrames * 99 / 100];
}
BENCHMARK(BM_EmptyFrameHandshake)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    bench::RunBothSettings({{"BM_LFRing", "BM_MutexQueue"}, {"BM_PoolAllocRelease", "BM_MallocFree"}},
                           {"p50_us", "p99_us"});
    benchmark::Shutdown();
    return 0;
}
