// The game's own processor time per frame of the demo scene, apart from the graphics driver: the real
// program (its banks, threads and frame loop) draws on the recording device, which stands in for the
// driver and draws nothing. The processor time of the whole process (every thread: game, render,
// streaming, job workers) over kMeasured frames after kSettle frames of start-up, bank loading and
// streaming, per frame; the wall time per frame beside it.
#include <benchmark/benchmark.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/demo_folder.h"
#include "compat/gfx/recording.h"
#include "game/core/frame/window_events.h"

namespace {

constexpr uint32_t kSettle = 60;
constexpr uint32_t kMeasured = 120;

double Seconds(clockid_t clock) {
    timespec now{};
    clock_gettime(clock, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

struct Frames {
    std::atomic<uint32_t> presented{0};
    double cpu[2] = {0, 0};
    double wall[2] = {0, 0};
};

void OnPresent(void* user) {
    auto* frames = static_cast<Frames*>(user);
    const uint32_t n = frames->presented.fetch_add(1) + 1;
    if (n == kSettle || n == kSettle + kMeasured) {
        const int i = n == kSettle ? 0 : 1;
        frames->cpu[i] = Seconds(CLOCK_PROCESS_CPUTIME_ID);
        frames->wall[i] = Seconds(CLOCK_MONOTONIC);
        if (i == 1) g_QuitRequest.store(1);
    }
}

void BM_DemoSceneFrameCost(benchmark::State& state) {
    bench::DemoRun run("demo-cost");
    if (!run.Error().empty()) {
        state.SkipWithError(run.Error().c_str());
        return;
    }

    Frames frames;
    int exitCode = 0;
    for (auto _ : state) {
        compat::gfx::SetRecordingPresentHook(&OnPresent, &frames);
        exitCode = bench::DemoRun::Play("-gfx=recording");
        compat::gfx::SetRecordingPresentHook(nullptr, nullptr);
        const bool whole = frames.presented.load() >= kSettle + kMeasured;
        state.SetIterationTime(whole ? (frames.cpu[1] - frames.cpu[0]) / kMeasured : 0.0);
    }
    if (frames.presented.load() < kSettle + kMeasured) {
        const std::string why = "the game (exit code " + std::to_string(exitCode) + ") presented " +
                                std::to_string(frames.presented.load()) + " frames";
        state.SkipWithError(why.c_str());
        return;
    }
    state.counters["cpu_ms_per_frame"] = (frames.cpu[1] - frames.cpu[0]) / kMeasured * 1e3;
    state.counters["wall_ms_per_frame"] = (frames.wall[1] - frames.wall[0]) / kMeasured * 1e3;
    state.SetLabel("process processor time, frames " + std::to_string(kSettle + 1) + " to " +
                   std::to_string(kSettle + kMeasured));
}
// The game runs once per process: one iteration, whose time is the processor time per frame.
BENCHMARK(BM_DemoSceneFrameCost)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
