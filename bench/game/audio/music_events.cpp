// The scenario music's events: a music source's listener only queues what the mixing thread reports
// ({source, event, marker} in the fixed ring), and the main thread hands the queue on in its frame. Two
// measures, quiet and oversubscribed: the time per event through the ring (queued on another thread, handed
// on to the source's conditions by the main thread) against the same events dispatched directly on the
// reporting thread; and the frames of the main thread from a mixing-thread end to the transition its link
// makes (counter "frames": 1 when the frame after the end always sees it).
#include <benchmark/benchmark.h>

#include <atomic>
#include <new>
#include <thread>

#include "bench/settings.h"
#include "engine/audio/oxaudio.h"
#include "game/audio/music/music_pipeline.h"
#include "game/audio/music/music_stream.h"

namespace {

constexpr int kEvents = 256;

char* MusicRegion() {
    alignas(128) static char region[kAudioHeapSize];
    return region;
}

// Counts the conditions that fired.
struct BenchListener final : CAudioConditionListener {
    void OnConditionFired(CAudioStreamCondition&) override { ++fired; }
    int64_t fired = 0;
};

// A source whose table holds four conditions: loop, marker, start (unarmed, they never consume) and end.
struct BenchSource {
    BenchSource() {
        oxAudioHeapInit(MusicRegion());
        source = new (std::nothrow) CAudioMusicSource;
        source->Listen();
        const int32_t kinds[4] = {kAudioConditionOnLoop, kAudioConditionOnAllMarkers, kAudioConditionOnStart,
                                  kAudioConditionOnEnd};
        for (int i = 0; i < 4; ++i) {
            conditions[i].kind = kinds[i];
            conditions[i].scenarioMet = true;
            conditions[i].listener = &listener;
            source->AddCondition(&conditions[i]);
        }
    }
    ~BenchSource() {
        delete source;
        MusicEvents().Clear();
        oxAudioHeapInit(nullptr);
    }
    CAudioMusicSource* source = nullptr;
    CAudioStreamCondition conditions[4];
    BenchListener listener;
};

// Events reported on a second thread, handed on by this one.
void BM_QueuedEvents(benchmark::State& state) {
    BenchSource bench;
    for (auto _ : state) {
        std::thread mixer([&bench] {
            for (int i = 0; i < kEvents; ++i)
                bench.source->OnLoop(bench.source);
        });
        mixer.join();
        DispatchMusicEvents();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kEvents);
    state.counters["fired"] = double(bench.listener.fired) / double(state.iterations() * kEvents);
}

// The same events dispatched where they are reported, on a second thread.
void BM_DirectDispatch(benchmark::State& state) {
    BenchSource bench;
    for (auto _ : state) {
        std::thread mixer([&bench] {
            for (int i = 0; i < kEvents; ++i)
                bench.source->Dispatch(kMusicEventLooped, 0);
        });
        mixer.join();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kEvents);
    state.counters["fired"] = double(bench.listener.fired) / double(state.iterations() * kEvents);
}

// An end reported by the "mixing" thread at a random moment of the main thread's frames: the frames until
// the condition that watches it fires.
void BM_EndToTransition(benchmark::State& state) {
    BenchSource bench;
    double frames = 0;
    for (auto _ : state) {
        const int64_t before = bench.listener.fired;
        std::atomic<bool> reported{false};
        std::thread mixer([&bench, &reported] {
            bench.source->OnEnd(bench.source);
            reported.store(true, std::memory_order_release);
        });
        bool seen = false;
        int64_t count = 0;
        while (bench.listener.fired == before) {
            // A frame: the music manager's hand-over of the ring.
            const bool wasReported = reported.load(std::memory_order_acquire);
            DispatchMusicEvents();
            if (wasReported) {
                seen = true;
                ++count;
            }
            if (!seen) std::this_thread::yield();
        }
        mixer.join();
        frames += double(count);
    }
    state.counters["frames"] = frames / double(state.iterations());
}

BENCHMARK(BM_QueuedEvents)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DirectDispatch)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EndToTransition)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    bench::RunBothSettings({{"BM_QueuedEvents", "BM_DirectDispatch"}}, {"frames", "fired"});
    benchmark::Shutdown();
    return 0;
}
