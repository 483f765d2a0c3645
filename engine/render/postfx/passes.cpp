// The effects that add their own passes, sample patterns and constants to the framework's render sequence:
// the two blurs, down-sample, shrink, star, the depth-of-field final constants, the linear HDR filter,
// fog and fire.
#include <algorithm>
#include <cmath>

#include "engine/render/core/device/pcdevice.h"
#include "engine/render/core/library/gfxlog.h"
#include "engine/render/core/shaders/shadertables.h"
#include "engine/render/core/shaders/specmanager.h"
#include "engine/render/core/textures/texture.h"
#include "engine/render/postfx/catalogue.h"
#include "engine/render/postfx/manager.h"

namespace {

// Star and fog switch alpha blending on, and star, fog and fire switch it off once they have
// drawn, so a later pass does not inherit it. The blend factors and the blend operation are left
// as last set.
constexpr uint32_t kPassStateScissor = 50, kPassStateAlphaBlend = 13, kPassStateSrcBlend = 6,
                   kPassStateDestBlend = 7, kPassStateBlendOp = 49;

// Weights from the outermost tap inward, ceil(size / 2) of them, for sizes 3 to 16.
constexpr float kBlurWeights[14][8] = {
    {0.0723996013f, 0.855201006f},
    {0.0292684995f, 0.470732003f},
    {0.0151995998f, 0.218751997f, 0.532096982f},
    {0.00936160982f, 0.110582002f, 0.380057007f},
    {0.00641692989f, 0.0619615018f, 0.241545007f, 0.380151987f},
    {0.00472859992f, 0.0379762985f, 0.1523f, 0.304995f},
    {0.00366852991f, 0.0250337999f, 0.0986886993f, 0.224756002f, 0.295706004f},
    {0.00295659993f, 0.0174933001f, 0.0663636997f, 0.161424994f, 0.251762003f},
    {0.00245319004f, 0.0128106996f, 0.0463333987f, 0.116062999f, 0.201361001f, 0.241955996f},
    {0.00208247011f, 0.00974510983f, 0.0334929004f, 0.0845429003f, 0.156733006f, 0.213404f},
    {0.00180040998f, 0.00764787989f, 0.0249745995f, 0.0626965985f, 0.120998003f, 0.179513007f, 0.204740003f},
    {0.00157995999f, 0.00615915982f, 0.0191389993f, 0.0474064015f, 0.0935999006f, 0.147311002f, 0.184805006f},
    {0.00140376994f, 0.00506881997f, 0.0150221996f, 0.0365404002f, 0.0729501024f, 0.119534001f, 0.160758004f,
     0.177445993f},
    {0.00126027002f, 0.00424864981f, 0.0120403999f, 0.0286835004f, 0.0574414991f, 0.0966987014f, 0.136840999f,
     0.162786007f},
};

// Eight x, y offsets, two to a register, so the depth-of-field final uploads them as four
// registers. The first is the centre itself.
constexpr float kPoissonDisc[16] = {0.0f,           0.0f,          0.527836978f,  -0.085868001f,
                                    -0.0400880016f, 0.536086977f,  -0.670445025f, -0.179949f,
                                    -0.419418007f,  -0.616038978f, 0.440452993f,  -0.639398992f,
                                    -0.757088006f,  0.349334002f,  0.574618995f,  0.685878992f};

// The count is cut to what the shader declares, so a shorter array in the shader is not overrun:
// eight registers offered to a constant of four upload four. The values must hold four floats for
// each register asked for. It returns 1 for an undeclared name or a missing device or cache; the
// callers here ignore that, which makes each such constant optional in a shader.
uint32_t PassUploadIfDeclared(oxGfxPCDevice* device, const oxGfxConstantTable* table, oxGfxHashcode name,
                              const float* values, uint32_t registers, bool pixel) {
    const oxGfxConstantTable::Entry* entry = table ? table->Find(name) : nullptr;
    if (!entry || !device || !device->Cache()) return 1;
    const uint32_t count = std::min<uint32_t>(registers, entry->registerCount);
    if (count == 0) return 0;
    if (pixel)
        device->Cache()->SetPixelShaderConstants(entry->firstRegister, values, count);
    else
        device->Cache()->SetVertexShaderConstants(entry->firstRegister, values, count);
    return 0;
}

// The smallest power of two that reaches v: 5 gives 3, 8 gives 3, and both 0 and 1 give 0. The
// stop at 31 keeps the shift within the width of the type.
uint32_t PassCeilLog2(uint32_t v) {
    uint32_t bits = 0;
    while ((1u << bits) < v && bits < 31)
        ++bits;
    return bits;
}

// The texture of output 0 of the effect linked to input 0, or null.
oxGfxPCTexture* PassFirstInputTexture(const oxGfxPostFxShader& effect) {
    const oxGfxPostFxParam* input = effect.GetParam(kGfxPostFxInput, 0);
    // The parameter's value is read as an effect only when its kind is a link; other kinds hold no
    // producer to follow.
    oxGfxPostFxShader* producer =
        input && input->desc->kind == kGfxPostFxLink ? input->value.effect : nullptr;
    const oxGfxPostFxOutput* output = producer ? producer->GetOutput(0) : nullptr;
    return output ? output->texture : nullptr;
}

// Changes the caller's spec key in place, and only when the option differs. Without a spec manager
// the key stays as it is.
void PassSetOption(uint64_t& spec, const char* name, uint32_t value) {
    oxGfxGenericSpecManager* specs = g_GfxSpecManager;
    if (!specs) return;
    const uint64_t option = oxGfxHashcode::FromString(name).value;
    if (specs->GetSpecValue(spec, option) != value) specs->SetSpecValue(spec, option, value);
}

}  // namespace

