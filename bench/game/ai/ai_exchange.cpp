// The agent link's cost at the hand-shake. The mirror copies: 200 agents each copying their brain's three
// perception lists of 20 records into the game's pool, against a memcpy of the same records. The full
// exchange: 200 NPC human agents exchanged with their brains (mirror, move settings, records), against
// the copies alone.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

#include "bench/settings.h"
#include "engine/ai/class_registry.h"
#include "game/ai/brains/ai_brains.h"
#include "game/ai/kinds/ai_kinds.h"
#include "game/ai/link/ai_link.h"
#include "game/ai/registry/ai_classes.h"
#include "game/ai/stimuli/ai_goal.h"

namespace {

constexpr int kAgents = 200;
constexpr int kRecords = 20;

// The agents keep pointers into the two record arrays held here, so a Crowd has to stay where it
// was built for as long as its agents are used. The agents are declared after the brains and are
// therefore destroyed before them.
struct Crowd {
    std::vector<std::unique_ptr<CNPCHumanAiBrain>> brains;
    std::vector<std::unique_ptr<CNPCHumanAiAgent>> agents;
    uint32_t moveRecord[CNPCHumanAiAgent::kMoveRecordWords] = {};
    uint32_t secondMoveRecord[CNPCHumanAiAgent::kMoveRecordWords] = {};

    bool Make() {
        if (!Kaim::InitClassRegistries() || RegisterGameAiClasses() != kGameAiClassCount) return false;
        // Room for every list in the crowd and a little over: 200 * 3 * 20 + 64 = 12064 records.
        const int32_t needed = kAgents * 3 * kRecords + 64;
        // The pools outlive a Crowd, and a new Crowd is made on each call of a benchmark. A pool
        // that is already large enough is kept, and Create runs only on one that is too small.
        for (uint8_t pool : {uint8_t{0}, uint8_t{1}})
            if (AiGoalPool(pool).Capacity() < needed && !AiGoalPool(pool).Create(needed)) return false;
        for (int i = 0; i < kAgents; ++i) {
            auto brain = std::make_unique<CNPCHumanAiBrain>();
            for (CAiGoalList* list : {&brain->sightList, &brain->hearingList, &brain->smellList})
                for (int r = 0; r < kRecords; ++r) {
                    // The position tells the records apart: record 7 of brain 12 stands at (7, 0,
                    // 12).
                    CAiGoal record;
                    record.position = {static_cast<float>(r), 0.0f, static_cast<float>(i), 1.0f};
                    if (!list->Add(record)) return false;
                }
            auto agent = std::make_unique<CNPCHumanAiAgent>();
            // All the agents read the same two zero-filled records, so the records' content does
            // not vary from one agent to the next.
            agent->moveRecordSource = moveRecord;
            agent->secondMoveRecordSource = secondMoveRecord;
            brains.push_back(std::move(brain));
            agents.push_back(std::move(agent));
        }
        return true;
    }
};

void BM_AgentMirrorCopies(benchmark::State& state) {
    Crowd crowd;
    if (!crowd.Make()) {
        state.SkipWithError("no pool or classes");
        return;
    }
    // The qualified name calls the mirror's own Exchange and not the agent's, which leaves the
    // move settings and records out of this measurement.
    for (auto _ : state)
        for (int i = 0; i < kAgents; ++i)
            crowd.agents[static_cast<size_t>(i)]->CAiPerceptionMirror::Exchange(
                crowd.brains[static_cast<size_t>(i)].get());
    state.SetItemsProcessed(state.iterations() * kAgents * 3 * kRecords);
}

void BM_MemcpyRecords(benchmark::State& state) {
    const size_t count = static_cast<size_t>(kAgents) * 3 * kRecords;
    std::vector<CAiGoal> from(count), to(count);
    for (auto _ : state) {
        // The cast to void* tells the compiler that the raw byte copy over a class type is meant.
        std::memcpy(static_cast<void*>(to.data()), from.data(), count * sizeof(CAiGoal));
        benchmark::DoNotOptimize(to.data());
        // Makes the compiler take the copied bytes as read, so it cannot drop the memcpy.
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(count));
}

void BM_AgentFullExchange(benchmark::State& state) {
    Crowd crowd;
    if (!crowd.Make()) {
        state.SkipWithError("no pool or classes");
        return;
    }
    for (auto _ : state)
        for (int i = 0; i < kAgents; ++i)
            crowd.agents[static_cast<size_t>(i)]->Exchange(crowd.brains[static_cast<size_t>(i)].get());
    // Counts records and not agents, 12000 per iteration as in the other two benchmarks, so the
    // three rates compare directly.
    state.SetItemsProcessed(state.iterations() * kAgents * 3 * kRecords);
}

BENCHMARK(BM_AgentMirrorCopies);
BENCHMARK(BM_MemcpyRecords);
BENCHMARK(BM_AgentFullExchange);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    bench::RunBothSettings(
        {{"BM_AgentMirrorCopies", "BM_MemcpyRecords"}, {"BM_AgentFullExchange", "BM_MemcpyRecords"}});
    benchmark::Shutdown();
    return 0;
}
