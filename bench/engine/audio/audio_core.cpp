// The audio library's hot paths: a mixing step of 16 stereo buffers through channel adapters into a 5.1
// output, against a plain float loop that mixes the same samples straight into an interleaved block; and
// the audio heap's allocate/free pairs among live, fragmented blocks, against glibc malloc/free.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <vector>

#include "bench/settings.h"
#include "engine/audio/module.h"
#include "engine/audio/output.h"
#include "engine/audio/router.h"

namespace {

constexpr int kSources = 16;
constexpr int kFrames = 1024;

char* Region() {
    alignas(128) static char region[kAudioHeapSize];
    return region;
}

// A source that adds its samples into the block it is given.
class BenchSource : public oxAudioModule {
  public:
    BenchSource() : oxAudioModule(0, 2), samples(2 * kFrames) {
        for (size_t i = 0; i < samples.size(); ++i)
            samples[i] = float(int(i * 7919 % 20000) - 10000);
    }
    float* Process(oxAudioRenderContext& context) override {
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < context.frames; ++i)
                context.data[c * context.frames + i] += samples[size_t(c * kFrames + i)] * context.gain;
        return context.data;
    }
    std::vector<float> samples;
};

void BM_AudioMixStep(benchmark::State& state) {
    oxAudioHeapInit(Region());
    g_oxAudio.config.speakerMask = 0x3F;
    auto* output = new (std::nothrow) oxAudioOutput;
    output->SetChannelCount(6);
    std::vector<oxAudioModule*> modules;
    for (int s = 0; s < kSources; ++s) {
        auto* adapter = new (std::nothrow) oxAudioChannelAdapter(2, 6);
        auto* buffer = new (std::nothrow) oxAudioBuffer(2);
        auto* source = new (std::nothrow) BenchSource;
        output->AddChild(adapter);
        adapter->AddChild(buffer);
        buffer->AddChild(source);
        modules.insert(modules.end(), {source, buffer, adapter});
    }
    std::vector<float> drain(6 * 4096);
    for (auto _ : state) {
        {
            std::lock_guard<oxAudioMutexPC> guard(g_oxAudio.lock);
            output->MixStep();
        }
        state.PauseTiming();
        output->ring.Read(drain.data(), uint32_t(drain.size()));
        state.ResumeTiming();
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
    for (oxAudioModule* module : modules)
        delete module;
    delete output;
    oxAudioHeapInit(nullptr);
}

// The same samples and gains, mixed straight into an interleaved 5.1 block.
void BM_PlainInterleave(benchmark::State& state) {
    BenchSource source;
    std::vector<std::vector<float>> sources(kSources, source.samples);
    std::vector<float> out(6 * kFrames);
    const float rear = 0.5623413f;
    for (auto _ : state) {
        std::fill(out.begin(), out.end(), 0.0f);
        for (const std::vector<float>& s : sources) {
            const float* left = s.data();
            const float* right = s.data() + kFrames;
            for (int i = 0; i < kFrames; ++i) {
                float* frame = &out[size_t(i) * 6];
                frame[0] += left[i];
                frame[1] += right[i];
                frame[4] += left[i] * rear;
                frame[5] += right[i] * rear;
            }
        }
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
}

// Sizes of 128 to 896 bytes from a fixed sequence (5000 live blocks and their holes fit the 5 MB heap and
// its 8000 records).
uint32_t NextSize(uint32_t& seed) {
    seed = seed * 214013 + 2531011;
    return 128 + ((seed >> 16) & 0x7FFF) % 769;
}

// `live` blocks stay allocated with a hole after every second one; each iteration allocates one block and
// frees it.
template <void* (*Alloc)(uint32_t), void (*Free)(void*)>
void HeapPairs(benchmark::State& state) {
    const int live = int(state.range(0));
    uint32_t seed = 1;
    std::vector<void*> blocks;
    for (int i = 0; i < live + live / 2; ++i)
        blocks.push_back(Alloc(NextSize(seed)));
    for (size_t i = 2; i < blocks.size(); i += 3) {
        Free(blocks[i]);
        blocks[i] = nullptr;
    }
    if (std::count(blocks.begin(), blocks.end(), nullptr) != std::ptrdiff_t(live / 2)) {
        state.SkipWithError("the live blocks did not fit");
        return;
    }
    for (auto _ : state) {
        void* p = Alloc(NextSize(seed));
        benchmark::DoNotOptimize(p);
        Free(p);
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
    for (void* block : blocks)
        Free(block);
}

void* GlibcAlloc(uint32_t size) {
    return std::malloc(size);
}
void GlibcFree(void* p) {
    std::free(p);
}

void BM_AudioHeap(benchmark::State& state) {
    oxAudioHeapInit(Region());
    HeapPairs<&oxAudioAlloc, &oxAudioFree>(state);
    oxAudioHeapInit(nullptr);
}

void BM_Glibc(benchmark::State& state) {
    HeapPairs<&GlibcAlloc, &GlibcFree>(state);
}

BENCHMARK(BM_AudioMixStep)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PlainInterleave)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_AudioHeap)->Arg(50)->Arg(500)->Arg(5000);
BENCHMARK(BM_Glibc)->Arg(50)->Arg(500)->Arg(5000);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    bench::RunBothSettings({{"BM_AudioMixStep", "BM_PlainInterleave"}, {"BM_AudioHeap", "BM_Glibc"}});
    benchmark::Shutdown();
    return 0;
}