// ---- Both blurs ----------------------------------------------------------------------------------------

oxGfxPostFxBlurBase::~oxGfxPostFxBlurBase() {
    // Covers an effect destroyed while its targets are still on loan; after a finished update both
    // pointers are null and this does nothing.
    ReleaseInnerTargets();
}

uint32_t oxGfxPostFxBlurBase::Reset() {
    // The pointers are dropped without ending a loan, so Reset must run only while no inner target
    // is borrowed. Update gives both back before it ends.
    inner_[0] = inner_[1] = nullptr;
    return oxGfxPostFxShader::Reset();
}

// Hashes the names once, so the passes look constants up without hashing strings. The strings are
// lookup keys and must match the shaders letter for letter, "g_KernelWeigth" included.
void oxGfxPostFxBlurBase::InitUVOffsetName() {
    colorMapName_ = oxGfxHashcode::FromString("ColorMap");
    uvOffsetsName_ = oxGfxHashcode::FromString("uv_offsets");
    paramsName_ = oxGfxHashcode::FromString("blur_params1");
    weightsName_ = oxGfxHashcode::FromString("g_KernelWeigth");
    kernelSizeName_ = oxGfxHashcode::FromString("KernelSize");
    quadOffsetName_ = oxGfxHashcode::FromString("g_ScreenQuadUVOffset");
    oxGfxPostFxShader::InitUVOffsetName();
}

uint32_t oxGfxPostFxBlurBase::ParamWord(const char* name, uint32_t fallback) const {
    const oxGfxPostFxParam* p = FindParam(name);
    return p ? p->value.words[0] : fallback;
}

uint32_t oxGfxPostFxBlurBase::PassNumber() const {
    const uint32_t n = ParamWord("PassNumber", 1);
    // The word is stored unsigned but judged as signed, so 0xFFFFFFFF counts as -1 and falls back
    // to one pass instead of running billions.
    if (static_cast<int32_t>(n) >= 1) return n;
    oxGfxLogPrintf(kGfxLogWarning, "oxGfxPostFxBlur::Update() - PassNumber %d is below 1: 1 pass is drawn.",
                   static_cast<int32_t>(n));
    return 1;
}

uint32_t oxGfxPostFxBlurBase::KernelModel() const {
    return ParamWord("KernelModel", 0);
}

// The one place where the size is limited; the kernel builders and the upload counts all take it
// from here so that they agree. ApplyOptions writes the result back into the parameter, so later
// calls in the same pass read a size within the limit and do not log again.
uint32_t oxGfxPostFxBlurBase::KernelSize() const {
    const uint32_t size = ParamWord("KernelSize", 0);
    // Model 0 uploads one offset register per tap, and the offsets hold eight.
    const uint32_t limit = Type() == oxGfxPostFxTypeCode::kBlur && KernelModel() == 0 ? 8 : kMaxKernel;
    if (size <= limit) return size;
    oxGfxLogPrintf(kGfxLogWarning, "oxGfxPostFxBlur::Update() - KernelSize %u is above %u: %u is used.", size,
                   limit, limit);
    return limit;
}

// The distance between neighbouring taps in texture coordinates: a spread of 2 on a width of 640
// gives 2 / 640 = 0.003125. Without a spread the step is 0 and all taps fall on the centre. A zero
// size returns 1 and leaves the output untouched, so the caller keeps its previous step.
uint32_t oxGfxPostFxBlurBase::ComputeStep(uint32_t width, uint32_t height, float (&out)[4]) const {
    if (width == 0 || height == 0) return 1;
    const oxGfxPostFxParam* spread = FindParam("SampleSpread");
    const float s = spread ? spread->value.floats[0] : 0.0f;
    out[0] = s / static_cast<float>(width);
    out[1] = s / static_cast<float>(height);
    out[2] = out[3] = 0.0f;
    return 0;
}

// Fills taps_ along the current axis, and weights_ for model 1. It reads step_ and the horizontal
// flag, so ComputeStep must run first and the kernel must be rebuilt for each pass. A size above
// the maximum or an unknown model returns 1 and changes nothing.
uint32_t oxGfxPostFxBlurBase::BuildKernel(uint32_t model, uint32_t n) {
    if (n > kMaxKernel || model > 1) return 1;
    if (model == 1) {
        const uint32_t half = (n + 1) / 2;
        // The table starts at size 3, hence n - 3. Size 5 takes row 2 and its three weights: the
        // outer pair, the inner pair and the centre, and 2 * 0.0152 + 2 * 0.21875 + 0.5321 comes
        // to 1. Sizes 1 and 2 have no row and share the weight evenly.
        if (n >= 3)
            std::copy(kBlurWeights[n - 3], kBlurWeights[n - 3] + half, weights_);
        else
            for (uint32_t i = 0; i < n; ++i)
                weights_[i] = 1.0f / static_cast<float>(n);
    }
    const float s = horizontal ? step_[0] : step_[1];
    float t = -static_cast<float>(n / 2) * s;
    // An even kernel has no middle tap, so it moves by half a step to stay symmetric: size 4 gives
    // -1.5, -0.5, 0.5 and 1.5 steps, where it would otherwise run from -2 to 1.
    if (n % 2 == 0) t += s / 2.0f;
    uint32_t k = 0;
    for (uint32_t i = 0; i < n; ++i, t += s) {
        // The middle tap of an odd kernel has offset zero and takes no slot: size 5 stores -2, -1,
        // 1 and 2 steps. That is why k counts the stored taps apart from i.
        if (n % 2 == 1 && i == n / 2) continue;
        // Two taps share a register of four floats: tap 3 lands in the second half of register 1,
        // at taps_[6].
        float* tap = &taps_[4 * (k / 2) + 2 * (k % 2)];
        tap[0] = horizontal ? t : 0.0f;
        tap[1] = horizontal ? 0.0f : t;
        ++k;
    }
    return 0;
}

