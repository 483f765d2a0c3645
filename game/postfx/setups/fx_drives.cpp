// What bloom, colour bloom, tone mapping and colourise write into their passes each frame they are driven.
// Bloom runs first and publishes its tone-mapped instance or its output node; tone mapping then drives the
// tone mapper inside the bloom pass when there is one; colourise merges its tint into whichever of the two
// draws the frame, and needs a pass of its own only when neither does.
#include <atomic>
#include <cmath>

#include "engine/platform/oxlib.h"
#include "engine/render/postfx/manager.h"
#include "game/objects/registry/object_host.h"
#include "game/postfx/scenefx/scene_fx.h"
#include "game/postfx/scenefx/scene_fx_blocks.h"
#include "game/postfx/scenefx/scene_fx_kinds.h"
#include "game/postfx/setups/fx_drive_slots.h"
#include "game/postfx/setups/fx_entries.h"
#include "game/postfx/setups/video_setups.h"

namespace {

// One flag serves the three range checks of BloomBlurKernel, so the first bad kernel of the run is
// logged and later ones are corrected without flooding the log frame after frame.
std::atomic<bool> s_kernelReported{false};

// Both bloom passes take their blur settings from here, so switching between them keeps the same
// blur. The spread goes to the node as recorded; the range corrections of BloomBlurKernel affect
// just the size and pass count it returns.
void SetBloomBlurKernel(oxGfxPostFxShader* blur, const CFxBloomParams& p) {
    if (!blur) return;
    SetNodeValue(blur, "blur_params1", 0, 0.0f);
    SetNodeValue(blur, "blur_params1", 1, 1.0f);
    SetNodeValue(blur, "SampleSpread", 0, p.Spread);
    const FxBloomKernel kernel = BloomBlurKernel(p.KernelSize, p.NbPass, p.Spread);
    SetNodeValue(blur, "KernelSize", 0, static_cast<float>(kernel.kernelSize));
    SetNodeValue(blur, "PassNumber", 0, static_cast<float>(kernel.passes));
}

// The node in colourise's own pass and the nodes it merges into take the tint under the same
// parameter name, colour in components 0 to 2 and intensity in 3.
void SetTint(oxGfxPostFxShader* node, const CFxColorizeParams& p) {
    const float tint[4] = {p.Color.r, p.Color.g, p.Color.b, p.Intensity};
    for (uint32_t i = 0; i < 4; ++i)
        SetNodeValue(node, "g_ColorizeRGB_Intensity", i, tint[i]);
}

oxGfxPostFxLuminance* Adaptation() {
    oxGfxPostFxManager* manager = g_GfxPostFxManager;
    return manager ? manager->Luminance() : nullptr;
}

}  // namespace

FxBloomKernel BloomBlurKernel(int32_t kernelSize, int32_t nbPass, float spread) {
    // Written as a negated comparison so that a NaN spread is caught too and becomes -3.
    if (kernelSize < 0 || nbPass < 0 || !(spread > -4.0f)) {
        if (!s_kernelReported.exchange(true))
            ObjectLog().Error(
                "Video setups: a bloom kernel of size %d, %d passes and spread %f is out of range; "
                "negative counts read as 0 and a spread of -4 or less as -3\n",
                kernelSize, nbPass, double(spread));
        if (kernelSize < 0) kernelSize = 0;
        if (nbPass < 0) nbPass = 0;
        if (!(spread > -4.0f)) spread = -3.0f;
    }
    // With the record defaults (size 5, 1 pass, spread 1): n = 2 + 1 = 3, factor 1, then 1 x 1 x 3
    // x 2 = 6 samples in one pass. A size of 0 or 1 gives n = 1, skips the scaling and returns {1,
    // 1}.
    uint32_t n = (static_cast<uint32_t>(kernelSize) >> 1) + 1;
    if (n > 1) {
        // A huge spread would overflow the conversion: the product wraps in 32 bits either way.
        const double s = std::trunc(-0.5 * std::fmin(double(spread), 4.0e9));
        // The factor grows by one for each 2 units of spread. Between -4 and -2 it is 0, and at -4
        // it would be -1 and wrap to a huge unsigned number, hence the lower limit checked above.
        const uint32_t factor = static_cast<uint32_t>(static_cast<int64_t>(1.0 - s));
        n = factor * ((static_cast<uint32_t>(nbPass) >> 1) + 1) * n * 2;
    }
    // Splits the samples so that a pass takes at most 15. Size 8, 4 passes and spread 2 give 2 x 3
    // x 5 x 2 = 60 samples, so 60 / 16 + 1 = 4 passes of 15.
    const uint32_t passes = (n >> 4) + 1;
    return {n / passes, passes};
}

