// What the audio tests share: a heap region of their own, and the capture device in place of SDL audio.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

#include "compat/audio/audio_device.h"
#include "engine/audio/module.h"
#include "engine/audio/output.h"
#include "engine/audio/oxaudio.h"

namespace zorva::test {

// The devices the output makes, in turn: the speaker answer and refusal tests set before a device is
// made, and the last device made.
struct CaptureSettings {
    compat::SpeakerConfig speakers = compat::SpeakerConfig::FivePointOne;
    bool refuse = false;
};
inline CaptureSettings g_captureSettings;
inline std::atomic<compat::CaptureAudioDevice*> g_capture{nullptr};
inline std::atomic<int> g_capturesMade{0};

inline std::unique_ptr<compat::AudioDevice> MakeCaptureDevice() {
    auto device = std::make_unique<compat::CaptureAudioDevice>(g_captureSettings.speakers);
    device->SetRefuseOpen(g_captureSettings.refuse);
    g_capture = device.get();
    ++g_capturesMade;
    return device;
}

inline char* HeapRegion() {
    alignas(128) static char region[kAudioHeapSize];
    return region;
}

// Each test starts with a fresh heap and the library's defaults, and leaves the library stopped.
class AudioTest : public ::testing::Test {
  protected:
    void SetUp() override {
        oxAudioHeapInit(HeapRegion());
        g_captureSettings = {};
        g_capture = nullptr;
        g_oxAudio.deviceMaker = &MakeCaptureDevice;
        g_oxAudio.config.speakerMask = 0x3F;
        g_oxAudio.config.sampleRate = 48000;
        g_oxAudio.currentRate = 48000;
        g_oxAudio.stickyFocus = false;
        g_oxAudio.applicationActive = true;
    }
    void TearDown() override {
        g_oxAudio.Term();
        g_oxAudio.deviceMaker = nullptr;
        oxAudioHeapInit(nullptr);
    }
};

// A module that adds a fixed value per channel into the block it is given, and counts its renders.
class ConstantModule : public oxAudioModule {
  public:
    explicit ConstantModule(int32_t channels) : oxAudioModule(0, channels) {}
    float* Process(oxAudioRenderContext& context) override {
        ++renders;
        lastGain = context.gain;
        if (!context.data) return nullptr;
        for (int32_t c = 0; c < outputChannels; ++c)
            for (int32_t i = 0; i < context.frames; ++i)
                context.data[c * context.frames + i] += values[c] * context.gain;
        return context.data;
    }
    float values[8] = {};
    std::atomic<int> renders{0};
    float lastGain = 0.0f;
};

}  // namespace zorva::test
