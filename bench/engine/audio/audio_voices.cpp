// Voices: 1, 16 and 64 mono 22050 Hz sources (PCM WAVE in memory, looping) decoded, resampled and mixed
// into a stereo buffer, one 1024-frame block a iteration, against a plain float loop that copies and scales
// the same number of samples into a stereo block. And the reverb: one 1024-frame block through 1, 2 and 6
// channels at 2, 8 and 12 delay lines.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <mutex>
#include <vector>

#include "bench/settings.h"
#include "bench/sine_wave.h"
#include "engine/audio/codec.h"
#include "engine/audio/module.h"
#include "engine/audio/reverb.h"
#include "engine/audio/source.h"

namespace {

// The two audio benchmarks work on the shared g_oxAudio state: they install the heap, set the rate
// and the other settings, create their objects, time only the block processing, then delete the
// objects before taking the heap away again. The voices hang under one stereo buffer, and
// rendering that buffer is the timed step. The plain loop touches none of this state and gives the
// arithmetic's cost alone.
constexpr int kFrames = 1024;

char* Region() {
    // Static storage keeps the region off the stack. Both audio benchmarks use this one region, so
    // one must have finished with it before the next calls oxAudioHeapInit.
    alignas(128) static char region[kAudioHeapSize];
    return region;
}

// A second of a mono 22050 Hz sine as a 16-bit PCM WAVE file.
std::vector<uint8_t> MonoWave() {
    return bench::MonoSineWave(22050, 0.0627);
}

void BM_AudioVoices(benchmark::State& state) {
    oxAudioHeapInit(Region());
    // At 48000 Hz a block of 1024 frames takes about 1024 * 22050 / 48000 = 470 samples of each
    // wave.
    g_oxAudio.currentRate = 48000;
    auto* manager = new (std::nothrow) oxAudioCodecManager;
    oxAudioRegisterCodecs(manager);
    g_oxAudio.codecManager = manager;
    // Every voice is given a pointer into this one vector, which lives until the function returns,
    // after the voices are deleted.
    const std::vector<uint8_t> wave = MonoWave();
    auto* buffer = new (std::nothrow) oxAudioBuffer(2);
    buffer->OnAttach(nullptr);
    std::vector<oxAudioPipeEntry*> voices;
    for (int v = 0; v < state.range(0); ++v) {
        auto* source = new (std::nothrow) oxAudioPipeEntry;
        {
            // The lock covers only the attachment; it is released before the source gets its data
            // and starts.
            std::lock_guard<oxAudioMutexPC> guard(buffer->lock);
            buffer->AddChild(source);
        }
        source->SetSoundData(wave.data(), uint32_t(wave.size()));
        // One second lasts only about 47 blocks (48000 / 1024), so without looping later
        // iterations would time finished voices.
        source->loopCount = -1;
        source->gain = 0.5f;
        source->Play(0.0f);
        voices.push_back(source);
    }
    oxAudioRenderContext context;
    context.frames = kFrames;
    for (auto _ : state) {
        float* block = Render(buffer, context);
        benchmark::DoNotOptimize(block);
    }
    // An item is one voice's block, so the rates for 1, 16 and 64 voices can be compared directly.
    state.SetItemsProcessed(int64_t(state.iterations()) * state.range(0));
    for (oxAudioPipeEntry* source : voices)
        delete source;
    delete buffer;
    // The global pointer is cleared before the manager it refers to is deleted, and the heap goes
    // last.
    g_oxAudio.codecManager = nullptr;
    delete manager;
    oxAudioHeapInit(nullptr);
}

// The same number of samples copied and scaled into both channels of a stereo block.
void BM_PlainVoices(benchmark::State& state) {
    const int voices = int(state.range(0));
    std::vector<std::vector<float>> inputs(static_cast<size_t>(voices), std::vector<float>(kFrames));
    // At 0.0627 radians a sample a period is about 100 samples, so a block holds about ten.
    for (auto& input : inputs)
        for (int i = 0; i < kFrames; ++i)
            input[size_t(i)] = float(std::sin(double(i) * 0.0627) * 12000.0);
    std::vector<float> out(2 * kFrames);
    for (auto _ : state) {
        std::fill(out.begin(), out.end(), 0.0f);
        for (const auto& input : inputs)
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < kFrames; ++i)
                    out[size_t(c * kFrames + i)] += input[size_t(i)] * 0.5f;
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * voices);
}

void BM_AudioReverb(benchmark::State& state) {
    oxAudioHeapInit(Region());
    g_oxAudio.currentRate = 48000;
    const int channels = int(state.range(0));
    g_oxAudio.config.reverbComplexity = int32_t(state.range(1));
    std::vector<oxAudioReverb::Channel*> reverb;
    for (int c = 0; c < channels; ++c) {
        auto* channel = new (std::nothrow) oxAudioReverb::Channel;
        channel->SetRoomSize(10.0f);
        channel->SetMix(0.5f);
        channel->SetLineFilter(1, 0.5f);
        channel->tapCount = 8;
        channel->SetEarlyReflections(0.01f, 0.08f, 0.5f, 0.8f, 0.1f, 8, 0.5f);
        channel->preDelay = 0.02f;
        channel->lateGain = 0.7f;
        reverb.push_back(channel);
    }
    std::vector<float> in(kFrames), out(kFrames);
    for (int i = 0; i < kFrames; ++i)
        in[size_t(i)] = float(std::sin(double(i) * 0.0627) * 12000.0);
    for (auto _ : state) {
        // The channels run one after another on the same input and output blocks, so an
        // iteration's time is the sum over all channels.
        for (oxAudioReverb::Channel* channel : reverb)
            channel->Process(in.data(), out.data(), kFrames);
        benchmark::DoNotOptimize(out.data());
    }
    for (oxAudioReverb::Channel* channel : reverb)
        delete channel;
    // The setting is global and outlives this run, so 12 is put back.
    g_oxAudio.config.reverbComplexity = 12;
    oxAudioHeapInit(nullptr);
}

BENCHMARK(BM_AudioVoices)->Arg(1)->Arg(16)->Arg(64)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PlainVoices)->Arg(1)->Arg(16)->Arg(64)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_AudioReverb)->ArgsProduct({{1, 2, 6}, {2, 8, 12}})->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    // The reverb has no plain counterpart and therefore no pair.
    bench::RunBothSettings({{"BM_AudioVoices", "BM_PlainVoices"}});
    benchmark::Shutdown();
    return 0;
}
