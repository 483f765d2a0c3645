/*
 * Builds the chains of the colour passes, turns a kind number into its object and publishes the
 * values of a built chain's nodes. MakeSceneFx only constructs the object, whose node slots start
 * null; Build then creates the nodes, sets their values, binds them to the nodes they read and
 * stores the last in Root. A chain ends either in a kOutputScene node set up by
 * ConfigureCompositeOutput or in an effect node that ConfigureInPlaceFinal makes the final one.
 * PublishSceneFxValues walks the same node slots, so it belongs after Build.
 */
#include "game/postfx/scenefx/scene_fx_kinds.h"

#include <new>

#include "engine/render/postfx/catalogue.h"
#include "engine/render/postfx/postfx.h"
#include "game/postfx/scenefx/scene_fx_blocks.h"
#include "game/postfx/scenefx/scene_fx_blur_kinds.h"
#include "game/postfx/scenefx/scene_fx_depth_kinds.h"

namespace code = oxGfxPostFxTypeCode;

namespace {

constexpr uint32_t kAllTwo[6] = {2, 2, 2, 2, 2, 2};

// The bright part of 0.8 to 1.0, blurred once with a kernel of 5: the glow both bloom kinds start from.
void SetBloomBlur(oxGfxPostFxShader* blur, uint32_t kernelModel) {
    // The threshold range is not set here: the two bloom kinds put it on their own filter node.
    // CSceneFxBloomColor uses this blur as well, behind a colour filter instead of a threshold,
    // and passes kernel model 0 where the others pass 1.
    SetNodeValue(blur, "PassNumber", 0, 1.0f);
    SetNodeValue(blur, "KernelSize", 0, 5.0f);
    SetNodeValue(blur, "blur_params1", 0, 1.0f);
    SetNodeValue(blur, "blur_params1", 1, 0.0f);
    SetNodeValue(blur, "SampleSpread", 0, 1.0f);
    SetNodeValue(blur, "KernelModel", 0, static_cast<float>(kernelModel));
}

// The tone values a fresh tone mapper shows: x 0.45 and z 2.0; y (and w unless the caller sets it) stay.
void SetToneDefaults(oxGfxPostFxShader* tone) {
    // Elements 1 and 3 are left alone, so CSceneFxHdrBloom can write element 3 before this call
    // and still end with x 0.45, z 2.0 and w 1.0.
    SetLuminanceAdaptationSpeed();
    SetNodeValue(tone, "fToneParams", 0, 0.45f);
    SetNodeValue(tone, "fToneParams", 2, 2.0f);
}

}  // namespace

// The glow runs from scene through down sample, threshold, second down sample and blur, and
// BloomOutput combines it with the scene. The nodes get their final output spec while they are
// wired: 2 for the first down sample and the threshold, 3 for the second down sample and the blur.
void CSceneFxBloom::Build() {
    const SceneFxInputNames& in = SceneFxInputs();
    const uint32_t f = SurfaceFormat;
    BloomSceneInput = CreateSceneFxNode(code::kSourceScene, 0, 0, 0);
    BloomFirstDownSample = CreateSceneFxNode(code::kDownSample, f, 0, 0);
    BloomThreshold = CreateSceneFxNode(code::kLuminanceFilter, f, 0, 0);
    BloomSecondDownSample = CreateSceneFxNode(code::kDownSample, f, 0, 0);
    BloomBlur = CreateSceneFxNode(code::kBlur, f, 0, 0);
    BloomOutput = CreateSceneFxNode(code::kOutputScene, f, 0, 0);
    SetNodeScene(BloomSceneInput, Scene);
    if (BloomFirstDownSample) {
        BloomFirstDownSample->SetOutputSpec(f, 2, 0);
        BindNodeInput(BloomFirstDownSample, in.colorMap, BloomSceneInput, 1);
    }
    if (BloomThreshold) {
        BloomThreshold->SetOutputSpec(f, 2, 0);
        SetLuminanceThreshold(BloomThreshold, 0.8f, 1.0f);
        BloomThreshold->OutputMode = 0;
        BindNodeInput(BloomThreshold, in.colorMap, BloomFirstDownSample, 1);
    }
    if (BloomSecondDownSample) {
        BloomSecondDownSample->SetOutputSpec(f, 3, 0);
        BindNodeInput(BloomSecondDownSample, in.colorMap, BloomThreshold, 1);
    }
    if (BloomBlur) {
        BloomBlur->SetOutputSpec(f, 3, 0);
        SetBloomBlur(BloomBlur, 1);
        BindNodeInput(BloomBlur, in.colorMap, BloomSecondDownSample, 1);
        BloomBlur->OutputMode = 0;
    }
    // No source is named here because the blur is bound on the next line with sampler settings of
    // its own; StarOutput and BloomColorOutput pass their source directly.
    ConfigureCompositeOutput(BloomOutput, 0, 1, 1, nullptr, BloomSceneInput, SceneFxFinalStage());
    BindNodeInputSampled(BloomOutput, in.colorMap, BloomBlur, kAllTwo, 1);
    Root = BloomOutput;
}

