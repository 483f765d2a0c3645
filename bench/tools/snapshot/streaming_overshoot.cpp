// How far the bank layer's pass runs past its time budget while a sector streams: the real program plays
// the demo chapter (recording device, nothing drawn) until the wide camera has brought in the demo sector's
// bank; every frame from the sector's request to its readiness, the bank manager's update (the first
// update pass) is timed against [System] BankTimeSliceInGameAllowedTime. The bank steps check their
// deadline only after each object, so a pass may run over by up to one object's work. The game runs once
// per process: quiet by default, oversubscribed (one busy thread per processor beside the game) with
// --oversubscribed.
#include <benchmark/benchmark.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "bench/demo_folder.h"
#include "bench/settings.h"
#include "game/core/config/game_config.h"
#include "game/core/frame/window_events.h"
#include "game/objects/registry/manager.h"
#include "game/resources/banks/cluster_bank_manager.h"
#include "game/resources/banks/resource_bank.h"

namespace {

constexpr uint64_t kSectorBank = 0x5345435400000001ull;

double Now() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// Takes the bank manager's slot for the run and hands every operation on to it, timing its first update
// pass; once the sector's bank is ready the game is asked to quit.
class TimedBankManager final : public CManagerInterface {
  public:
    TimedBankManager()
        : CManagerInterface(CClusterBankManager::kManagerId, "timed g_ClusterBankManager",
                            g_ClusterBankManager.RunsWhilePaused()) {}

    void OnEngineCreate() override { g_ClusterBankManager.OnEngineCreate(); }
    void OnEngineDestroy() override { g_ClusterBankManager.OnEngineDestroy(); }
    void OnEngineStart() override { g_ClusterBankManager.OnEngineStart(); }
    void OnEngineStarted() override { g_ClusterBankManager.OnEngineStarted(); }
    void OnEngineTerm() override { g_ClusterBankManager.OnEngineTerm(); }
    void OnEngineTermDone() override { g_ClusterBankManager.OnEngineTermDone(); }
    void OnEngineQuit() override { g_ClusterBankManager.OnEngineQuit(); }
    void UpdatePass0() override {
        const double start = Now();
        g_ClusterBankManager.UpdatePass0();
        const double seconds = Now() - start;
        const CResourceBank* sector = g_ClusterBankManager.FindBankById(kSectorBank);
        if (sector && sector->state < kBankLoaded) {
            const double budget = g_GameConfig.System.BankTimeSliceInGameAllowedTime;
            overshoots.push_back(std::max(0.0, seconds - budget));
            worstPass = std::max(worstPass, seconds);
        } else if (sector && sector->state == kBankLoaded && !overshoots.empty()) {
            done = true;
            g_QuitRequest.store(1);
        }
    }
    void UpdatePass1() override { g_ClusterBankManager.UpdatePass1(); }
    void UpdatePass2() override { g_ClusterBankManager.UpdatePass2(); }
    void UpdatePass3() override { g_ClusterBankManager.UpdatePass3(); }
    void UpdatePass4() override { g_ClusterBankManager.UpdatePass4(); }
    void Flush() override { g_ClusterBankManager.Flush(); }
    void OnBankLoaded(CResourceBank* bank) override { g_ClusterBankManager.OnBankLoaded(bank); }
    void OnBankUnloading(CResourceBank* bank) override { g_ClusterBankManager.OnBankUnloading(bank); }
    void OnBankUnloaded(CResourceBank* bank) override { g_ClusterBankManager.OnBankUnloaded(bank); }
    void OnCheckpoint(bool restarting) override { g_ClusterBankManager.OnCheckpoint(restarting); }
    void OnPauseChanged(bool paused) override { g_ClusterBankManager.OnPauseChanged(paused); }
    void OnGameTimeFrozen(bool frozen) override { g_ClusterBankManager.OnGameTimeFrozen(frozen); }
    bool HasClientLists() const override { return g_ClusterBankManager.HasClientLists(); }

    std::vector<double> overshoots;
    double worstPass = 0.0;
    bool done = false;
};

bool g_oversubscribed = false;

void BM_SectorStreamingOvershoot(benchmark::State& state) {
    const bool oversubscribed = g_oversubscribed;
    bench::DemoRun run("streaming");
    if (!run.Error().empty()) {
        state.SkipWithError(run.Error().c_str());
        return;
    }

    std::unique_ptr<bench::BusyThreads> busy;
    if (oversubscribed) busy = std::make_unique<bench::BusyThreads>(bench::Processors());
    std::vector<double> overshoots;
    double worstPass = 0.0;
    bool done = false;
    for (auto _ : state) {
        TimedBankManager timed;
        bench::DemoRun::Play("-gfx=recording");
        overshoots = timed.overshoots;
        worstPass = timed.worstPass;
        done = timed.done;
        double worst = 0.0;
        for (double o : overshoots)
            worst = std::max(worst, o);
        state.SetIterationTime(worst);
    }
    busy.reset();
    if (!done || overshoots.empty()) {
        state.SkipWithError("the demo sector's bank was never streamed in");
        return;
    }
    double sum = 0.0, worst = 0.0;
    int over = 0;
    for (double o : overshoots) {
        sum += o;
        worst = std::max(worst, o);
        over += o > 0.0;
    }
    state.counters["streaming_frames"] = double(overshoots.size());
    state.counters["frames_over_budget"] = over;
    state.counters["worst_overshoot_ms"] = worst * 1e3;
    state.counters["mean_overshoot_ms"] = sum / double(overshoots.size()) * 1e3;
    state.counters["worst_pass_ms"] = worstPass * 1e3;
    state.SetLabel(std::string(oversubscribed ? "oversubscribed" : "quiet") +
                   ": bank pass time beyond BankTimeSliceInGameAllowedTime while zorva_sector.bnk streams");
}

// One iteration, whose time is the worst overshoot.
BENCHMARK(BM_SectorStreamingOvershoot)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    std::vector<char*> args;
    for (int i = 0; i < argc; ++i) {
        if (std::string(argv[i]) == "--oversubscribed")
            g_oversubscribed = true;
        else
            args.push_back(argv[i]);
    }
    int count = static_cast<int>(args.size());
    benchmark::Initialize(&count, args.data());
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
