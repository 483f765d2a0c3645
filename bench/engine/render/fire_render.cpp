// The fire particle sets on the recording device: Append of 3000 flame, 1500 smoke and 500 heat quads,
// SortAndBatch (the sets' heap sort, farthest first, and their batches) against std::sort of the same
// keys, and Upload into the set's dynamic vertex buffer, with the heap allocations of a warm frame (none:
// the sets keep their storage).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <random>
#include <vector>

#include "bench/malloc_count.h"
#include "compat/gfx/recording.h"
#include "engine/render/core/device/pcdevice.h"
#include "engine/render/core/displaylists/particlewriters.h"
#include "engine/render/core/geometry/material.h"
#include "engine/render/core/library/genericlib.h"
#include "engine/render/core/resources/resourcemanager.h"
#include "engine/render/pipelines/fire/fireparticles.h"

namespace {

// The render library on a recording device, a material and n particles scattered before the viewer.
struct FireBench {
    explicit FireBench(uint32_t n) {
        oxGfxGenericLib::PreInit();
        compat::gfx::PresentParameters params;
        params.backBufferWidth = 1280;
        params.backBufferHeight = 720;
        params.backBufferFormat = compat::gfx::Format::X8R8G8B8;
        params.windowed = true;
        compat::gfx::CreateDevice("recording", &params, &raw);
        wrapper.WrapDevice(raw);
        oxGfxSetResourceDevice(raw);
        g_GfxResourceManager->Init(oxGfxAlignedVector<oxGfxInitParams::PoolSize>());
        material = static_cast<oxGfxMaterial*>(g_GfxResourceManager->CreateUnregisteredResource(
            oxGfxHashcode(0x42414E4B), oxGfxMaterial::kType, oxGfxHashcode(1)));
        material->AddRef();
        material->SetStateBits(kGfxResourceLoaded);
        map.capacity = 128;
        std::mt19937 random(11);
        std::uniform_real_distribution<float> spread(-3.0f, 3.0f);
        particles.resize(n);
        for (oxGfxParticle& p : particles) {
            p = {};
            p.position[0] = spread(random);
            p.position[1] = spread(random) + 3.0f;
            p.position[2] = spread(random) + 10.0f;
            p.width = p.height = 0.5f;
            p.visibility = 1.0f;
        }
        system.material = material;
        system.worldReady = 1;
        descriptor.system = &system;
        descriptor.count = n;
        descriptor.particles = particles.data();
    }
    ~FireBench() {
        set.reset();
        map.Clear();
        ReleaseGfxResource(material);
        oxGfxGenericLib::Term();
        oxGfxSetResourceDevice(nullptr);
        raw->Release();
    }
    oxGfxFireParticleSet& Set(uint32_t kind) {
        set = std::make_unique<oxGfxFireParticleSet>(kind);
        set->Init(static_cast<uint32_t>(particles.size()));
        return *set;
    }
    // One game frame's batch and the swap.
    void Fill() {
        static const float kWhite[4] = {1, 1, 1, 1};
        set->Append(descriptor, map, kWhite, viewer, false);
        set->Toggle();
    }

    compat::gfx::IDevice* raw = nullptr;
    oxGfxPCDevice wrapper;
    oxGfxMaterial* material = nullptr;
    oxGfxFireMaterialMap map;
    std::vector<oxGfxParticle> particles;
    oxGfxParticleSystem system;
    oxGfxParticleDrawDescriptor descriptor;
    oxGfxFireViewer viewer;
    std::unique_ptr<oxGfxFireParticleSet> set;
};

constexpr uint32_t kKinds[3] = {oxGfxFireParticleSet::kFire, oxGfxFireParticleSet::kSmoke,
                                oxGfxFireParticleSet::kHeat};

// range(0): the quads, range(1): the kind.
void BM_FireAppend(benchmark::State& state) {
    FireBench bench(static_cast<uint32_t>(state.range(0)));
    oxGfxFireParticleSet& set = bench.Set(kKinds[state.range(1)]);
    bench.Fill();
    set.Clear();
    const uint64_t before = bench::MallocCount();
    for (auto _ : state) {
        static const float kWhite[4] = {1, 1, 1, 1};
        benchmark::DoNotOptimize(set.Append(bench.descriptor, bench.map, kWhite, bench.viewer, false));
        state.PauseTiming();
        set.Toggle();
        set.Clear();
        set.Toggle();
        state.ResumeTiming();
    }
    state.counters["allocations"] = static_cast<double>(bench::MallocCount() - before);
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_FireSortAndBatch(benchmark::State& state) {
    FireBench bench(static_cast<uint32_t>(state.range(0)));
    oxGfxFireParticleSet& set = bench.Set(oxGfxFireParticleSet::kFire);
    bench.Fill();
    set.SortAndBatch();  // warm
    const uint64_t before = bench::MallocCount();
    for (auto _ : state)
        set.SortAndBatch();
    state.counters["allocations"] = static_cast<double>(bench::MallocCount() - before);
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

// The same number of keys, farthest first, by std::sort.
void BM_FireStdSort(benchmark::State& state) {
    std::mt19937 random(11);
    std::uniform_real_distribution<float> depth(4.0f, 16.0f);
    std::vector<float> keys(static_cast<size_t>(state.range(0)));
    for (float& k : keys)
        k = depth(random);
    std::vector<float> work;
    for (auto _ : state) {
        work = keys;
        std::sort(work.begin(), work.end(), std::greater<float>());
        benchmark::DoNotOptimize(work.data());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_FireUpload(benchmark::State& state) {
    FireBench bench(static_cast<uint32_t>(state.range(0)));
    oxGfxFireParticleSet& set = bench.Set(oxGfxFireParticleSet::kFire);
    bench.Fill();
    set.SortAndBatch();
    set.Upload();  // warm
    const uint64_t before = bench::MallocCount();
    for (auto _ : state)
        benchmark::DoNotOptimize(set.Upload());
    state.counters["allocations"] = static_cast<double>(bench::MallocCount() - before);
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

BENCHMARK(BM_FireAppend)->Args({3000, 0})->Args({1500, 1})->Args({500, 2});
BENCHMARK(BM_FireSortAndBatch)->Arg(500)->Arg(1500)->Arg(3000);
BENCHMARK(BM_FireStdSort)->Arg(500)->Arg(1500)->Arg(3000);
BENCHMARK(BM_FireUpload)->Arg(500)->Arg(3000);

}  // namespace

BENCHMARK_MAIN();
