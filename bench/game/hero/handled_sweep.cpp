// A pose sampled on the hand's constraint surface (8 rows, 64 columns: the column and row found, four
// samples mixed in position and three spherical interpolations in rotation) against three bare
// btQuaternion::slerp calls, the rotation work it cannot do without. Both report their heap allocations
// per sample: the sampling must make none. Quiet and oversubscribed.
#include <LinearMath/btQuaternion.h>
#include <benchmark/benchmark.h>

#include <cmath>

#include "bench/malloc_count.h"
#include "bench/settings.h"
#include "game/hero/hands/constraint_surfaces.h"

namespace {

void Report(benchmark::State& state, uint64_t mallocs) {
    state.counters["ns_per_sample"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * 1e-9,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["mallocs_per_sample"] =
        static_cast<double>(mallocs) / static_cast<double>(state.iterations());
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}

void BM_SamplePose(benchmark::State& state) {
    CConstraintSurface surface;
    surface.AllocRows(8, 64);
    for (uint32_t r = 0; r < 8; ++r)
        for (uint32_t c = 0; c < 64; ++c) {
            const float a = 0.1f * static_cast<float>(c), b = 0.05f * static_cast<float>(r);
            surface.At(r, c).position = {std::sin(a), b, std::cos(a), 1.0f};
            surface.At(r, c).rotation = {0.0f, std::sin(0.5f * a), 0.0f, std::cos(0.5f * a)};
        }
    float angle = 0.0f, magnitude = 0.05f;
    const uint64_t before = bench::MallocCount();
    for (auto _ : state) {
        Vec4 position, rotation;
        SampleSurfacePose(&surface, angle, magnitude, &position, &rotation);
        benchmark::DoNotOptimize(position);
        benchmark::DoNotOptimize(rotation);
        angle = angle > 6.2f ? 0.0f : angle + 0.013f;
        magnitude = magnitude > 0.99f ? 0.05f : magnitude + 0.007f;
    }
    Report(state, bench::MallocCount() - before);
}

void BM_ThreeSlerps(benchmark::State& state) {
    btQuaternion a(btVector3(0, 1, 0), 0.3f), b(btVector3(0, 1, 0), 0.9f), c(btVector3(1, 0, 0), 0.4f),
        d(btVector3(1, 0, 0), 1.1f);
    float t = 0.0f;
    const uint64_t before = bench::MallocCount();
    for (auto _ : state) {
        const btQuaternion ab = a.slerp(b, t), cd = c.slerp(d, t);
        const btQuaternion out = ab.slerp(cd, 1.0f - t);
        benchmark::DoNotOptimize(out);
        t = t > 0.99f ? 0.0f : t + 0.007f;
    }
    Report(state, bench::MallocCount() - before);
}

BENCHMARK(BM_SamplePose)->UseRealTime();
BENCHMARK(BM_ThreeSlerps)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    bench::RunBothSettings({{"BM_SamplePose", "BM_ThreeSlerps"}}, {"ns_per_sample", "mallocs_per_sample"});
    benchmark::Shutdown();
    return 0;
}
