// Ambience tracks: what keeps a place sounding. A track draws its next wave or a silence at random,
// randomises each wave's volume, pitch, fades and loop count, and starts the next wave once its source is
// idle again. Kind 0 ("AMBIANCE") tracks play into their ambience's own buffer, heard at the ambience's
// place; kind 1 ("AMBIANCE_SFX") tracks place each wave at a random angle and distance around the
// listener. The ambience starts, stops and updates its tracks.
#pragma once

#include <cstdint>

#include "game/audio/records/audio_property.h"

class oxAudioBuffer;
class oxAudioModule;
class oxAudioSourceBase;

// The draw the tracks use: 0 to 32767. Rand15 unless a test installs its own (null installs Rand15 again).
using AmbienceRand = int32_t (*)();
void SetAmbienceRand(AmbienceRand rand);

// lo + rand / 32767 x (hi - lo), lo and hi the smaller and the larger of the two bounds.
float RandomInRange(const CAudioPropRange& range);

class CAmbienceWave final : public CAudioRecord {
  public:
    CAudioPropWaveRef wave{properties, "Wave"};
    CAudioPropInt playCountMin{properties, "PlayCountMin", 1};
    CAudioPropInt playCountMax{properties, "PlayCountMax", 1};
    CAudioPropFloat randomness{properties, "Randomness", 100.0f};
};

// The loop count of the wave's next play: every count of plays from the smaller to the larger bound is
// drawn, less 1 (0 plays once).
int32_t RandomPlayCount(const CAmbienceWave& wave);

class CAmbienceTrack : public CAudioRecord {
  public:
    ~CAmbienceTrack() override;

    // The track's own keys, then (kind 1) its kind's keys from "Specific"/"then".
    void Read(CResourceBank* owner, const oxXMBNode& node) override;
    void Release() override;
    void Resolve(CResourceBank* context) override;
    void Unresolve() override;
    void Reset() override;

    // A new source of the track's kind from its pipeline, linked to the group's controller.
    virtual void CreateSource(int32_t group) = 0;
    // The source lets go of its sound and is released to its pipeline.
    void ReleaseSource();
    // Places the source before each wave (kind 1 only).
    virtual void PlaceSource() {}

    // The next wave, or none for a silence: the last wave is left out of the draw unless it is the only
    // one, and a silence never follows a silence.
    CAmbienceWave* PickWave();
    // One frame while the ambience plays; volume is the gain it hands down.
    void Update(float volume);
    // The ambience starts the track: every wave may be drawn first, its source is made for the first
    // wave's group and waits "StartDelay"; a kind 0 source joins the ambience's buffer.
    void Start(oxAudioBuffer* ambienceBuffer);
    // The ambience stops the track: a kind 0 source leaves its buffer and the source is released.
    void Stop(oxAudioBuffer* ambienceBuffer);

    int32_t Kind() const { return kind_; }

    CAudioPropBool mute{properties, "Mute", false};
    CAudioPropArray<CAmbienceWave> waves{properties, "Waves"};
    CAudioPropFloat silenceRandomness{properties, "SilenceRandomness", 100.0f};
    CAudioPropRange silence{properties, "Silence", 0.0f, 0.0f};
    CAudioPropRange startDelay{properties, "StartDelay", 0.0f, 0.0f};
    CAudioPropRange fadeIn{properties, "FadeIn", 0.0f, 0.0f};
    CAudioPropRange fadeOut{properties, "FadeOut", 0.0f, 0.0f};
    CAudioPropRange volume{properties, "Volume", 0.0f, 0.0f};  // decibels
    CAudioPropRange pitch{properties, "Pitch", 1.0f, 1.0f};    // semitones

    oxAudioSourceBase* source = nullptr;
    float silenceTimer = 0.0f;
    float fadeOutDelay = 0.0f;
    float fadeOutTime = 0.0f;
    float gain = 0.0f;
    int32_t lastIndex = -1;

  protected:
    // Takes a reference on the kind's pipeline.
    CAmbienceTrack(int32_t kind, oxAudioModule* pipeline) : pipeline_(pipeline), kind_(kind) {}
    // The kind's own keys.
    CAudioPropertyList kindProperties;
    oxAudioModule* pipeline_;

  private:
    int32_t kind_;
    const CAmbienceWave* unreadWave_ = nullptr;  // the last wave found unreadable, told once
};

// Kind 0: sources of the "AMBIANCE" pipeline, mixed into the ambience's buffer.
class CAmbienceTrackAmbiance final : public CAmbienceTrack {
  public:
    CAmbienceTrackAmbiance();
    void CreateSource(int32_t group) override;
};

// Kind 1: spatial sources of the "AMBIANCE_SFX" pipeline, each wave placed around the listener.
class CAmbienceTrackSfx final : public CAmbienceTrack {
  public:
    CAmbienceTrackSfx();
    void CreateSource(int32_t group) override;
    // At "Distance" and "Angle" (degrees, centred on half its Max) in the listener's frame; a world
    // position unless the source moves with the listener.
    void PlaceSource() override;

    CAudioPropRange angle{kindProperties, "Angle", 0.0f, 360.0f};
    CAudioPropRange distance{kindProperties, "Distance", 0.0f, 10.0f};
    CAudioPropFloat attenuationFactor{kindProperties, "AttenuationFactor", 0.0f};
    CAudioPropBool isListenerRelative{kindProperties, "IsListenerRelative", false};
};

// The track variant reader: "Specific"/"if" (default 0) names the kind; the track is made in the bank's
// arena and reads the item. Null for any other kind or when the arena has no room.
CAmbienceTrack* ReadAmbienceTrack(CResourceBank* owner, const oxXMBNode& item);
// Runs the track's release and destructor (its memory stays with the arena).
void DestroyAmbienceTrack(CAmbienceTrack* track);