void CFxBloomEntry::Drive(const CFxParams& record) {
    if (instances[0] < 0 && instances[1] < 0) return;
    const auto& p = static_cast<const CFxBloomParams&>(record);
    if (g_VideoSetupManager.IsEffectActive(static_cast<int32_t>(EVideoEffectType::ToneMapping))) {
        EnableFxSlot(instances[1]);
        DisableFxSlot(instances[0]);
        // Published before the instance is looked up, because the tone mapping drive reads it to
        // choose its pass. When this slot is -1, tone mapping falls back to its own pass.
        g_HdrBloomInstance = instances[1];
        drivenAs = "in the tone-mapped bloom pass";
        if (auto* hdr = FxInstanceOf<CSceneFxHdrBloom>(instances[1], kSceneFxHdrBloom)) {
            SetLuminanceThreshold(hdr->HdrBloomThreshold, p.LuminanceStartBloom, p.LuminanceFullBloom);
            SetBloomBlurKernel(hdr->HdrBloomBlur, p);
            // Bloom owns component 3 of fToneParams; the tone mapping drive fills 0 to 2 of the
            // same node and must leave this one alone.
            SetNodeValue(hdr->HdrBloomToneMapper, "fToneParams", 3, p.AlphaFix);
        }
        return;
    }
    EnableFxSlot(instances[0]);
    DisableFxSlot(instances[1]);
    // Tells the tone mapping drive that there is no tone mapper inside bloom this frame.
    g_HdrBloomInstance = -1;
    drivenAs = "in the plain bloom pass";
    auto* bloom = FxInstanceOf<CSceneFxBloom>(instances[0], kSceneFxBloom);
    if (!bloom) return;
    SetLuminanceThreshold(bloom->BloomThreshold, p.LuminanceStartBloom, p.LuminanceFullBloom);
    SetBloomBlurKernel(bloom->BloomBlur, p);
    SetOutputSourceIntensity(bloom->BloomOutput, p.AlphaFix);
    // Starts the frame without a tint. The colourise drive runs later and turns merging on when it
    // picks this output, so a tint from an earlier frame does not linger.
    SetOutputMergeColorize(bloom->BloomOutput, false);
    // Set in the plain mode alone: in the tone-mapped mode colourise finds its node through
    // g_CurrentToneMapper.
    g_CurrentBloomOutput = bloom->BloomOutput;
}

void CFxBloomColorEntry::Drive(const CFxParams& record) {
    if (instances[0] < 0) return;
    const auto& p = static_cast<const CFxBloomColorParams&>(record);
    EnableFxSlot(instances[0]);
    auto* pass = FxInstanceOf<CSceneFxBloomColor>(instances[0], kSceneFxBloomColor);
    if (!pass) return;
    if (pass->BloomColorFilter) {
        SetNodeParamXYZ(pass->BloomColorFilter, p.FilterColor.r, p.FilterColor.g, p.FilterColor.b);
        SetNodeValue(pass->BloomColorFilter, "color", 3, p.FilterOffset);
    }
    SetNodeValue(pass->BloomColorBlur, "PassNumber", 0, static_cast<float>(p.NbPass));
    SetNodeValue(pass->BloomColorBlur, "blur_params1", 1, p.AlphaFix);
}

void CFxToneMappingEntry::Drive(const CFxParams& record) {
    if (instances[0] < 0) return;
    const auto& p = static_cast<const CFxToneMappingParams&>(record);
    oxGfxPostFxShader* tone = nullptr;
    bool mergeBloom = false;
    // Bloom being active is not enough, since it may have had no tone-mapped instance to use; the
    // published index decides.
    if (g_VideoSetupManager.IsEffectActive(static_cast<int32_t>(EVideoEffectType::Bloom)) &&
        g_HdrBloomInstance != -1) {
        DisableFxSlot(instances[0]);
        auto* hdr = FxInstanceOf<CSceneFxHdrBloom>(g_HdrBloomInstance, kSceneFxHdrBloom);
        tone = hdr ? hdr->HdrBloomToneMapper : nullptr;
        mergeBloom = true;
        drivenAs = "inside the tone-mapped bloom pass";
    } else {
        EnableFxSlot(instances[0]);
        drivenAs = "in its own pass";
        auto* own = FxInstanceOf<CSceneFxToneMapping>(instances[0], kSceneFxToneMapping);
        tone = own ? own->ToneMapper : nullptr;
    }
    // Leaving here keeps g_CurrentToneMapper unset, so colourise looks to the bloom output or its
    // own pass instead.
    if (!tone) return;
    SetNodeValue(tone, "MergeBloom", 0, mergeBloom ? 1.0f : 0.0f);
    // Cleared on each drive; colourise sets it again afterwards if it merges into this node.
    SetNodeValue(tone, "MergeColorize", 0, 0.0f);
    SetNodeValue(tone, "fToneParams", 0, p.MiddleGrey);
    SetNodeValue(tone, "fToneParams", 1, p.MinScale);
    SetNodeValue(tone, "fToneParams", 2, p.MaxScale);
    // The adaptation belongs to the post-effect manager, not to the node, so the rate is the same
    // whichever pass holds the tone mapper.
    if (oxGfxPostFxLuminance* adaptation = Adaptation()) adaptation->rate = p.AdaptationSpeed;
    SetNodeValue(tone, "ToneOperator", 0, static_cast<float>(p.Operator));
    g_CurrentToneMapper = tone;
}

void CFxToneMappingEntry::OnActivated() {
    if (oxGfxPostFxLuminance* adaptation = Adaptation()) adaptation->Restart();
}

void CFxColorizeEntry::Drive(const CFxParams& record) {
    if (instances[0] < 0) return;
    const auto& p = static_cast<const CFxColorizeParams&>(record);
    const bool merge = g_VideoSetupManager.colorizeMerge != 0;
    // The tone mapper comes first because it may sit inside the bloom pass. Both pointers are this
    // frame's, so this drive must run after bloom and tone mapping. If merging is on but both are
    // null, the own pass below is used.
    oxGfxPostFxShader* into =
        merge ? (g_CurrentToneMapper ? g_CurrentToneMapper : g_CurrentBloomOutput) : nullptr;
    if (into) {
        drivenAs = into == g_CurrentToneMapper ? "merged into tone mapping" : "merged into the bloom output";
        DisableFxSlot(instances[0]);
        SetNodeValue(into, "MergeColorize", 0, 1.0f);
        SetTint(into, p);
        return;
    }
    EnableFxSlot(instances[0]);
    drivenAs = "in its own pass";
    auto* own = FxInstanceOf<CSceneFxColorize>(instances[0], kSceneFxColorize);
    if (own && own->ColorizeNode) SetTint(own->ColorizeNode, p);
}
