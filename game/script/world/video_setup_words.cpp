/*
 * Turns an effect type and a word number into the address of one field in a live effect record, so
 * that the accessors of CFxRecordWords can copy 32 bits in or out without knowing the record's
 * layout. Field picks the record class from the stored type and passes the class's members, in
 * word order, to WordOf, or indexes a table of its own where a colour is split into components.
 * The pointer leads into the record itself, so a write through it changes the live value.
 */
#include "game/script/world/video_setup_words.h"

#include <initializer_list>

#include "engine/platform/contract.h"

namespace {

// The fields of a record in word order (each a 32-bit float or integer).
template <class Record, class... Fields>
void* WordOf(CFxParams* record, int32_t word, Fields... fields) {
    // The cast is unchecked: the type given with the record must be its real one, or the member
    // pointers address the wrong bytes.
    auto& r = *static_cast<Record*>(record);
    void* const words[] = {static_cast<void*>(&(r.*fields))...};
    // The lower bound is tested first, so a word of -1 gives null without touching the table.
    return word >= 0 && word < static_cast<int32_t>(sizeof...(Fields)) ? words[word] : nullptr;
}

}  // namespace

// The member order in each case is the numbering of that effect's enum in video_params: moving or
// inserting one shifts what scripts read and write. A null result makes the accessors read 0 and
// drop writes. They copy bits, not values: SetFloat with 1.0 on an integer field leaves 0x3F800000
// in it.
void* CFxRecordWords::Field(int32_t word) const {
    ZORVA_ASSERT_MAIN_THREAD();
    if (!record_) return nullptr;
    switch (type_) {
        case EVideoEffectType::Fog: {
            auto& r = *static_cast<CFxFogParams*>(record_);
            // A member pointer cannot reach a component inside Color, so the table is built here;
            // kFogRed is 6 and lands on Color.r. The bound of 10 below must follow the table's
            // length.
            void* const words[] = {&r.Type, &r.Far,     &r.Near,    &r.Density, &r.YBottom,
                                   &r.YTop, &r.Color.r, &r.Color.g, &r.Color.b, &r.Color.a};
            return word >= 0 && word < 10 ? words[word] : nullptr;
        }
        case EVideoEffectType::DOF:
            return WordOf<CFxDOFParams>(record_, word, &CFxDOFParams::Settings, &CFxDOFParams::Model,
                                        &CFxDOFParams::Focale, &CFxDOFParams::Far, &CFxDOFParams::Near,
                                        &CFxDOFParams::Alpha, &CFxDOFParams::NbPass);
        case EVideoEffectType::ToneMapping:
            return WordOf<CFxToneMappingParams>(
                record_, word, &CFxToneMappingParams::MiddleGrey, &CFxToneMappingParams::MaxScale,
                &CFxToneMappingParams::MinScale, &CFxToneMappingParams::AdaptationSpeed,
                &CFxToneMappingParams::Operator);
        case EVideoEffectType::LinearBlur:
            return WordOf<CFxLinearBlurParams>(record_, word, &CFxLinearBlurParams::Alpha,
                                               &CFxLinearBlurParams::NbPass);
        case EVideoEffectType::GlobalBlur:
            return WordOf<CFxGlobalBlurParams>(
                record_, word, &CFxGlobalBlurParams::NbPass, &CFxGlobalBlurParams::KernelSize,
                &CFxGlobalBlurParams::AlphaFix, &CFxGlobalBlurParams::SampleSpread);
        case EVideoEffectType::RadialBlur:
            return WordOf<CFxRadialBlurParams>(
                record_, word, &CFxRadialBlurParams::Alpha, &CFxRadialBlurParams::Spread,
                &CFxRadialBlurParams::NbPass, &CFxRadialBlurParams::CenterX, &CFxRadialBlurParams::CenterY,
                &CFxRadialBlurParams::InnerCutOff, &CFxRadialBlurParams::InnerFallOff);
        case EVideoEffectType::Bloom:
            return WordOf<CFxBloomParams>(record_, word, &CFxBloomParams::LuminanceStartBloom,
                                          &CFxBloomParams::LuminanceFullBloom, &CFxBloomParams::AlphaFix,
                                          &CFxBloomParams::Spread, &CFxBloomParams::NbPass,
                                          &CFxBloomParams::KernelSize);
        case EVideoEffectType::Colorize: {
            auto& r = *static_cast<CFxColorizeParams*>(record_);
            void* const words[] = {&r.Color.r, &r.Color.g, &r.Color.b, &r.Color.a, &r.Intensity};
            // The table starts at word 2: kColorizeGreen is 3 and takes words[1], Color.g, while
            // words 0, 1 and 7 give null.
            return word >= 2 && word < 7 ? words[word - 2] : nullptr;
        }
        case EVideoEffectType::Star:
            return WordOf<CFxStarParams>(record_, word, &CFxStarParams::BrightPassLow,
                                         &CFxStarParams::BrightPassHigh, &CFxStarParams::Attenuation,
                                         &CFxStarParams::NbPass);
        case EVideoEffectType::Inverse:
            return WordOf<CFxInverseParams>(record_, word, &CFxInverseParams::Alpha);
        case EVideoEffectType::Distortion:
            return WordOf<CFxDistortionParams>(record_, word, &CFxDistortionParams::MainDistortionFactor,
                                               &CFxDistortionParams::DetailDistortionFactor);
        // An effect type without a case has no script words: reads give 0 and writes do nothing.
        default:
            return nullptr;
    }
}