// Lays the taps out as pairs of neighbours, counted in steps from the centre and scaled by step_
// on the current axis. Size 4 gives (-1.5, -0.5) and (0.5, 1.5). Only model 0 is built; another
// model returns 1 and leaves taps_ as it was.
uint32_t oxGfxPostFxBlurBase::BuildLargeKernel(uint32_t model, uint32_t n) {
    if (model != 0 || n > kMaxKernel) return 1;
    const float s = horizontal ? step_[0] : step_[1];
    float t = (1.0f - static_cast<float>(n)) / 2.0f;
    const uint32_t pairs = n ? (n - 1) / 2 + 1 : 0;
    for (uint32_t k = 0; k < pairs && k < 8; ++k) {
        float u = t + 1.0f;
        // Zero is skipped in either half of a pair, so the centre takes no slot: size 3 begins
        // with (-1, 1), and size 5 with (-2, -1) and (1, 2). The exact comparison holds because
        // the positions are whole numbers or halves, which floats represent exactly.
        if (u == 0.0f) u = 1.0f;
        float* pair = &taps_[4 * k];
        pair[0] = horizontal ? t * s : 0.0f;
        pair[1] = horizontal ? 0.0f : t * s;
        pair[2] = horizontal ? u * s : 0.0f;
        pair[3] = horizontal ? 0.0f : u * s;
        t = u + 1.0f;
        if (t == 0.0f) t = 1.0f;
    }
    return 0;
}

// Turns parameters into shader options, so it must run before the shader lookup that uses spec_.
// Without "blur_params1" the values 1 and 0 apply, and both alpha options are 0.
uint32_t oxGfxPostFxBlurBase::ApplyOptions(const oxGfxPostFxContext& context) {
    const oxGfxPostFxParam* params = FindParam("blur_params1");
    const float x = params ? params->value.floats[0] : 1.0f, y = params ? params->value.floats[1] : 0.0f;
    // Three cases: y below 0.001 gives 0, above 0.999 gives 1, and the range between gives 2; y =
    // 0.5 therefore selects 2.
    PassSetOption(spec_, "useAlphaFix", y < 0.001f ? 0u : (y <= 0.999f ? 2u : 1u));
    PassSetOption(spec_, "useAlphaFactor", !(x == 1.0f) ? 1u : 0u);
    // The option carries the clamped size.
    if (oxGfxPostFxParam* size = FindParam("KernelSize")) size->Word() = KernelSize();
    return oxGfxPostFxShader::ApplyOptions(context);
}

// Borrows the two targets between which the passes alternate, both with the size and format of the
// output. It is all or nothing: when the second cannot be had, the first goes back. It refuses
// while a target is still held, since overwriting the pointer would lose the loan.
uint32_t oxGfxPostFxBlurBase::AcquireInnerTargets() {
    if (inner_[0] || inner_[1]) return 1;
    oxGfxPostFxManager* manager = g_GfxPostFxManager;
    if (outputSpec_.sizeShift >= kGfxPostFxNoTarget || !manager) return 1;
    inner_[0] = manager->AcquireRenderTarget(outputSpec_.sizeShift, outputSpec_.format, outputSpec_.flags);
    if (!inner_[0]) return 1;
    inner_[1] = manager->AcquireRenderTarget(outputSpec_.sizeShift, outputSpec_.format, outputSpec_.flags);
    if (!inner_[1]) {
        ReleaseInnerTargets();
        return 1;
    }
    // The inner textures are sampled with the settings of the effect's own input, so later passes
    // filter as the first one does. The value 2 in each field applies only when no effect is
    // linked.
    uint32_t fields[6] = {2, 2, 2, 2, 2, 2};
    if (const oxGfxPostFxParam* input = GetParam(kGfxPostFxInput, 0); input && input->value.effect)
        std::copy(std::begin(input->value.samplers), std::end(input->value.samplers), fields);
    for (int i = 0; i < 2; ++i) {
        innerWords_[i] = PackSamplerWord(fields);
        innerTextures_[i] = inner_[i]->Texture();
    }
    if (device_) {
        // Both targets are bound together so that one Clear covers the two. Slot 1 is emptied
        // afterwards because the horizontal passes read the texture of inner_[1], which must not
        // stay bound as a target while it is sampled.
        device_->SetRenderTarget(0, inner_[0]->Surface());
        device_->SetRenderTarget(1, inner_[1]->Surface());
        device_->Clear(1, 0, 0.0f, 0);
        if (device_->Cache()) device_->Cache()->SetRenderTargetCached(1, nullptr);
    }
    return 0;
}

