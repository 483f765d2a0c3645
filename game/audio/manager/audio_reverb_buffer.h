// A reverb unit of the game: the library's reverb module with a named input buffer that routing feeds
// pipelines into, and the reverb preset last applied. The manager owns "ReverbSFX" (into the main output);
// the voice pipeline owns "ReverbVoice".
#pragma once

#include <cstdint>

#include "engine/audio/module.h"
#include "engine/audio/reverb.h"

class CAudioReverbPreset;

class CAudioReverbBuffer final : public oxAudioReverb {
  public:
    // The unit takes the name and channel count; its input buffer "Reverb buffer" is its only input.
    CAudioReverbBuffer(const char* unitName, int32_t channelCount);
    ~CAudioReverbBuffer() override;
    CAudioReverbBuffer(const CAudioReverbBuffer&) = delete;
    CAudioReverbBuffer& operator=(const CAudioReverbBuffer&) = delete;

    // Stores the preset (null: the neutral setting). While the unit feeds a destination its channels take
    // the preset's settings at once, every channel but the low-frequency one (index 5 of the mixer's order
    // in a unit of six channels or more; the device plays it fourth); before that the preset is only
    // stored.
    void ApplyPreset(const CAudioReverbPreset* preset);

    oxAudioBuffer* Input() { return &input; }
    const CAudioReverbPreset* Preset() const { return preset; }

  private:
    oxAudioBuffer input;
    const CAudioReverbPreset* preset = nullptr;
};
