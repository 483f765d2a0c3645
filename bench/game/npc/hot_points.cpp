// Hot point queries, quiet and oversubscribed: a mask query over 256 registered components of 8 points each
// (the manager's whole pool) against a scan of the same points kept in a flat std::vector; and the view
// search with its line of sight asked of a ray for every point in its cone.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "bench/settings.h"
#include "engine/platform/memory/memlib.h"
#include "game/npc/hotpoints/hot_point_searchers.h"
#include "game/npc/hotpoints/hot_points.h"
#include "game/objects/entities/entity.h"
#include "game/objects/pooled_list.h"
#include "game/objects/registry/object_host.h"

namespace {

constexpr int kComponents = CHotPointManager::kNodeCapacity;
constexpr int kPoints = 8;

struct World {
    float frameTime = 0.05f;
    bool paused = false;
    oxLogChannel log{"bench", 1, 0, 0};
    std::vector<std::unique_ptr<CEntity>> entities;
    World() {
        g_MemoryLib.Init();
        PointerNodePool().Create(256, sizeof(PooledListNode));
        BindObjectHost(&frameTime, &paused, &log);
        InstallHotPoints();
        // Every fourth point has a valid kind-4 attribute, the others a valid kind-3 one.
        for (int c = 0; c < kComponents; ++c) {
            entities.push_back(std::make_unique<CEntity>());
            CEntity& e = *entities.back();
            // Lays the entities on a grid 16 wide at a spacing of 2, with the first row at z = 4:
            // c = 17 gives x = 2, z = 6.
            e.worldMatrix.r[3] = {float(c % 16) * 2.0f, 0.0f, float(c / 16) * 2.0f + 4.0f, 1.0f};
            auto* component = new CCompHotPoint();
            component->points.resize(kPoints);
            for (int p = 0; p < kPoints; ++p) {
                CHotPointAttributeHolder holder;
                holder.kind = p % 4 == 0 ? 4 : 3;
                holder.attribute = new CHotPointAttribute();
                component->points[static_cast<size_t>(p)].attributes.push_back(std::move(holder));
            }
            // The owner is assigned after Init, so whatever Init does to that field, the component
            // ends up pointing at its entity. The entity sits behind a unique_ptr, so that pointer
            // holds while the vector grows.
            e.hotPoints = component;
            component->Init(nullptr, nullptr);
            component->owner = &e;
        }
    }
};

World& TheWorld() {
    // Built on the first call and shared from then on, so the pools and the host are set up once
    // however many benchmarks run.
    static World world;
    return world;
}

struct FlatPoint {
    const CEntity* entity;
    int index;
    uint32_t validKinds;
};

void BM_QueryManager(benchmark::State& state) {
    TheWorld();
    CHotPointHandle handles[64];
    CHotPointQuery query;
    // Room for 64 handles in the local array, the count starting at 0. The flat scan stores no
    // more than 64 either.
    query.results = {64, 0, handles};
    // Bit 4 selects kind 4, which points 0 and 4 of each component carry: 2 points in 8.
    query.attributeMask = 0x10;
    for (auto _ : state) {
        g_CompEntHotPointManager.Query(0, query);
        benchmark::DoNotOptimize(query.results.count);
    }
    // Runs once, outside the timed loop, while the handles array that results points to is still
    // in scope.
    CHotPointManager::UnlinkAll(query.results);
}

void BM_QueryFlatVector(benchmark::State& state) {
    World& world = TheWorld();
    std::vector<FlatPoint> flat;
    for (const auto& e : world.entities)
        for (int p = 0; p < kPoints; ++p)
            flat.push_back({e.get(), p, p % 4 == 0 ? 0x10u : 0x8u});
    std::vector<const FlatPoint*> found;
    // Reserving the cap up front keeps push_back from allocating inside the timed loop.
    found.reserve(64);
    for (auto _ : state) {
        found.clear();
        // The scan goes on to the last point even after 64 are found. At 2 matches a component the
        // list fills at point 4 of component 31.
        for (const FlatPoint& point : flat)
            if ((point.validKinds & 0x10) && found.size() < 64) found.push_back(&point);
        benchmark::DoNotOptimize(found.data());
    }
}

// Answers each ray with a miss and leaves the hit unwritten, so the search pays for asking but not
// for a real cast into a world.
bool NoHit(const Vec4&, const Vec4&, float, uint32_t, CHotPointRayHit&) {
    return false;
}

void BM_ViewSearchWithRays(benchmark::State& state) {
    TheWorld();
    CHotPointViewSearch view;
    CHotPointViewParams params;
    params.HorizontalFov = params.VerticalFov = 1.2f;
    params.FarDistance = 40.0f;
    view.Configure(params);
    view.filterContext.lineOfSight = true;
    view.filterContext.cast = &NoHit;
    Mat44 eye = kMat44Identity;
    // Halfway along the grid's x range of 0 to 30. With 256 components the far corners, at z = 34,
    // lie sqrt(15 * 15 + 36 * 36) = 39 away, just inside FarDistance.
    eye.r[3] = {15, 0, -2, 1};
    view.Setup(eye, eye.r[3], eye);
    // Bits 3 and 4 together admit both kinds, so the mask drops no point for its kind and the
    // view's own filters decide.
    view.query.attributeMask = 0x18;
    for (auto _ : state) {
        g_CompEntHotPointManager.Query(kHotPointCollectAll, view.query);
        benchmark::DoNotOptimize(view.query.results.count);
    }
}

BENCHMARK(BM_QueryManager)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_QueryFlatVector)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ViewSearchWithRays)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    return bench::RunBothSettings({{"BM_QueryManager", "BM_QueryFlatVector"}});
}
