// The hero's spectral view: while the player holds the eyes-control input the hero closes his eyes, the
// lids close over the screen and objects with a spectral material show up, more and faster the higher the
// spectrometer stands. The view reads its tuning from the hero's "EyesControl" record, runs the lids'
// state machine, computes the reveal ratio from the spectrometer key that applies, fills the values the
// eye-closed effect draws with, and plays the reveal sounds.
//
// The hero owns one view: he constructs it, loads it from the first "EyesControl" element and calls Init,
// Update, PostUpdate and Term from his own init, pass-3, pass-4 and term paths. The script functions read
// and write the view's eyes record (mode, openness, reveal, glow). Main thread only: the values for the
// eye-closed effect are game-side copies that the frame submission hands to the render side.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/platform/math/gameplay_math.h"
#include "game/resources/ref_lists.h"

class CResourceBank;
class oxXMBNode;

// The eyes record the script functions see. A script mode switch to 1 or 2 sets changeFlag, which the
// next Update turns into the open state.
struct CSpectralEyesRecord {
    uint32_t changeFlag = 0;
    float eyelidsOpening = 1.0f;  // 1.0: open
    float spectralReveal = 0.0f;
    float glow = 0.0f;
    int32_t mode = 0;  // 0 none, 1 normal, 2 junky
    float glowMinimum = 0.0f;
    float glowMaximum = 0.0f;
};

// One reveal timing, in force from its spectrometer value upwards.
struct SSpectrometerKey {
    float spectroMeterValue = 0.0f;     // "SpectroMeterValue"
    float delayBeforeReveal = 0.0f;     // "DelayBeforeReveal", seconds after the eyes closed
    float timeToReveal = 0.1f;          // "TimeToReveal", 0 or less: instant
    float delayBeforeDisappear = 0.0f;  // "DelayBeforeDisappear", seconds after the eyes opened
    float timeToDisappear = 0.0f;       // "TimetoDisappear", 0 or less: instant
};

// The tuning. The member values are those in force when no data are read; Read gives every key its own
// default when the record lacks it.
struct CSpectralViewParams {
    int32_t mode = 2;  // 0 disabled, 1 normal, 2 junky (the glow rises while the eyes are open)
    float timeToClose = 0.5f;
    float timeToOpen = 0.5f;
    float glowTimeToAppear = 1.0f;
    float glowTimeToDisappear = 1.0f;
    float glowMinimalClamping = -1.0f;
    float glowMaximalClamping = 2.0f;
    int32_t blurPassCount = 1;
    float blurMinSpread = 1.0f;
    float blurMaxSpread = 1.0f;
    float pulseFrequency = 1.0f;
    int32_t radialPassCount = 4;
    float radialMinSpread = 0.1f;
    float radialMaxSpread = 0.4f;
    float blurredBlendFactor = 1.0f;
    float unblurredBlendFactor = 1.0f;
    uint64_t spectralRevealSoundLoop = 0;
    uint64_t spectralFullRevealSound = 0;
    float fullRevealSoundStart = 1.0f;
    float soundVolumeFactorEyesOpened = 0.5f;
    uint64_t revealToVolume = 0;
    uint64_t revealToPitch = 0;
    std::vector<SSpectrometerKey> keys;  // sorted by spectrometer value at Init

    void Read(const oxXMBNode& node);
};

// A curve of 32 points in ascending x, mapping the reveal to a loop volume or pitch.
struct SSpectralCurve {
    static constexpr int32_t kPoints = 32;
    CurvePoint points[kPoints] = {};
    bool present = false;

    // Linear between the points, x clamped to the first and last; coincident points give the left value.
    float Evaluate(float x) const;
};

// A sound the view plays: an effect instance of a sound object, with its audio source.
class ISpectralSound {
  public:
    virtual ~ISpectralSound() = default;
    // The instance made (flagged 0x100); false when none could be made or it has no audio source.
    virtual bool Create() = 0;
    virtual bool Valid() const = 0;
    virtual void Release() = 0;
    virtual bool Playing() const = 0;
    virtual void Start() = 0;
    virtual void Stop() = 0;
    virtual void SetVolume(float volume) = 0;
    virtual void SetPitch(float pitch) = 0;
};

// What the view finds by id: sound objects in the world group chain, curves in the bank and its parents.
// Without a finder (or for id 0) nothing is found and the feature is left out.
struct SpectralViewFinders {
    ISpectralSound* (*sound)(uint64_t id, CResourceBank* bank) = nullptr;
    bool (*curve)(uint64_t id, CResourceBank* bank, SSpectralCurve& out) = nullptr;
};
void SetSpectralViewFinders(const SpectralViewFinders& finders);

