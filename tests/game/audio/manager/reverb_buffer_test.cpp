// Reverb units: the named input buffer, presets written into every channel but the low-frequency one,
// the neutral setting, the store-only apply of an unconnected unit and what the unit then mixes, and the
// reverberation a 5.1 device plays on each of its speakers.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

#include "engine/audio/output.h"

#include "game/audio/manager/audio_levels.h"
#include "game/audio/manager/audio_reverb_buffer.h"
#include "tests/game/audio/manager/manager_fixture.h"

namespace zorva::test {
namespace {

// A unit under a destination buffer that a root holds, so that it is attached and its channels exist.
class ReverbBufferTest : public AudioTest {
  protected:
    CAudioReverbBuffer* Attach(int32_t channels) {
        destination_ = new (std::nothrow) oxAudioBuffer(channels);
        unit_ = new (std::nothrow) CAudioReverbBuffer("ReverbSFX", channels);
        {
            std::lock_guard<oxAudioMutexPC> guard(root_.lock);
            root_.AddChild(destination_);
        }
        std::lock_guard<oxAudioMutexPC> guard(destination_->lock);
        destination_->AddChild(unit_);
        return unit_;
    }
    void TearDown() override {
        delete unit_;
        delete destination_;
        RemoveAllChildren(&root_);
        AudioTest::TearDown();
    }
    oxAudioModule root_;
    oxAudioBuffer* destination_ = nullptr;
    CAudioReverbBuffer* unit_ = nullptr;
};

TEST(DecibelsToGain, ConvertsLevels) {
    const struct {
        float level, gain;
    } cases[] = {{0.0f, 1.0f}, {-6.0206f, 0.5f}, {6.0206f, 2.0f}, {-20.0f, 0.1f}, {-80.0f, 1e-4f}};
    for (const auto& row : cases)
        EXPECT_NEAR(DecibelsToGain(row.level), row.gain, row.gain * 1e-5f) << row.level;
}

TEST_F(ReverbBufferTest, TheUnitFeedsFromItsNamedInputBufferOnly) {
    CAudioReverbBuffer* unit = Attach(6);
    EXPECT_STREQ(unit->Name(), "ReverbSFX");
    EXPECT_EQ(unit->ChildCount(), 1);
    EXPECT_EQ(unit->FirstChild(), unit->Input());
    EXPECT_STREQ(unit->Input()->Name(), "Reverb buffer");
    EXPECT_EQ(unit->Input()->outputChannels, 6);
    EXPECT_EQ(unit->ChannelCount(), 6);
    EXPECT_EQ(unit->Preset(), nullptr);
}

TEST_F(ReverbBufferTest, APresetSetsEveryChannelButTheLowFrequencyOne) {
    CAudioReverbBuffer* unit = Attach(6);
    CAudioReverbPreset preset;
    SetPresetLevels(preset, 0.0f, -6.0206f, 4);
    CAudioReverberation& late = preset.reverberation.record;
    late.delay.value = 0.02f;
    late.roomSize.value = 10.0f;
    late.gain.value = -20.0f;
    late.density.value = 1.5f;
    late.filterFrequency.value = 0.4f;
    late.isFilterLowPass.value = 1;
    CAudioEarlyReflections& early = preset.earlyReflections.record;
    early.delayFirst.value = 0.01f;
    early.delayLast.value = 0.05f;
    early.gainFirst.value = 0.0f;
    early.gainLast.value = -6.0206f;
    unit->ApplyPreset(&preset);
    EXPECT_EQ(unit->Preset(), &preset);

    // The reference channel: the library's own set-up of the same values.
    oxAudioReverb::Channel reference;
    reference.SetRoomSize(10.0f);
    reference.SetLineFilter(1, 0.4f);
    for (int32_t c = 0; c < 5; ++c) {
        const oxAudioReverb::Channel& ch = *unit->ChannelAt(c);
        EXPECT_FLOAT_EQ(ch.dryGain, 1.0f) << c;
        EXPECT_NEAR(ch.wetGain, 0.5f, 1e-5f) << c;
        EXPECT_EQ(ch.tapCount, 4) << c;
        EXPECT_FLOAT_EQ(ch.taps[0].delay, 0.01f);
        EXPECT_FLOAT_EQ(ch.taps[0].gain, 1.0f);
        EXPECT_FLOAT_EQ(ch.taps[3].delay, 0.05f);
        EXPECT_NEAR(ch.taps[3].gain, 0.5f, 1e-5f);
        EXPECT_FLOAT_EQ(ch.preDelay, 0.02f);
        EXPECT_NEAR(ch.lateGain, 0.1f, 1e-6f);
        EXPECT_EQ(ch.mix, 1.0f);  // "Density" is the mix, clamped
        for (int j = 0; j < ch.lineCount; ++j) {
            EXPECT_EQ(ch.lines[j].length, reference.lines[j].length) << c << " line " << j;
            EXPECT_EQ(ch.lines[j].filterType, 1u);
            EXPECT_FLOAT_EQ(ch.lines[j].c0, reference.lines[j].c0);
            EXPECT_EQ(ch.lines[j].g, -1.0f);
        }
    }
    // Channel 5 keeps the values it was made with.
    const oxAudioReverb::Channel& lfe = *unit->ChannelAt(5);
    EXPECT_EQ(lfe.dryGain, 1.0f);
    EXPECT_EQ(lfe.wetGain, 1.0f);
    EXPECT_EQ(lfe.tapCount, 0);
    EXPECT_EQ(lfe.mix, 0.0f);
    EXPECT_EQ(lfe.lines[0].length, 1);
}

TEST_F(ReverbBufferTest, APresetStartsTheChannelFromSilence) {
    CAudioReverbBuffer* unit = Attach(2);
    oxAudioReverb::Channel& ch = *unit->ChannelAt(0);
    ch.inputHistory[17] = 3.0f;
    ch.lines[2].memory[5] = 4.0f;
    ch.lines[2].lastOutput = 1.0f;
    CAudioReverbPreset preset;
    unit->ApplyPreset(&preset);
    EXPECT_EQ(ch.inputHistory[17], 0.0f);
    EXPECT_EQ(ch.lines[2].memory[5], 0.0f);
    EXPECT_EQ(ch.lines[2].lastOutput, 0.0f);
}

TEST_F(ReverbBufferTest, ComplexityZeroLeavesNoTapsAndAnOversizedOneIsBoundedAndLogged) {
    CAudioReverbBuffer* unit = Attach(2);
    CAudioReverbPreset preset;
    CAudioEarlyReflections& early = preset.earlyReflections.record;
    early.delayFirst.value = 0.02f;
    early.delayLast.value = 0.03f;
    SetPresetLevels(preset, 0.0f, 0.0f, 3);
    unit->ApplyPreset(&preset);
    ASSERT_EQ(unit->ChannelAt(0)->tapCount, 3);

    // A smaller count keeps none of the dropped taps; a growing one starts its new taps silent.
    early.complexity.value = 0;
    unit->ApplyPreset(&preset);
    EXPECT_EQ(unit->ChannelAt(0)->tapCount, 0);
    EXPECT_EQ(unit->ChannelAt(1)->tapCount, 0);

    AudioLogCapture log;
    for (int32_t wanted : {40, -3}) {
        early.complexity.value = wanted;
        unit->ApplyPreset(&preset);
        const int32_t expected = wanted > 0 ? oxAudioReverb::Channel::kMaxTaps : 0;
        EXPECT_EQ(unit->ChannelAt(0)->tapCount, expected) << wanted;
        EXPECT_TRUE(log.Contains("\"Complexity\" " + std::to_string(wanted) + " taken as " +
                                 std::to_string(expected)))
            << wanted;
    }
}

TEST_F(ReverbBufferTest, TheNeutralSettingPassesTheInputDry) {
    CAudioReverbBuffer* unit = Attach(6);
    CAudioReverbPreset preset;
    SetPresetLevels(preset, -6.0206f, 0.0f, 5);
    preset.reverberation.record.gain.value = 0.0f;
    preset.reverberation.record.density.value = 0.5f;
    preset.reverberation.record.isFilterLowPass.value = 1;
    preset.reverberation.record.filterFrequency.value = 0.3f;
    unit->ApplyPreset(&preset);
    ASSERT_NE(unit->ChannelAt(0)->lines[0].c1, -1.0f) << "the preset's low-pass filter is in place";
    unit->ApplyPreset(nullptr);
    EXPECT_EQ(unit->Preset(), nullptr);
    for (int32_t c = 0; c < 5; ++c) {
        const oxAudioReverb::Channel& ch = *unit->ChannelAt(c);
        EXPECT_EQ(ch.dryGain, 1.0f);
        EXPECT_EQ(ch.wetGain, 0.0f);
        EXPECT_EQ(ch.tapCount, 0);
        EXPECT_EQ(ch.preDelay, 0.0f);
        EXPECT_EQ(ch.lateGain, 0.0f);
        EXPECT_EQ(ch.mix, 0.0f);
        for (int j = 0; j < oxAudioReverb::Channel::kMaxLines; ++j) {
            EXPECT_EQ(ch.lines[j].c0, 1.0f);
            EXPECT_EQ(ch.lines[j].c1, -1.0f);
            EXPECT_EQ(ch.lines[j].p, 1.0f);
        }
    }
    EXPECT_EQ(unit->ChannelAt(5)->wetGain, 1.0f);
}

TEST_F(ReverbBufferTest, AnUnconnectedUnitOnlyStoresThePreset) {
    CAudioReverbBuffer unit("ReverbVoice", 1);
    CAudioReverbPreset preset;
    SetPresetLevels(preset, -6.0206f, -6.0206f);
    unit.ApplyPreset(&preset);
    EXPECT_EQ(unit.Preset(), &preset);
    EXPECT_EQ(unit.ChannelCount(), 0);

    // Connected later, the channels hold the library's values until the next apply.
    oxAudioModule root;
    oxAudioBuffer destination(1);
    {
        std::lock_guard<oxAudioMutexPC> guard(root.lock);
        root.AddChild(&destination);
    }
    {
        std::lock_guard<oxAudioMutexPC> guard(destination.lock);
        destination.AddChild(&unit);
    }
    ASSERT_EQ(unit.ChannelCount(), 1);
    EXPECT_EQ(unit.ChannelAt(0)->dryGain, 1.0f);
    EXPECT_EQ(unit.Preset(), &preset);
    unit.ApplyPreset(unit.Preset());
    EXPECT_NEAR(unit.ChannelAt(0)->dryGain, 0.5f, 1e-5f);
    RemoveAllChildren(&destination);
    RemoveAllChildren(&root);
}

// What the unit adds to its destination's block: the input from its buffer through each channel.
TEST_F(ReverbBufferTest, TheUnitMixesItsInputIntoTheDestination) {
    CAudioReverbBuffer* unit = Attach(2);
    ConstantModule source(2);
    source.values[0] = 0.25f;
    source.values[1] = -0.5f;
    {
        std::lock_guard<oxAudioMutexPC> guard(unit->Input()->lock);
        unit->Input()->AddChild(&source);
    }
    const struct {
        float dry, wet, scale;
    } cases[] = {
        {0.0f, -6.0206f, 1.5f},       // dry 1 plus the wet path's dry share 0.5 (mix 0)
        {-6.0206f, -80.0f, 0.5001f},  // wet -80 dB adds 1e-4
    };
    for (const auto& row : cases) {
        CAudioReverbPreset preset;
        SetPresetLevels(preset, row.dry, row.wet);
        unit->ApplyPreset(&preset);
        oxAudioRenderContext context;
        context.frames = 64;
        const float* block = Render(destination_, context);
        ASSERT_NE(block, nullptr);
        for (int i = 0; i < 64; ++i) {
            EXPECT_NEAR(block[i], 0.25f * row.scale, 1e-5f) << i;
            EXPECT_NEAR(block[64 + i], -0.5f * row.scale, 1e-5f) << i;
        }
    }
    unit->ApplyPreset(nullptr);
    oxAudioRenderContext context;
    context.frames = 64;
    const float* block = Render(destination_, context);
    EXPECT_EQ(block[10], 0.25f);
    RemoveAllChildren(unit->Input());
}

// The tail a reverb unit under the output leaves on each channel of the capture device: the sums of the
// samples' magnitudes over two blocks, from half a block after a one-block burst into the unit (by then
// the low-frequency filter has forgotten the burst). The unit has the output's channel count.
std::vector<long> DeviceTailAfterABurst(compat::SpeakerConfig speakers, int32_t channels) {
    g_captureSettings.speakers = speakers;
    CAudioReverbBuffer unit("ReverbSFX", channels);
    ConstantModule burst(channels);
    std::unique_ptr<oxAudioOutputPC> output(new (std::nothrow) oxAudioOutputPC(nullptr, false));
    compat::CaptureAudioDevice* device = g_capture.load();
    if (!output || output->ChannelCount() != channels || !device) return {};
    {
        std::lock_guard<oxAudioMutexPC> guard(output->lock);
        output->AddChild(&unit);
    }
    {
        std::lock_guard<oxAudioMutexPC> guard(unit.Input()->lock);
        unit.Input()->AddChild(&burst);
    }
    // A long low-passed room: the tail outlasts the burst by far.
    CAudioReverbPreset preset;
    SetPresetLevels(preset, 0.0f, 0.0f);
    CAudioReverberation& late = preset.reverberation.record;
    late.delay.value = 0.005f;
    late.roomSize.value = 10.0f;
    late.gain.value = 0.0f;
    late.density.value = 0.7f;
    late.isFilterLowPass.value = 1;
    late.filterFrequency.value = 0.9f;
    unit.ApplyPreset(&preset);

    constexpr size_t kBlock = compat::AudioDevice::kBlockFrames;
    bool written = true;
    for (int block = 0; block < 6 && written; ++block) {
        for (float& value : burst.values)
            value = block == 0 ? 8000.0f : 0.0f;
        output->MixStep();
        const size_t before = device->WrittenCount();
        device->Advance(kBlock);
        written = device->WaitWritten(before + 1, 5000);
    }
    RemoveAllChildren(unit.Input());
    RemoveAllChildren(output.get());
    if (!written) return {};
    std::vector<int16_t> played;
    for (const compat::CaptureAudioDevice::Block& block : device->Written())
        played.insert(played.end(), block.samples.begin(), block.samples.end());
    const size_t n = size_t(channels);
    size_t start = 0;
    while (start < played.size() && played[start] == 0)
        ++start;
    const size_t tailStart = start / n + kBlock * 3 / 2;
    const size_t tailEnd = tailStart + kBlock * 2;
    if (tailEnd * n > played.size()) return {};
    std::vector<long> tail(n, 0);
    for (size_t i = tailStart; i < tailEnd; ++i)
        for (size_t c = 0; c < n; ++c)
            tail[c] += std::abs(int(played[i * n + c]));
    return tail;
}

// The device's order (front left, front right, centre, low frequency, rear left, rear right, then the
// sides) is not the mixer's (the centre and the low-frequency channel after the rear pair): the tail
// must reach every full-range speaker and spare the low-frequency one, device channel 3.
TEST_F(AudioTest, TheReverbTailReachesEverySpeakerButTheLowFrequencyOne) {
    const struct {
        compat::SpeakerConfig speakers;
        int32_t channels;
    } cases[] = {{compat::SpeakerConfig::FivePointOne, 6}, {compat::SpeakerConfig::SevenPointOne, 8}};
    const char* names[8] = {"front left", "front right", "centre",    "low frequency",
                            "rear left",  "rear right",  "side left", "side right"};
    for (const auto& row : cases) {
        const std::vector<long> tail = DeviceTailAfterABurst(row.speakers, row.channels);
        ASSERT_EQ(tail.size(), size_t(row.channels)) << row.channels << " channels: no tail measured";
        for (int32_t c = 0; c < row.channels; ++c) {
            // Over 2048 frames a tail averages hundreds; a silent speaker sums to 0.
            if (c == 3)
                EXPECT_EQ(tail[c], 0) << row.channels << " channels: " << names[c] << " plays a tail";
            else
                EXPECT_GT(tail[c], 100000) << row.channels << " channels: " << names[c] << " plays no tail";
        }
    }
}

}  // namespace
}  // namespace zorva::test