void oxGfxPostFxBlurBase::ReleaseInnerTargets() {
    for (int i = 0; i < 2; ++i) {
        innerTextures_[i] = nullptr;
        oxGfxPCRenderTarget* target = inner_[i];
        // The pointer is cleared before the release, so a second call finds nothing to give back;
        // the destructor and the failure path in AcquireInnerTargets rely on this. Without a
        // manager the reference is dropped directly.
        inner_[i] = nullptr;
        if (!target) continue;
        if (g_GfxPostFxManager)
            g_GfxPostFxManager->ReleaseRenderTarget(target);
        else
            ReleaseGfxResource(target);
    }
}

// Horizontal passes write inner_[0] and vertical ones inner_[1]; only the final pass writes the
// effect's real output, through the base class. The first pass also empties slots 1 to 3, so
// targets left by an earlier effect are not drawn into.
uint32_t oxGfxPostFxBlurBase::BindOutputs(const oxGfxPostFxContext& context) {
    if (firstPass && device_ && device_->Cache())
        for (uint32_t i = 1; i < 4; ++i)
            device_->Cache()->SetRenderTargetCached(i, nullptr);
    if (finalPass) return oxGfxPostFxShader::BindOutputs(context);
    oxGfxPCRenderTarget* target = inner_[horizontal ? 0 : 1];
    if (!target || !target->Surface() || !target->Texture() || !device_) return 1;
    device_->SetRenderTarget(0, target->Surface());
    device_->ApplyViewport({0, 0, target->Texture()->width, target->Texture()->height, 0.0f, 1.0f});
    return 0;
}

uint32_t oxGfxPostFxBlurBase::RenderInputs(const oxGfxPostFxContext& context,
                                           const oxGfxPostFxShaders& shaders) {
    if (firstPass) return oxGfxPostFxShader::RenderInputs(context, shaders);
    if (!shaders.PixelConstants()) return 1;
    // The opposite index to the one in BindOutputs: a horizontal pass reads 1 and writes 0, a
    // vertical pass reads 0 and writes 1. Changing one side alone would make a pass sample the
    // target it draws into.
    const uint32_t i = horizontal ? 1 : 0;
    SetSampler(colorMapName_, innerWords_[i], innerTextures_[i], shaders.PixelSamplers(), false);
    return 0;
}

// Draws 2 * PassNumber passes, horizontal and vertical in turn, steered by the flags firstPass,
// finalPass and horizontal, which BindOutputs, RenderInputs and the kernel builders read. They
// must therefore be set before each RunPass. One pass number gives H, V; three give H V, H V, H V,
// with the last V going to the output.
uint32_t oxGfxPostFxBlurBase::Update(const oxGfxPostFxContext& context) {
    oxGfxPostFxPullGuard guard("oxGfxPostFxBlur::Update()");
    if (guard.Cyclic()) return 1;
    // Must be set before AcquireInnerTargets, which clears the borrowed targets through it.
    device_ = context.device;
    if (!NeedsRendering()) return 0;
    passes_ = 0;
    if (AcquireInnerTargets() != 0) return 1;
    const uint32_t n = PassNumber();
    finalPass = false;
    firstPass = true;
    horizontal = true;
    RunPass(context);
    firstPass = false;
    // With a pass number of 1 this vertical pass is already the last and goes straight to the
    // output; the blocks below then do nothing.
    finalPass = n == 1;
    horizontal = false;
    RunPass(context);
    // Runs n - 2 times, since the first pair is drawn above and the last pair below; for n = 2 it
    // is skipped.
    for (uint32_t i = 2; i < n; ++i) {
        horizontal = true;
        RunPass(context);
        horizontal = false;
        RunPass(context);
    }
    if (n >= 2) {
        horizontal = true;
        RunPass(context);
        finalPass = true;
        horizontal = false;
        RunPass(context);
    }
    // Only after the final pass, which still samples inner_[0].
    ReleaseInnerTargets();
    // Drawn once in this frame: a second consumer's pull finds it done.
    ClearNeedsRendering();
    return 0;
}

// ---- Blur ----------------------------------------------------------------------------------------------

uint32_t oxGfxPostFxBlur::ApplyOptions(const oxGfxPostFxContext& context) {
    // The two options go together and follow BuildKernel, which fills weights_ for model 1 and
    // leaves it alone for model 0.
    const uint32_t weighted = KernelModel() != 0 ? 1 : 0;
    PassSetOption(spec_, "KernelUseWeigth", weighted);
    PassSetOption(spec_, "KernelSymetric", weighted);
    return oxGfxPostFxBlurBase::ApplyOptions(context);
}

uint32_t oxGfxPostFxBlur::ApplyVertexConstants(const oxGfxPostFxShaders& shaders) {
    PassUploadIfDeclared(device_, shaders.VertexConstants(), quadOffsetName_, quadOffset_, 1, false);
    ApplyNamedParameters(shaders.VertexConstants(), false);
    return 0;
}

// Model 1 reports half the size rounded up, other models the full size, and neither more than
// eight: size 5 gives 3 for model 1 and 5 for model 0. The pointer refers to the effect's own
// array, which the next pass rewrites.
uint32_t oxGfxPostFxBlur::PostFxBlurOffsets(const float** values) const {
    *values = taps_;
    const uint32_t n = KernelSize();
    return std::min<uint32_t>(KernelModel() == 1 ? (n + 1) / 2 : n, 8);
}

// Half the size rounded up, as in the weight table: size 5 has three weights, from the outermost
// tap to the centre.
uint32_t oxGfxPostFxBlur::PostFxBlurWeights(const float** values) const {
    *values = weights_;
    return std::min<uint32_t>((KernelSize() + 1) / 2, 8);
}

