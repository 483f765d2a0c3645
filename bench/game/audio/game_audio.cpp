// Game audio pipelines: one mixing block of a spatial pipeline whose 16, 64 or 256 looping sources are
// grouped into at most 16 panned clusters, against the same sources each spatialised by a cluster of its
// own; and one block of a mixed stereo pipeline per stereo source. Every run counts the C heap's
// allocations per block and the audio heap blocks it gained per block (the pipelines allocate nothing once
// running).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <mutex>
#include <new>
#include <vector>

#include "bench/malloc_count.h"
#include "bench/settings.h"
#include "bench/sine_wave.h"
#include "engine/audio/codec.h"
#include "engine/audio/module.h"
#include "engine/audio/spatial.h"
#include "game/audio/manager/audio_group_pipeline.h"

namespace {

constexpr int kFrames = 1024;

char* Region() {
    alignas(128) static char region[kAudioHeapSize];
    return region;
}

// A second of a mono 48 kHz sine as a 16-bit PCM WAVE file.
std::vector<uint8_t> MonoWave() {
    return bench::MonoSineWave(48000, 0.1309);
}

// The place of source i of n: spread over the sphere at distances from 2 to 30.
oxAudioVector Place(int i, int n) {
    const float golden = 3.14159265f * (3.0f - std::sqrt(5.0f));
    const float y = 1.0f - 2.0f * (float(i) + 0.5f) / float(n);
    const float r = std::sqrt(1.0f - y * y);
    const float d = 2.0f + 28.0f * float((i * 37) % n) / float(n);
    return {d * r * std::cos(golden * float(i)), d * y, d * r * std::sin(golden * float(i)), 0.0f};
}

// The library set up for one benchmark: heap, codecs and a stereo destination block.
class AudioBench {
  public:
    AudioBench() {
        oxAudioHeapInit(Region());
        g_oxAudio.currentRate = 48000;
        codecs_ = new (std::nothrow) oxAudioCodecManager;
        oxAudioRegisterCodecs(codecs_);
        g_oxAudio.codecManager = codecs_;
        wave = MonoWave();
        destination = new (std::nothrow) oxAudioBuffer(2);
        destination->OnAttach(nullptr);
        context.frames = kFrames;
    }
    ~AudioBench() {
        delete destination;
        g_oxAudio.codecManager = nullptr;
        delete codecs_;
        oxAudioHeapInit(nullptr);
    }
    void Start(oxAudioSourceBase* source) {
        source->SetSoundData(wave.data(), uint32_t(wave.size()));
        source->loopCount = -1;
        source->Play(0.0f);
    }
    // Blocks rendered, with the allocations per block of both heaps as counters.
    template <typename Block>
    void Run(benchmark::State& state, Block block) {
        block();  // warm
        const uint64_t mallocs = bench::MallocCount();
        const uint32_t heap = oxAudioHeapState().allocations;
        for (auto _ : state)
            block();
        const double blocks = double(std::max<int64_t>(int64_t(state.iterations()), 1));
        state.counters["mallocs_per_block"] = double(bench::MallocCount() - mallocs) / blocks;
        state.counters["audio_heap_blocks_gained_per_block"] =
            double(oxAudioHeapState().allocations - heap) / blocks;
    }

    std::vector<uint8_t> wave;
    oxAudioBuffer* destination = nullptr;
    oxAudioRenderContext context;

  private:
    oxAudioCodecManager* codecs_ = nullptr;
};

void BM_SpatialClustered(benchmark::State& state) {
    AudioBench bench;
    const int n = int(state.range(0));
    auto* pipeline = new (std::nothrow) CAudioSpatialPipeline("SFX", nullptr);
    AttachAudioModule(bench.destination, pipeline->Entry());
    for (int i = 0; i < n; ++i) {
        auto* source = static_cast<oxAudioSourceSpatial*>(pipeline->CreateSource());
        source->gameSetup.position = Place(i, n);
        bench.Start(source);
    }
    bench.Run(state, [&] { benchmark::DoNotOptimize(Render(bench.destination, bench.context)); });
    state.SetItemsProcessed(int64_t(state.iterations()));
    delete pipeline;
}

// The same sources and mix, each source spatialised by a cluster of its own every block.
void BM_SpatialPerSource(benchmark::State& state) {
    AudioBench bench;
    const int n = int(state.range(0));
    auto* mix = new (std::nothrow) oxAudioBuffer(5);
    auto* entry = new (std::nothrow) oxAudioChannelAdapter(5, 2);
    AttachAudioModule(bench.destination, entry);
    AttachAudioModule(entry, mix);
    std::vector<oxAudioSourceSpatial*> sources;
    std::vector<oxAudioCluster*> clusters;
    for (int i = 0; i < n; ++i) {
        auto* source = new (std::nothrow) oxAudioSourceSpatial;
        auto* cluster = new (std::nothrow) oxAudioCluster;
        source->gameSetup.position = Place(i, n);
        AttachAudioModule(&cluster->buffer, source);
        AttachAudioModule(mix, cluster);
        bench.Start(source);
        sources.push_back(source);
        clusters.push_back(cluster);
    }
    bench.Run(state, [&] {
        for (int i = 0; i < n; ++i) {
            sources[size_t(i)]->ApplySetup();
            ClearMatrix(clusters[size_t(i)]);
            AddDirection(clusters[size_t(i)], sources[size_t(i)]->relativePosition, 1.0f, 1.0f);
        }
        benchmark::DoNotOptimize(Render(bench.destination, bench.context));
    });
    state.SetItemsProcessed(int64_t(state.iterations()));
    for (int i = 0; i < n; ++i) {
        DetachAudioModule(sources[size_t(i)]);
        delete sources[size_t(i)];
        DetachAudioModule(clusters[size_t(i)]);
        delete clusters[size_t(i)];
    }
    DetachAudioModule(mix);
    delete mix;
    DetachAudioModule(entry);
    delete entry;
}

// Stereo sources of a mixed stereo pipeline: items are sources mixed.
void BM_StereoSources(benchmark::State& state) {
    AudioBench bench;
    const int n = int(state.range(0));
    auto* pipeline = new (std::nothrow) CAudioMixedStereoPipeline("SFX_LIFE_SYSTEM", nullptr);
    AttachAudioModule(bench.destination, pipeline->Entry());
    for (int i = 0; i < n; ++i)
        bench.Start(pipeline->CreateSource());
    bench.Run(state, [&] { benchmark::DoNotOptimize(Render(bench.destination, bench.context)); });
    state.SetItemsProcessed(int64_t(state.iterations()) * n);
    delete pipeline;
}

BENCHMARK(BM_SpatialClustered)->Arg(16)->Arg(64)->Arg(256)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SpatialPerSource)->Arg(16)->Arg(64)->Arg(256)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StereoSources)->Arg(16)->Arg(64)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    bench::RunBothSettings({{"BM_SpatialClustered", "BM_SpatialPerSource"}},
                           {"mallocs_per_block", "audio_heap_blocks_gained_per_block"});
    benchmark::Shutdown();
    return 0;
}