// The bright part is taken straight from the scene, without the first down sample of
// CSceneFxBloom. No composite output follows: the tone mapper reads scene, luminance and glow
// together and is itself the final node.
void CSceneFxHdrBloom::Build() {
    const SceneFxInputNames& in = SceneFxInputs();
    const uint32_t f = SurfaceFormat;
    HdrBloomSceneInput = CreateSceneFxNode(code::kSourceScene, 0, 0, 0);
    HdrBloomThreshold = CreateSceneFxNode(code::kLuminanceFilter, f, 0, 0);
    HdrBloomDownSample = CreateSceneFxNode(code::kDownSample, f, 0, 0);
    HdrBloomBlur = CreateSceneFxNode(code::kBlur, f, 0, 0);
    HdrBloomLuminance = CreateSceneFxNode(code::kSourceLuminance, f, 0, 0);
    HdrBloomToneMapper = CreateSceneFxNode(code::kToneMapping, f, 0, 0);
    SetNodeScene(HdrBloomSceneInput, Scene);
    if (HdrBloomThreshold) {
        HdrBloomThreshold->SetOutputSpec(f, 2, 0);
        SetLuminanceThreshold(HdrBloomThreshold, 0.8f, 1.0f);
        BindNodeInput(HdrBloomThreshold, in.colorMap, HdrBloomSceneInput, 1);
        HdrBloomThreshold->OutputMode = 0;
    }
    if (HdrBloomDownSample) {
        HdrBloomDownSample->SetOutputSpec(f, 3, 0);
        BindNodeInput(HdrBloomDownSample, in.colorMap, HdrBloomThreshold, 1);
    }
    if (HdrBloomBlur) {
        HdrBloomBlur->SetOutputSpec(f, 3, 0);
        SetBloomBlur(HdrBloomBlur, 1);
        BindNodeInput(HdrBloomBlur, in.colorMap, HdrBloomDownSample, 1);
    }
    // Created with SurfaceFormat and switched to format 29 here; CSceneFxToneMapping asks for 29
    // when it creates its luminance node. Neither Build binds an input to that node.
    if (HdrBloomLuminance) HdrBloomLuminance->SetOutputSpec(29, 0, 0);
    if (HdrBloomToneMapper) {
        BindNodeInput(HdrBloomToneMapper, in.colorMap, HdrBloomSceneInput, 1);
        BindNodeInput(HdrBloomToneMapper, in.luminanceMap, HdrBloomLuminance, 1);
        BindNodeInput(HdrBloomToneMapper, in.bloomMap, HdrBloomBlur, 1);
        SetNodeValue(HdrBloomToneMapper, "MergeBloom", 0, 1.0f);
        SetNodeValue(HdrBloomToneMapper, "fToneParams", 3, 1.0f);
        SetToneDefaults(HdrBloomToneMapper);
        ConfigureInPlaceFinal(HdrBloomToneMapper, SceneFxFinalStage());
    }
    Root = HdrBloomToneMapper;
}

