// What fog, depth of field, star, linear, global and radial blur and inverse write into their passes each
// frame they are driven. The records reach here blended, their targets already turned into numbers (a
// focus and its limits, a screen centre), so a drive writes only numbers. A pass whose strength is nil is
// torn down rather than drawn for nothing, except fog and star, which have no strength to test.
#include <algorithm>

#include "game/postfx/scenefx/scene_fx_blocks.h"
#include "game/postfx/scenefx/scene_fx_blur_kinds.h"
#include "game/postfx/scenefx/scene_fx_depth_kinds.h"
#include "game/postfx/setups/fx_drive_slots.h"
#include "game/postfx/setups/fx_entries.h"

namespace {

// A strength at or below this shows nothing.
constexpr float kVisible = 0.00001f;

bool Visible(float strength) {
    return strength > kVisible;  // a NaN is not
}

// 0 at or below `low`, 1 from `high`, linear between (`scale` = 1 / (high - low)).
float Ramp(float value, float low, float high, float scale) {
    if (!(value > low)) return 0.0f;
    if (value >= high) return 1.0f;
    return (value - low) * scale;
}

}  // namespace

uint32_t CheapDofKernelSize(int32_t nbPass) {
    const uint32_t size = 2u * static_cast<uint32_t>(nbPass) + 2u;
    return std::min(size, 16u);
}

void CFxFogEntry::Drive(const CFxParams& record) {
    if (instances[0] < 0) return;
    const auto& p = static_cast<const CFxFogParams&>(record);
    EnableFxSlot(instances[0]);
    auto* fog = FxInstanceOf<CSceneFxFog>(instances[0], kSceneFxFog);
    if (!fog || !fog->FogNode) return;
    // The attenuation follows the entry's own live record: a blend does not move it.
    const uint32_t attenuation = std::min(static_cast<uint32_t>(Live().Type), 2u);
    SetNodeValue(fog->FogNode, "AttenuationType", 0, static_cast<float>(attenuation));
    const float colour[4] = {p.Color.r, p.Color.g, p.Color.b, p.Density};
    const float params[4] = {p.YBottom, p.YTop, p.Near, p.Far};
    for (uint32_t i = 0; i < 4; ++i) {
        SetNodeValue(fog->FogNode, "FogColor", i, colour[i]);
        SetNodeValue(fog->FogNode, "FogParams", i, params[i]);
    }
}

void CFxDOFEntry::Drive(const CFxParams& record) {
    const auto& p = static_cast<const CFxDOFParams&>(record);
    const int32_t full = instances[0], cheap = instances[1];
    const bool useFull = (p.Settings & 1) != 0;
    const int32_t wanted = useFull ? full : cheap, other = useFull ? cheap : full;
    if (wanted < 0) return;
    if (!Visible(p.Alpha)) {
        DisableFxSlot(other);
        DisableFxSlot(wanted);
        return;
    }
    DisableFxSlot(other);
    EnableFxSlot(wanted);
    if (useFull) {
        drivenAs = "in the full pass";
        auto* dof = FxInstanceOf<CSceneFxDof>(full, kSceneFxDof);
        if (!dof) return;
        SetDofDepthValue(dof->DofBlurAmount, "dof_params_depth", p.Focale);
        SetDofDepthValue(dof->DofBlurAmount, "Near", p.Near);
        SetDofDepthValue(dof->DofBlurAmount, "Far", p.Far);
        SetNodeValue(dof->DofBlurAmount, "model", 0, static_cast<float>(p.Model));
        SetNodeValue(dof->DofSceneBlur, "blur_params1", 0, 1.0f);
        SetNodeValue(dof->DofSceneBlur, "blur_params1", 1, 1.0f);
        SetNodeValue(dof->DofSceneBlur, "PassNumber", 0, static_cast<float>(p.NbPass));
        SetNodeValue(dof->DofFinal, "usePoisson", 0, 1.0f);
        SetNodeValue(dof->DofFinal, "Alpha", 0, p.Alpha);
        return;
    }
    drivenAs = "in the cheap pass";
    auto* pass = FxInstanceOf<CSceneFxDofCheap>(cheap, kSceneFxDofCheap);
    if (!pass) return;
    SetNodeValue(pass->DofCheapBlur, "blur_params1", 0, 1.0f);
    SetNodeValue(pass->DofCheapBlur, "blur_params1", 1, 1.0f);
    SetNodeValue(pass->DofCheapBlur, "KernelSize", 0, static_cast<float>(CheapDofKernelSize(p.NbPass)));
    SetDofDepthValue(pass->DofCheapNode, "dof_params_depth", p.Focale);
    SetDofDepthValue(pass->DofCheapNode, "Near", p.Near);
    SetDofDepthValue(pass->DofCheapNode, "Far", p.Far);
    SetNodeValue(pass->DofCheapNode, "model", 0, static_cast<float>(p.Model));
    SetDofDepthValue(pass->DofCheapNode, "Alpha", p.Alpha);
}

