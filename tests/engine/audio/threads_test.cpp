// The library's threads against the game thread: the mixer renders the tree while the game attaches and
// detaches modules and changes their settings; the output thread takes the ring the mixer fills.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "compat/sys/thread.h"
#include "engine/audio/router.h"
#include "tests/engine/audio/audio_fixture.h"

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
    std::thread player([&] {
        while (playing) {
            device->Advance(256);
            compat::SleepMs(1);
        }
    });

    auto* adapter = new (std::nothrow) oxAudioChannelAdapter(2, 6);
    auto* buffer = new (std::nothrow) oxAudioBuffer(2);
    {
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
        adapter->gain = round % 2 ? 0.5f : 1.0f;
        buffer->muted = round % 3 == 0;
        compat::SleepMicros(200);
        {
            std::lock_guard<oxAudioMutexPC> guard(buffer->lock);
            buffer->RemoveChild(source);
        }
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
    EXPECT_GT(output->producedSamples.load(), producedAtStart);
    EXPECT_GT(output->playedSamples.load(), 0u);
    EXPECT_GT(g_oxAudio.frameTime.load(), 0.0f);

    playing = false;
    player.join();
    {
        std::lock_guard<oxAudioMutexPC> guard(output->lock);
        output->RemoveChild(adapter);
    }
    delete buffer;
    delete adapter;
    g_oxAudio.Term();
    EXPECT_EQ(oxAudioHeapState().used, 0u);
}

}  // namespace
}  // namespace zorva::test