// The hero as the view asks him.
class ISpectralViewHero {
  public:
    virtual ~ISpectralViewHero() = default;
    virtual bool SpectralViewHeld() = 0;          // the eyes-control input
    virtual bool EyesMayClose() = 0;              // the hero's eye-closing test
    virtual bool SlotForbidsSpectralView() = 0;   // one of his four object slots holds a flag-0x100000 object
    virtual bool InitialSpectralViewQuery() = 0;  // the input state the view starts from
};

// What the eye-closed effect draws with, filled by PostUpdate every frame. Only the effect writes
// spectralDrawn: whether spectral objects were drawn in the last rendered frame.
struct SSpectralViewOutputs {
    float openness = 1.0f;
    uint8_t active = 0;
    float reveal = 0.0f;  // the reveal shader parameter's game value (kept while inactive)
    uint8_t spectralDrawn = 0;
    // Written only while the view drives the effect (Mode not 0 and the input held).
    uint8_t driven = 0;
    // Wide blur node: "SampleSpread" (0, 1), "PassNumber" (0, 0).
    float blurSampleSpread = 0.0f;
    int32_t blurPassNumber = 0;
    // Radial blur node: "FallOff" (0, 3), "Spread" (0, 2), "PassNumber" (1, 0).
    float radialFallOff[2] = {};
    float radialSpread = 0.0f;
    int32_t radialPassNumber = 0;
    // Compositing node: "params".x (source) and .y (destination) intensities, "BlendDest" (1, 2),
    // "IsIntensitySrc" (1, 4), "IsIntensityDest" (1, 5).
    float sourceIntensity = 1.0f;
    float destIntensity = 1.0f;
    int32_t blendDest = 0;
    uint8_t isIntensitySrc = 0;
    uint8_t isIntensityDest = 0;
    void* lidMaterial = nullptr;  // the first "Material" object, null without one
};

enum ESpectralViewState : int32_t {
    kSpectralOpening = 0,
    kSpectralOpen = 1,
    kSpectralClosing = 2,
    kSpectralClosed = 3,
};

class CSpectralView {
  public:
    CSpectralView();
    ~CSpectralView();
    CSpectralView(const CSpectralView&) = delete;
    CSpectralView& operator=(const CSpectralView&) = delete;

    // The parameters and the "Material" list.
    void Load(CResourceBank* bank, const oxXMBNode& node);
    // Sounds and curves found, the list bound, the lids open, the keys sorted; the view becomes the one
    // the spectral objects ask about.
    void Init(CResourceBank* bank, ISpectralViewHero* hero);
    void Update();
    void PostUpdate();
    void Term();

    // ---- The effect's values
    const SSpectralViewOutputs& Outputs() const { return outputs_; }
    float Openness() const { return outputs_.openness; }
    float Reveal() const { return outputs_.reveal; }
    bool IsActive() const { return outputs_.active != 0; }
    // The effect reports whether spectral objects were drawn in the last rendered frame.
    void SetSpectralDrawn(bool drawn) { outputs_.spectralDrawn = drawn ? 1 : 0; }

    // ---- State
    CSpectralEyesRecord& Eyes() { return eyes_; }
    ESpectralViewState State() const { return state_; }
    float Timer() const { return timer_; }
    float LoopVolume() const { return loopVolume_; }
    const SSpectrometerKey* CurrentKey() const { return currentKey_; }
    CSpectralViewParams params;

  private:
    void SelectKey();
    void RevealFalls(float dt);
    void RevealRises(float dt);
    void GlowRises(float dt);
    void GlowFalls(float dt);
    void StartFullRevealSound();
    void UpdateSounds(float dt);
    void DriveEffect();
    void LogState(ESpectralViewState from);

    CSpectralEyesRecord eyes_;
    ESpectralViewState state_ = kSpectralOpen;
    uint8_t requested_ = 0;
    float timer_ = 0.0f;
    ISpectralViewHero* hero_ = nullptr;
    ResourceRefList material_;
    CResourceBank* bank_ = nullptr;
    ISpectralSound* fullRevealSound_ = nullptr;
    ISpectralSound* loopSound_ = nullptr;
    float loopVolume_ = 0.0f;
    const SSpectrometerKey* currentKey_ = nullptr;
    SSpectralCurve revealToVolume_;
    SSpectralCurve revealToPitch_;
    SSpectralViewOutputs outputs_;
};

// The hero's view while one is initialised; null otherwise.
CSpectralView* HeroSpectralView();

// The spectrometer value (never negative) and its change, which lets the user interface unlock what the
// new value reaches.
float SpectroMeterValue();
void SetSpectroMeterValue(float value);