// The order matters: the options change spec_, which picks the shader; the step and kernel depend
// on the axis of this pass and must be ready before BindParams; and the draw comes after the
// outputs are bound.
uint32_t oxGfxPostFxBlur::RunPass(const oxGfxPostFxContext& context) {
    ApplyOptions(context);
    oxGfxPostFxShaders shaders;
    oxGfxHashcode name;
    GetShaderHash(&name);
    if (g_GfxPostFxShaderLookup(name, spec_, &shaders) != 0) return 1;
    if (RenderInputs(context, shaders) != 0) return 1;
    uint32_t w = 0, h = 0;
    PassSize(outputSpec_.sizeShift, &w, &h);
    if (w != 0) {
        // Half a texel of the output in each direction: 640 by 360 gives 0.00078 and 0.00139. When
        // the size is unknown the previous offset stays.
        quadOffset_[0] = 0.5f / static_cast<float>(w);
        quadOffset_[1] = 0.5f / static_cast<float>(std::max(h, 1u));
        quadOffset_[2] = 0.0f;
        quadOffset_[3] = 1.0f;
    }
    ComputeStep(w, h, step_);
    BuildKernel(KernelModel(), KernelSize());
    uint32_t result = SetShaders(shaders);
    if (result == 0) result = BindParams(context, shaders);
    if (result == 0) result = BindOutputs(context);
    if (result == 0 && g_GfxPostFxManager) result = g_GfxPostFxManager->Quad().RenderDefault();
    if (result == 0) ++passes_;
    // Inputs are kept through all the passes and given back once, after the last, whether or not
    // that pass drew.
    if (finalPass) ReleaseInputs();
    return result;
}

// ---- Large blur ----------------------------------------------------------------------------------------

uint32_t oxGfxPostFxLargeBlur::ApplyConstants(const oxGfxPostFxShaders& shaders) {
    uint32_t w = 0, h = 0;
    PassSize(outputSpec_.sizeShift, &w, &h);
    ComputeStep(w, h, step_);
    if (w != 0) {
        quadOffset_[0] = 0.5f / static_cast<float>(w);
        quadOffset_[1] = 0.5f / static_cast<float>(std::max(h, 1u));
        quadOffset_[2] = 0.0f;
        quadOffset_[3] = 1.0f;
    }
    BuildLargeKernel(KernelModel(), KernelSize());
    return oxGfxPostFxShader::ApplyConstants(shaders);
}

uint32_t oxGfxPostFxLargeBlur::ApplyVertexConstants(const oxGfxPostFxShaders& shaders) {
    PassUploadIfDeclared(device_, shaders.VertexConstants(), quadOffsetName_, quadOffset_, 1, false);
    // The taps go to the vertex shader here; how many registers are sent depends on the clamped
    // kernel size.
    PassUploadIfDeclared(device_, shaders.VertexConstants(), uvOffsetsName_, taps_,
                         UploadedOffsets(KernelSize()), false);
    return 0;
}

// Each step runs only if the ones before it succeeded, and a failure falls through to the end, so
// the final pass gives the inputs back in either case. The outputs are bound before the shaders,
// unlike in the small blur.
uint32_t oxGfxPostFxLargeBlur::RunPass(const oxGfxPostFxContext& context) {
    ApplyOptions(context);
    oxGfxPostFxShaders shaders;
    oxGfxHashcode name;
    GetShaderHash(&name);
    uint32_t result = g_GfxPostFxShaderLookup(name, spec_, &shaders);
    if (result == 0) result = RenderInputs(context, shaders);
    if (result == 0) result = BindOutputs(context);
    if (result == 0) result = SetShaders(shaders);
    if (result == 0) result = BindParams(context, shaders);
    if (result == 0) {
        drawMode = 0;
        result = Draw(context);
    }
    if (result == 0) ++passes_;
    if (finalPass) ReleaseInputs();
    return result;
}

// ---- Down-sample ---------------------------------------------------------------------------------------

uint32_t oxGfxPostFxDownSample::Reset() {
    // Zeroing count_ matters most: ApplyOptions skips its work while the tap count is unchanged,
    // and no real count is 0, so the next call rebuilds the offsets.
    factor_ = count_ = 0;
    texel_[0] = texel_[1] = 0.0f;
    std::fill(std::begin(taps_), std::end(taps_), 0.0f);
    return oxGfxPostFxShader::Reset();
}

uint32_t oxGfxPostFxDownSample::Update(const oxGfxPostFxContext& context) {
    drawMode = 0;
    return oxGfxPostFxShader::Update(context);
}

