// The deferred pipeline's frame on the recording device: processor time of a frame of 10^3 and 10^4 opaque
// records with one directional and 100 point lights (each point light marked in the stencil buffer and lit
// by its quad), and the heap allocations of a warm frame; and the 64-bit opaque key sort against
// std::stable_sort.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <vector>

#include "bench/deferred_scene.h"
#include "bench/malloc_count.h"
#include "engine/render/pipelines/deferred/deferred.h"

namespace {

using bench::DeferredScene;

void BM_DeferredFrame(benchmark::State& state) {
    DeferredScene scene(static_cast<uint32_t>(state.range(0)));
    scene.Frame();  // warm: targets, position maps, quad, light specs
    scene.Frame();
    const uint64_t before = bench::MallocCount();
    for (auto _ : state)
        scene.Frame();
    state.counters["allocations/frame"] =
        double(bench::MallocCount() - before) / double(std::max<int64_t>(state.iterations(), 1));
    state.counters["local lights"] = scene.pipeline->LocalLightsDrawn();
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_DeferredFrame)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

std::vector<uint64_t> BenchKeys(uint32_t count) {
    std::mt19937_64 random(3);
    std::vector<uint64_t> keys(count);
    for (uint64_t& key : keys)
        key = (random() % 64) << 32 | (random() % 16);  // few materials and shaders, as in a scene
    return keys;
}

void BM_OpaqueKeySort_Radix(benchmark::State& state) {
    const std::vector<uint64_t> keys = BenchKeys(static_cast<uint32_t>(state.range(0)));
    std::vector<uint32_t> order, scratch;
    for (auto _ : state) {
        oxGfxRadixSortKeys(keys.data(), static_cast<uint32_t>(keys.size()), order, scratch);
        benchmark::DoNotOptimize(order.data());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_OpaqueKeySort_Radix)->Arg(1000)->Arg(10000);

void BM_OpaqueKeySort_StdStableSort(benchmark::State& state) {
    const std::vector<uint64_t> keys = BenchKeys(static_cast<uint32_t>(state.range(0)));
    std::vector<uint32_t> order(keys.size());
    for (auto _ : state) {
        for (uint32_t i = 0; i < order.size(); ++i)
            order[i] = i;
        std::stable_sort(order.begin(), order.end(),
                         [&](uint32_t a, uint32_t b) { return keys[a] < keys[b]; });
        benchmark::DoNotOptimize(order.data());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_OpaqueKeySort_StdStableSort)->Arg(1000)->Arg(10000);

}  // namespace

BENCHMARK_MAIN();
