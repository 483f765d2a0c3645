// The impact effects' frame flush: Update merging 1024 queued impact events per id (the strongest impact
// of each id kept) with 513 and with 16 distinct ids, against grouping the same events by id in a
// std::unordered_map and keeping the strongest of each. The manager's table is empty, so no effect plays
// and the flush's own cost is measured.
#include <benchmark/benchmark.h>

#include <memory>
#include <unordered_map>
#include <vector>

#include "bench/settings.h"
#include "game/physics/effects/physics_fx.h"

namespace {

std::vector<CPhysicsImpactEvent> Events(int32_t ids) {
    std::vector<CPhysicsImpactEvent> events(CPhysicsFXManager::kMaxEvents);
    uint32_t s = 12345;
    for (size_t i = 0; i < events.size(); ++i) {
        s = s * 1664525u + 1013904223u;
        events[i].kind = 0;
        events[i].id = static_cast<int32_t>(i < size_t(ids) ? i : (s >> 8) % uint32_t(ids));
        events[i].strength = 0.5f + static_cast<float>((s >> 12) % 1000) * 0.01f;
    }
    return events;
}

void BM_PhysicsFXUpdate(benchmark::State& state) {
    auto manager = std::make_unique<CPhysicsFXManager>();
    manager->physicsTime = [] { return 0.0; };
    manager->physicsStep = [] { return 0u; };
    const std::vector<CPhysicsImpactEvent> events = Events(static_cast<int32_t>(state.range(0)));
    for (auto _ : state) {
        for (const CPhysicsImpactEvent& e : events)
            manager->QueueEvent(e);
        manager->Update(0.0f);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(events.size()));
}
BENCHMARK(BM_PhysicsFXUpdate)->Arg(513)->Arg(16);

void BM_UnorderedMapGrouping(benchmark::State& state) {
    const std::vector<CPhysicsImpactEvent> events = Events(static_cast<int32_t>(state.range(0)));
    std::vector<CPhysicsImpactEvent> queue, kept;
    queue.reserve(events.size());
    kept.reserve(events.size());
    std::unordered_map<int32_t, size_t> strongest;
    std::vector<int32_t> order;
    for (auto _ : state) {
        queue.assign(events.begin(), events.end());
        strongest.clear();
        order.clear();
        kept.clear();
        for (size_t i = 0; i < queue.size(); ++i) {
            auto [it, added] = strongest.try_emplace(queue[i].id, i);
            if (added)
                order.push_back(queue[i].id);
            else if (queue[i].strength > queue[it->second].strength)
                it->second = i;
        }
        for (int32_t id : order)
            kept.push_back(queue[strongest[id]]);
        benchmark::DoNotOptimize(kept.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(events.size()));
}
BENCHMARK(BM_UnorderedMapGrouping)->Arg(513)->Arg(16);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    bench::RunBothSettings({{"BM_PhysicsFXUpdate", "BM_UnorderedMapGrouping"}});
    benchmark::Shutdown();
    return 0;
}
