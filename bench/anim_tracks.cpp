// Animation data reaching actors: the actor manager's query for the actors near a point
// (CollectActorsAtDistance over 500 actors of its update list 3, results in pooled nodes) against a scan of
// a std::vector of the same actors into a std::vector.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

#include "bench/settings.h"
#include "engine/platform/memory/memlib.h"
#include "engine/platform/memory/pool.h"
#include "game/objects/actors/actor_entity.h"
#include "game/objects/registry/object_managers.h"

namespace {

constexpr uint32_t kActors = 500;

// 500 actors of radius 0.5 to 1.5 scattered over 100 x 100 m, and 256 query points among them.
struct ActorField {
    ActorField() {
        g_MemoryLib.Init();
        PointerNodePool().Create(4096, sizeof(PooledListNode));
        uint32_t s = 7;
        auto next = [&s] {
            s = s * 214013u + 2531011u;
            return static_cast<float>((s >> 16) & 0x7FFF) / 32767.0f;
        };
        for (uint32_t i = 0; i < kActors; ++i) {
            auto actor = std::make_unique<CActorEntity>();
            actor->classDesc = &CActorEntity::s_ClassDesc;
            actor->SetManager(&manager);
            actor->worldSphere = {{100.0f * next(), 0.0f, 100.0f * next(), 1.0f}, 0.5f + next()};
            manager.RegisterClient(*actor, 3);
            scan.push_back(actor.get());
            actors.push_back(std::move(actor));
        }
        for (Vec4& q : queries)
            q = {100.0f * next(), 0.0f, 100.0f * next(), 1.0f};
    }
    ~ActorField() {
        for (auto& actor : actors)
            manager.UnregisterClient(actor->listNodes[3], 3);
        actors.clear();
        PointerNodePool().Destroy();
        g_MemoryLib.Term();
    }

    CActorManager manager{100, "bench actors"};
    std::vector<std::unique_ptr<CActorEntity>> actors;
    std::vector<CActorEntity*> scan;
    Vec4 queries[256];
};

// A query radius of 10 m finds about 3 % of the actors.
constexpr float kRadius = 10.0f;

void BM_CollectActorsAtDistance(benchmark::State& state) {
    ActorField field;
    size_t i = 0;
    for (auto _ : state) {
        PooledList found;
        field.manager.CollectActorsAtDistance(field.queries[i++ & 255], kRadius, found);
        benchmark::DoNotOptimize(found.count);
        found.Clear();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kActors);
}

void BM_StdVectorActorScan(benchmark::State& state) {
    ActorField field;
    std::vector<CActorEntity*> found;
    size_t i = 0;
    for (auto _ : state) {
        const Vec4& c = field.queries[i++ & 255];
        found.clear();
        for (CActorEntity* actor : field.scan) {
            const Sphere& b = actor->worldSphere;
            const float dx = b.centre.x - c.x, dy = b.centre.y - c.y, dz = b.centre.z - c.z;
            if (std::sqrt(dx * dx + dy * dy + dz * dz) <= b.radius + kRadius) found.push_back(actor);
        }
        benchmark::DoNotOptimize(found.data());
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kActors);
}

BENCHMARK(BM_CollectActorsAtDistance);
BENCHMARK(BM_StdVectorActorScan);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    bench::RunBothSettings({{"BM_CollectActorsAtDistance", "BM_StdVectorActorScan"}});
    benchmark::Shutdown();
    return 0;
}
