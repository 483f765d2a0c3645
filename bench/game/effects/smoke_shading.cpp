// The smoke volume's particle shading: batches of 1000 and 10000 drawn records in a 16^3 live grid, with
// the visibility test and 0 or 2 directional lights, in records shaded per millisecond; and the view
// depths of a batch through the grid's nodes (each node's march kept and reused by the next record that
// meets it) against marching every record's eight corners from scratch. Quiet and oversubscribed.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "bench/settings.h"
#include "engine/platform/memory/memlib.h"
#include "engine/platform/memory/pool.h"
#include "engine/render/core/displaylists/particlewriters.h"
#include "game/effects/smoke/fluid_volume.h"
#include "game/objects/pooled_list.h"

namespace {

constexpr int32_t kCells = 16;

struct Scene {
    explicit Scene(int32_t lights) {
        SFluidGridDesc d;
        d.worldMatrix.r[0] = {4, 0, 0, 0};
        d.worldMatrix.r[1] = {0, 4, 0, 0};
        d.worldMatrix.r[2] = {0, 0, 4, 0};
        d.sizeX = d.sizeY = d.sizeZ = kCells;
        d.nodeTargets = &volume.targets;
        d.stepTime = 0.15f;
        d.amortization = 3;
        solver.Init(d);
        volume.currentSolver = &solver;
        volume.lightCount = lights;
        for (int32_t l = 0; l < lights; ++l) {
            volume.lightKinds[l] = CFluidVolumeEntity::kLightKindShading;
            volume.targets.vectors[l] = &sun[l];
        }
        volume.desc.ParticlesVisibilityDensityThreshold = 0.01f;
    }
    ~Scene() { volume.currentSolver = nullptr; }
    // The batch's densities in the grid, as the shading's first pass puts them there.
    void AddDensities(const std::vector<oxGfxParticle>& batch) {
        for (const oxGfxParticle& p : batch)
            solver.AddDensity({p.position[0], p.position[1], p.position[2], 1}, p.width, p.height);
    }
    // Records spread over the grid on a fixed pseudo-random walk.
    static std::vector<oxGfxParticle> Batch(int32_t n) {
        std::vector<oxGfxParticle> records(static_cast<size_t>(n));
        uint32_t seed = 12345;
        auto next = [&seed] {
            seed = seed * 1664525u + 1013904223u;
            return float(seed >> 8) / float(1 << 24) - 0.5f;
        };
        for (oxGfxParticle& p : records) {
            p.position[0] = 3.8f * next();
            p.position[1] = 3.8f * next();
            p.position[2] = 3.8f * next();
            p.width = p.height = 0.1f;
            for (auto& corner : p.coloursA)
                corner[0] = corner[1] = corner[2] = corner[3] = 200;
        }
        return records;
    }
    Vec4 sun[2] = {{0.3f, -1, 0.2f, 0}, {-0.5f, -1, 0, 0}};
    CFluidSolver solver;
    CFluidVolumeEntity volume;
};

void BM_ShadeBatch(benchmark::State& state) {
    const int32_t n = int32_t(state.range(0));
    Scene scene(int32_t(state.range(1)));
    const std::vector<oxGfxParticle> batch = Scene::Batch(n);
    std::vector<oxGfxParticle> work = batch;
    for (auto _ : state) {
        state.PauseTiming();
        work = batch;
        state.ResumeTiming();
        scene.volume.ShadeParticleBatch(work.data(), n, {0, 0, -10, 1});
        benchmark::DoNotOptimize(work[size_t(n) / 2].coloursA[0][3]);
    }
    state.counters["particles_per_ms"] =
        benchmark::Counter(double(n) / 1000.0, benchmark::Counter::kIsIterationInvariantRate);
}

// The batch's view depths through the nodes, as the shading takes them.
void BM_ViewDepthsReused(benchmark::State& state) {
    const int32_t n = int32_t(state.range(0));
    Scene scene(0);
    const std::vector<oxGfxParticle> batch = Scene::Batch(n);
    scene.AddDensities(batch);
    scene.solver.viewPoint = Vec4MulMat44({0, 0, -10, 1}, scene.solver.invWorldMatrix);
    for (auto _ : state) {
        state.PauseTiming();
        for (int32_t i = 0; i < scene.solver.cellCount; ++i)
            scene.solver.nodes[i].viewDepth = -1.0f;
        state.ResumeTiming();
        float sum = 0;
        for (const oxGfxParticle& p : batch)
            sum += scene.solver.ViewDepthAt({p.position[0], p.position[1], p.position[2], 1});
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * n);
}

// The same depths, every record's eight corners marched anew.
void BM_ViewDepthsFromScratch(benchmark::State& state) {
    const int32_t n = int32_t(state.range(0));
    Scene scene(0);
    const std::vector<oxGfxParticle> batch = Scene::Batch(n);
    scene.AddDensities(batch);
    CFluidSolver& g = scene.solver;
    g.viewPoint = Vec4MulMat44({0, 0, -10, 1}, g.invWorldMatrix);
    for (auto _ : state) {
        float sum = 0;
        for (const oxGfxParticle& p : batch) {
            SFluidSampleCoord c;
            if (!g.WorldToGrid({p.position[0], p.position[1], p.position[2], 1}, c)) continue;
            Vec4 corners[8];
            for (int i = 0; i < 8; ++i) {
                const int32_t x = c.ix + (i & 1), y = c.iy + ((i >> 1) & 1), z = c.iz + ((i >> 2) & 1);
                const Vec4 centre = {(float(x) + 0.5f) / kCells - 0.5f, (float(y) + 0.5f) / kCells - 0.5f,
                                     (float(z) + 0.5f) / kCells - 0.5f, 1};
                const Vec4 d = {g.viewPoint.x - centre.x, g.viewPoint.y - centre.y, g.viewPoint.z - centre.z,
                                0};
                corners[i] = {g.MarchDepth(x, y, z, d, -1), 0, 0, 0};
            }
            sum += FluidTrilinear(corners, c).x;
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * n);
}

BENCHMARK(BM_ShadeBatch)->Args({1000, 0})->Args({1000, 2})->Args({10000, 0})->Args({10000, 2});
BENCHMARK(BM_ViewDepthsReused)->Arg(1000)->Arg(10000);
BENCHMARK(BM_ViewDepthsFromScratch)->Arg(1000)->Arg(10000);

}  // namespace

int main(int argc, char** argv) {
    // The volume is an entity of the object model: its memory and the list nodes it takes.
    g_MemoryLib.Init();
    PointerNodePool().Create(256, sizeof(PooledListNode));
    benchmark::Initialize(&argc, argv);
    bench::RunBothSettings({{"BM_ViewDepthsReused/1000", "BM_ViewDepthsFromScratch/1000"},
                            {"BM_ViewDepthsReused/10000", "BM_ViewDepthsFromScratch/10000"}},
                           {"particles_per_ms"});
    benchmark::Shutdown();
    PointerNodePool().Destroy();
    g_MemoryLib.Term();
    return 0;
}