// Picks the number of taps from the distance in size levels between input and output, each level
// halving the size. One level finer gives 2 x 2 = 4 taps, two levels 4 x 4 = 16, and the same
// level or no linked effect gives one.
uint32_t oxGfxPostFxDownSample::ApplyOptions(const oxGfxPostFxContext&) {
    const uint32_t level = outputSpec_.sizeShift;
    uint32_t w = 0, h = 0;
    PassSize(level, &w, &h);
    oxGfxPostFxShader* linked = FirstInputEffect();
    uint32_t sourceLevel = level;
    if (linked && linked->GetOutputSpec().sizeShift != level) {
        sourceLevel = linked->GetOutputSpec().sizeShift;
        PassSize(sourceLevel, &w, &h);
    }
    uint32_t shift = 0;
    // This test has to come first: the levels are unsigned, and a coarser input would make the
    // subtraction below wrap to a huge number.
    if (sourceLevel > level) {
        oxGfxLogPrintf(
            kGfxLogWarning,
            "oxGfxPostFxDownSample::ApplyOptions() - The input is coarser than the output: one tap.");
    } else if (level - sourceLevel > 2) {
        oxGfxLogPrintf(
            kGfxLogWarning,
            "oxGfxPostFxDownSample::ApplyOptions() - The input is %u levels finer: 16 taps are used.",
            level - sourceLevel);
        shift = 2;
    } else {
        shift = level - sourceLevel;
    }
    const uint32_t f = 1u << shift, count = f * f;
    // Offsets and option are kept while the tap count stays the same. The texel size is not looked
    // at here, so a source that changes size at an equal count needs a Reset first.
    if (count == count_) return 0;
    texel_[0] = linked && w ? 1.0f / static_cast<float>(w) : 0.0f;
    texel_[1] = linked && h ? 1.0f / static_cast<float>(h) : 0.0f;
    factor_ = f;
    count_ = count;
    std::fill(std::begin(taps_), std::end(taps_), 0.0f);
    // A single tap (f = 1) keeps offset zero. Without a linked input the texel size is 0 and there
    // is nothing to spread.
    if ((texel_[0] != 0.0f || texel_[1] != 0.0f) && f % 2 == 0) {
        const float half = static_cast<float>(f) / 2.0f;
        for (uint32_t i = 0; i < f; ++i)
            for (uint32_t j = 0; j < f; ++j) {
                const uint32_t t = i * f + j;
                // Centres the grid on the output pixel: for f = 4 the positions are -1.5, -0.5,
                // 0.5 and 1.5 source texels, for f = 2 they are -0.5 and 0.5. The x index runs
                // slowest, so tap 1 of a 4 x 4 grid is (-1.5, -0.5).
                taps_[2 * t] = (static_cast<float>(i) - half + 0.5f) * texel_[0];
                taps_[2 * t + 1] = (static_cast<float>(j) - half + 0.5f) * texel_[1];
            }
    }
    PassSetOption(spec_, "KernelSize", count);
    return 0;
}

uint32_t oxGfxPostFxDownSample::PostFxDownSampleOffsets(const float** values) const {
    *values = taps_;
    // Two taps fill one register: 16 taps give 8 and 4 give 2. A single tap gives 0, so no offsets
    // are reported for it.
    return count_ / 2;
}

// ---- Shrink --------------------------------------------------------------------------------------------

uint32_t oxGfxPostFxShrink::Reset() {
    std::fill(std::begin(levels_), std::end(levels_), 0.0f);
    return oxGfxPostFxShader::Reset();
}

uint32_t oxGfxPostFxShrink::Update(const oxGfxPostFxContext& context) {
    drawMode = 0;
    return oxGfxPostFxShader::Update(context);
}

void oxGfxPostFxShrink::InitUVOffsetName() {
    mipmapOffsetName_ = oxGfxHashcode::FromString("g_mipmapOffset");
    oxGfxPostFxShader::InitUVOffsetName();
}

// Stores half a texel for each mip level, a texel of level i being 2^i source texels wide. For a
// width of 256, level 0 gives 0.5 / 256 and level 3 gives 4 / 256. The number of levels follows
// the longer side, up to kMaxLevels: 256 by 100 gives 8. Entries beyond that number are not
// written and are zero after Reset.
uint32_t oxGfxPostFxShrink::ComputeLevelOffsets(uint32_t width, uint32_t height) {
    const uint32_t k = std::min(kMaxLevels, std::max(PassCeilLog2(width), PassCeilLog2(height)));
    for (uint32_t i = 0; i < k; ++i) {
        const float scale = 0.5f * static_cast<float>(1u << i);
        levels_[2 * i] = scale / static_cast<float>(std::max(width, 1u));
        levels_[2 * i + 1] = scale / static_cast<float>(std::max(height, 1u));
    }
    return k;
}

uint32_t oxGfxPostFxShrink::ApplyPixelConstants(const oxGfxPostFxShaders& shaders) {
    // The offsets come from the texture itself and not from a size level, so the producer must
    // already have its output texture; without one this returns 1.
    const oxGfxPCTexture* source = PassFirstInputTexture(*this);
    if (!source) return 1;
    ComputeLevelOffsets(source->width, source->height);
    // Two levels per register: the eight levels fill four.
    PassUploadIfDeclared(device_, shaders.PixelConstants(), mipmapOffsetName_, levels_, kMaxLevels / 2, true);
    return 0;
}

// ---- Star ----------------------------------------------------------------------------------------------

void oxGfxPostFxStar::InitUVOffsetName() {
    sampleCountName_ = oxGfxHashcode::FromString("SampleCount");
    oxGfxPostFxShader::InitUVOffsetName();
}

uint32_t oxGfxPostFxStar::SampleCount() const {
    const oxGfxPostFxParam* p = FindParam(sampleCountName_);
    const uint32_t count = p ? p->value.words[0] : 0;
    if (count <= kMaxSamples) return count;
    oxGfxLogPrintf(kGfxLogWarning, "oxGfxPostFxStar::Update() - SampleCount %u is above %u: %u are used.",
                   count, kMaxSamples, kMaxSamples);
    return kMaxSamples;
}

