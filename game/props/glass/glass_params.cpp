/*
 * Reads the glass settings and runs the fade that follows a shatter. Read fills the record, Init
 * makes the opacity modifiers, StartFade sets a time window, and UpdateFade lowers the opacity
 * across it and then clears bits in the owner's permissionsC. The curves come from one shared
 * pointer, and without them the opacity stays at 1 during the window.
 */
#include "game/props/glass/glass_params.h"

#include <algorithm>

#include "engine/platform/contract.h"
#include "engine/platform/xmb/xmb_node.h"
#include "engine/platform/xmb/xmb_readers.h"
#include "game/objects/entities/entity.h"

namespace {
// Not owned: the installed object must stay alive while it is set here.
const IGlassCurves* g_curves = nullptr;

constexpr uint32_t kDrawListBit = 0x10;
constexpr uint32_t kDefaultListBits = 0x1F;

// Squaring lets the controller compare squared lengths without a root: 10 becomes 100. The
// fallback is passed unsquared.
float ReadSquared(const oxXMBNode& node, const char* key, float fallback) {
    const float value = XmbReadFloat(node, key, fallback);
    return value * value;
}
}  // namespace

void SetGlassCurves(const IGlassCurves* curves) {
    g_curves = curves;
}
const IGlassCurves* GlassCurves() {
    return g_curves;
}

void CGlassParams::Read(const oxXMBNode& node, bool skipHitFx) {
    ZORVA_ASSERT_MAIN_THREAD();
    resistance = XmbReadFloat(node, "Resistance", 0.3f);
    minImpulseSq = ReadSquared(node, "MinImpulse", 10.0f);
    totalLife = XmbReadFloat(node, "_GlassTotalLife", 50.0f);
    effectorMinPower = XmbReadFloat(node, "EffectorMinPower", 1.0f);
    effectorMaxPower = XmbReadFloat(node, "EffectorMaxPower", 10.0f);
    ReadBreakMode(node.GetChildByName("BreakMode"));
    fxVisualBreak = ReadPropertyU64(node, "FxVisualBreak");
    fxSoundHit = ReadPropertyU64(node, "FxSoundHit");
    fxSoundBreak = ReadPropertyU64(node, "FxSoundBreak");
    if (!skipHitFx) {
        fxVisualHit = ReadPropertyU64(node, "FxVisualHit");
        fxSoundFall = ReadPropertyU64(node, "FxSoundFall");
    }
}

void CGlassParams::ReadBreakMode(const oxXMBNode& node) {
    if (node.GetChildCount() <= 0) return;
    const oxXMBNode choice = node.GetChildByName("if");
    int32_t mode = 2;
    if (choice.GetChildCount() > 0)
        mode = choice.GetChild(0).GetInt32();
    else if (choice.HasValue())
        mode = choice.GetInt32();
    const oxXMBNode then = node.GetChildByName("then");
    if (mode == 0) {
        fadeOut = true;
        fadeDelay = XmbReadFloat(then, "TimeAfterBreakageToLaunchFadeOut", 0.0f);
        fadeOutTime = XmbReadFloat(then, "FadeOutTime", 0.5f);
        killDelay = XmbReadFloat(then, "KillTimeAfterFadeOut", 5.0f);
    } else if (mode == 1) {
        fadeOut = false;
        debrisCollideWithDyn = ReadPropertyBool(then, "DebrisCollideWithDyn", 0) != 0;
        bigDebrisThresholdSq = ReadSquared(then, "BigDebrisThreshold", 0.05f);
        removeBigDebris = ReadPropertyBool(then, "RemoveBigDebris", 0) != 0;
        removeSmallDebris = ReadPropertyBool(then, "RemoveSmallDebris", 1) != 0;
    }
}

void CGlassParams::Init(int32_t instanceCount) {
    fading = false;
    fadeStart = 0.0f;
    fadeEnd = 1.0f;
    // A negative count is treated as zero modifiers.
    fadeModifiers.assign(static_cast<size_t>(std::max(instanceCount, 0)), CGlassFadeModifier{});
}

void CGlassParams::Term() {
    fadeModifiers.clear();
    fadeModifiers.shrink_to_fit();
}

void CGlassParams::Reset() {
    fading = false;
    fadeStart = 0.0f;
    fadeEnd = 1.0f;
    for (CGlassFadeModifier& modifier : fadeModifiers)
        modifier.targetOpacity = 1.0f;
}

// With t = 100, a delay of 0 and a fade time of 0.5, the window runs from 100 to 100.5; a
// killDelay of 5 puts the last step after 105.5.
void CGlassParams::StartFade(float t) {
    if (!fadeOut) return;
    fading = true;
    fadeStart = t + fadeDelay;
    fadeEnd = fadeStart + fadeOutTime;
}

float CGlassParams::FadeFraction(float t) const {
    const IGlassCurves* curves = GlassCurves();
    if (!curves || !curves->Ready()) return 0.0f;
    const float span = fadeEnd - fadeStart;
    // A window of no length counts as finished, which avoids a division by zero.
    const float p = span > 0.0f ? (std::clamp(t, fadeStart, fadeEnd) - fadeStart) / span : 1.0f;
    const float f = curves->FadeCurve(p);
    if (!(f > 0.0f)) return 0.0f;
    return f >= 1.0f ? 1.0f : f;
}

void CGlassParams::UpdateFade(float t, float frameTime) {
    ZORVA_ASSERT_MAIN_THREAD();
    if (!owner || !fading) return;
    // The limits are tested from the latest back, since a late t also satisfies t > fadeStart.
    // These bits include the draw bit, and clearing fading ends the per-frame work.
    if (t > fadeEnd + killDelay) {
        owner->permissionsC &= ~kDefaultListBits;
        fading = false;
    } else if (t > fadeEnd + frameTime) {
        // Drawing stops one frame time after the window ends, which leaves room for a frame at the
        // final opacity.
        owner->permissionsC &= ~kDrawListBit;
    } else if (t > fadeStart) {
        const float opacity = 1.0f - FadeFraction(t);
        for (CGlassFadeModifier& modifier : fadeModifiers) {
            modifier.targetOpacity = opacity;
            modifier.Update();
        }
    }
}