// Wiring follows the data: scene, threshold, blur, streaks, output. The slots differ, with
// StarBlur in nodes[1] and StarThreshold in nodes[2], so the inherited Teardown releases the blur
// before the threshold that feeds it.
void CSceneFxStar::Build() {
    const SceneFxInputNames& in = SceneFxInputs();
    const uint32_t f = SurfaceFormat;
    StarSceneInput = CreateSceneFxNode(code::kSourceScene, 0, 0, 0);
    StarThreshold = CreateSceneFxNode(code::kLuminanceFilter, f, 0, 0);
    StarBlur = CreateSceneFxNode(code::kLargeBlur, f, 0, 0);
    StarStreaks = CreateSceneFxNode(code::kStar, f, 0, 0);
    StarOutput = CreateSceneFxNode(code::kOutputScene, f, 0, 0);
    SetNodeScene(StarSceneInput, Scene);
    if (StarThreshold) {
        BindNodeInput(StarThreshold, in.colorMap, StarSceneInput, 1);
        SetLuminanceThreshold(StarThreshold, 0.9f, 1.0f);
    }
    if (StarBlur) {
        StarBlur->SetOutputSpec(f, 2, 0);
        BindNodeInput(StarBlur, in.colorMap, StarThreshold, 1);
        // SetBloomBlur does not fit here: it would give one pass, a spread of 1.0 and a y of 0,
        // where the streaks start from two passes at 1.2.
        SetNodeValue(StarBlur, "PassNumber", 0, 2.0f);
        SetNodeValue(StarBlur, "KernelSize", 0, 5.0f);
        SetNodeValue(StarBlur, "blur_params1", 0, 1.0f);  // y keeps its value
        SetNodeValue(StarBlur, "SampleSpread", 0, 1.2f);
        SetNodeValue(StarBlur, "KernelModel", 0, 0.0f);
    }
    if (StarStreaks) {
        StarStreaks->SetOutputSpec(f, 2, 0);
        BindNodeInput(StarStreaks, in.colorMap, StarBlur, 1);
        SetNodeValue(StarStreaks, "SampleCount", 0, 3.0f);
        SetNodeValue(StarStreaks, "BlurFactor", 0, 0.96f);
        SetNodeValue(StarStreaks, "BranchCount", 0, 4.0f);
        SetNodeValue(StarStreaks, "SampleSpread", 0, 0.3f);
        SetNodeValue(StarStreaks, "Angle", 0, 4.0f);
        SetNodeValue(StarStreaks, "Opacity", 0, 0.5f);
    }
    ConfigureCompositeOutput(StarOutput, 0, 1, 1, StarStreaks, StarSceneInput, SceneFxFinalStage());
    Root = StarOutput;
}

// A colour filter stands where the other bloom kinds have a luminance threshold, and there is no
// down-sample node: the blur reads the filter directly and is itself given output spec 1.
void CSceneFxBloomColor::Build() {
    const SceneFxInputNames& in = SceneFxInputs();
    const uint32_t f = SurfaceFormat;
    BloomColorSceneInput = CreateSceneFxNode(code::kSourceScene, 0, 0, 0);
    BloomColorFilter = CreateSceneFxNode(code::kColorFilter, f, 0, 0);
    BloomColorBlur = CreateSceneFxNode(code::kLargeBlur, f, 0, 0);
    BloomColorOutput = CreateSceneFxNode(code::kOutputScene, f, 0, 0);
    SetNodeScene(BloomColorSceneInput, Scene);
    if (BloomColorFilter) {
        SetNodeParamXYZ(BloomColorFilter, 0.3f, 0.2f, 0.2f);
        // SetNodeParamXYZ takes three values, so the fourth element is written by name.
        SetNodeValue(BloomColorFilter, "color", 3, 0.05f);
        BindNodeInput(BloomColorFilter, in.colorMap, BloomColorSceneInput, 1);
    }
    if (BloomColorBlur) {
        BloomColorBlur->SetOutputSpec(f, 1, 0);
        SetBloomBlur(BloomColorBlur, 0);
        BindNodeInput(BloomColorBlur, in.colorMap, BloomColorFilter, 1);
    }
    ConfigureCompositeOutput(BloomColorOutput, 0, 4, 1, BloomColorBlur, BloomColorSceneInput,
                             SceneFxFinalStage());
    Root = BloomColorOutput;
}

// The mapper reads scene and luminance only. Element 3 of fToneParams is written neither here nor
// in SetToneDefaults, so it keeps the node's own value, unlike the 1.0 that CSceneFxHdrBloom sets.
void CSceneFxToneMapping::Build() {
    const SceneFxInputNames& in = SceneFxInputs();
    const uint32_t f = SurfaceFormat;
    ToneSceneInput = CreateSceneFxNode(code::kSourceScene, f, 0, 0);
    ToneLuminance = CreateSceneFxNode(code::kSourceLuminance, 29, 0, 0);
    ToneMapper = CreateSceneFxNode(code::kToneMapping, f, 0, 0);
    SetNodeScene(ToneSceneInput, Scene);
    if (ToneMapper) {
        BindNodeInput(ToneMapper, in.colorMap, ToneSceneInput, 1);
        BindNodeInput(ToneMapper, in.luminanceMap, ToneLuminance, 1);
        SetToneDefaults(ToneMapper);
        ConfigureInPlaceFinal(ToneMapper, SceneFxFinalStage());
    }
    Root = ToneMapper;
}