uint32_t oxGfxPostFxStar::ApplyOptions(const oxGfxPostFxContext& context) {
    // The clamped count is written back before the base class handles the options, so the
    // parameter and the arrays in BranchLoop, which hold kMaxSamples entries, agree.
    if (oxGfxPostFxParam* p = FindParam(sampleCountName_)) p->Word() = SampleCount();
    return oxGfxPostFxShader::ApplyOptions(context);
}

// Draws one quad for each branch into the same output, each sampling the source along one
// direction. The first clears the target and the others blend onto it. With a branch count of 0
// nothing is drawn or cleared, and the result is still 0.
uint32_t oxGfxPostFxStar::BranchLoop(const oxGfxPostFxContext&, const oxGfxPostFxShaders& shaders) {
    oxGfxPCTexture* source = PassFirstInputTexture(*this);
    const oxGfxPostFxOutput* output = GetOutput(0);
    oxGfxScreenQuad* quad = g_GfxPostFxManager ? &g_GfxPostFxManager->Quad() : nullptr;
    if (!source || !output || !output->target || !quad || !device_) return 1;
    auto value = [&](const char* name) {
        const oxGfxPostFxParam* p = FindParam(name);
        return p ? p->value.floats[0] : 0.0f;
    };
    const oxGfxPostFxParam* branchParam = FindParam("BranchCount");
    const uint32_t branches = branchParam ? branchParam->value.words[0] : 0;
    const uint32_t samples = SampleCount();
    const float angle = value("Angle"), spread = value("SampleSpread"), blur = value("BlurFactor"),
                opacity = value("Opacity");
    const float w = static_cast<float>(std::max(source->width, 1u)),
                h = static_cast<float>(std::max(source->height, 1u));
    const oxGfxHashcode offsetsName = oxGfxHashcode::FromString("SampleOffsets");
    const oxGfxHashcode weightsName = oxGfxHashcode::FromString("SampleWeights");
    const oxGfxHashcode colorMap = oxGfxHashcode::FromString("ColorMap");
    const uint32_t word = PackSamplerWord({2, 2, 0, 3, 3, 3});
    uint32_t result = 0;
    for (uint32_t b = 0; b < branches; ++b) {
        // Spreads the branches evenly over a full turn, beginning at Angle: four branches from 0
        // point to 0, 1.571, 3.142 and 4.712 radians.
        const float theta = angle + static_cast<float>(b) * 6.28318548f / static_cast<float>(branches);
        if (oxGfxPCCachedDevice* cache = device_->Cache())
            cache->SetSamplerStateCached(0, compat::gfx::SamplerState::BorderColor, 0);
        // Each axis is divided by its own size, so a branch has the same length in texels in every
        // direction, even when the source is not square.
        const float dx = std::cos(theta) * spread / w, dy = std::sin(theta) * spread / h;
        alignas(16) float offsets[4 * kMaxSamples] = {}, weights[4 * kMaxSamples] = {};
        float weight = opacity;
        // Sample i lies i steps out with weight Opacity * BlurFactor^i: 0.8 and 0.5 give 0.8, 0.4,
        // 0.2 and so on. Sample 0 is the centre, so each branch adds it once more.
        for (uint32_t i = 0; i < samples; ++i, weight *= blur) {
            offsets[4 * i] = static_cast<float>(i) * dx;
            offsets[4 * i + 1] = static_cast<float>(i) * dy;
            std::fill(weights + 4 * i, weights + 4 * i + 4, weight);
        }
        PassUploadIfDeclared(device_, shaders.PixelConstants(), offsetsName, offsets, samples, true);
        PassUploadIfDeclared(device_, shaders.PixelConstants(), weightsName, weights, samples, true);
        device_->SetRenderTarget(0, output->target->Surface());
        device_->SetRenderState(kPassStateAlphaBlend, 1);
        device_->SetRenderState(kPassStateBlendOp, 0);
        device_->SetRenderState(kPassStateSrcBlend, 1);
        device_->SetRenderState(kPassStateDestBlend, 1);
        device_->BeginScene();
        // Only before the first branch; clearing again would wipe out the branches already drawn.
        if (b == 0) device_->Clear(1, 0, 0.0f, 0);
        SetSampler(colorMap, word, source, shaders.PixelSamplers(), false);
        device_->SetScissorTest(false);
        // A failed quad is remembered but does not end the loop, so each BeginScene still meets
        // its EndScene.
        if (quad->Render() != 0) result = 1;
        device_->EndScene();
    }
    device_->SetRenderState(kPassStateAlphaBlend, 0);
    return result;
}

uint32_t oxGfxPostFxStar::Update(const oxGfxPostFxContext& context) {
    oxGfxPostFxPullGuard guard("oxGfxPostFxStar::Update()");
    if (guard.Cyclic()) return 1;
    device_ = context.device;
    if (!initialised_ && Initialise() != 0) return 1;
    if (!NeedsRendering()) return 0;
    oxGfxPostFxShaders shaders;
    if (const uint32_t prepared = PrepareDraw(context, &shaders)) return prepared;
    // The effect counts as rendered only when the outputs were bound and all branches drew;
    // otherwise a later pull tries again. The inputs are given back in both cases, and the value
    // returned is that of this release.
    if (BindOutputs(context) == 0 && BranchLoop(context, shaders) == 0) ClearNeedsRendering();
    if (device_) device_->SetRenderState(kPassStateScissor, 0);
    return ReleaseInputs();
}

// ---- Depth of field, linear HDR filter -----------------------------------------------------------------

