// Fire sounds: fires carry no sounds of their own. A fire preset holds a few looping sounds; each frame
// the fire system reports its burning boxes against a preset, each report adds to the sound whose turn it
// is a contribution whose loudness comes from curves over the fire's size and distance and whose direction
// is the fire's, and the fire manager turns each sound's contributions into one looping source in the
// "SFX_FIRE" pipeline, panned by a spatializer of the sound's own. A sound without contributions in its
// turn goes silent.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/audio/router.h"
#include "engine/audio/spatial.h"
#include "engine/platform/math/gameplay_math.h"
#include "engine/platform/math/mathlib.h"
#include "game/audio/records/audio_resource.h"
#include "game/objects/registry/manager.h"
#include "game/objects/weak_ref.h"

// One curve shaping a fire sound's gain: "ScenaricVariable" picks the fire quantity (0 the footprint, 1 the
// height, 2 the distance factor), "PlaybackVariable" the quantity it scales (0, the gain). A link with any
// other index is ignored.
class CAudioFireLink final : public CAudioRecord {
  public:
    static constexpr int32_t kSamples = 16;
    ~CAudioFireLink() override { curveRef.Reset(); }

    // The properties, then the curve held weakly and sampled into the table.
    void Resolve(CResourceBank* context) override;
    void Unresolve() override;
    // Samples the curve at 16 evenly spaced x from its first key to its last; invalid without a curve.
    void BuildTable();
    // The table's y at v, v held to the table's x range; 1 without a valid table.
    float Factor(float v) const;
    bool Applies() const {
        return scenaricVariable.value >= 0 && scenaricVariable.value <= 2 && playbackVariable.value == 0;
    }

    CAudioPropInt scenaricVariable{properties, "ScenaricVariable", 0};
    CAudioPropInt playbackVariable{properties, "PlaybackVariable", 0};
    CAudioPropCurveRef curve{properties, "Curve"};

    CurvePoint table[kSamples] = {};
    bool tableValid = false;
    CWeakRef curveRef;
};

class CAudioFireSound final : public CAudioRecord {
  public:
    // The sound's buffer feeds its spatializer (both from the audio heap; none when it has no room).
    CAudioFireSound();
    // A looping sound leaves its pipeline first; then the buffer leaves the spatializer and both go.
    ~CAudioFireSound() override;

    // A contribution of a fire at distance d past its box and at `local` in listener space, its quantities
    // being the footprint, the height and (set here) the distance factor. Nothing at or beyond
    // "FallOffDistance".
    void AddFire(float quantities[3], float d, const oxAudioVector& local);
    // The sound's turn: silent without contributions, else its panning taken from the accumulator and its
    // source looping in the pipeline.
    void UpdateSound(oxAudioModule* pipeline);
    // A sound without "FallOffDistance" in its data: it never sounds.
    bool HasFallOff() const;

    CAudioPropWaveRef wave{properties, "Wave"};
    CAudioPropArray<CAudioFireLink> links{properties, "Links"};
    CAudioPropFloat fallOffDistance{properties, "FallOffDistance", kNoFallOff};

    oxAudioChannelRouter accumulator{1, 4};  // only its matrix is used
    oxAudioBuffer* buffer = nullptr;
    oxAudioSpatializer* spatializer = nullptr;
    int32_t contributions = 0;
    oxAudioSourceBase* source = nullptr;

  private:
    static constexpr float kNoFallOff = __builtin_nanf("");
    void Silence(oxAudioModule* pipeline);
};

class CAudioFirePreset final : public CAudioResource {
  public:
    // Registers with the fire manager; a sound without "FallOffDistance" is named once in the log.
    void Activate() override;
    void Deactivate() override;

    CAudioPropArray<CAudioFireSound> sounds{properties, "Resources"};
    int32_t cursor = 0;  // the sound whose turn it is
};

class CAudioFireManager final : public CManagerInterface {
  public:
    static constexpr uint32_t kManagerId = 53;
    static constexpr size_t kReserved = 8;

    CAudioFireManager();

    void OnEngineStart() override { Init(); }
    void OnEngineTerm() override { Term(); }
    // Each registered preset's sound whose turn it is updates; the turn moves on.
    void UpdatePass3() override;

    // Takes the "SFX_FIRE" pipeline.
    void Init();
    // Gives the pipeline back and forgets the presets.
    void Term();
    void Register(CAudioFirePreset* preset);
    void Unregister(CAudioFirePreset* preset);
    // One burning box of the frame: rows 0-2 its axes scaled by its full extents, row 3 its centre. A box
    // with a zero axis, or whose centre is where the listener is, is ignored.
    void ReportFire(const Mat44& box, CAudioFirePreset* preset);

    const std::vector<CAudioFirePreset*>& Presets() const { return presets_; }
    oxAudioModule* Pipeline() const { return pipeline_; }

  private:
    std::vector<CAudioFirePreset*> presets_;
    oxAudioModule* pipeline_ = nullptr;
};

extern CAudioFireManager g_AudioFireManager;
