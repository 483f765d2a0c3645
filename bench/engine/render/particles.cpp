// Particles written as immediate geometry: billboards of the 32-byte and the 36-byte (two colours)
// layouts, and flat quads, straight into the edit frame. Items are particles; the rate per millisecond is
// items per second / 1000. The standard alternative is a plain copy of the same vertex bytes.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "engine/render/core/displaylists/batch.h"
#include "engine/render/core/displaylists/particlewriters.h"

namespace {

constexpr uint32_t kBenchParticles = 4096;  // 16384 vertices: the most a batch's 16-bit indices reach

std::vector<oxGfxParticle> BenchParticles() {
    std::vector<oxGfxParticle> particles(kBenchParticles);
    for (uint32_t i = 0; i < kBenchParticles; ++i) {
        oxGfxParticle& p = particles[i];
        p = oxGfxParticle{};
        p.position[0] = float(i);
        p.visibility = 1.0f;
        p.width = 1.0f + float(i % 7);
        p.height = 2.0f;
        for (int k = 0; k < 4; ++k) {
            p.coloursA[k][0] = uint8_t(i);
            p.coloursA[k][3] = 255;
            p.texCoords[k][0] = float(k & 1);
            p.texCoords[k][1] = float(k >> 1);
        }
    }
    return particles;
}

void WriteBillboards(benchmark::State& state, oxGfxParticleLayout layout, BatchLayout batchLayout) {
    oxGfxGenericDisplayListManager manager;
    manager.Init(16, 8388608, 2000000);
    CGenericDisplayList batch{manager, batchLayout};
    batch.Create();
    batch.SetEnabled(true);
    const std::vector<oxGfxParticle> particles = BenchParticles();
    const float scales[2] = {1.0f, 1.0f};
    for (auto _ : state) {
        manager.BeginFrame();
        batch.PublishRecords();
        batch.Begin();
        WriteBillboardQuads(layout, particles.data(), scales, kBenchParticles, batch, 1, false);
        benchmark::DoNotOptimize(manager.EditFrame().vertices);
    }
    state.SetItemsProcessed(state.iterations() * kBenchParticles);
    state.SetBytesProcessed(state.iterations() * kBenchParticles * 4 * kParticleStrides[uint32_t(layout)]);
}

void BM_ParticleBillboards32(benchmark::State& state) {
    WriteBillboards(state, oxGfxParticleLayout::A, BatchLayout::I);
}
BENCHMARK(BM_ParticleBillboards32);

void BM_ParticleBillboards36(benchmark::State& state) {
    WriteBillboards(state, oxGfxParticleLayout::B, BatchLayout::J);
}
BENCHMARK(BM_ParticleBillboards36);

void BM_ParticleFlatQuads32(benchmark::State& state) {
    oxGfxGenericDisplayListManager manager;
    manager.Init(16, 8388608, 2000000);
    CGenericDisplayList batch{manager, BatchLayout::I};
    batch.Create();
    batch.SetEnabled(true);
    const std::vector<oxGfxParticle> particles = BenchParticles();
    for (auto _ : state) {
        manager.BeginFrame();
        batch.PublishRecords();
        batch.BeginParticleBatch();
        WriteFlatQuads(oxGfxParticleLayout::A, true, batch, particles.data(), kBenchParticles, false);
        benchmark::DoNotOptimize(manager.EditFrame().vertices);
    }
    state.SetItemsProcessed(state.iterations() * kBenchParticles);
}
BENCHMARK(BM_ParticleFlatQuads32);

// The floor: copying already-built vertices of the 32-byte layout.
void BM_ParticleVertexCopy32(benchmark::State& state) {
    std::vector<uint8_t> source(size_t{kBenchParticles} * 4 * 32, 1), target(source.size());
    for (auto _ : state) {
        std::memcpy(target.data(), source.data(), source.size());
        benchmark::DoNotOptimize(target.data());
    }
    state.SetItemsProcessed(state.iterations() * kBenchParticles);
}
BENCHMARK(BM_ParticleVertexCopy32);

}  // namespace

BENCHMARK_MAIN();
