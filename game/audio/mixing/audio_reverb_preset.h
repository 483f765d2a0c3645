// Reverb presets and output routings: records the audio manager applies; they have no operations of
// their own. Reading accepts any value: the reverb bounds what it does with them (taps, mix, delays).
#pragma once

#include "game/audio/records/audio_resource.h"

// The early reflections of a reverb preset; gains in decibels.
class CAudioEarlyReflections final : public CAudioRecord {
  public:
    CAudioPropFloat delayFirst{properties, "DelayFirst", 0.0f};
    CAudioPropFloat delayLast{properties, "DelayLast", 0.0f};
    CAudioPropFloat delayDiffusion{properties, "DelayDiffusion", 0.0f};
    CAudioPropFloat gainFirst{properties, "GainFirst", -80.0f};
    CAudioPropFloat gainLast{properties, "GainLast", -80.0f};
    CAudioPropFloat gainDiffusion{properties, "GainDiffusion", 0.0f};
    CAudioPropInt complexity{properties, "Complexity", 0};  // the number of reflection taps
    CAudioPropInt presetIndex{properties, "PresetIndex", 0};
};

// The late reverberation of a reverb preset. "DecayTime" is kept for the reverb channels to store.
class CAudioReverberation final : public CAudioRecord {
  public:
    CAudioPropFloat delay{properties, "Delay", 0.0f};
    CAudioPropFloat roomSize{properties, "RoomSize", 1.0f};
    CAudioPropFloat gain{properties, "Gain", -80.0f};
    CAudioPropFloat decayTime{properties, "DecayTime", 0.0f};
    CAudioPropFloat density{properties, "Density", 0.0f};
    CAudioPropFloat filterFrequency{properties, "FilterFrequency", 0.0f};
    CAudioPropBool isFilterLowPass{properties, "IsFilterLowPass", false};
};

class CAudioReverbPreset final : public CAudioResource {
  public:
    CAudioPropFloat dryGain{properties, "DryGain", 0.0f};
    CAudioPropFloat wetGain{properties, "WetGain", -80.0f};
    CAudioPropRecord<CAudioEarlyReflections> earlyReflections{properties, "EarlyReflections"};
    CAudioPropRecord<CAudioReverberation> reverberation{properties, "Reverberation"};
};

// An output type paired with a routing resource (kind 1685); a routing without "OutputType" is of type 2.
class CAudioOutputRouting final : public CAudioRecord {
  public:
    static constexpr int32_t kDefaultOutputType = 2;
    CAudioPropInt outputType{properties, "OutputType", kDefaultOutputType};
    CAudioPropRoutingRef routing{properties, "Routing"};
};

// The game data's "AudioRoutings": read with the main bank's game data, resolved when it binds.
class CAudioRoutingSet final : public CAudioRecord {
  public:
    CAudioPropArray<CAudioOutputRouting> routings{properties, "AudioRoutings"};
};
// The routings of the bound game data (empty without any).
CAudioRoutingSet& AudioRoutings();
