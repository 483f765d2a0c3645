// The take choice with 8 and 32 variants: the service holding the collected candidates and the handled
// object's chooser scoring each one (its turn to face the object, the turn between the grab frame and the
// object) and answering the best, against std::min_element over the same turns computed beforehand, the
// least a choice can cost. Both report their heap allocations per choice: the choice must make none. Quiet
// and oversubscribed.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "bench/malloc_count.h"
#include "bench/settings.h"
#include "game/characters/body/ik/bone_chain.h"
#include "game/hero/handled/take/hand_take.h"

namespace {

Quat GrabOf(int32_t i) {
    return RotationAboutAxis({0, 1, 0, 0}, 0.05f + 0.11f * static_cast<float>((i * 7) % 29));
}

void Report(benchmark::State& state, uint64_t mallocs) {
    state.counters["ns_per_choice"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * 1e-9,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["mallocs_per_choice"] =
        static_cast<double>(mallocs) / static_cast<double>(state.iterations());
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}

void BM_TakeChoice(benchmark::State& state) {
    const int32_t n = static_cast<int32_t>(state.range(0));
    CHandTakeChooser& chooser = CHandTakeChooser::Instance();
    chooser.ResetPool();
    chooser.heroMatrix = kMat44Identity;
    chooser.objectMatrix = kMat44Identity;
    chooser.objectMatrix.r[3] = {0.3f, 0.4f, 1.0f, 1};
    chooser.lowestPoint = {0.3f, 0.1f, 1.0f, 1};
    for (int32_t i = 0; i < n; ++i) {
        CHandTakeCandidate& c = chooser.pool[i];
        c.variantIndex = i;
        c.grabKind = 2;
        c.grabAxis = i % 4 == 3 ? 1 : -1;
        c.grabRotation = GrabOf(i);
    }
    CTakeChoiceService& service = CTakeChoiceService::Instance();
    int32_t chosen = 0;
    const uint64_t before = bench::MallocCount();
    for (auto _ : state) {
        service.client = &chooser;
        for (int32_t i = 0; i < n; ++i) {
            chooser.pool[i].available = false;
            service.Append(&chooser.pool[i]);
        }
        const auto* answer = static_cast<const CHandTakeCandidate*>(service.Choose());
        chosen += answer ? answer->variantIndex : -1;
        benchmark::DoNotOptimize(chosen);
    }
    Report(state, bench::MallocCount() - before);
}

void BM_MinElementOfTurns(benchmark::State& state) {
    const int32_t n = static_cast<int32_t>(state.range(0));
    std::vector<float> turns(static_cast<size_t>(n));
    for (int32_t i = 0; i < n; ++i)
        turns[static_cast<size_t>(i)] = QuatAngularDistance(GrabOf(i), {0, 0, 0, 1});
    int64_t chosen = 0;
    const uint64_t before = bench::MallocCount();
    for (auto _ : state) {
        benchmark::DoNotOptimize(turns.data());
        chosen += std::min_element(turns.begin(), turns.end()) - turns.begin();
        benchmark::DoNotOptimize(chosen);
    }
    Report(state, bench::MallocCount() - before);
}

BENCHMARK(BM_TakeChoice)->Arg(8)->Arg(32)->UseRealTime();
BENCHMARK(BM_MinElementOfTurns)->Arg(8)->Arg(32)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    bench::RunBothSettings({{"BM_TakeChoice", "BM_MinElementOfTurns"}},
                           {"ns_per_choice", "mallocs_per_choice"});
    benchmark::Shutdown();
    return 0;
}
