// The ambience resource ("AudioAmbience"): tracks that keep a place sounding while the listener is inside
// its zones. Zone pairs (an outer zone where it blends in, an inner one where it is at full level) and
// forcing come from the scenario's audio triggers; the ambience manager hands every enabled ambience the
// listener once a frame. The ambience fades in and out over "FadeTime", starts its tracks when it leaves
// silence and stops them when it falls silent again. Its plain tracks mix into its own buffer, which its
// "Spatializer" (2 inputs, 4 outputs) feeds into the "AMBIANCE" pipeline: input 0 to the front pair with
// the blend, input 1 to the rear pair with what the blend leaves. Main thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/audio/module.h"
#include "engine/audio/router.h"
#include "engine/platform/math/mathlib.h"
#include "game/audio/records/audio_resource.h"

class CAmbienceTrack;
class CAudioGroupPipeline;
class CZone;
struct ZoneVolume;

// "Tracks": one pair per element, the flag the track's kind (0: a plain track mixed through the
// spatializer; other kinds play by themselves). Released from the last to the first.
class CAudioPropTrackList final : public CAudioProperty {
  public:
    using CAudioProperty::CAudioProperty;
    ~CAudioPropTrackList() override { Release(); }
    void Read(CResourceBank* owner, const oxXMBNode& node) override;
    void Release() override;
    void Resolve(CResourceBank* context) override;
    void Unresolve() override;
    void Reset() override;

    struct Pair {
        int32_t flag = 0;
        CAmbienceTrack* track = nullptr;
    };
    std::vector<Pair> pairs;
};

class CAudioAmbience final : public CAudioResource {
  public:
    enum State : int32_t { kSilent = 0, kPlaying = 1, kFadingIn = 2, kFadingOut = 3 };
    static constexpr int32_t kInputs = 2;
    static constexpr int32_t kOutputs = 4;

    CAudioAmbience();
    ~CAudioAmbience() override;

    void Load(CResourceBank* owner, const oxXMBNode& node) override;
    // The bank enables the ambience: its buffer goes under the spatializer, it takes the "AMBIANCE"
    // pipeline and registers with the ambience manager.
    void Activate() override { Init(); }
    void Deactivate() override { Term(); }
    void QuitPass2() override { Reset(); }

    void Init();
    void Term();
    // Parameters reset, forcing off, tracks stopped, zones forgotten, silent.
    void Reset();
    void ForceOn() { forced = true; }
    void ForceOff() { forced = false; }
    // A pair already there (searched from the end) is kept once.
    void AddZone(const CZone* outer, const CZone* inner);
    // The last pair takes the place of the one removed.
    void RemoveZone(const CZone* outer, const CZone* inner);
    // One frame: the blend from the zones (or forcing), the fade, the tracks' start, stop and volume.
    void Update(const oxAudioListener& listener);
    void StartTracks();
    void StopTracks();

    // The distances a zone volume pair gives: at `nearDistance` or closer to the centre the blend is 1,
    // at `farDistance` or beyond it is 0.
    struct Setup {
        Vec4 centre = {0, 0, 0, 1};
        float nearDistance = 0.0f;
        float farDistance = 0.0f;
    };
    // Box volumes: the centre is the point of the inner box nearest the listener, the far distance that
    // point's distance plus the listener's distance to the outer box's nearest face.
    static void SetupFromShape(Setup& setup, const ZoneVolume& outer, const ZoneVolume& inner,
                               const Vec4& listener);
    // Sphere volumes: the inner sphere's centre and radius, the outer sphere's radius.
    static void SetupFromBox(Setup& setup, const ZoneVolume& outer, const ZoneVolume& inner);

    oxAudioChannelRouter& Spatializer() { return spatializer_; }
    oxAudioBuffer& InputBuffer() { return inputBuffer_; }
    const std::vector<std::pair<const CZone*, const CZone*>>& Zones() const { return zones_; }

    CAudioPropFloat volume{properties, "Volume", 0.0f};  // decibels
    CAudioPropFloat fadeTime{properties, "FadeTime", 0.0f};
    CAudioPropCurveRef distanceAttenuation{properties, "DistanceAttenuation"};
    CAudioPropTrackList tracks{properties, "Tracks"};

    CAudioGroupPipeline* pipeline = nullptr;
    float volumeScale = 1.0f;  // the factor the ShaderZ swarms drive
    float blend = 0.0f;
    float fadeGain = 0.0f;
    int32_t state = kSilent;
    float fadeTimer = 0.0f;
    bool forced = false;
    // The spatializer's matrix as the last update left it (m[output][input]).
    float templateMatrix[8][8] = {};

  private:
    // The weights of inputs 0 and 1: the front pair from input 0, the rear pair from input 1.
    void SetWeights(float front, float rear);

    oxAudioBuffer inputBuffer_{kInputs};
    oxAudioChannelRouter spatializer_{kInputs, kOutputs};
    std::vector<std::pair<const CZone*, const CZone*>> zones_;
    bool initialised_ = false;
};

// The "AudioAmbience" table's maker, registered at start-up.
void InstallAudioAmbienceBankType();
void RemoveAudioAmbienceBankType();
