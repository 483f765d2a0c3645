// The AI hand-shake's two costs. The locked part: appending a game side whose 26 tables are full to an
// empty AI side and clearing the game side, against a memcpy of the same bytes. The round trip: one
// idle/start exchange with the AI thread (an empty step), against a condition-variable ping-pong between
// two threads.
#include <benchmark/benchmark.h>

#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "bench/settings.h"
#include "engine/ai/class_registry.h"
#include "game/ai/manager/ai_manager.h"
#include "game/ai/registry/ai_classes.h"

namespace {

// Calls f on each of the 26 tables.
template <typename F>
void EachTable(CAiRequestBuffer& b, F&& f) {
    f(b.activations);
    f(b.activationSequence);
    f(b.deactivations);
    f(b.deactivationSequence);
    f(b.creations);
    f(b.destructions);
    f(b.pathObjectAdds);
    f(b.pathObjectAddSequence);
    f(b.pathObjectRemoves);
    f(b.pathObjectRemoveSequence);
    f(b.teamEnables);
    f(b.teamEnableSequence);
    f(b.teamDisables);
    f(b.teamDisableSequence);
    f(b.teamCreations);
    f(b.teamDestructions);
    f(b.pathDataAnnounces);
    f(b.pathDataRetires);
    f(b.teamJoins);
    f(b.teamLeaves);
    f(b.stimuli);
    f(b.impactStimuli);
    f(b.queries);
    f(b.segments);
    f(b.marks);
    f(b.unmarks);
}

void Fill(CAiRequestBuffer& buffer) {
    EachTable(buffer, [](auto& table) { table.count = table.capacity; });
}

size_t Bytes(CAiRequestBuffer& buffer) {
    size_t bytes = 0;
    EachTable(buffer,
              [&bytes](auto& table) { bytes += static_cast<size_t>(table.count) * sizeof(*table.array); });
    return bytes;
}

void BM_AiLockedAppend(benchmark::State& state) {
    CAiRequestBuffer ai, game;
    if (!ai.Init() || !game.Init()) state.SkipWithError("no memory");
    Fill(game);
    const size_t bytes = Bytes(game);
    for (auto _ : state) {
        ai.ClearRequests();
        ai.AppendRequests(game);
        benchmark::DoNotOptimize(ai.queries.array);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}

void BM_MemcpyAppend(benchmark::State& state) {
    CAiRequestBuffer game;
    if (!game.Init()) state.SkipWithError("no memory");
    Fill(game);
    const size_t bytes = Bytes(game);
    std::vector<char> from(bytes, 1), to(bytes);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), bytes);
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}

float FrameTime() {
    return 0.05f;
}
bool NotPaused() {
    return false;
}

void BM_AiRoundTrip(benchmark::State& state) {
    CAiManager manager;
    manager.frameTime = &FrameTime;
    manager.gamePaused = &NotPaused;
    // The manager makes its world (and with it its thread) only from the game's registered classes.
    if (!Kaim::InitClassRegistries() || RegisterGameAiClasses() != kGameAiClassCount) {
        state.SkipWithError("the game's AI classes did not register");
        return;
    }
    manager.Init();
    manager.Start();
    if (!manager.HasThread()) state.SkipWithError("no AI thread");
    for (auto _ : state)
        manager.Update();
    manager.Stop();
    manager.Shutdown();
    manager.Term();
}

void BM_ConditionPingPong(benchmark::State& state) {
    std::mutex mutex;
    std::condition_variable changed;
    int turn = 0;  // 0 the main side's, 1 the other thread's, 2 stop
    std::thread other([&] {
        std::unique_lock<std::mutex> hold(mutex);
        for (;;) {
            changed.wait(hold, [&] { return turn != 0; });
            if (turn == 2) return;
            turn = 0;
            changed.notify_all();
        }
    });
    for (auto _ : state) {
        std::unique_lock<std::mutex> hold(mutex);
        turn = 1;
        changed.notify_all();
        changed.wait(hold, [&] { return turn == 0; });
    }
    {
        std::lock_guard<std::mutex> hold(mutex);
        turn = 2;
    }
    changed.notify_all();
    other.join();
}

BENCHMARK(BM_AiLockedAppend);
BENCHMARK(BM_MemcpyAppend);
BENCHMARK(BM_AiRoundTrip)->UseRealTime();
BENCHMARK(BM_ConditionPingPong)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    bench::RunBothSettings(
        {{"BM_AiLockedAppend", "BM_MemcpyAppend"}, {"BM_AiRoundTrip", "BM_ConditionPingPong"}});
    benchmark::Shutdown();
    return 0;
}
