// The decal store's frame, 512 and 4096 entity decals of eight materials: each decal's life step and one
// strip per material into the decal batch, against the same work over a std::vector of the decals that is
// stable-sorted by material every frame before it is drawn (the standard way to batch by material). And
// the store's Add with the pool two-thirds full (a reclaim walk each time), against pushing the decal into
// the vector. Every allocation of the program is counted: the store's frame and its Add make none.
// Quiet and oversubscribed.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "bench/malloc_count.h"
#include "bench/settings.h"
#include "engine/render/core/displaylists/batch.h"
#include "engine/render/core/geometry/material.h"
#include "game/effects/decals/decal_store.h"
#include "game/effects/decals/decal_world.h"

namespace {

constexpr int kMaterials = 8;

class BenchWorld final : public CDecalWorld {
  public:
    float Now() const override { return now; }
    float TimeStep() const override { return 0.016f; }
    float now = 0.0f;
};

// Decals of eight materials on one carrier-less surface, living far longer than the run.
struct Scene {
    explicit Scene(int count, int capacity = 0) {
        SetDecalWorld(&world);
        displayLists.Init(16, uint32_t(count) * 4 * 48 + 4096, uint32_t(count) * 6 * 2 + 1024);
        batch.Create();
        batch.SetEnabled(true);
        row.durationTime = 1.0e9f;
        config.contacts = {1, &row};
        pool.Create(capacity > 0 ? capacity : count * 3 / 2 + 3);
        store.SetPools({&pool, nullptr, nullptr});
        for (int i = 0; i < count; ++i) {
            CDecalEntity templ;
            templ.config = &config;
            templ.material = &materials[(i * 5) % kMaterials];
            templ.placement.r[3] = {float(i % 64), 0, float(i / 64), 1};
            templ.worldPosition = templ.placement.r[3];
            templ.backWidth = templ.frontWidth = 0.5f;
            templ.SetLength(1.0f);
            CDecalEntity* decal = pool.Take();
            store.Insert(decal, templ);
            decals.push_back(decal);
        }
    }
    ~Scene() {
        store.RemoveAll();
        SetDecalWorld(nullptr);
    }
    void NewFrame() {
        batch.PublishRecords();
        displayLists.BeginFrame();
        world.now += 0.016f;
    }

    BenchWorld world;
    oxGfxMaterial materials[kMaterials];
    SplashDecalContact row;
    SplashDecalConfig config;
    DecalPool<CDecalEntity> pool;
    CDecalStore store;
    std::vector<CDecalEntity*> decals;
    oxGfxGenericDisplayListManager displayLists;
    CGenericDisplayList batch{displayLists, BatchLayout::G};
};

void BM_DecalStoreFrame(benchmark::State& state) {
    Scene scene(int(state.range(0)));
    // One frame first: the batch's record list takes its size.
    scene.NewFrame();
    scene.store.Update();
    scene.store.Draw(scene.batch);
    const uint64_t before = bench::MallocCount();
    for (auto _ : state) {
        scene.NewFrame();
        scene.store.Update();
        scene.store.Draw(scene.batch);
        benchmark::DoNotOptimize(scene.batch.VertexCount());
    }
    state.counters["allocations"] = double(bench::MallocCount() - before);
    state.SetItemsProcessed(int64_t(state.iterations()) * state.range(0));
}

void BM_SortedVectorFrame(benchmark::State& state) {
    Scene scene(int(state.range(0)));
    scene.NewFrame();
    std::vector<CDecalEntity*> order = scene.decals;
    const uint64_t before = bench::MallocCount();
    for (auto _ : state) {
        scene.NewFrame();
        const float now = scene.world.now;
        for (CDecalEntity* d : order)
            d->Update(now, 0.016f);
        std::stable_sort(order.begin(), order.end(), [](const CDecalEntity* a, const CDecalEntity* b) {
            return a->material < b->material;
        });
        CGenericDisplayList& writer = scene.batch;
        writer.Reset();
        for (size_t i = 0; i < order.size();) {
            if (writer.Begin() != 0) break;
            oxGfxMaterial* material = order[i]->material;
            writer.SetMaterial(material);
            for (; i < order.size() && order[i]->material == material; ++i)
                EmitQuad(*order[i], writer);
            CloseStrip(writer);
        }
        benchmark::DoNotOptimize(writer.VertexCount());
    }
    state.counters["allocations"] = double(bench::MallocCount() - before);
    state.SetItemsProcessed(int64_t(state.iterations()) * state.range(0));
}

// One Add and its removal with the pool two-thirds full (513 of 768, a third less one free): the reclaim
// walk runs every time.
void BM_DecalStoreAdd(benchmark::State& state) {
    Scene scene(513, 768);
    CDecalEntity templ;
    templ.config = &scene.config;
    templ.material = &scene.materials[3];
    templ.backWidth = templ.frontWidth = 0.5f;
    templ.SetLength(1.0f);
    const uint64_t before = bench::MallocCount();
    for (auto _ : state) {
        CDecalEntity* decal = scene.store.Add(templ);
        benchmark::DoNotOptimize(decal);
        scene.store.Remove(decal);
    }
    state.counters["allocations"] = double(bench::MallocCount() - before);
    state.SetItemsProcessed(int64_t(state.iterations()));
}

void BM_VectorAdd(benchmark::State& state) {
    Scene scene(513, 768);
    std::vector<CDecalEntity> copies(1);
    std::vector<CDecalEntity*> order = scene.decals;
    const uint64_t before = bench::MallocCount();
    for (auto _ : state) {
        order.push_back(&copies[0]);
        std::stable_sort(order.begin(), order.end(), [](const CDecalEntity* a, const CDecalEntity* b) {
            return a->material < b->material;
        });
        benchmark::DoNotOptimize(order.data());
        order.erase(std::find(order.begin(), order.end(), &copies[0]));
    }
    state.counters["allocations"] = double(bench::MallocCount() - before);
    state.SetItemsProcessed(int64_t(state.iterations()));
}

BENCHMARK(BM_DecalStoreFrame)->Arg(512)->Arg(4096)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SortedVectorFrame)->Arg(512)->Arg(4096)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DecalStoreAdd)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_VectorAdd)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    bench::RunBothSettings(
        {{"BM_DecalStoreFrame", "BM_SortedVectorFrame"}, {"BM_DecalStoreAdd", "BM_VectorAdd"}},
        {"allocations"});
    benchmark::Shutdown();
    return 0;
}
