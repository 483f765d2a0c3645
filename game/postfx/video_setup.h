// Video setups: the screen post-effects (fog, depth of field, tone mapping, blurs, bloom, colour curves,
// colorize, star, bloom colour, inverse, distortion) as one setup describes them, and what the
// post-processing shows of them to the rest of the game: the current setup, the default setup and the
// scenario layers. Main thread only.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>

#include "game/objects/weak_ref.h"

// An effect entry's position in its setup, which is also its effect type in the setup resource.
enum class EVideoEffect : int32_t {
    Fog = 0,
    Dof = 1,
    ToneMapping = 2,
    LinearBlur = 3,
    GlobalBlur = 4,
    RadialBlur = 5,
    Bloom = 6,
    Curves = 7,
    Colorize = 8,
    Star = 9,
    BloomColor = 10,
    Inverse = 11,
    Distortion = 12,
};
inline constexpr int32_t kVideoEffectCount = 13;

// An effect's parameter block: the flags word, then the effect's parameters as 32-bit words, each an
// integer or a float as the effect defines it (the word indices below).
struct CVideoSetupParams {
    static constexpr uint32_t kActive = 1;  // flags: the effect is on
    static constexpr int32_t kWords = 15;

    uint32_t flags = 0;
    uint32_t words[kWords] = {};

    float Float(int32_t word) const {
        float value;
        std::memcpy(&value, &words[word], sizeof value);
        return value;
    }
    void SetFloat(int32_t word, float value) { std::memcpy(&words[word], &value, sizeof value); }
    uint32_t Int(int32_t word) const { return words[word]; }
    void SetInt(int32_t word, int32_t value) { words[word] = static_cast<uint32_t>(value); }
    bool Active() const { return (flags & kActive) != 0; }
};

// Word indices of the parameters, per effect.
namespace video_params {
// Fog: Type is an integer 0 to 2; the colour has four components.
enum Fog : int32_t {
    kFogType,
    kFogFar,
    kFogNear,
    kFogScale,
    kFogBottom,
    kFogTop,
    kFogRed,
    kFogGreen,
    kFogBlue,
    kFogAlpha
};
// Depth of field: "Settings", "Model" and "NbPass" are integers.
enum Dof : int32_t { kDofSettings, kDofModel, kDofFocale, kDofFar, kDofNear, kDofAlpha, kDofNbPass };
// Tone mapping: "Operator" is an integer.
enum ToneMapping : int32_t {
    kToneMiddleGrey,
    kToneMaxScale,
    kToneMinScale,
    kToneAdaptationSpeed,
    kToneOperator
};
enum LinearBlur : int32_t { kLinearAlpha, kLinearNbPass };
enum GlobalBlur : int32_t { kGlobalNbPass, kGlobalKernelSize, kGlobalAlphaFix, kGlobalSampleSpread };
enum RadialBlur : int32_t {
    kRadialAlpha,
    kRadialSpread,
    kRadialNbPass,
    kRadialCenterX,
    kRadialCenterY,
    kRadialInnerCutOff,
    kRadialInnerFallOff
};
enum Bloom : int32_t {
    kBloomLuminanceStart,
    kBloomLuminanceFull,
    kBloomAlphaFix,
    kBloomSpread,
    kBloomNbPass,
    kBloomKernelSize
};
// Colorize: two words of its own, then the colour (four components) and the intensity.
enum Colorize : int32_t {
    kColorizeRed = 2,
    kColorizeGreen,
    kColorizeBlue,
    kColorizeAlpha,
    kColorizeIntensity
};
enum Star : int32_t { kStarBrightPassLow, kStarBrightPassHigh, kStarAttenuation, kStarNbPass };
enum Inverse : int32_t { kInverseAlpha };
enum Distortion : int32_t { kDistortionMain, kDistortionDetail };
}  // namespace video_params

// One effect of a setup: its working block (absent for an entry still unbound) and the saved copy a
// restore brings back.
class CVideoSetupEffectEntry {
  public:
    virtual ~CVideoSetupEffectEntry() = default;
    // The working block, flags included, into the saved copy.
    virtual void Save() {
        if (working) saved = *working;
    }
    // The saved copy back into the working block.
    virtual void Restore() {
        if (working) *working = saved;
    }

    std::unique_ptr<CVideoSetupParams> working;
    CVideoSetupParams saved;
};

// The radial blur also aims at an entity.
class CVideoSetupRadialBlurEntry final : public CVideoSetupEffectEntry {
  public:
    ~CVideoSetupRadialBlurEntry() override { target.Reset(); }
    CWeakRef target;
};

class CVideoSetup {
  public:
    CVideoSetupEffectEntry* Entry(EVideoEffect effect) const {
        return entries[static_cast<int32_t>(effect)].get();
    }
    // Gives every effect an entry with a working block of zeros (and a saved copy of it).
    void MakeAllEntries();
    // Unless the setup is pending, every present entry's restore runs, in entry order.
    static void ApplyEffects(CVideoSetup& setup);

    std::unique_ptr<CVideoSetupEffectEntry> entries[kVideoEffectCount];
    uint8_t pending = 0;  // set while an entry is still being bound; setters leave a pending setup alone
};

// Which setups the post-processing has: the one shown now (none while the default is shown) and the
// default one. Until the post-processing is built, no setup is current and the default is one setup
// whose every effect holds zeros, which nothing draws.
class CVideoSetupView {
  public:
    virtual ~CVideoSetupView() = default;
    virtual CVideoSetup* CurrentSetup() { return nullptr; }
    virtual CVideoSetup* DefaultSetup();
};
void SetVideoSetupView(CVideoSetupView* view);  // null: the stand-in
CVideoSetupView& VideoSetupView();