// No curve values are written, so a fresh instance shows what the node itself starts with.
void CSceneFxCurves::Build() {
    CurvesSceneInput = CreateSceneFxNode(code::kSourceScene, 0, 0, 0);
    CurvesNode = CreateSceneFxNode(code::kCurve, SurfaceFormat, 0, 0);
    SetNodeScene(CurvesSceneInput, Scene);
    if (CurvesNode) {
        BindNodeInput(CurvesNode, SceneFxInputs().colorMap, CurvesSceneInput, 1);
        ConfigureInPlaceFinal(CurvesNode, SceneFxFinalStage());
    }
    Root = CurvesNode;
}

void CSceneFxInverse::Build() {
    InverseSceneInput = CreateSceneFxNode(code::kSourceScene, 0, 0, 0);
    InverseNode = CreateSceneFxNode(code::kInverse, SurfaceFormat, 0, 0);
    InverseOutput = CreateSceneFxNode(code::kOutputScene, SurfaceFormat, 0, 0);
    SetNodeScene(InverseSceneInput, Scene);
    if (InverseNode) BindNodeInput(InverseNode, SceneFxInputs().colorMap, InverseSceneInput, 1);
    // The scene argument is null, unlike in the bloom and star outputs: InverseNode has already
    // read the scene, and its picture alone is passed on.
    ConfigureCompositeOutput(InverseOutput, 5, 1, 1, InverseNode, nullptr, SceneFxFinalStage());
    Root = InverseOutput;
}

// The one effect node is also the final one, so Root is ColorizeNode itself and ends null if that
// node was not created.
void CSceneFxColorize::Build() {
    ColorizeSceneInput = CreateSceneFxNode(code::kSourceScene, 0, 0, 0);
    ColorizeNode = CreateSceneFxNode(code::kColorize, SurfaceFormat, 0, 0);
    SetNodeScene(ColorizeSceneInput, Scene);
    if (ColorizeNode) {
        SetNodeParamXYZ(ColorizeNode, 220.0f, 1.0f, 0.5f);
        BindNodeInput(ColorizeNode, SceneFxInputs().colorMap, ColorizeSceneInput, 1);
        ConfigureInPlaceFinal(ColorizeNode, SceneFxFinalStage());
    }
    Root = ColorizeNode;
}

// Null has two meanings: a kind with no case here, or a failed allocation, since new is the
// nothrow form. A new kind needs a case here as well as its class.
CSceneFx* MakeSceneFx(int32_t kind) {
    switch (kind) {
        case kSceneFxFog:
            return new (std::nothrow) CSceneFxFog;
        case kSceneFxDof:
            return new (std::nothrow) CSceneFxDof;
        case kSceneFxDofCheap:
            return new (std::nothrow) CSceneFxDofCheap;
        case kSceneFxRadialBlur:
            return new (std::nothrow) CSceneFxRadialBlur;
        case kSceneFxGlobalBlur:
            return new (std::nothrow) CSceneFxGlobalBlur;
        case kSceneFxDistortion:
            return new (std::nothrow) CSceneFxDistortion;
        case kSceneFxToneMapping:
            return new (std::nothrow) CSceneFxToneMapping;
        case kSceneFxStar:
            return new (std::nothrow) CSceneFxStar;
        case kSceneFxBloom:
            return new (std::nothrow) CSceneFxBloom;
        case kSceneFxHdrBloom:
            return new (std::nothrow) CSceneFxHdrBloom;
        case kSceneFxBloomColor:
            return new (std::nothrow) CSceneFxBloomColor;
        case kSceneFxCurves:
            return new (std::nothrow) CSceneFxCurves;
        case kSceneFxInverse:
            return new (std::nothrow) CSceneFxInverse;
        case kSceneFxColorize:
            return new (std::nothrow) CSceneFxColorize;
        default:
            return nullptr;
    }
}

namespace {

// Each node count makes a separate class, so the cast succeeds only for an instance whose chain
// has exactly kNodes slots. The result says whether that size matched and nothing about the
// publishing itself.
template <uint32_t kNodes>
bool PublishChain(CSceneFx& instance) {
    auto* chain = dynamic_cast<CSceneFxChain<kNodes>*>(&instance);
    if (!chain) return false;
    for (oxGfxPostFxShader* node : chain->nodes)
        oxGfxPostFxPublishValues(node);
    return true;
}

}  // namespace

// The || stops at the first size that matches. A CSceneFxStar has five slots, so sizes 2, 3 and 4
// fail their cast, 5 publishes and 6 is not tried. A chain of a size not listed needs its own
// term, or nothing is published and no error is reported.
void PublishSceneFxValues(CSceneFx& instance) {
    PublishChain<2>(instance) || PublishChain<3>(instance) || PublishChain<4>(instance) ||
        PublishChain<5>(instance) || PublishChain<6>(instance);
}
