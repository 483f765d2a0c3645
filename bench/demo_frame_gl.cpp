// The game's own demo scene on the OpenGL backend, headless (Mesa's software rasteriser where that is the
// driver): frames per second at 1280x720, the real program with its banks, threads and frame loop.
//
// The game runs once in this process, from a copy of the build's game folder with the demo chapter as its
// start. Frames before kSettle (start-up, bank loading, instance streaming) are not counted; the next
// kMeasured presented frames are, and the game is asked to quit after them. The reported time is per frame.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/demo_folder.h"
#include "compat/gfx/gl/gl.h"
#include "game/core/frame/window_events.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr uint32_t kSettle = 20;
constexpr uint32_t kMeasured = 30;

struct DemoFrames {
    std::atomic<uint32_t> presented{0};
    Clock::time_point first{}, last{};
    uint32_t width = 0, height = 0;
};

void OnDemoPresent(const uint8_t*, uint32_t width, uint32_t height, uint32_t, void* user) {
    auto* frames = static_cast<DemoFrames*>(user);
    const uint32_t n = frames->presented.fetch_add(1) + 1;
    if (n == kSettle) {
        frames->first = Clock::now();
        frames->width = width;
        frames->height = height;
    }
    if (n == kSettle + kMeasured) {
        frames->last = Clock::now();
        g_QuitRequest.store(1);
    }
}

void BM_DemoSceneFrame(benchmark::State& state) {
    bench::DemoRun run("demo-bench");
    if (!run.Error().empty()) {
        state.SkipWithError(run.Error().c_str());
        return;
    }

    DemoFrames frames;
    int exitCode = 0;
    for (auto _ : state) {
        compat::gfx::SetGlPresentHook(&OnDemoPresent, &frames);
        exitCode = bench::DemoRun::Play("-gfx=gl");
        compat::gfx::SetGlPresentHook(nullptr, nullptr);
        const double seconds = std::chrono::duration<double>(frames.last - frames.first).count();
        state.SetIterationTime(frames.presented.load() >= kSettle + kMeasured ? seconds / kMeasured : 0.0);
    }
    if (frames.presented.load() < kSettle + kMeasured) {
        const std::string why = "the game (exit code " + std::to_string(exitCode) + ") presented " +
                                std::to_string(frames.presented.load()) + " frames";
        state.SkipWithError(why.c_str());
        return;
    }
    const double seconds = std::chrono::duration<double>(frames.last - frames.first).count();
    state.counters["fps"] = kMeasured / seconds;
    state.SetLabel(std::to_string(frames.width) + "x" + std::to_string(frames.height) + ", frames " +
                   std::to_string(kSettle + 1) + " to " + std::to_string(kSettle + kMeasured));
}
// The game runs once per process: one iteration, timed by the frames it presents.
BENCHMARK(BM_DemoSceneFrame)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
