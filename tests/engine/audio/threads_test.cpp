// The library's threads against the game thread: the mixer renders the tree while the game attaches and
// detaches modules and changes their settings; the output thread takes the ring the mixer fills.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "compat/sys/thread.h"
#include "engine/audio/router.h"
#include "engine/audio/spatial.h"
#include "tests/engine/audio/audio_fixture.h"
#include "tools/content/data/wav_writer.h"

namespace zorva::test {
namespace {

using AudioThreads = AudioTest;

TEST_F(AudioThreads, TheGameChangesTheTreeWhileTheMixerRenders) {
    ASSERT_EQ(g_oxAudio.Init(), 0u);
    oxAudioOutput* output = g_oxAudio.output;
    compat::CaptureAudioDevice* device = g_capture.load();
    ASSERT_NE(device, nullptr);

    // The device plays on its own thread meanwhile, so the output thread keeps taking blocks.
    std::atomic<bool> playing{true};
    // The thread uses the device until `playing` turns false, so it has to be joined before Term.
    std::thread player([&] {
        while (playing) {
            device->Advance(256);
            compat::SleepMs(1);
        }
    });

    auto* adapter = new (std::nothrow) oxAudioChannelAdapter(2, 6);
    auto* buffer = new (std::nothrow) oxAudioBuffer(2);
    {
        // The lock is that of the module whose child list changes, because the mixer may be
        // walking the same list.
        std::lock_guard<oxAudioMutexPC> guard(output->lock);
        output->AddChild(adapter);
    }
    {
        std::lock_guard<oxAudioMutexPC> guard(adapter->lock);
        adapter->AddChild(buffer);
    }
    const uint64_t producedAtStart = output->producedSamples;
    for (int round = 0; round < 300; ++round) {
        auto* source = new (std::nothrow) ConstantModule(2);
        source->values[0] = float(round);
        {
            std::lock_guard<oxAudioMutexPC> guard(buffer->lock);
            buffer->AddChild(source);
        }
        // Settings change on an attached module between blocks or within one: the gain alternates
        // between 1 and 0.5, and each third round is muted.
        adapter->gain = round % 2 ? 0.5f : 1.0f;
        buffer->muted = round % 3 == 0;
        compat::SleepMicros(200);
        {
            std::lock_guard<oxAudioMutexPC> guard(buffer->lock);
            buffer->RemoveChild(source);
        }
        // The delete comes only after the removal under the lock; a source freed while still in
        // the list would leave the mixer a dangling pointer.
        delete source;
        oxAudioListener listener;
        listener.position.x = float(round);
        g_oxAudio.SetListener(listener);
    }
    // The mixer went on meanwhile, and the output thread took what it mixed (a busy machine may take a
    // while).
    for (int i = 0;
         i < 1000 && (output->producedSamples.load() == producedAtStart || output->playedSamples == 0); ++i)
        compat::SleepMs(5);
    // These hold only after the wait above, which gives the threads up to 1000 x 5 ms, about 5
    // seconds, to make progress.
    EXPECT_GT(output->producedSamples.load(), producedAtStart);
    EXPECT_GT(output->playedSamples.load(), 0u);
    EXPECT_GT(g_oxAudio.frameTime.load(), 0.0f);

    playing = false;
    player.join();
    {
        std::lock_guard<oxAudioMutexPC> guard(output->lock);
        // The mixer is still running here. Taking the adapter off the output cuts the whole branch
        // loose, so the buffer and the adapter can then be freed.
        output->RemoveChild(adapter);
    }
    delete buffer;
    delete adapter;
    g_oxAudio.Term();
    EXPECT_EQ(oxAudioHeapState().used, 0u);
}

// Sources decode and play on the mixing thread while the game starts, stops and re-opens them, applies
// spatial setups and pans a cluster.
class CountingEvents : public oxAudioSourceEvents {
  public:
    void OnStart(oxAudioPipeEntry*) override { ++starts; }
    void OnStop(oxAudioPipeEntry*) override { ++stops; }
    void OnLoop(oxAudioPipeEntry*) override { ++loops; }
    // The counters are atomic because events can be raised while the mixer renders and are read on
    // the test's thread. All four sources share this one listener.
    std::atomic<int> starts{0}, stops{0}, loops{0};
};

TEST_F(AudioThreads, TheGamePlaysAndStopsSourcesWhileTheMixerDecodesThem) {
    ASSERT_EQ(g_oxAudio.Init(), 0u);
    oxAudioOutput* output = g_oxAudio.output;
    compat::CaptureAudioDevice* device = g_capture.load();
    std::atomic<bool> playing{true};
    std::thread player([&] {
        while (playing) {
            device->Advance(256);
            compat::SleepMs(1);
        }
    });
    WaveSpec spec;
    spec.rate = 22050;
    for (int i = 0; i < 2000; ++i)
        spec.samples.push_back(int16_t(i * 13 % 20000));
    // The two labelled cues bound the loop from 100 to 900; the unlabelled one at 500 is a marker
    // inside it.
    spec.cues = {{1, 100, "loop"}, {2, 900, "loop"}, {3, 500, ""}};
    const std::vector<uint8_t> wave = WriteWave(spec);

    // The cluster pans onto five speakers, and the adapter takes those five channels to six for
    // the output.
    auto* adapter = new (std::nothrow) oxAudioChannelAdapter(5, 6);
    auto* cluster = new (std::nothrow) oxAudioCluster;
    {
        std::lock_guard<oxAudioMutexPC> guard(output->lock);
        output->AddChild(adapter);
    }
    {
        std::lock_guard<oxAudioMutexPC> guard(adapter->lock);
        adapter->AddChild(cluster);
    }
    CountingEvents events;
    oxAudioSourceSpatial* sources[4] = {};
    for (auto*& source : sources) {
        source = new (std::nothrow) oxAudioSourceSpatial;
        source->SetListener(0, &events);
        // The guard lasts for one pass of the loop, so the mixer can run between two attachments.
        std::lock_guard<oxAudioMutexPC> guard(cluster->buffer.lock);
        cluster->buffer.AddChild(source);
    }
    for (int round = 0; round < 200; ++round) {
        oxAudioSourceSpatial* source = sources[round % 4];
        // Rounds 0, 7, 14 and 21 reach sources 0, 3, 2 and 1, so each source has a sound from
        // round 21 on. Until its turn a source is played without one, and later rounds re-open
        // sounds that may be playing.
        if (round % 7 == 0) source->SetSoundData(wave.data(), uint32_t(wave.size()));
        source->loopCount = round % 3 == 0 ? -1 : 1;
        source->gameSetup.position = {float(round % 50), 0.0f, 5.0f, 0.0f};
        source->Play(round % 5 == 0 ? 0.01f : 0.0f);
        // Play comes first because ApplySetup leaves a stopped source alone, and ApplySetup comes
        // before the panning because it updates relativePosition.
        source->ApplySetup();
        // AddDirection keeps the larger entry, so without this clear the directions of earlier
        // rounds would pile up.
        ClearMatrix(cluster);
        AddDirection(cluster, source->relativePosition, 1.0f, 1.0f);
        compat::SleepMicros(300);
        // Odd rounds use only sources 1 and 3: source 1 is stopped with a 5 ms fade and source 3
        // at once. Sources 0 and 2 are never stopped here, so they get Play again while they may
        // still be sounding.
        if (round % 2) source->Stop(round % 4 == 1 ? 0.005f : 0.0f);
    }
    // Waiting for one more mixed block shows that the mixer is still running after all the
    // changes.
    const uint64_t produced = output->producedSamples;
    for (int i = 0; i < 1000 && output->producedSamples.load() == produced; ++i)
        compat::SleepMs(5);
    EXPECT_GT(events.starts.load(), 0);

    playing = false;
    player.join();
    {
        std::lock_guard<oxAudioMutexPC> guard(output->lock);
        // Once the adapter is off the output the mixer no longer reaches this branch, and the
        // modules are freed from the sources upwards.
        output->RemoveChild(adapter);
    }
    for (oxAudioSourceSpatial* source : sources)
        delete source;
    delete cluster;
    delete adapter;
    g_oxAudio.Term();
    // The heap is checked after Term, when the library's own modules must be gone as well as those
    // of the test.
    EXPECT_EQ(oxAudioHeapState().used, 0u);
}

}  // namespace
}  // namespace zorva::test
