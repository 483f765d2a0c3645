// The audio library's record and the settings the game gives it before Init.
#pragma once

#include <cstdint>

#include "engine/platform/oxlib.h"

struct oxAudioConfig {
    int32_t speakerMask = 1;  // 1 mono, 3 stereo, 0xF quadraphonic, 0x3F 5.1, 0xFF 7.1
    int32_t reverbComplexity = 12;
    int32_t sampleRate = 48000;
};

class oxAudioPC : public oxLib {
  public:
    oxAudioPC() : oxLib("oxAudio", 3, 7, 2) {}
    uint32_t Init() override;
    void Term() override;

    oxAudioConfig config;
    void* window = nullptr;
    bool stickyFocus = false;  // keep sounding while the application is inactive
    void* heap = nullptr;      // the audio heap's region, handed over by the game
    uint32_t heapSize = 0;
    bool muted = false;
    float timeScale = 1.0f;
    bool initialised = false;
};

extern oxAudioPC g_oxAudio;
