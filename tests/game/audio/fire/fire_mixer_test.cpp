// Fire sounds start, pan and go silent while the mixing thread renders them: every change to the module
// tree is made under the lock of the module it changes (run under ThreadSanitizer in the tsan build).
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

#include "compat/sys/thread.h"
#include "game/audio/audio_manager_services.h"
#include "game/audio/fire/audio_fire.h"
#include "tests/engine/audio/audio_fixture.h"
#include "tools/content/data/wav_writer.h"

namespace zorva::test {
namespace {

// A pipeline under the output; sources given up are freed on the game thread.
class MixerManager final : public IAudioManagerServices {
  public:
    // The manager installs itself as the audio services for its whole lifetime and clears them on
    // destruction, so it has to outlive the sounds that give their sources back through it.
    MixerManager() { SetAudioManagerServices(this); }
    ~MixerManager() override { SetAudioManagerServices(nullptr); }
    CResource* ResolveCurve(CResourceBank*, uint64_t) override { return nullptr; }
    void RegisterController(CAudioController*) override {}
    void UnregisterController(CAudioController*) override {}
    CAudioMixPreset* CurrentMixPreset() override { return nullptr; }
    void SetCurrentMixPreset(CAudioMixPreset*) override {}
    oxAudioModule* GetPipeline(const char*) override { return pipeline; }
    oxAudioSourceBase* NewSource(oxAudioModule*, int32_t) override {
        // The list keeps each source so that FreeReleased can delete it later; code holding a
        // source gives it up by setting its release mark.
        sources.push_back(new (std::nothrow) oxAudioSourceBase);
        return sources.back();
    }
    void ConnectToPipeline(oxAudioModule* to, oxAudioModule* module) override {
        // The lock taken is that of the module whose child list changes, because the player thread
        // may be walking that list at the same moment.
        std::lock_guard<oxAudioMutexPC> guard(to->lock);
        to->AddChild(module);
    }
    void DisconnectFromPipeline(oxAudioModule* from, oxAudioModule* module) override {
        std::lock_guard<oxAudioMutexPC> guard(from->lock);
        from->RemoveChild(module);
    }
    void FreeReleased() {
        for (size_t i = 0; i < sources.size();) {
            // Deleting fills the gap with the last entry, so the index stays put to examine the
            // entry moved in. With A released in A, B, C the list becomes C, B and index 0 is
            // looked at again.
            if (!sources[i]->release) {
                ++i;
                continue;
            }
            delete sources[i];
            sources[i] = sources.back();
            sources.pop_back();
        }
    }
    oxAudioBuffer* pipeline = nullptr;
    std::vector<oxAudioSourceBase*> sources;
};

class FireMixerTest : public AudioTest {};

TEST_F(FireMixerTest, FireSoundsChangeTheTreeWhileTheMixerRendersIt) {
    ASSERT_EQ(g_oxAudio.Init(), 0u);
    oxAudioOutput* output = g_oxAudio.output;
    compat::CaptureAudioDevice* device = g_capture.load();
    std::atomic<bool> playing{true};
    // This thread drives the capture device, and so the rendering, until the flag drops; the tree
    // changes below run against it.
    std::thread player([&] {
        while (playing) {
            device->Advance(256);
            compat::SleepMs(1);
        }
    });
    WaveSpec spec;
    for (int i = 0; i < 4000; ++i)
        spec.samples.push_back(int16_t(i * 37 % 16000));
    const std::vector<uint8_t> wave = WriteWave(spec);

    MixerManager manager;
    // The adapter receives its pipeline before it joins the output, so the mixer first meets a
    // finished branch.
    auto* adapter = new (std::nothrow) oxAudioChannelAdapter(5, output->ChannelCount());
    manager.pipeline = new (std::nothrow) oxAudioBuffer(5);
    {
        std::lock_guard<oxAudioMutexPC> guard(adapter->lock);
        adapter->AddChild(manager.pipeline);
    }
    {
        std::lock_guard<oxAudioMutexPC> guard(output->lock);
        output->AddChild(adapter);
    }
    {
        CAudioFireManager& fires = g_AudioFireManager;
        fires.Init();
        std::vector<CAudioFireSound> sounds(2);
        for (CAudioFireSound& s : sounds) {
            s.fallOffDistance.value = 50.0f;
            s.wave.soundData = wave.data();
            s.wave.soundBytes = uint32_t(wave.size());
        }
        CAudioFirePreset preset;
        preset.sounds.elements = sounds.data();
        preset.sounds.count = preset.sounds.capacity = 2;
        fires.Register(&preset);
        int looping = 0;
        for (int frame = 0; frame < 300; ++frame) {
            // Six frames with fire alternate with six without, so 300 frames give 25 spells of
            // starting and going silent.
            if ((frame / 6) % 2 == 0) {
                // The position sweeps from -10 to 9 in 20 frames, out of step with the 12-frame on
                // and off cycle, so spells begin at different pans: -10, then 2, then -6.
                const float x = float(frame % 20) - 10.0f;
                fires.ReportFire({{{2, 0, 0, 0}, {0, 2, 0, 0}, {0, 0, 2, 0}, {x, 0, 8, 1}}}, &preset);
            }
            fires.UpdatePass3();
            manager.FreeReleased();
            // The peak is taken after released sources are deleted, so it counts those still held:
            // one for each of the two sounds.
            looping = std::max(looping, int(manager.sources.size()));
            compat::SleepMicros(300);
        }
        EXPECT_EQ(looping, 2);
        fires.Unregister(&preset);
        fires.Term();
        // The vector owns the array, so the preset lets go of it before both are destroyed.
        preset.sounds.elements = nullptr;
        preset.sounds.count = preset.sounds.capacity = 0;
    }  // the sounds leave the pipeline as they go
    manager.FreeReleased();
    EXPECT_TRUE(manager.sources.empty());
    EXPECT_EQ(manager.pipeline->FirstChild(), nullptr);

    // The player must be joined before the output is taken apart, as it uses the device until its
    // last pass.
    playing = false;
    player.join();
    {
        std::lock_guard<oxAudioMutexPC> guard(output->lock);
        output->RemoveChild(adapter);
    }
    delete manager.pipeline;
    delete adapter;
    g_oxAudio.Term();
    // Checked after the modules are deleted and the audio is terminated, so a block still in use
    // here is a leak.
    EXPECT_EQ(oxAudioHeapState().used, 0u);
}

}  // namespace
}  // namespace zorva::test
