// The scripts' view of a video setup entry's live record: each script parameter is one 32-bit word of the
// record, addressed by its effect type and word number (the enums below), read and written as a float or
// an integer whatever the field holds, as the script functions have always seen them. Main thread only.
#pragma once

#include <cstdint>
#include <cstring>

#include "game/postfx/setups/fx_params.h"

namespace video_params {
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
enum Dof : int32_t { kDofSettings, kDofModel, kDofFocale, kDofFar, kDofNear, kDofAlpha, kDofNbPass };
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
// Colorize: words 0 and 1 hold nothing; then the colour (four components) and the intensity.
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

// A record seen as words; false (and every word 0) without a record.
class CFxRecordWords {
  public:
    CFxRecordWords() = default;
    CFxRecordWords(CFxParams* record, EVideoEffectType type) : record_(record), type_(type) {}
    explicit operator bool() const { return record_ != nullptr; }

    float Float(int32_t word) const {
        float value = 0.0f;
        if (const void* field = Field(word)) std::memcpy(&value, field, sizeof value);
        return value;
    }
    void SetFloat(int32_t word, float value) {
        if (void* field = Field(word)) std::memcpy(field, &value, sizeof value);
    }
    uint32_t Int(int32_t word) const {
        uint32_t value = 0;
        if (const void* field = Field(word)) std::memcpy(&value, field, sizeof value);
        return value;
    }
    void SetInt(int32_t word, int32_t value) {
        if (void* field = Field(word)) std::memcpy(field, &value, sizeof value);
    }
    uint32_t& Flags() { return record_->flags; }
    bool Active() const { return record_ && record_->Active(); }
    CFxParams* Record() const { return record_; }

    // The word's field in the record, null for a word the type does not have.
    void* Field(int32_t word) const;

  private:
    CFxParams* record_ = nullptr;
    EVideoEffectType type_ = EVideoEffectType::Fog;
};
