// A car's sound package read into its car sound configuration. The package (a bank container listed in
// the bank under the vehicle's "VstConfigBankPC" id) holds "CarVSTConfig.xmb", a data tree naming its
// sample files ("SampleFiles") and describing up to 43 sample slots ("SamplesConfig"): how each slot plays
// (volume, clipping distances, positions on the car, looping) and which physical values of the car drive
// its volume and pitch through curves. The playback is the car sound player's (car_sound_player.h).
// Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/platform/file/container.h"
#include "engine/platform/xmb/xmb_node.h"
#include "game/resources/banks/resource_bank.h"

class oxFxVoice;
class CCarSoundConfig;
class CCarSoundPlayer;
struct CCarSoundBlock;

// One link of a slot: the curve over a physical value that scales the slot's pitch (audio target 0) or
// its volume (any other target).
struct CCarSoundLink {
    int32_t physic[4] = {0, 0, 0, 0};  // the block index per instance
    uint32_t audio = 0;
    int32_t pointCount = 0;
    const uint8_t* points = nullptr;  // (x, y) float pairs in the configuration's data tree

    // Piecewise linear between successive points; the first y below the first point, the last y at or
    // beyond the last; 1 without points.
    float Evaluate(float x) const;
};

class CCarSoundSample {
  public:
    static constexpr int32_t kMaxInstances = 4;
    static constexpr int32_t kMaxLinks = 5;
    static constexpr int32_t kPlaybackStates = 6;
    // Playback states of an instance.
    enum : int32_t { kIdle = 0, kStartRequested = 1, kStopRequested = 2, kStartWithFade = 3 };

    // Unused: no wave, no voices, no states.
    void Reset();

    const void* wave = nullptr;  // null: the slot is not used
    uint32_t waveSize = 0;
    char sampleName[32] = {};
    float ratio = 1;  // the voice's play length over its whole length, set when a voice starts
    uint8_t isTrigger = 0;
    uint8_t mustBeLooped = 0;
    float baseVolume = 1;
    float clipNear = 0, clipFar = 0, refractionFactor = 0;
    float trackingClipNear = 0, trackingClipFar = 0, trackingRefractionFactor = 0;
    int32_t instanceCount = 0;
    oxFxVoice* voices[kMaxInstances] = {};
    float positions[kMaxInstances][4] = {};
    int32_t states[kMaxInstances] = {};
    int32_t linkCount = 0;
    CCarSoundLink links[kMaxLinks];
    bool hasPlaybackStateVolumes = false;
    float playbackStateVolumes[kPlaybackStates] = {};
    CCarSoundConfig* owner = nullptr;
    uint32_t panelId = 0;
    // This update's values.
    float volume = 0, pitch = 1, currentClipNear = 0, currentClipFar = 0, currentRefraction = 0, threeD = 1;
    uint8_t configured = 0;
    // Whether instance 0 was within reach in the last update (its volume and pitch are then this update's).
    uint8_t heard = 0;
};

class CCarSoundConfig {
  public:
    static constexpr int32_t kSlotCount = 43;
    static constexpr int32_t kMaxSampleFiles = 43;
    // The largest block index a link may name.
    static constexpr int32_t kMaxPhysic = 43;

    CCarSoundPlayer* player = nullptr;
    const CCarSoundBlock* block = nullptr;
    CCarSoundSample samples[kSlotCount];
    oxXMBNode root;
    oxBankDocument package;
    oxXMBNode reverbPreset;
    float reverbWeight = 1;
    uint8_t reverbWetMuted = 0;
    uint8_t muted = 0;
    // What the reverb was last handed: the dry and wet gains, and the block's constant state byte it saw.
    float dryGain = 1, wetGain = 0;
    uint8_t lastConstantState = 0;
    // The vehicle's name, for the log.
    const char* who = "";
};

// Reads the package into the configuration: "CarVSTConfig.xmb" of the package (an empty tree when the
// package or that file is missing or damaged, logged), its "SampleFiles" opened by name ("No sample file"
// keeps its entry empty), every slot reset, then each "SamplesConfig" item read into the slot its
// "SampleID" names. An item whose "SampleID" is 43 or more, or that lists more than 4 positions or more
// than 5 links, or a link whose "Physic" index is beyond 43 or that gives no index (or more than 4), is
// refused (logged) and leaves its slot unused; instances beyond the indices given read the last one. False
// when no tree was read.
bool ReadCarSoundConfig(const CPackageEntry& entry, uint64_t id, CCarSoundConfig& config);
// One slot from its item; the files are the package's sample files by "SampleFiles" index (null where
// absent). False (logged, the slot unused) for an item the slot layout cannot hold.
bool ReadCarSoundSample(int32_t slot, const oxXMBNode& item, const CPackageEntry files[], int32_t fileCount,
                        CCarSoundConfig& config);