uint32_t oxGfxPostFxDofFinal::ApplyPixelConstants(const oxGfxPostFxShaders& shaders) {
    ApplyNamedParameters(shaders.PixelConstants(), true);
    const oxGfxPostFxParam* poisson = FindParam("usePoisson");
    // Only the low byte holds the switch, so a word of 0x100 reads as off. When off, the named
    // parameters are all this effect uploads.
    if (!poisson || (poisson->value.words[0] & 0xFFu) == 0) return 0;
    oxGfxPostFxShader* color = FirstInputEffect();
    if (!color) return 1;
    uint32_t w = 0, h = 0;
    PassSize(color->GetOutputSpec().sizeShift, &w, &h);
    if (w == 0 || h == 0) return 1;
    // The texel size is repeated in the upper half because each register of kPoissonDisc holds two
    // offsets, and one multiplication can then scale both.
    const float scales[4] = {1.0f / static_cast<float>(w), 1.0f / static_cast<float>(h),
                             1.0f / static_cast<float>(w), 1.0f / static_cast<float>(h)};
    const oxGfxConstantTable* table = shaders.PixelConstants();
    PassUploadIfDeclared(device_, table, oxGfxHashcode::FromString("PostFXDOF_PixelScales"), scales, 1, true);
    PassUploadIfDeclared(device_, table, oxGfxHashcode::FromString("poisson"), kPoissonDisc, 4, true);
    const oxGfxPostFxParam* alpha = FindParam("Alpha");
    const float alphaValue[4] = {alpha ? alpha->value.floats[0] : 0.0f, 0.0f, 0.0f, 0.0f};
    PassUploadIfDeclared(device_, table, oxGfxHashcode::FromString("PostFXDOF_Alpha"), alphaValue, 1, true);
    return 0;
}

void oxGfxPostFxHdrLinearFilter::InitUVOffsetName() {
    filterName_ = oxGfxHashcode::FromString("filter");
    oxGfxPostFxShader::InitUVOffsetName();
}

uint32_t oxGfxPostFxHdrLinearFilter::ApplyPixelConstants(const oxGfxPostFxShaders& shaders) {
    const oxGfxPCTexture* source = PassFirstInputTexture(*this);
    if (!source) return 1;
    const oxGfxPostFxParam* intensity = FindParam("Intensity");
    // Packed as width, height, intensity and 0, with sizes in texels and not as reciprocals. A
    // missing Intensity gives 0.
    const float filter[4] = {static_cast<float>(source->width), static_cast<float>(source->height),
                             intensity ? intensity->value.floats[0] : 0.0f, 0.0f};
    PassUploadIfDeclared(device_, shaders.PixelConstants(), filterName_, filter, 1, true);
    return oxGfxPostFxShader::ApplyPixelConstants(shaders);
}

// ---- Fog and fire --------------------------------------------------------------------------------------

uint32_t oxGfxPostFxFog::Update(const oxGfxPostFxContext& context) {
    oxGfxPCDevice* device = context.device;
    if (device) {
        device->SetRenderState(kPassStateAlphaBlend, 1);
        device->SetRenderState(kPassStateSrcBlend, 4);
        device->SetRenderState(kPassStateDestBlend, 5);
        device->SetRenderState(kPassStateBlendOp, 0);
    }
    drawMode = 0x71;
    const uint32_t result = oxGfxPostFxShader::Update(context);
    drawMode = 1;
    if (device) device->SetRenderState(kPassStateAlphaBlend, 0);
    return result;
}

uint32_t oxGfxPostFxFire::Update(const oxGfxPostFxContext& context) {
    drawMode = 0x71;
    return oxGfxPostFxShader::Update(context);
}

uint32_t oxGfxPostFxFire::Draw(const oxGfxPostFxContext&) {
    // Set again although Update has set it, so that a draw reached by another way uses the same
    // mode. Blending goes off even when there is no manager and the result is 1.
    drawMode = 0x71;
    const uint32_t result = g_GfxPostFxManager ? g_GfxPostFxManager->Quad().RenderDefault() : 1;
    drawMode = 1;
    if (device_) device_->SetRenderState(kPassStateAlphaBlend, 0);
    return result;
}

uint32_t oxGfxPostFxFire::ApplyVertexConstants(const oxGfxPostFxShaders& shaders) {
    ApplyNamedParameters(shaders.VertexConstants(), false);
    uint32_t w = 0, h = 0;
    // When drawing straight to the frame, the size comes from the frame target and not from the
    // output's size level. If neither gives a size, "final_screen_offset" keeps its value.
    if (directToFrame_) {
        const oxGfxPCRenderTarget* frame = g_GfxPostFxManager ? g_GfxPostFxManager->FrameTarget() : nullptr;
        if (frame && frame->Texture()) {
            w = frame->Texture()->width;
            h = frame->Texture()->height;
        }
    } else {
        PassSize(outputSpec_.sizeShift, &w, &h);
    }
    if (w != 0 && h != 0)
        if (oxGfxPostFxParam* offset = FindParam("final_screen_offset")) {
            // Half a texel of the surface drawn to: 1920 by 1080 gives 0.00026 and 0.00046.
            offset->Float(0) = 0.5f / static_cast<float>(w);
            offset->Float(1) = 0.5f / static_cast<float>(h);
        }
    // The same layout as quadOffset_ in the blurs, but with no shift: here the half texel travels
    // in "final_screen_offset".
    const float quad[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    PassUploadIfDeclared(device_, shaders.VertexConstants(),
                         oxGfxHashcode::FromString("g_ScreenQuadUVOffset"), quad, 1, false);
    return 0;
}
