#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <mutex>
#include <vector>

#include "compat/sys/thread.h"
#include "tests/engine/audio/audio_fixture.h"

namespace zorva::test {
namespace {

// An output of its own (no mixing thread): the test mixes with MixStep and moves the capture device's
// play cursor, so every block is known.
class AudioOutputTest : public AudioTest {
  protected:
    void Open() {
        output_ = new (std::nothrow) oxAudioOutputPC(nullptr, g_oxAudio.stickyFocus);
        ASSERT_NE(output_, nullptr);
        device_ = g_capture.load();
    }
    void TearDown() override {
        delete output_;
        output_ = nullptr;
        AudioTest::TearDown();
    }
    // One notification: the block the output thread writes for it.
    std::vector<int16_t> NextBlock() {
        const size_t before = device_->WrittenCount();
        device_->Advance(compat::AudioDevice::kBlockFrames);
        if (!device_->WaitWritten(before + 1, 5000)) return {};
        return device_->Written().back().samples;
    }
    void Attach(oxAudioModule* module) {
        std::lock_guard<oxAudioMutexPC> guard(output_->lock);
        output_->AddChild(module);
    }

    oxAudioOutputPC* output_ = nullptr;
    compat::CaptureAudioDevice* device_ = nullptr;
};

// 5.1: internal channel c held at (c + 1) x 1000 lies at positions 0, 1, 4, 5, 2, 3 of each frame, and the
// low-frequency channel is the moving sum of 256 samples / 64.
TEST_F(AudioOutputTest, FivePointOneInterleavesInTheDeviceOrder) {
    Open();
    ASSERT_EQ(output_->ChannelCount(), 6);
    EXPECT_EQ(g_oxAudio.config.speakerMask, 0x3F);
    auto* source = new (std::nothrow) ConstantModule(6);
    for (int c = 0; c < 6; ++c)
        source->values[c] = float(c + 1) * 1000.0f;
    Attach(source);
    output_->MixStep();
    EXPECT_EQ(output_->producedSamples, 1024u);
    std::vector<int16_t> block = NextBlock();
    ASSERT_EQ(block.size(), 6u * 1024);
    for (int i = 0; i < 1024; ++i) {
        const int16_t* frame = &block[size_t(i) * 6];
        const int lfe = i < 255 ? int((i + 1) * 6000.0 / 64) : 24000;
        ASSERT_EQ(frame[0], 1000) << i;
        ASSERT_EQ(frame[1], 2000) << i;
        ASSERT_EQ(frame[2], 5000) << i;
        ASSERT_EQ(frame[3], lfe) << i;
        ASSERT_EQ(frame[4], 3000) << i;
        ASSERT_EQ(frame[5], 4000) << i;
    }
    EXPECT_EQ(block[3], 93);
    EXPECT_EQ(block[6 + 3], 187);
    EXPECT_EQ(output_->playedSamples, 1024u);
    delete source;
}

TEST_F(AudioOutputTest, SamplesAreTruncatedAndClampedTo16Bits) {
    g_oxAudio.config.speakerMask = 3;
    g_captureSettings.speakers = compat::SpeakerConfig::Stereo;
    Open();
    auto* source = new (std::nothrow) ConstantModule(2);
    source->values[0] = 40000.7f;
    source->values[1] = -1.9f;
    Attach(source);
    output_->MixStep();
    std::vector<int16_t> block = NextBlock();
    ASSERT_EQ(block.size(), 2u * 1024);
    EXPECT_EQ(block[0], 32767);
    EXPECT_EQ(block[1], -1);
    source->values[0] = -40000.0f;
    output_->MixStep();
    block = NextBlock();
    EXPECT_EQ(block[0], -32768);
    delete source;
}

// A block is due and the ring holds 300 frames: they are written, then 724 frames of silence.
TEST_F(AudioOutputTest, AShortRingIsFollowedBySilence) {
    g_captureSettings.speakers = compat::SpeakerConfig::Stereo;
    Open();
    std::vector<float> frames(600, 100.0f);
    ASSERT_EQ(output_->ring.Write(frames.data(), 600), 600u);
    std::vector<int16_t> block = NextBlock();
    ASSERT_EQ(block.size(), 2048u);
    for (size_t i = 0; i < block.size(); ++i)
        ASSERT_EQ(block[i], i < 600 ? 100 : 0) << i;
    EXPECT_EQ(output_->playedSamples, 300u);
    // Each block goes one block further round the buffer.
    NextBlock();
    std::vector<compat::CaptureAudioDevice::Block> written = device_->Written();
    ASSERT_EQ(written.size(), 2u);
    EXPECT_EQ(written[1].offset, (written[0].offset + 4096) % 16384);
}

// Neither sticky focus nor an active application: nothing is written, the ring fills and the mixer then
// mixes nothing.
TEST_F(AudioOutputTest, AnInactiveApplicationWritesNothing) {
    Open();
    g_oxAudio.applicationActive = false;
    for (int i = 0; i < 6; ++i) {
        output_->MixStep();
        device_->Advance(compat::AudioDevice::kBlockFrames);
    }
    EXPECT_FALSE(device_->WaitWritten(1, 300));
    EXPECT_EQ(output_->producedSamples, 4096u);
    EXPECT_EQ(output_->ring.FreeCount(), 0u);
    EXPECT_EQ(output_->playedSamples, 0u);
    // Active again, blocks flow.
    g_oxAudio.applicationActive = true;
    EXPECT_EQ(NextBlock().size(), 6u * 1024);
    EXPECT_EQ(output_->playedSamples, 1024u);
}

TEST_F(AudioOutputTest, StickyFocusKeepsSoundingWhileInactive) {
    g_oxAudio.stickyFocus = true;
    Open();
    g_oxAudio.applicationActive = false;
    EXPECT_EQ(NextBlock().size(), 6u * 1024);
}

// The speakers report quad: two channels are opened (mask 0x33 on the device), the mixer runs stereo.
TEST_F(AudioOutputTest, QuadSpeakersOpenTwoChannels) {
    g_captureSettings.speakers = compat::SpeakerConfig::Quad;
    Open();
    EXPECT_EQ(output_->DeviceChannels(), 2);
    EXPECT_EQ(output_->ChannelCount(), 2);
    EXPECT_EQ(g_oxAudio.config.speakerMask, 3);
    EXPECT_EQ(output_->DriverName(), "capture");
}

// A mono device under the two-channel mixer gets (L + R) / 2 and a block of its own size.
TEST_F(AudioOutputTest, AMonoDeviceGetsTheStereoMixFoldedDown) {
    g_captureSettings.speakers = compat::SpeakerConfig::Mono;
    Open();
    EXPECT_EQ(output_->ChannelCount(), 2);
    auto* source = new (std::nothrow) ConstantModule(2);
    source->values[0] = 1000.0f;
    source->values[1] = 3000.0f;
    Attach(source);
    output_->MixStep();
    std::vector<int16_t> block = NextBlock();
    ASSERT_EQ(block.size(), 1024u);
    EXPECT_EQ(block[0], 2000);
    EXPECT_EQ(block[1023], 2000);
    delete source;
}

// Without a device the ring is drained in real time and counted as played.
TEST_F(AudioOutputTest, WithoutADeviceTheRingDrains) {
    g_captureSettings.refuse = true;
    Open();
    EXPECT_EQ(output_->DeviceChannels(), 0);
    EXPECT_EQ(output_->ChannelCount(), 2);
    EXPECT_EQ(output_->DriverName(), "none");
    output_->MixStep();
    for (int i = 0; i < 500 && output_->playedSamples.load() < 1024; ++i)
        compat::SleepMs(10);
    EXPECT_EQ(output_->playedSamples, 1024u);
}

// A device that stops is released, and a new one is made on a later pass.
TEST_F(AudioOutputTest, ALostDeviceIsMadeAgain) {
    Open();
    const int made = g_capturesMade;
    device_->SetLost(true);
    for (int i = 0; i < 500 && g_capturesMade == made; ++i)
        compat::SleepMs(10);
    ASSERT_EQ(g_capturesMade, made + 1);
    compat::CaptureAudioDevice* next = g_capture.load();
    // The new device plays once the output thread has started it.
    for (int i = 0; i < 500 && !next->Playing(); ++i)
        compat::SleepMs(10);
    device_ = next;
    EXPECT_EQ(NextBlock().size(), 6u * 1024);
}

TEST_F(AudioOutputTest, ChannelCountsSetTheMask) {
    oxAudioOutput output;
    struct Case {
        int32_t channels;
        int32_t mask;
    };
    for (Case c : {Case{2, 3}, Case{4, 0xF}, Case{6, 0x3F}, Case{8, 0xFF}, Case{3, 1}, Case{1, 1}}) {
        output.SetChannelCount(c.channels);
        EXPECT_EQ(g_oxAudio.config.speakerMask, c.mask) << c.channels;
        EXPECT_EQ(output.inputChannels, c.channels);
        EXPECT_EQ(output.ring.Capacity(), uint32_t(c.channels) * 4096);
        EXPECT_EQ(output.ring.FreeCount(), uint32_t(c.channels) * 4096);
    }
}

TEST(AudioInterleave, PositionsFollowTheDeviceOrder) {
    const int32_t six[6] = {0, 1, 4, 5, 2, 3};
    for (int c = 0; c < 6; ++c)
        EXPECT_EQ(oxAudioInterleavePosition(c, 6), six[c]);
    EXPECT_EQ(oxAudioInterleavePosition(6, 8), 6);
    EXPECT_EQ(oxAudioInterleavePosition(4, 8), 2);
    for (int c = 0; c < 4; ++c)
        EXPECT_EQ(oxAudioInterleavePosition(c, 4), c);
}

// A steady low-frequency input v settles at 4 v once 256 samples have passed, across blocks.
TEST_F(AudioTest, TheLowFrequencyFilterSettlesAtFourTimesASteadyInput) {
    oxAudioOutput output;
    std::vector<float> block(100, 10.0f);
    float last = 0.0f;
    for (int i = 0; i < 3; ++i) {
        std::vector<float> x = block;
        output.FilterLowFrequency(x.data(), 100);
        last = x.back();
        if (i == 0) {
            EXPECT_FLOAT_EQ(x[0], 10.0f / 64);
        }
    }
    EXPECT_FLOAT_EQ(last, 40.0f);
}

// The ring wraps at its end in both directions.
TEST(AudioRing, WritesAndReadsWrapAround) {
    oxAudioRingBuffer<float, oxAudioMutexPC> ring;
    float storage[8];
    ring.Reset(storage, 8);
    float in[6] = {1, 2, 3, 4, 5, 6};
    float out[8] = {};
    EXPECT_EQ(ring.Write(in, 6), 6u);
    EXPECT_EQ(ring.Read(out, 4), 4u);
    EXPECT_EQ(ring.Write(in, 6), 6u);  // 2 at the end, 4 from the start
    EXPECT_EQ(ring.Write(in, 1), 0u);  // full
    EXPECT_EQ(ring.Read(out, 8), 8u);
    const float expected[8] = {5, 6, 1, 2, 3, 4, 5, 6};
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(out[i], expected[i]) << i;
    EXPECT_EQ(ring.Read(out, 1), 0u);
    EXPECT_EQ(ring.FreeCount(), 8u);
}

}  // namespace
}  // namespace zorva::test
