// WAVE files for the demo content and the sound tests: 16-bit PCM, with "cue " points and a "LIST"/"adtl"
// list of "labl" labels naming them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct JsonValue;

struct WaveCue {
    uint32_t id = 0;
    uint32_t position = 0;  // frames
    std::string label;      // none when empty
};

struct WaveSpec {
    uint32_t rate = 22050;
    uint16_t channels = 1;
    std::vector<int16_t> samples;  // interleaved
    std::vector<WaveCue> cues;
};

std::vector<uint8_t> WriteWave(const WaveSpec& spec);

// The JSON form: {"rate", "channels", "frames", and either "samples" (interleaved values) or "tones" (each
// {"frequency", "amplitude", "decay"}: a sine fading as e^(-decay x seconds), the tones summed and the same
// on every channel), and "cues" (each {"id", "position", "label"})}.
bool WaveSpecFromJson(const JsonValue& json, WaveSpec* spec, std::string* error);
