#include "game/audio/manager/audio_reverb_buffer.h"

#include <algorithm>
#include <mutex>

#include "game/audio/manager/audio_levels.h"
#include "game/audio/mixing/audio_reverb_preset.h"

namespace {

// The low-frequency channel of the unit's layout, or -1 when it has none. The unit mixes in the mixer's
// channel order (front left, front right, rear left, rear right, centre, low frequency, side left, side
// right): the device's order, with the low-frequency channel fourth, is made only where the output
// interleaves. That channel carries no reverb of its own: presets leave it as it is.
int32_t LowFrequencyChannel(int32_t channelCount) {
    constexpr int32_t kMixerLowFrequency = 5;
    return channelCount > kMixerLowFrequency ? kMixerLowFrequency : -1;
}

void ApplyToChannel(oxAudioReverb::Channel& channel, const CAudioReverbPreset& preset, int32_t taps) {
    const CAudioEarlyReflections& early = preset.earlyReflections.record;
    const CAudioReverberation& late = preset.reverberation.record;
    channel.dryGain = DecibelsToGain(preset.dryGain.value);
    channel.wetGain = DecibelsToGain(preset.wetGain.value);
    // Taps a larger count adds start silent, at delay 0.
    for (int32_t t = channel.tapCount; t < taps; ++t)
        channel.taps[t] = {};
    channel.tapCount = taps;
    if (taps > 0)
        channel.SetEarlyReflections(early.delayFirst.value, early.delayLast.value, early.delayDiffusion.value,
                                    DecibelsToGain(early.gainFirst.value),
                                    DecibelsToGain(early.gainLast.value), taps, early.gainDiffusion.value);
    channel.preDelay = late.delay.value;
    channel.lateGain = DecibelsToGain(late.gain.value);
    channel.Reset();
    channel.SetRoomSize(late.roomSize.value);
    channel.SetMix(late.density.value);
    channel.SetLineFilter(late.isFilterLowPass.value ? 1u : 0u, late.filterFrequency.value);
}

// The neutral setting: the input passes dry, nothing reverberates, and the line filters pass nothing on.
void ApplyNeutral(oxAudioReverb::Channel& channel) {
    channel.dryGain = 1.0f;
    channel.wetGain = 0.0f;
    channel.tapCount = 0;
    channel.preDelay = 0.0f;
    channel.lateGain = 0.0f;
    channel.SetMix(0.0f);
    channel.SetLineFilter(0u, 0.0f);
}

}  // namespace

CAudioReverbBuffer::CAudioReverbBuffer(const char* unitName, int32_t channelCount)
    : oxAudioReverb(channelCount), input(channelCount) {
    SetName(unitName);
    input.SetName("Reverb buffer");
    std::lock_guard<oxAudioMutexPC> guard(lock);
    AddChild(&input);
}

CAudioReverbBuffer::~CAudioReverbBuffer() {
    std::lock_guard<oxAudioMutexPC> guard(lock);
    RemoveChild(&input);
}

void CAudioReverbBuffer::ApplyPreset(const CAudioReverbPreset* applied) {
    preset = applied;
    if (!Parent()) return;
    int32_t taps = 0;
    if (applied) {
        const int32_t complexity = applied->earlyReflections.record.complexity.value;
        taps = std::clamp(complexity, 0, int32_t(Channel::kMaxTaps));
        if (taps != complexity)
            g_oxAudio.Error("Reverb preset %s: \"Complexity\" %d taken as %d early reflections on %s\n",
                            applied->name ? applied->name : "", int(complexity), int(taps), Name());
    }
    // The mixing thread runs the channels under the unit's lock.
    std::lock_guard<oxAudioMutexPC> guard(lock);
    const int32_t lowFrequency = LowFrequencyChannel(channelCount);
    for (int32_t c = 0; c < channelCount; ++c) {
        if (c == lowFrequency || !channels[c]) continue;
        if (applied)
            ApplyToChannel(*channels[c], *applied, taps);
        else
            ApplyNeutral(*channels[c]);
    }
}
