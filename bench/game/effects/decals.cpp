// The decal store's frame, 512 and 4096 entity decals of eight materials: each decal's life step and one
// strip per material into the decal batch, against the same work over a std::vector of the decals that is
// stable-sorted by material every frame before it is drawn (the standard way to batch by material). And
// the store's Add with the pool two-thirds full (a reclaim walk each time), against pushing the decal into
// the vector. Every allocation of the program is counted: the store's frame and its Add make none.
// Then skid trails: segments added along a curved path, each bend replaced by Hermite pieces down to depth
// 4 (segments made per second); and the manager's FindDecalAt over eight paths of 64 segments, which
// passes a trail by its bounding sphere, against a linear scan of every segment.
// Quiet and oversubscribed.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "bench/malloc_count.h"
#include "bench/settings.h"
#include "engine/render/core/displaylists/batch.h"
#include "engine/render/core/geometry/material.h"
#include "game/effects/decals/decal_manager.h"
#include "game/effects/decals/decal_store.h"
#include "game/effects/decals/decal_world.h"
#include "game/effects/decals/skid_trail.h"

namespace {

constexpr int kMaterials = 8;

class BenchWorld final : public CDecalWorld {
  public:
    float Now() const override { return now; }
    float TimeStep() const override { return 0.016f; }
    // Every surface lies in one loaded bank.
    const CResourceBank* SurfaceOwner(const void* body) const override {
        return body ? reinterpret_cast<const CResourceBank*>(this) : nullptr;
    }
    bool BankLoaded(const CResourceBank* bank) const override { return bank != nullptr; }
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

// ---- Skid trails -----------------------------------------------------------------------------------------

// A skid configuration of one contact row bound to a material, and the manager's pools for the trails.
struct TrailScene {
    TrailScene() {
        SetDecalWorld(&world);
        item.id = 1;
        item.object = &material;
        group = {1, kRefKindMaterial, &item};
        row.decalMaterial.groupCount = 1;
        row.decalMaterial.groups = &group;
        row.length = 0.5f;
        row.sizeMin = 0.2f;
        row.sizeMax = 0.5f;
        row.durationTime = 1.0e9f;
        config.decalType = 4;
        config.contacts = {1, &row};
        DecalPoolSizes sizes;
        sizes.segments = 8192;
        sizes.skids = 16;
        sizes.paths = 8;
        sizes.fireBlocks = 0;
        g_DecalManager.CreatePools(sizes);
    }
    ~TrailScene() {
        g_DecalManager.Reset();
        g_DecalManager.DestroyPools();
        SetDecalWorld(nullptr);
    }
    void Template(CDecalSegment& t, const Vec4& at) {
        t.config = &config;
        DecalHit hit;
        hit.position = at;
        hit.normal = {0, 1, 0, 0};
        FillFromHit(t, hit);
        t.SetLength(0.5f);
        t.backWidth = t.frontWidth = 0.3f;
        t.material = &material;
    }

    BenchWorld world;
    oxGfxMaterial material;
    RefItem item{};
    RefGroup group{};
    SkidDecalContact row;
    SkidDecalConfig config;
};

// 64 hits 0.5 apart on a circle of radius 3 (a turn of about 10 degrees each, well past the 0.99 dot
// test), each added with subdivision; the trail is cleared after each pass.
void BM_CurvedTrailSegments(benchmark::State& state) {
    TrailScene scene;
    CDecalSkid* trail = g_DecalManager.TakeTrail(8);
    if (!trail) {
        state.SkipWithError("no trail");
        return;
    }
    int64_t made = 0;
    const uint64_t before = bench::MallocCount();
    for (auto _ : state) {
        for (int i = 0; i < 64; ++i) {
            const float a = float(i) * 0.5f / 3.0f;
            CDecalSegment t;
            scene.Template(t, {3.0f * std::cos(a), 0.0f, 3.0f * std::sin(a), 1.0f});
            const Vec4 tangent{-std::sin(a), 0.0f, std::cos(a), 0.0f};
            trail->AddSegment(t, false, nullptr, i > 1, i > 1 ? nullptr : &tangent, true);
        }
        made += trail->segmentCount;
        trail->Clear();
    }
    state.counters["allocations"] = double(bench::MallocCount() - before);
    state.counters["pieces per pass"] = double(made) / double(state.iterations());
    state.SetItemsProcessed(made);
    g_DecalManager.FreeTrailToPool(trail);
}

// Eight paths, one straight trail of 64 segments each along x, 5 m apart; the point probed walks over
// them and the gaps.
struct PathsScene : TrailScene {
    PathsScene() {
        for (int p = 0; p < 8; ++p)
            for (int i = 0; i < 64; ++i) {
                DecalRayRequest r;
                r.config = &config;
                r.hit.position = {0.45f * float(i), 0.0f, 5.0f * float(p), 1.0f};
                r.hit.normal = {0, 1, 0, 0};
                r.hit.body = &config;
                r.origin = {r.hit.position.x, 1.0f, r.hit.position.z, 1.0f};
                r.direction = {0, -1, 0, 0};
                r.pathId = p;
                r.linkDistance = 1.0f;
                r.spreadRadius = 0.1f;
                r.value = 100.0f;
                g_DecalManager.PlaceAtHit(r);
            }
        for (CDecalPath* path = g_DecalManager.PathHead(); path; path = path->next)
            for (CDecalSkid* t = path->trailHead; t; t = t->next)
                for (CDecalSegment* s = t->firstSegment; s; s = s->next)
                    all.push_back(s);
    }
    Vec4 Probe(int64_t i) const { return {float(i % 29), 0.0f, float(i % 41), 1.0f}; }
    std::vector<CDecalSegment*> all;
};

void BM_FindDecalAtEightPaths(benchmark::State& state) {
    PathsScene scene;
    int64_t i = 0, found = 0;
    for (auto _ : state) {
        found += g_DecalManager.FindDecalAt(scene.Probe(i++)) != nullptr;
        benchmark::DoNotOptimize(found);
    }
    state.counters["segments"] = double(scene.all.size());
    state.SetItemsProcessed(int64_t(state.iterations()));
}

void BM_LinearScanEightPaths(benchmark::State& state) {
    PathsScene scene;
    int64_t i = 0, found = 0;
    for (auto _ : state) {
        const Vec4 point = scene.Probe(i++);
        CDecal* hit = nullptr;
        for (CDecalSegment* s : scene.all)
            if (ContainsPoint(*s, point)) {
                hit = s;
                break;
            }
        found += hit != nullptr;
        benchmark::DoNotOptimize(found);
    }
    state.counters["segments"] = double(scene.all.size());
    state.SetItemsProcessed(int64_t(state.iterations()));
}

BENCHMARK(BM_DecalStoreFrame)->Arg(512)->Arg(4096)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SortedVectorFrame)->Arg(512)->Arg(4096)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DecalStoreAdd)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_VectorAdd)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CurvedTrailSegments)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FindDecalAtEightPaths);
BENCHMARK(BM_LinearScanEightPaths);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    bench::RunBothSettings({{"BM_DecalStoreFrame", "BM_SortedVectorFrame"},
                            {"BM_DecalStoreAdd", "BM_VectorAdd"},
                            {"BM_CurvedTrailSegments", "BM_CurvedTrailSegments"},
                            {"BM_FindDecalAtEightPaths", "BM_LinearScanEightPaths"}},
                           {"allocations", "pieces per pass", "segments"});
    benchmark::Shutdown();
    return 0;
}
