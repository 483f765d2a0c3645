// What the game audio manager's tests share: the audio library's test heap and capture device, a log
// sink on the audio library's channel, and reverb presets built in place.
#pragma once

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "engine/platform/oxlib.h"
#include "game/audio/mixing/audio_reverb_preset.h"
#include "tests/engine/audio/audio_fixture.h"

namespace zorva::test {

// Keeps every line the audio library's channel writes while it lives.
class AudioLogCapture : public oxLogSink {
  public:
    AudioLogCapture() : previous_(g_oxAudio.Sink()) { g_oxAudio.SetSink(this); }
    ~AudioLogCapture() override { g_oxAudio.SetSink(previous_); }
    uint32_t Output(int, const char*, const char*, int, const char* text) override {
        std::lock_guard<std::mutex> lock(mutex_);
        lines_.emplace_back(text);
        return 0;
    }
    bool Contains(const std::string& part) const {
        std::lock_guard<std::mutex> lock(mutex_);
        for (const std::string& line : lines_)
            if (line.find(part) != std::string::npos) return true;
        return false;
    }
    std::vector<std::string> Lines() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return lines_;
    }

  private:
    oxLogSink* previous_;
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
};

// A preset of the given levels, with every other value as the data's defaults.
inline void SetPresetLevels(CAudioReverbPreset& preset, float dry, float wet, int32_t complexity = 0) {
    preset.dryGain.value = dry;
    preset.wetGain.value = wet;
    preset.earlyReflections.record.complexity.value = complexity;
}

}  // namespace zorva::test
