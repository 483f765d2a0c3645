// Liquid surfaces. The wave step: StepWaves over a 64 x 64 and a 128 x 128 grid, then the three buffers
// rotated by pointer, against a plain loop over three std::vectors with the same weights that copies the
// buffers down instead (it does less per sample: no blocked or forced masks, no activity test). Items are
// samples. And the immersed volume of a box: the exact split of a large box (half extents from 5.0) against
// the blended formula of a smaller one, on the same 20 random water planes. Quiet and oversubscribed.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "bench/settings.h"
#include "engine/physics/liquid/liquid_grid.h"
#include "engine/physics/liquid/liquid_volume.h"

namespace {

// Waves without loss (no viscosity, no damping) keep their heights: no run slows down on tiny numbers.
constexpr float kSpeed = 3.0f;
constexpr float kSpacing = 0.25f;
constexpr float kStepTime = 0.25f / 60.0f;

// A grid with a dent in its middle, every sample free.
struct BenchGrid {
    explicit BenchGrid(int32_t side) {
        grid.nx = grid.nz = side;
        grid.spacing = kSpacing;
        grid.propagationSpeed = kSpeed;
        grid.hmin = -1;
        grid.hmax = 1;
        const size_t samples = size_t(side) * size_t(side);
        grid.heightStore.assign(3 * samples, 0.0f);
        grid.maskStore.assign(2 * ((samples + 31) / 32), 0u);
        grid.current = grid.heightStore.data();
        grid.previous = grid.current + samples;
        grid.next = grid.previous + samples;
        grid.blockedMask = grid.maskStore.data();
        grid.forcedMask = grid.blockedMask + (samples + 31) / 32;
        for (int32_t z = side / 2 - 2; z <= side / 2 + 2; ++z)
            for (int32_t x = side / 2 - 2; x <= side / 2 + 2; ++x)
                grid.current[z * side + x] = grid.previous[z * side + x] = -0.2f;
        grid.active = 1;
    }
    LiquidClusterGrid grid;
};

void BM_StepWaves(benchmark::State& state) {
    BenchGrid bench(static_cast<int32_t>(state.range(0)));
    for (auto _ : state) {
        StepWaves(bench.grid, kStepTime, kStepTime);
        RotateBuffers(bench.grid);
        benchmark::DoNotOptimize(bench.grid.current);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * state.range(0) * state.range(0));
}

// The textbook loop: three vectors, the new heights copied down into the old ones.
void BM_CopyingWaveLoop(benchmark::State& state) {
    const int32_t n = static_cast<int32_t>(state.range(0));
    BenchGrid bench(n);
    const size_t samples = size_t(n) * size_t(n);
    std::vector<float> previous(bench.grid.previous, bench.grid.previous + samples);
    std::vector<float> current(bench.grid.current, bench.grid.current + samples);
    std::vector<float> next(samples, 0.0f);
    const LiquidWaveWeights w = ComputeWaveWeights(bench.grid, kStepTime, kStepTime);
    const double keep = 1.0 - double(bench.grid.damping);
    for (auto _ : state) {
        for (int32_t z = 1; z < n - 1; ++z)
            for (int32_t x = 1; x < n - 1; ++x) {
                const size_t i = size_t(z) * size_t(n) + size_t(x);
                double sum = double(w.a) * previous[i] + double(w.b) * current[i];
                sum += double(w.e) * (double(current[i - 1]) + current[i + 1] + current[i - size_t(n)] +
                                      current[i + size_t(n)]);
                next[i] = static_cast<float>(keep * sum);
            }
        previous = current;
        current = next;
        benchmark::DoNotOptimize(current.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * state.range(0) * state.range(0));
}

// 20 water planes through the box's inside, given for a unit box and scaled to each box.
struct Plane {
    float point[3];
    float normal[3];
};
std::vector<Plane> RandomPlanes() {
    uint32_t seed = 12345;
    auto next = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return static_cast<float>(seed >> 8) / 16777216.0f * 2 - 1;
    };
    std::vector<Plane> planes(20);
    for (Plane& p : planes) {
        float length = 0;
        do {
            for (float& c : p.normal)
                c = next();
            length =
                std::sqrt(p.normal[0] * p.normal[0] + p.normal[1] * p.normal[1] + p.normal[2] * p.normal[2]);
        } while (length < 0.1f);
        for (int i = 0; i < 3; ++i) {
            p.normal[i] /= length;
            p.point[i] = 0.8f * next();
        }
    }
    return planes;
}

void SplitBoxes(benchmark::State& state, float halfExtent) {
    const std::vector<Plane> planes = RandomPlanes();
    oxPhysLiquidSurfaceVolumeTools::CSplitBox box(halfExtent, halfExtent, halfExtent);
    float total = 0;
    for (auto _ : state) {
        for (const Plane& p : planes) {
            box.planePoint = {p.point[0] * halfExtent, p.point[1] * halfExtent, p.point[2] * halfExtent, 1};
            box.planeNormal = {p.normal[0], p.normal[1], p.normal[2], 0};
            float volume = 0;
            Vec4 centroid;
            box.Split(volume, centroid);
            total += volume;
            benchmark::DoNotOptimize(centroid);
        }
    }
    benchmark::DoNotOptimize(total);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(planes.size()));
}

void BM_BoxSplitExact(benchmark::State& state) {
    SplitBoxes(state, oxPhysLiquidSurfaceVolumeTools::kExactBoxSplitExtent);
}
void BM_BoxSplitBlended(benchmark::State& state) {
    SplitBoxes(state, 4.9f);
}

BENCHMARK(BM_StepWaves)->Arg(64)->Arg(128);
BENCHMARK(BM_CopyingWaveLoop)->Arg(64)->Arg(128);
BENCHMARK(BM_BoxSplitExact);
BENCHMARK(BM_BoxSplitBlended);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    bench::RunBothSettings(
        {{"BM_StepWaves", "BM_CopyingWaveLoop"}, {"BM_BoxSplitExact", "BM_BoxSplitBlended"}});
    benchmark::Shutdown();
    return 0;
}
