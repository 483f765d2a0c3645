// A burning grid's display work each frame: a 64 x 64 lattice (63 x 63 cells) half alight, its display
// updated in each of its modes (1 the full pass with the core search, 2 the cell update, 3 the flicker,
// 4 the emitter steps only), each against the plain intensity pass over every cell, which is the least a
// frame that measures the cells must do. Nothing is allocated in the loops. Quiet and oversubscribed.
#include <benchmark/benchmark.h>

#include <vector>

#include "bench/settings.h"
#include "game/fire/fire_brush.h"
#include "game/fire/fire_elements.h"
#include "game/fire/grids/fire_grid_display.h"

namespace {

constexpr int kSide = 64;

struct Grid {
    Grid() : elements(size_t(kSide * kSide)) {
        for (int r = 0; r < kSide; ++r)
            for (int c = 0; c < kSide; ++c) {
                CFireElement& e = elements[size_t(r * kSide + c)];
                e.maxPower = 100.0f;
                e.power = c < kSide / 2 ? 95.0f : float((r * 7 + c * 3) % 60);
                e.decrease = (r + c) % 5 == 0 ? 0.5f : 0.0f;
                e.position[0] = {float(c), 0.0f, float(r), 1.0f};
            }
        brush.cells = elements.data();
        brush.cellCount = kSide * kSide;
        for (CFireBrushState::Buffer& b : brush.buffers) {
            b.intact = kSide * kSide / 2;
            b.burning = uint32_t(kSide * kSide / 2);
        }
        display.Allocate(kSide - 1, kSide - 1);
        display.BuildCells(brush, kSide, 1.0f);
        display.Reset();
    }
    std::vector<CFireElement> elements;
    CFireBrushState brush;
    CFireGridDisplay display;
    float clock = 0.0f;
};

Grid& TheGrid() {
    static Grid grid;
    return grid;
}

void BM_Mode1FullPass(benchmark::State& state) {
    Grid& g = TheGrid();
    for (auto _ : state) {
        g.clock += 0.05f;
        g.display.UpdateCellsAndCores(g.clock);
        benchmark::DoNotOptimize(g.display.Cell(1, 1).intensity);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * (kSide - 1) * (kSide - 1));
}

void BM_Mode2CellUpdate(benchmark::State& state) {
    Grid& g = TheGrid();
    for (auto _ : state) {
        g.clock += 0.05f;
        g.display.UpdateCells(g.clock);
        benchmark::DoNotOptimize(g.display.Cell(1, 1).intensity);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * (kSide - 1) * (kSide - 1));
}

// Modes 3 and 4 as the change detector reaches them: unchanged frames alternate flicker and steps.
void BM_Mode3And4Unchanged(benchmark::State& state) {
    Grid& g = TheGrid();
    for (auto _ : state) {
        g.clock += 0.05f;
        g.display.Update(g.brush, false, g.clock);
        benchmark::DoNotOptimize(g.display.Mode());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * (kSide - 1) * (kSide - 1));
}

void BM_PlainIntensityPass(benchmark::State& state) {
    Grid& g = TheGrid();
    for (auto _ : state) {
        for (int i = 0; i < kSide - 1; ++i)
            for (int j = 0; j < kSide - 1; ++j)
                g.display.ComputeIntensity(g.display.Cell(i, j));
        benchmark::DoNotOptimize(g.display.Cell(1, 1).intensity);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * (kSide - 1) * (kSide - 1));
}

BENCHMARK(BM_Mode1FullPass)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Mode2CellUpdate)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Mode3And4Unchanged)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PlainIntensityPass)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    bench::RunBothSettings({{"BM_Mode1FullPass", "BM_PlainIntensityPass"},
                            {"BM_Mode2CellUpdate", "BM_PlainIntensityPass"},
                            {"BM_Mode3And4Unchanged", "BM_PlainIntensityPass"}});
    benchmark::Shutdown();
    return 0;
}
