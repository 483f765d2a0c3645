// The view-depth ordering of a pipeline's items: the stable radix sort of float keys against
// std::stable_sort of the same indices, for 10^2 to 10^5 keys, and the heap allocations of a warm sort
// (none: the sorter keeps its storage).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <numeric>
#include <random>
#include <vector>

#include "bench/malloc_count.h"
#include "engine/render/pipelines/meta/depthsort.h"

namespace {

std::vector<float> DepthKeys(size_t count) {
    std::mt19937 random(7);
    std::uniform_real_distribution<float> depth(-500.0f, 500.0f);
    std::vector<float> keys(count);
    for (float& k : keys)
        k = depth(random);
    return keys;
}

void BM_RadixDepthSort(benchmark::State& state) {
    const std::vector<float> keys = DepthKeys(static_cast<size_t>(state.range(0)));
    oxGfxDepthSorter sorter;
    sorter.Sort(keys.data(), static_cast<uint32_t>(keys.size()));  // warm
    const uint64_t before = bench::MallocCount();
    for (auto _ : state)
        benchmark::DoNotOptimize(sorter.Sort(keys.data(), static_cast<uint32_t>(keys.size())));
    state.counters["allocations"] = static_cast<double>(bench::MallocCount() - before);
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_StdStableSort(benchmark::State& state) {
    const std::vector<float> keys = DepthKeys(static_cast<size_t>(state.range(0)));
    std::vector<uint32_t> order(keys.size());
    for (auto _ : state) {
        std::iota(order.begin(), order.end(), 0u);
        std::stable_sort(order.begin(), order.end(),
                         [&](uint32_t a, uint32_t b) { return keys[a] < keys[b]; });
        benchmark::DoNotOptimize(order.data());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

BENCHMARK(BM_RadixDepthSort)->RangeMultiplier(10)->Range(100, 100000);
BENCHMARK(BM_StdStableSort)->RangeMultiplier(10)->Range(100, 100000);

}  // namespace

BENCHMARK_MAIN();
