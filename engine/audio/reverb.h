// The reverb: a module that adds a reverberated copy of its input to its parent's block, channel by
// channel. Each channel has a dry path, early-reflection taps read from a history of its input, and a late
// part: a chain of delay lines, each followed by a one-pole filter, fed with the input after a pre-delay.
#pragma once

#include <cstdint>

#include "engine/audio/module.h"

constexpr float kAudioDelayLineLimit = 4096.0f / 48000.0f;        // seconds a delay line holds
constexpr float kAudioEarlyReflectionLimit = 8192.0f / 48000.0f;  // seconds the histories hold

class oxAudioReverb : public oxAudioModule {
  public:
    class Channel : public oxAudioObject {
      public:
        static constexpr int kMaxTaps = 21;
        static constexpr int kMaxLines = 12;
        static constexpr int kLineSize = 4096;
        static constexpr int kHistorySize = 8192;

        struct Tap {
            float delay = 0.0f;  // seconds
            float gain = 0.0f;
        };
        struct Line {
            float g = 0.0f;  // feedback
            float k = 0.0f;  // output mix
            int32_t length = 1;
            int32_t readIndex = 0;
            uint32_t filterType = 1;  // 0 high-pass, 1 low-pass, others silent
            float halfCutoff = 0.0f;
            float lastOutput = 0.0f;  // b'
            float lastInput = 0.0f;   // a'
            float c0 = 0.0f, c1 = 0.0f, p = 0.0f;
            float memory[kLineSize] = {};
        };

        Channel();
        void Reset();
        void SetRoomSize(float metres);
        void SetMix(float mix);
        void SetLineFilter(uint32_t type, float cutoff);
        // The taps from `first` to `last` seconds and gains `firstGain` to `lastGain`; tapCount is set
        // before.
        void SetEarlyReflections(float first, float last, float delayCurve, float firstGain, float lastGain,
                                 int32_t count, float gainCurve);
        // Adds the reverberated input into output (n samples).
        void Process(const float* input, float* output, int32_t n);

        float dryGain = 1.0f;
        float wetGain = 1.0f;
        int32_t tapCount = 0;
        Tap taps[kMaxTaps];
        int32_t lineCount;
        float preDelay = 0.0f;
        float lateGain = 0.0f;
        Line lines[kMaxLines];
        float mix = 0.0f;
        int32_t historyIndex = 0;
        float earlyHistory[kHistorySize] = {};
        float inputHistory[kHistorySize] = {};
    };

    explicit oxAudioReverb(int32_t channels);
    ~oxAudioReverb() override;
    void OnAttach(oxAudioModule* parent) override;
    void OnDetach(oxAudioModule* parent) override;
    bool IsActive(oxAudioRenderContext& context) override;
    float* Process(oxAudioRenderContext& context) override;

    int32_t ChannelCount() const { return channelCount; }
    Channel* ChannelAt(int32_t index) {
        return index >= 0 && index < channelCount ? channels[index] : nullptr;
    }

    int32_t channelCount = 0;
    Channel** channels = nullptr;

  private:
    void FreeChannels();
};