void CFxRadialBlurEntry::Drive(const CFxParams& record) {
    if (instances[0] < 0) return;
    const auto& p = static_cast<const CFxRadialBlurParams&>(record);
    if (!Visible(p.Alpha) || !Visible(p.Spread)) {
        DisableFxSlot(instances[0]);
        return;
    }
    EnableFxSlot(instances[0]);
    auto* radial = FxInstanceOf<CSceneFxRadialBlur>(instances[0], kSceneFxRadialBlur);
    oxGfxPostFxShader* node = radial ? radial->RadialBlurNode : nullptr;
    if (!node) return;
    // A spread below 0.002 blurs too little to show: the pass fades in up to 0.01.
    const float k = Ramp(p.Spread, 0.002f, 0.01f, 125.0000076f);
    SetNodeValue(node, "Center", 0, p.CenterX);
    SetNodeValue(node, "Center", 1, p.CenterY);
    SetNodeValue(node, "Alpha", 0, p.Alpha * k);
    SetNodeValue(node, "PassNumber", 0, static_cast<float>(p.NbPass));
    SetNodeValue(node, "Spread", 0, p.Spread * 0.1f);
    SetNodeValue(node, "FallOff", 0, p.InnerCutOff);
    SetNodeValue(node, "FallOff", 1, p.InnerFallOff);
}

void CFxStarEntry::Drive(const CFxParams& record) {
    if (instances[0] < 0) return;
    const auto& p = static_cast<const CFxStarParams&>(record);
    EnableFxSlot(instances[0]);
    auto* star = FxInstanceOf<CSceneFxStar>(instances[0], kSceneFxStar);
    if (!star) return;
    if (oxGfxPostFxShader* streaks = star->StarStreaks) {
        SetNodeValue(streaks, "BlurFactor", 0, p.Attenuation);
        SetNodeValue(streaks, "SampleCount", 0, static_cast<float>(p.NbPass));
        SetNodeValue(streaks, "BranchCount", 0, static_cast<float>(p.BranchCount));
        SetNodeValue(streaks, "SampleSpread", 0, p.SampleSpread);
        SetNodeValue(streaks, "Angle", 0, p.Angle);
        SetNodeValue(streaks, "Opacity", 0, p.Opacity);
    }
    if (star->StarThreshold) SetLuminanceThreshold(star->StarThreshold, p.BrightPassLow, p.BrightPassHigh);
}

void CFxGlobalBlurEntry::Drive(const CFxParams& record) {
    if (instances[0] < 0) return;
    const auto& p = static_cast<const CFxGlobalBlurParams&>(record);
    if (!Visible(p.SampleSpread) || !Visible(p.AlphaFix)) {
        DisableFxSlot(instances[0]);
        return;
    }
    EnableFxSlot(instances[0]);
    auto* blur = FxInstanceOf<CSceneFxGlobalBlur>(instances[0], kSceneFxGlobalBlur);
    if (!blur) return;
    // A spread below 0.2 barely blurs: the blurred frame fades in up to 0.5.
    const float k = Ramp(p.SampleSpread, 0.2f, 0.5f, 3.3333333f);
    if (oxGfxPostFxShader* node = blur->GlobalBlurNode) {
        SetNodeValue(node, "PassNumber", 0, static_cast<float>(p.NbPass));
        SetNodeValue(node, "KernelSize", 0, static_cast<float>(p.KernelSize));
        SetNodeValue(node, "blur_params1", 0, 0.0f);
        SetNodeValue(node, "blur_params1", 1, 1.0f);
        SetNodeValue(node, "SampleSpread", 0, p.SampleSpread);
    }
    if (oxGfxPostFxShader* output = blur->GlobalBlurOutput) {
        SetOutputMergeColorize(output, false);
        SetOutputSourceIntensity(output, p.AlphaFix * k);
        SetOutputDestIntensity(output, 1.0f - p.AlphaFix * k);
    }
}

void CFxLinearBlurEntry::Drive(const CFxParams&) {
    // The table makes no linear-blur pass, so the slot stays -1 and the type shows nothing.
    EnableFxSlot(instances[0]);
}

void CFxInverseEntry::Drive(const CFxParams& record) {
    if (instances[0] < 0) return;
    const auto& p = static_cast<const CFxInverseParams&>(record);
    if (!Visible(p.Alpha)) {
        DisableFxSlot(instances[0]);
        return;
    }
    EnableFxSlot(instances[0]);
    auto* inverse = FxInstanceOf<CSceneFxInverse>(instances[0], kSceneFxInverse);
    if (inverse && inverse->InverseNode) SetNodeValue(inverse->InverseNode, "g_InverseIntensity", 0, p.Alpha);
}
