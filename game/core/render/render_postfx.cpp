#include "game/core/render/render_postfx.h"

#include <algorithm>

#include "engine/render/core/library/gfxlog.h"
#include "engine/render/core/textures/texture.h"
#include "engine/render/postfx/catalogue.h"
#include "engine/render/postfx/manager.h"

namespace {

namespace code = oxGfxPostFxTypeCode;

// The chain: the frame -> bright parts -> large blur -> tone mapping with the adapted luminance -> frame.
struct GamePostFxChain {
    oxGfxPostFxShader* source = nullptr;
    oxGfxPostFxShader* bright = nullptr;
    oxGfxPostFxShader* blur = nullptr;
    oxGfxPostFxShader* luminance = nullptr;
    oxGfxPostFxShader* tone = nullptr;
    oxGfxPostFxShader* output = nullptr;
    bool built = false;
    bool broken = false;
    bool reportedDrawn = false;
    bool reportedFailure = false;
};

GamePostFxChain g_GamePostFx;

constexpr uint32_t kLinearClamped[6] = {2, 2, 0, 2, 2, 2};
constexpr uint32_t kPointClamped[6] = {1, 1, 0, 2, 2, 2};
constexpr uint32_t kTargetFormat = 0;  // A8R8G8B8

void SetFloats(oxGfxPostFxShader* effect, const char* name, std::initializer_list<float> values) {
    oxGfxPostFxParam* p = effect->FindParam(name);
    if (!p) return;
    uint32_t i = 0;
    for (float v : values)
        if (i < oxGfxPostFxValue::kWords) p->Float(i++) = v;
}

void SetWord(oxGfxPostFxShader* effect, const char* name, uint32_t value) {
    if (oxGfxPostFxParam* p = effect->FindParam(name)) p->Word() = value;
}

bool BuildGamePostFxChain(oxGfxPostFxManager& manager) {
    GamePostFxChain& c = g_GamePostFx;
    oxGfxPCRenderTarget* frame = manager.FrameTarget();
    if (!frame || !frame->Texture()) return false;
    c.source = manager.CreateEffect(code::kSourceTexture);
    c.bright = manager.CreateEffect(code::kLuminanceFilter);
    c.blur = manager.CreateEffect(code::kLargeBlur);
    c.luminance = manager.CreateEffect(code::kSourceLuminance);
    c.tone = manager.CreateEffect(code::kToneMapping);
    c.output = manager.CreateEffect(code::kOutputFrameBuffer);
    if (!c.source || !c.bright || !c.blur || !c.luminance || !c.tone || !c.output) return false;
    c.source->GetParam(kGfxPostFxConstant, 0)->value.texture = frame->Texture();
    // Bright parts above 0.8, at half size.
    c.bright->SetOutputSpec(kTargetFormat, 1, 0);
    const float low = 0.8f, high = 1.0f;
    SetFloats(c.bright, "threshold_minmax", {-low, 1.0f / std::max(high - low, 0.001f), 0.0f, 0.0f});
    c.blur->SetOutputSpec(kTargetFormat, 1, 0);
    SetWord(c.blur, "PassNumber", 1);
    SetWord(c.blur, "KernelSize", 5);
    SetFloats(c.blur, "SampleSpread", {1.0f});
    SetFloats(c.blur, "blur_params1", {1.0f, 0.0f, 0.0f, 0.0f});
    c.tone->SetOutputSpec(kTargetFormat, 0, 0);
    SetWord(c.tone, "MergeBloom", 1);
    SetFloats(c.tone, "fToneParams", {1.0f, 1.0f, 1.0f, 1.0f});
    bool linked =
        LinkEffectInput(c.bright, oxGfxHashcode::FromString("ColorMap"), c.source, kLinearClamped) == 0;
    linked &= LinkEffectInput(c.blur, oxGfxHashcode::FromString("ColorMap"), c.bright, kLinearClamped) == 0;
    linked &= LinkEffectInput(c.tone, oxGfxHashcode::FromString("ColorMap"), c.source, kPointClamped) == 0;
    linked &=
        LinkEffectInput(c.tone, oxGfxHashcode::FromString("LuminanceMap"), c.luminance, kPointClamped) == 0;
    linked &= LinkEffectInput(c.tone, oxGfxHashcode::FromString("BloomMap"), c.blur, kLinearClamped) == 0;
    linked &= LinkEffectInput(c.output, oxGfxHashcode::FromString("ColorMap"), c.tone, kPointClamped) == 0;
    return linked;
}

void RunGamePostFxChain(oxGfxPostFxManager& manager, const oxGfxPostFxContext& context) {
    GamePostFxChain& c = g_GamePostFx;
    if (c.broken) return;
    if (!c.built) {
        c.built = true;
        if (!BuildGamePostFxChain(manager)) {
            c.broken = true;
            oxGfxLogPrintf(kGfxLogError, "Post-effect chain: bloom and tone mapping could not be set up.");
            return;
        }
    }
    oxGfxPostFxShader* list[] = {c.output};
    const uint32_t result = manager.RenderEffects(context, list, 1);
    if (result == 0 && !c.reportedDrawn) {
        c.reportedDrawn = true;
        oxGfxLogPrintf(
            kGfxLogInfo,
            "Post-effect chain: bloom and tone mapping drawn over the frame (6 effects, %u targets on loan "
            "after it)",
            manager.TargetsOnLoan());
    } else if (result != 0 && !c.reportedFailure) {
        c.reportedFailure = true;
        oxGfxLogPrintf(kGfxLogWarning,
                       "Post-effect chain: the frame's bloom and tone mapping could not be drawn.");
    }
}

}  // namespace

void RegisterGamePostEffects() {
    g_GamePostFx = {};
    oxGfxRegisterPostFxLibrary();
    oxGfxSetPostFxFrameChain(&RunGamePostFxChain);
}

void UnregisterGamePostEffects() {
    // The manager's end released the effects.
    g_GamePostFx = {};
    oxGfxUnregisterPostFxLibrary();
}
