// The NPC base's frame costs, quiet and oversubscribed. The situation tick of 50 NPCs (84 timed flags each,
// every seventh raised each frame) against the same state as a std::bitset<84> pair with an array of
// timers; the NPC's Manage of 50 NPCs on plain objects (no behaviour, no AI objects); a 500-candidate
// search through the shared filter chain (goal distance, crowd avoidance over 50 NPCs, line test) against
// a plain loop of the same distance weights.
#include <benchmark/benchmark.h>

#include <bitset>
#include <cmath>
#include <memory>
#include <vector>

#include "bench/settings.h"
#include "engine/platform/memory/memlib.h"
#include "game/npc/base/npc.h"
#include "game/npc/base/npc_position_search.h"
#include "game/objects/pooled_list.h"
#include "game/objects/registry/object_host.h"

namespace {

constexpr int kNpcs = 50;
constexpr int kCandidates = 500;
constexpr float kFrame = 0.05f;

struct Host {
    float frameTime = kFrame;
    bool paused = false;
    // Bound as the game's absolute time and left at 0, so time-based state sees no clock advance
    // between iterations.
    float now = 0.0f;
    oxLogChannel log{"bench", 1, 0, 0};
    Host() {
        g_MemoryLib.Init();
        PointerNodePool().Create(256, sizeof(PooledListNode));
        BindObjectHost(&frameTime, &paused, &log);
        BindGameAbsoluteTime(&now);
        g_NpcStimulusMemoryPool.Create(1024);
    }
};

Host& TheHost() {
    static Host host;
    return host;
}

std::vector<std::unique_ptr<CNpc>> MakeNpcs() {
    // Called before the first NPC is constructed, so the pools and the bound clock exist by then.
    // Later calls find the host already built.
    TheHost();
    std::vector<std::unique_ptr<CNpc>> npcs;
    for (int i = 0; i < kNpcs; ++i) {
        npcs.push_back(std::make_unique<CNpc>());
        // Ten to a row, one unit apart: NPC 23 stands at (3, 0, 2).
        npcs.back()->worldMatrix.r[3] = {float(i % 10), 0.0f, float(i / 10), 1.0f};
    }
    return npcs;
}

void BM_TickSituations(benchmark::State& state) {
    auto npcs = MakeNpcs();
    for (auto _ : state)
        for (auto& npc : npcs) {
            // Raised again before each tick, as the bitset version also needs, since its Tick
            // clears the raised set. With 84 situations that makes ids 0, 7 up to 77, 12 an NPC.
            for (int id = 0; id < CNpc::kSituationCount; id += 7)
                npc->RaiseSituation(id);
            npc->TickSituations(kFrame);
        }
    state.counters["npcs/frame"] = kNpcs;
    state.SetItemsProcessed(state.iterations() * kNpcs);
}

struct BitsetSituations {
    std::bitset<84> raised, seen;
    float time[84] = {};
    // A timer tells how long its flag has kept its present state, raised or not: it restarts at 0
    // on a change and otherwise grows by dt. A flag raised in two successive frames reads 0, then
    // 0.05; in the first frame without it, it reads 0 again.
    void Tick(float dt) {
        const std::bitset<84> changed = raised ^ seen;
        for (int i = 0; i < 84; ++i)
            time[i] = changed[i] ? 0.0f : time[i] + dt;
        // Has to precede the reset. Copied afterwards, seen would stay empty and a flag held
        // raised would count as changed in each frame.
        seen = raised;
        raised.reset();
    }
};

void BM_TickBitset(benchmark::State& state) {
    std::vector<BitsetSituations> npcs(kNpcs);
    for (auto _ : state)
        for (auto& npc : npcs) {
            for (int id = 0; id < 84; id += 7)
                npc.raised.set(id);
            npc.Tick(kFrame);
        }
    // Makes the final state observable, so the compiler cannot drop the ticks as dead work.
    benchmark::DoNotOptimize(npcs.data());
    state.SetItemsProcessed(state.iterations() * kNpcs);
}

void BM_ManageNpcs(benchmark::State& state) {
    auto npcs = MakeNpcs();
    for (auto _ : state)
        for (auto& npc : npcs)
            npc->Manage();
    state.SetItemsProcessed(state.iterations() * kNpcs);
}

void BM_SearchChain(benchmark::State& state) {
    auto npcs = MakeNpcs();
    CNpcPositionSearch& search = g_NpcPositionSearch;
    // The search object is global, so it is cleared before this run sets its own goal.
    search.Clear();
    search.goalDistance.goal = {5, 0, 5, 1};
    for (auto _ : state) {
        float best = 1e30f;
        // The candidates form a grid of 25 by 20. Candidate 130 falls on (5, 0, 5), exactly the
        // goal.
        for (int c = 0; c < kCandidates; ++c) {
            // Starts afresh for each candidate because the filter is handed this variable to work
            // on; a carried-over weight would mix candidates. The lowest weight wins, and a
            // rejected candidate is not considered.
            float weight = 1.0f;
            const Vec4 candidate = {float(c % 25), 0.0f, float(c / 25), 1.0f};
            if (search.goalDistance.Evaluate(weight, candidate, nullptr, nullptr, nullptr) && weight < best)
                best = weight;
        }
        benchmark::DoNotOptimize(best);
    }
    state.counters["candidates/search"] = kCandidates;
}

void BM_SearchLoop(benchmark::State& state) {
    const Vec4 goal = {5, 0, 5, 1};
    for (auto _ : state) {
        float best = 1e30f;
        for (int c = 0; c < kCandidates; ++c) {
            const float dx = float(c % 25) - goal.x, dz = float(c / 25) - goal.z;
            // Twice the distance plus one, so the candidate on the goal weighs 1, and one 3 units
            // away weighs 7.
            const float weight = std::fabs(std::sqrt(dx * dx + dz * dz)) * 2.0f + 1.0f;
            if (weight < best) best = weight;
        }
        benchmark::DoNotOptimize(best);
    }
}

BENCHMARK(BM_TickSituations);
BENCHMARK(BM_TickBitset);
BENCHMARK(BM_ManageNpcs);
BENCHMARK(BM_SearchChain);
BENCHMARK(BM_SearchLoop);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    bench::RunBothSettings({{"BM_TickSituations", "BM_TickBitset"}, {"BM_SearchChain", "BM_SearchLoop"}},
                           {"npcs/frame", "candidates/search"});
    benchmark::Shutdown();
    return 0;
}
