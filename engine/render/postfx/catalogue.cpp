/*
 * Builds the post effect library: it declares the parameter table of the effect classes, ties a
 * type code to a factory for each class, and implements the binding and drawing details of the
 * blend, output, source and depth of field classes. Registration walks the generator list,
 * declares a type's table and then installs its generator, and finally installs the manager
 * factory and the hooks. The tables are shared static state that is filled once and sealed, and
 * unregistering resets them. At draw time BindOutputs fills an effect's output slots, and outputs
 * also bind render targets, while parameters are found by name or by their position in the table.
 */
#include "engine/render/postfx/catalogue.h"

#include <algorithm>
#include <initializer_list>

#include "engine/render/core/device/adapters.h"
#include "engine/render/core/device/pcdevice.h"
#include "engine/render/core/library/genericlib.h"
#include "engine/render/core/resources/generator.h"
#include "engine/render/core/textures/texture.h"
#include "engine/render/postfx/firestage.h"
#include "engine/render/postfx/manager.h"

// Optional callback that yields a scene's position map. While it is null the position source still
// succeeds and leaves its output slot as it was.
oxGfxPostFxPositionMapSource g_GfxPostFxPositionMap = nullptr;
// Optional callback that fills up to four textures for a scene. It may leave entries null, and the
// scene source then keeps the texture already in that slot.
oxGfxPostFxSceneTargetSource g_GfxPostFxSceneTargets = nullptr;

namespace {

// One table per description index, not per type code: two type codes can share a table, as the
// scene and position sources do.
oxGfxPostFxShaderDesc g_PostFxDescs[kGfxPostFxDescCount];

// Indexed by the same description index as g_PostFxDescs, so the order here must follow those
// constants. A name may repeat, because tables with different declarations can use one shader.
constexpr const char* kPostFxStaticShaders[kGfxPostFxStaticInstanceCount] = {
    "VEXO_PostFXLargeBlur",
    "VEXO_PostFx_Blur",
    "VEXO_PostFXLuminanceFilter",
    "VEXO_PostFXStar",
    "VEXO_PostFX_Distortion",
    "VEXO_PostFxDofDepth",
    "VEXO_PostFxDofFinal",
    "VEXO_PostFxDofCheap",
    "VEXO_PostFx_DownSample",
    "VEXO_PostFXRadialBlur",
    "VEXO_PostFXFire",
    "VEXO_PostFXShrink",
    "VEXO_PostFXLinearFilter_HDR",
    "VEXO_PostFXInverseHDR",
    "VEXO_PostFXColorize",
    "VEXO_PostFXColorFilter",
    "VEXO_PostFXBackBufferHdr",
    "VEXO_PostFXToneMapping_HDR",
    "VEXO_PostFXInverse",
    "VEXO_PostFXCurve",
    "VEXO_PostFXFog",
    "VEXO_PostFXBrightPassFilter",
    "VEXO_PostFXBackBufferHdr",
    "VEXO_PostFXBackBufferHdr",
    "VEXO_PostFXBackBufferHdr",
};

namespace code = oxGfxPostFxTypeCode;

// The order must match kPostFxGenerators, entry for entry. A list shorter than the count would
// still compile and end in zero codes, so a new type has to be added to both.
constexpr uint32_t kPostFxTypes[kGfxPostFxTypeCount] = {
    code::kBlend,
    code::kBlur,
    code::kBrightPass,
    code::kColorFilter,
    code::kColorize,
    code::kCurve,
    code::kDistortion,
    code::kDof,
    code::kDofFinal,
    code::kDofCheap,
    code::kDownSample,
    code::kFire,
    code::kFog,
    code::kHdrLinearFilter,
    code::kInverse,
    code::kInverseHdr,
    code::kLargeBlur,
    code::kLuminanceFilter,
    code::kRadialBlur,
    code::kShrink,
    code::kStar,
    code::kToneMapping,
    code::kSourceTexture,
    code::kSourceScene,
    code::kSourcePosition,
    code::kSourceLuminance,
    code::kOutputScene,
    code::kOutputRenderTarget,
    code::kOutputFrameBuffer,
};

// One declaration: category, name, value type, element count, kind.
struct PostFxDecl {
    // The parameter's group. Lookups by position count within a group, so this field also decides
    // which index a parameter gets.
    uint32_t category;
    const char* name;
    // The defaults make the shortest entry a single plain float: {C, "SampleSpread"} declares one
    // float constant with no further fields.
    uint32_t type = kGfxPostFxFloat;
    uint32_t elements = 1;
    uint32_t kind = kGfxPostFxPlain;
};

// Short names that keep the tables below readable. They only choose the group a parameter is filed
// under: constant, option, input or data.
constexpr uint32_t C = kGfxPostFxConstant, O = kGfxPostFxOption, I = kGfxPostFxInput, D = kGfxPostFxData;
constexpr uint32_t kInt = kGfxPostFxInt, kFloat = kGfxPostFxFloat, kBool = kGfxPostFxBool;

// Declares a texture input that is linked to another effect's output rather than set as a plain
// value.
PostFxDecl In(const char* name) {
    return {I, name, kGfxPostFxTextureValue, 1, kGfxPostFxLink};
}

// Shared by the blend effect and the three output effects, so a change here alters four tables.
// The FrameBufferBlend names are looked up as strings by Reset and BeginDraw and must stay spelled
// alike in both places. In() is not constexpr, so the list may be filled during dynamic
// initialisation; registration should not run from another file's static initialiser.
const std::initializer_list<PostFxDecl> kBlendDecls = {
    In("ColorMap"),
    In("ColorMap2"),
    {O, "BlendOp", kInt},
    {O, "BlendSrc", kInt},
    {O, "BlendDest", kInt},
    {O, "IsInterpolated", kBool},
    {O, "IsIntensitySrc", kBool},
    {O, "IsIntensityDest", kBool},
    {O, "MergeColorize", kBool},
    {C, "params", kFloat, 4},
    {C, "g_ColorizeRGB_Intensity", kFloat, 4},
    {C, "FrameBufferBlendOp", kInt},
    {C, "FrameBufferBlendSrc", kInt},
    {C, "FrameBufferBlendDst", kInt},
};

// Fills one table from the two lists, decls first and extra after it, and seals it. Order is part
// of the contract: GetParam finds a parameter by group and position, so moving an entry within its
// group changes what positional readers such as PackDofParams get. A null shader name gives the
// null hash, for tables that have no shader.
void PostFxDeclare(uint32_t index, const char* shader, std::initializer_list<PostFxDecl> decls,
                   std::initializer_list<PostFxDecl> extra = {}) {
    oxGfxPostFxShaderDesc& desc = g_PostFxDescs[index];
    // A sealed table is left untouched, which makes repeated registration harmless and lets two
    // type codes declare the same table.
    if (desc.IsSealed()) return;
    desc.Init();
    desc.shaderName = shader ? oxGfxHashcode::FromString(shader) : kGfxNullHashcode;
    for (std::initializer_list<PostFxDecl> list : {decls, extra})
        for (const PostFxDecl& d : list)
            desc.AddParam({d.type, d.elements, d.kind}, d.category, oxGfxHashcode::FromString(d.name));
    // Only the large blur and curve tables get a layout count of 1. The conditional applies to the
    // whole "or" expression, so either index is enough.
    desc.layoutCount = index == kGfxPostFxDescLargeBlur || index == kGfxPostFxDescCurve ? 1 : 0;
    // Sealing comes last, since a sealed table makes the next PostFxDeclare for this index return
    // before adding anything.
    desc.Seal(1);
}

// Does no range check, so it takes only indices below kGfxPostFxStaticInstanceCount. Tables
// without a shader pass nullptr to PostFxDeclare instead of calling this.
const char* PostFxShaderOf(uint32_t index) {
    return kPostFxStaticShaders[index];
}

}  // namespace

// An index out of range yields table 0 instead of failing, so a caller always gets a valid
// reference but cannot tell a bad index from index 0.
oxGfxPostFxShaderDesc& oxGfxPostFxStaticDesc(uint32_t index) {
    return g_PostFxDescs[index < kGfxPostFxDescCount ? index : 0];
}

// Unlike the table lookup above, an index out of range is reported here, as a null pointer.
const char* oxGfxPostFxStaticShaderName(uint32_t index) {
    return index < kGfxPostFxStaticInstanceCount ? kPostFxStaticShaders[index] : nullptr;
}

// The array holds kGfxPostFxTypeCount codes and has no terminator, so callers must use that count.
const uint32_t* oxGfxPostFxTypes() {
    return kPostFxTypes;
}

// Maps a type code to its table and declares it. The result is 0 for every code, including unknown
// ones and those without a table, so it does not tell whether anything was declared.
uint32_t oxGfxPostFxRegisterShaderInterface(uint32_t type) {
    switch (type) {
        case code::kBlend:
            PostFxDeclare(kGfxPostFxDescBlend, PostFxShaderOf(kGfxPostFxDescBlend), kBlendDecls);
            break;
        case code::kBlur:
            PostFxDeclare(kGfxPostFxDescBlur, PostFxShaderOf(kGfxPostFxDescBlur),
                          {In("ColorMap"),
                           {O, "KernelModel", kInt},
                           {O, "KernelSize", kInt},
                           {C, "PassNumber", kInt},
                           {C, "SampleSpread"},
                           {C, "blur_params1", kFloat, 4}});
            break;
        case code::kBrightPass:
            PostFxDeclare(kGfxPostFxDescBrightPass, PostFxShaderOf(kGfxPostFxDescBrightPass),
                          {In("ColorMap"), {C, "g_PostFxBrightPassParams", kFloat, 2}});
            break;
        case code::kColorFilter:
            PostFxDeclare(kGfxPostFxDescColorFilter, PostFxShaderOf(kGfxPostFxDescColorFilter),
                          {In("ColorMap"), {C, "color", kFloat, 4}});
            break;
        case code::kColorize:
            PostFxDeclare(kGfxPostFxDescColorize, PostFxShaderOf(kGfxPostFxDescColorize),
                          {In("ColorMap"), {C, "g_ColorizeRGB_Intensity", kFloat, 4}});
            break;
        // The ramp is one parameter of 256 integers with a kind of its own, not 256 separate
        // parameters.
        case code::kCurve:
            PostFxDeclare(kGfxPostFxDescCurve, PostFxShaderOf(kGfxPostFxDescCurve),
                          {In("ColorMap"), {C, "RampMap", kInt, 256, kGfxPostFxRamp}});
            break;
        case code::kDistortion:
            PostFxDeclare(kGfxPostFxDescDistortion, PostFxShaderOf(kGfxPostFxDescDistortion),
                          {In("ColorMap"),
                           In("DistortionMainMap"),
                           In("DistortionDetailMap"),
                           {O, "useMainDistortion", kBool},
                           {O, "useDetailDistortion", kBool},
                           {C, "g_PostFxDistortFactor", kFloat, 4},
                           {C, "g_PostFxDistortDetailScale", kFloat, 4},
                           {C, "g_PostFxDistortDetailTranslate", kFloat, 4}});
            break;
        // PackDofParams reads this table's constants by position: dof_params_depth is 0, Near is 1
        // and Far is 2. Inputs and options are counted separately and do not shift these.
        case code::kDof:
            PostFxDeclare(kGfxPostFxDescDof, PostFxShaderOf(kGfxPostFxDescDof),
                          {In("DepthMap"),
                           {O, "model", kInt},
                           {O, "PS3Packing", kBool},
                           {C, "dof_params_depth", kFloat, 4},
                           {C, "Near"},
                           {C, "Far"}});
            break;
        case code::kDofFinal:
            PostFxDeclare(kGfxPostFxDescDofFinal, PostFxShaderOf(kGfxPostFxDescDofFinal),
                          {In("ColorMap"),
                           In("BlurMap"),
                           In("ColorLowMap"),
                           In("BlurLowMap"),
                           {O, "usePoisson", kBool},
                           {D, "Alpha"}});
            break;
        // Near, Far and Alpha are data here, not constants as Near and Far are in the kDof table.
        // PackDofParamsScaled therefore reads them as data 0, 1 and 2, and finds dof_params_depth
        // as constant 0.
        case code::kDofCheap:
            PostFxDeclare(kGfxPostFxDescDofCheap, PostFxShaderOf(kGfxPostFxDescDofCheap),
                          {In("ColorMap"),
                           In("ColorLowMap"),
                           In("DepthMap"),
                           {O, "model", kInt},
                           {C, "dof_params_depth", kFloat, 4},
                           {D, "Near"},
                           {D, "Far"},
                           {D, "Alpha"}});
            break;
        // Both settings are data, so this table has no constants and no options at all.
        case code::kDownSample:
            PostFxDeclare(kGfxPostFxDescDownSample, PostFxShaderOf(kGfxPostFxDescDownSample),
                          {In("ColorMap"), {D, "UseFixedDownSample", kBool}, {D, "MaxDownSample", kInt}});
            break;
        case code::kFire:
            PostFxDeclare(kGfxPostFxDescFire, PostFxShaderOf(kGfxPostFxDescFire),
                          {In("FireMap"),
                           In("BloomMap"),
                           In("PositionMap"),
                           In("MRT0"),
                           In("SmokeMap"),
                           In("HeatMap"),
                           In("ColorMap"),
                           In("PositionBlurMap"),
                           {O, "bloom_nb_pass", kInt},
                           {O, "have_fire", kBool},
                           {O, "have_smoke", kBool},
                           {O, "have_heat", kBool},
                           {O, "have_mipmap", kBool},
                           {O, "lowPrecisionRT", kBool},
                           {C, "screen_offset", kFloat, 4},
                           {C, "bloom_boost", kFloat, 4},
                           {C, "g_FireDecalXY", kFloat, 2},
                           {C, "final_screen_offset", kFloat, 2}});
            break;
        case code::kFog:
            PostFxDeclare(kGfxPostFxDescFog, PostFxShaderOf(kGfxPostFxDescFog),
                          {In("ColorMap"),
                           In("DepthMap"),
                           {O, "AttenuationType", kInt},
                           {C, "FogParams", kFloat, 4},
                           {C, "FogColor", kFloat, 4}});
            break;
        case code::kHdrLinearFilter:
            PostFxDeclare(kGfxPostFxDescHdrLinearFilter, PostFxShaderOf(kGfxPostFxDescHdrLinearFilter),
                          {In("ColorMap"), {C, "Intensity"}});
            break;
        case code::kInverse:
            PostFxDeclare(kGfxPostFxDescInverse, PostFxShaderOf(kGfxPostFxDescInverse),
                          {In("ColorMap"), {C, "g_InverseIntensity"}});
            break;
        case code::kInverseHdr:
            PostFxDeclare(kGfxPostFxDescInverseHdr, PostFxShaderOf(kGfxPostFxDescInverseHdr),
                          {In("ColorMap")});
            break;
        case code::kLargeBlur:
            PostFxDeclare(kGfxPostFxDescLargeBlur, PostFxShaderOf(kGfxPostFxDescLargeBlur),
                          {In("ColorMap"),
                           {O, "KernelModel", kInt},
                           {O, "KernelSize", kInt},
                           {O, "userType1", kBool},
                           {O, "ExtendDarkBlur", kBool},
                           {O, "PS3Packing", kBool},
                           {C, "PassNumber", kInt},
                           {C, "SampleSpread"},
                           {C, "blur_params1", kFloat, 4}});
            break;
        case code::kLuminanceFilter:
            PostFxDeclare(kGfxPostFxDescLuminanceFilter, PostFxShaderOf(kGfxPostFxDescLuminanceFilter),
                          {In("ColorMap"), {C, "threshold_minmax", kFloat, 4}});
            break;
        case code::kRadialBlur:
            PostFxDeclare(kGfxPostFxDescRadialBlur, PostFxShaderOf(kGfxPostFxDescRadialBlur),
                          {In("ColorMap"),
                           {O, "PassNumber", kInt},
                           {C, "Center", kFloat, 2},
                           {C, "Alpha"},
                           {C, "Spread"},
                           {C, "FallOff", kFloat, 2}});
            break;
        case code::kShrink:
            PostFxDeclare(kGfxPostFxDescShrink, PostFxShaderOf(kGfxPostFxDescShrink),
                          {In("ColorMap"), {O, "use_autogenmipmap", kInt}});
            break;
        case code::kStar:
            PostFxDeclare(kGfxPostFxDescStar, PostFxShaderOf(kGfxPostFxDescStar),
                          {In("ColorMap"),
                           {O, "SampleCount", kInt},
                           {C, "BranchCount", kInt},
                           {C, "BlurFactor"},
                           {C, "SampleSpread"},
                           {C, "Angle"},
                           {C, "Opacity"}});
            break;
        case code::kToneMapping:
            PostFxDeclare(kGfxPostFxDescToneMapping, PostFxShaderOf(kGfxPostFxDescToneMapping),
                          {In("ColorMap"),
                           In("LuminanceMap"),
                           In("BloomMap"),
                           {O, "ToneOperator", kInt},
                           {O, "MergeBloom", kBool},
                           {O, "MergeColorize", kBool},
                           {C, "fToneParams", kFloat, 4},
                           {C, "g_ColorizeRGB_Intensity", kFloat, 4}});
            break;
        // A source passes on a texture it is given, so there is no shader name. Its BindOutputs
        // reads the texture as constant 0, which must stay the first constant.
        case code::kSourceTexture:
            PostFxDeclare(kGfxPostFxDescSourceTexture, nullptr,
                          {{C, "Texture", 44, 0, kGfxPostFxTextureKind}});
            break;
        // Both sources need just the scene, so they share one table. Whichever is registered
        // second finds it sealed and changes nothing.
        case code::kSourceScene:
        case code::kSourcePosition:
            PostFxDeclare(kGfxPostFxDescSourceScene, nullptr, {{C, "Scene", kInt, 1, kGfxPostFxSceneKind}});
            break;
        case code::kOutputScene:
            PostFxDeclare(kGfxPostFxDescOutputScene, PostFxShaderOf(kGfxPostFxDescOutputScene), kBlendDecls);
            break;
        // RenderTarget goes in as the extra list so that it follows the shared declarations, which
        // keep the same positions as in the other blend tables.
        case code::kOutputRenderTarget:
            PostFxDeclare(kGfxPostFxDescOutputRenderTarget, PostFxShaderOf(kGfxPostFxDescOutputRenderTarget),
                          kBlendDecls, {{C, "RenderTarget", kInt, 1, kGfxPostFxTargetKind}});
            break;
        case code::kOutputFrameBuffer:
            PostFxDeclare(kGfxPostFxDescOutputFrameBuffer, PostFxShaderOf(kGfxPostFxDescOutputFrameBuffer),
                          kBlendDecls);
            break;
        default:
            break;  // the luminance source has no table
    }
    return 0;
}

// ---- Registration --------------------------------------------------------------------------------------

namespace {

// Allocates a new manager on each call; the caller receives the raw pointer and with it the
// object.
oxGfxTaggedObject* MakePostFxManager() {
    return new oxGfxPostFxManager;
}

// Pairs a type code with the function that makes its generator. Both registration and removal walk
// these pairs, so a type listed once is handled in both directions.
struct PostFxGeneratorEntry {
    uint32_t type;
    oxGfxBuiltinResourceType::Factory factory;
};

// The list that drives registration. Its order is the registration order and has to agree with
// kPostFxTypes.
const PostFxGeneratorEntry kPostFxGenerators[kGfxPostFxTypeCount] = {
    {code::kBlend, &oxGfxMakeGenerator<oxGfxPostFxBlend>},
    {code::kBlur, &oxGfxMakeGenerator<oxGfxPostFxBlur>},
    {code::kBrightPass, &oxGfxMakeGenerator<oxGfxPostFxBrightPassFilter>},
    {code::kColorFilter, &oxGfxMakeGenerator<oxGfxPostFxColorFilter>},
    {code::kColorize, &oxGfxMakeGenerator<oxGfxPostFxColorize>},
    {code::kCurve, &oxGfxMakeGenerator<oxGfxPostFxCurve>},
    {code::kDistortion, &oxGfxMakeGenerator<oxGfxPostFxDistortion>},
    {code::kDof, &oxGfxMakeGenerator<oxGfxPostFxDof>},
    {code::kDofFinal, &oxGfxMakeGenerator<oxGfxPostFxDofFinal>},
    {code::kDofCheap, &oxGfxMakeGenerator<oxGfxPostFxDofCheap>},
    {code::kDownSample, &oxGfxMakeGenerator<oxGfxPostFxDownSample>},
    {code::kFire, &oxGfxMakeGenerator<oxGfxPostFxFire>},
    {code::kFog, &oxGfxMakeGenerator<oxGfxPostFxFog>},
    {code::kHdrLinearFilter, &oxGfxMakeGenerator<oxGfxPostFxHdrLinearFilter>},
    {code::kInverse, &oxGfxMakeGenerator<oxGfxPostFxInverse>},
    {code::kInverseHdr, &oxGfxMakeGenerator<oxGfxPostFxInverseHdr>},
    {code::kLargeBlur, &oxGfxMakeGenerator<oxGfxPostFxLargeBlur>},
    {code::kLuminanceFilter, &oxGfxMakeGenerator<oxGfxPostFxLuminanceFilter>},
    {code::kRadialBlur, &oxGfxMakeGenerator<oxGfxPostFxRadialBlur>},
    {code::kShrink, &oxGfxMakeGenerator<oxGfxPostFxShrink>},
    {code::kStar, &oxGfxMakeGenerator<oxGfxPostFxStar>},
    {code::kToneMapping, &oxGfxMakeGenerator<oxGfxPostFxToneMapping>},
    {code::kSourceTexture, &oxGfxMakeGenerator<oxGfxSourcePostFxTexture>},
    {code::kSourceScene, &oxGfxMakeGenerator<oxGfxSourcePostFxScene>},
    {code::kSourcePosition, &oxGfxMakeGenerator<oxGfxSourcePostFxPosition>},
    {code::kSourceLuminance, &oxGfxMakeGenerator<oxGfxSourcePostFxLuminance>},
    {code::kOutputScene, &oxGfxMakeGenerator<oxGfxOutputPostFxScene>},
    {code::kOutputRenderTarget, &oxGfxMakeGenerator<oxGfxOutputPostFxRenderTarget>},
    {code::kOutputFrameBuffer, &oxGfxMakeGenerator<oxGfxOutputPostFxFrameBuffer>},
};

}  // namespace

// Brings the whole library up: tables and generators per type, then the manager factory, the
// hooks, the scene sources and the fire stage factory. Every step here has its counterpart in
// oxGfxUnregisterPostFxLibrary, so add new steps to both.
void oxGfxRegisterPostFxLibrary() {
    // Each class's table first, then its generator, in the types' registration order.
    for (const PostFxGeneratorEntry& entry : kPostFxGenerators) {
        oxGfxPostFxRegisterShaderInterface(entry.type);
        oxGfxSetBuiltinGeneratorFactory(entry.type, entry.factory);
    }
    oxGfxSetModuleFactory(oxGfxPostFxManager::kTag, &MakePostFxManager);
    oxGfxInstallPostFxHooks();
    oxGfxInstallPostFxSceneSources();
    oxGfxSetFirePostFxFactory(&oxGfxMakeFirePostFxStage);
}

// Undoes the registration by clearing each factory and hook. It also clears the frame chain, which
// registration does not set.
void oxGfxUnregisterPostFxLibrary() {
    for (const PostFxGeneratorEntry& entry : kPostFxGenerators)
        oxGfxSetBuiltinGeneratorFactory(entry.type, nullptr);
    oxGfxSetModuleFactory(oxGfxPostFxManager::kTag, nullptr);
    oxGfxRemovePostFxHooks();
    oxGfxRemovePostFxSceneSources();
    oxGfxSetFirePostFxFactory(nullptr);
    oxGfxSetPostFxFrameChain(nullptr);
    // Replacing the tables with fresh ones drops their seal; otherwise PostFxDeclare would skip
    // them at the next registration and keep the old contents.
    for (oxGfxPostFxShaderDesc& desc : g_PostFxDescs)
        desc = oxGfxPostFxShaderDesc();
}

// ---- Blend and outputs ---------------------------------------------------------------------------------

namespace {

// Render state indices as SetRenderState of this engine's device takes them; they are not
// interchangeable with the platform's own numbering.
constexpr uint32_t kStateSourceBlend = 6, kStateDestBlend = 7, kStateAlphaBlend = 13, kStateBlendOp = 49;
// An operation value that means no blending. It is compared with FrameBufferBlendOp only; the 5
// used as a blend factor in the cheap depth of field is a different numbering.
constexpr uint32_t kBlendOff = 5;

// Reads the first word of a parameter's current value. The fallback applies only when the table
// has no such parameter; one that is declared but holds 0 returns 0.
uint32_t PostFxWord(const oxGfxPostFxShader& effect, const char* name, uint32_t fallback) {
    const oxGfxPostFxParam* p = effect.FindParam(name);
    return p ? p->value.words[0] : fallback;
}

}  // namespace

// Runs the base reset first, so that nothing it does to the parameters can undo the blend-off
// value written afterwards. The base result is returned unchanged.
uint32_t oxGfxPostFxBlend::Reset() {
    const uint32_t result = oxGfxPostFxShader::Reset();
    // Both copies: an owner's publication must not turn blending on.
    if (oxGfxPostFxParam* op = FindParam("FrameBufferBlendOp"))
        op->value.words[0] = op->mainValue.words[0] = kBlendOff;
    return result;
}

// Turns the three FrameBufferBlend parameters into device state. With the operation at 5, as Reset
// leaves it, alpha blending is switched off and the factors are not touched; with any other value
// blending is enabled and the operation and both factors are set.
void oxGfxPostFxBlend::BeginDraw() {
    if (!device_) return;
    const uint32_t op = PostFxWord(*this, "FrameBufferBlendOp", kBlendOff);
    if (op == kBlendOff) {
        device_->SetRenderState(kStateAlphaBlend, 0);
        return;
    }
    device_->SetRenderState(kStateAlphaBlend, 1);
    device_->SetRenderState(kStateBlendOp, op);
    device_->SetRenderState(kStateSourceBlend, PostFxWord(*this, "FrameBufferBlendSrc", 1));
    device_->SetRenderState(kStateDestBlend, PostFxWord(*this, "FrameBufferBlendDst", 0));
}

// Switches blending off but leaves the operation and factors as they are, so code that enables
// blending must set all of them itself, as BeginDraw does.
void oxGfxPostFxBlend::EndDraw() {
    if (device_) device_->SetRenderState(kStateAlphaBlend, 0);
}

// The blend state has to be on the device before the base class draws, since the base call issues
// the pass.
uint32_t oxGfxPostFxBlend::Draw(const oxGfxPostFxContext& context) {
    BeginDraw();
    if (oxGfxPostFxShader::Draw(context) != 0) return 1;
    EndDraw();
    return 0;
}

// Reduces the display depth to two cases. Only exactly 16 counts as 16; a 24-bit mode, or a
// missing library, device or mode, gives 32.
uint32_t oxGfxPostFxDisplayBits() {
    const oxGfxGenericLib* lib = g_GfxGenericLib;
    const oxGfxPCDevice* device = lib ? lib->deviceWrapper : nullptr;
    const oxGfxDisplayMode* mode = device ? device->displayMode : nullptr;
    return mode && mode->bitsPerPixel == 16 ? 16 : 32;
}

// Chooses the output format from the display before the base reset runs. A 16-bit display gives
// {2, 0, 0}; with no device the depth counts as 32 and gives {1, 0, 0}.
uint32_t oxGfxOutputPostFx::Reset() {
    // X8R8G8B8 on a 32-bit display, R5G6B5 on a 16-bit one.
    outputSpec_ = {oxGfxPostFxDisplayBits() == 16 ? 2u : 1u, 0, 0};
    return oxGfxPostFxBlend::Reset();
}

// The slots must be emptied before the base unload, which then no longer sees the foreign targets.
// Only the first detached_ slots are cleared, and the second bound keeps the loop inside the slots
// that exist.
uint32_t oxGfxOutputPostFx::Unload(oxGfxResourceManager& manager) {
    // The destination belongs to someone else: it is detached, never returned to the pool.
    for (uint32_t i = 0; i < detached_ && i < outputCount_; ++i)
        outputs_[i] = {};
    return oxGfxPostFxShader::Unload(manager);
}

namespace {

// Binds a destination as render target 0 with its viewport and unbinds the rest. False without one.
bool PostFxBindDestination(oxGfxPCDevice& device, oxGfxPCRenderTarget* target, uint32_t fromIndex) {
    // Every check comes before the first device call, so a false result means that the device
    // state is unchanged.
    if (!target || !target->Surface() || !target->Texture()) return false;
    device.SetRenderTarget(0, target->Surface());
    device.ApplyViewport({0, 0, target->Texture()->width, target->Texture()->height, 0.0f, 1.0f});
    // With fromIndex 1 this clears targets 1 to 3, so that targets left from an earlier pass do
    // not receive this one. Without a cached device they stay bound.
    if (oxGfxPCCachedDevice* cache = device.Cache())
        for (uint32_t i = fromIndex; i < 4; ++i)
            cache->SetRenderTargetCached(i, nullptr);
    return true;
}

}  // namespace

// Binds up to two scene targets, the first to index 0 and the second to index 2; indices 1 and 3
// are not touched. A missing device or missing targets are not an error, and the result is 0 in
// every case.
uint32_t oxGfxOutputPostFxScene::BindOutputs(const oxGfxPostFxContext& context) {
    if (!context.device) return 0;
    oxGfxPCDevice& device = *context.device;
    oxGfxPCRenderTarget* first = nullptr;
    for (uint32_t pair = 0; pair < 2; ++pair) {
        oxGfxPCRenderTarget* target = context.sceneTargets[pair];
        if (!target || !target->Surface()) continue;
        const uint32_t index = pair == 0 ? 0 : 2;
        device.SetRenderTarget(index, target->Surface());
        // A slot that already has a target keeps it; only an empty one is filled. The device is
        // given the current target either way.
        if (outputCount_ > index && !outputs_[index].target) {
            outputs_[index].target = target;
            outputs_[index].texture = target->Texture();
        }
        if (!first) first = target;
    }
    // The viewport follows the first target that was bound, which may be the second of the pair.
    // Without any texture to measure, it falls back to 640 by 480.
    const oxGfxPCTexture* t = first ? first->Texture() : nullptr;
    device.ApplyViewport({0, 0, t ? t->width : 640u, t ? t->height : 480u, 0.0f, 1.0f});
    return 0;
}

// There is a single destination, so any element other than 0 gives null, as does a table without
// the parameter.
oxGfxPCRenderTarget* oxGfxOutputPostFxRenderTarget::GetTarget(uint32_t element) const {
    const oxGfxPostFxParam* p = FindParam("RenderTarget");
    return p && element == 0 ? p->value.target : nullptr;
}

// Stores the pointer in the value GetTarget reads. Elements other than 0 are ignored without
// notice.
void oxGfxOutputPostFxRenderTarget::SetTarget(oxGfxPCRenderTarget* target, uint32_t element) {
    if (oxGfxPostFxParam* p = FindParam("RenderTarget"); p && element == 0) p->value.target = target;
}

// Here the destination is mandatory: without a target, texture or device the result is 1. The
// format and factor come from the target's texture and replace the display-based choice made in
// Reset.
uint32_t oxGfxOutputPostFxRenderTarget::BindOutputs(const oxGfxPostFxContext& context) {
    oxGfxPCRenderTarget* target = GetTarget(0);
    if (!target || !context.device || !target->Texture()) return 1;
    outputs_[0].target = target;
    outputs_[0].texture = target->Texture();
    outputSpec_ = {target->Texture()->format, target->Texture()->factor, 0};
    return PostFxBindDestination(*context.device, target, 1) ? 0 : 1;
}

// In contrast to the render target output, a missing manager or frame target gives 0 and binds
// nothing, so whatever is bound on the device stays in place.
uint32_t oxGfxOutputPostFxFrameBuffer::BindOutputs(const oxGfxPostFxContext& context) {
    oxGfxPCRenderTarget* frame = g_GfxPostFxManager ? g_GfxPostFxManager->FrameTarget() : nullptr;
    if (!context.device || !frame || !frame->Texture()) return 0;
    outputs_[0].target = frame;
    outputs_[0].texture = frame->Texture();
    PostFxBindDestination(*context.device, frame, 1);
    return 0;
}

// ---- Sources -------------------------------------------------------------------------------------------

uint32_t oxGfxSourcePostFxTexture::BindOutputs(const oxGfxPostFxContext&) {
    // Constant 0 is the Texture entry, the only one in this table. The output slot just points at
    // that texture; nothing is copied.
    const oxGfxPostFxParam* texture = GetParam(kGfxPostFxConstant, 0);
    if (!texture || !texture->value.texture || outputCount_ == 0) return 1;
    outputs_[0].texture = texture->value.texture;
    return 0;
}

// Needs a scene, otherwise 1. Once there is a scene the result is 0 even if no callback is
// installed or it supplies no textures.
uint32_t oxGfxSourcePostFxScene::BindOutputs(const oxGfxPostFxContext&) {
    const oxGfxPostFxParam* scene = GetParam(kGfxPostFxConstant, 0);
    if (!scene || !scene->value.scene) return 1;
    oxGfxPCTexture* textures[4] = {};
    if (g_GfxPostFxSceneTargets) g_GfxPostFxSceneTargets(scene->value.scene, textures);
    // Bounded by both the effect's output count and the local array of four. Null entries are
    // skipped so they do not wipe a texture set earlier.
    for (uint32_t i = 0; i < outputCount_ && i < 4; ++i)
        if (textures[i]) outputs_[i].texture = textures[i];
    return 0;
}

// Works like the scene source and reads the same table, but fills only slot 0, with the position
// map.
uint32_t oxGfxSourcePostFxPosition::BindOutputs(const oxGfxPostFxContext&) {
    const oxGfxPostFxParam* scene = GetParam(kGfxPostFxConstant, 0);
    if (!scene || !scene->value.scene) return 1;
    oxGfxPCTexture* map = g_GfxPostFxPositionMap ? g_GfxPostFxPositionMap(scene->value.scene) : nullptr;
    if (map && outputCount_) outputs_[0].texture = map;
    return 0;
}

uint32_t oxGfxSourcePostFxLuminance::BindOutputs(const oxGfxPostFxContext& context) {
    oxGfxPostFxManager* manager = g_GfxPostFxManager;
    oxGfxPostFxLuminance* luminance = manager ? manager->Luminance() : nullptr;
    // Update has to run before current is read, since the texture handed on is the one current
    // after it. A failed update fails this source too, and the output slot is not changed.
    if (!luminance || luminance->Update(context) != 0) return 1;
    if (outputCount_) outputs_[0].texture = luminance->current ? luminance->current->Texture() : nullptr;
    return 0;
}

// ---- Depth of field
// ------------------------------------------------------------------------------------------

uint32_t oxGfxPostFxDofCheap::Reset() {
    // PackDofParamsScaled multiplies the near and far slopes by these, so at 2 the blur ramps are
    // twice as steep as with the unscaled packing.
    nearScale = 2.0f;
    farScale = 2.0f;
    return oxGfxPostFxShader::Reset();
}

// Blends the pass over the target by source alpha: at alpha 0.25 the result is a quarter of the
// new colour and three quarters of what was there. The effect's own device is preferred, with the
// context's as fallback.
uint32_t oxGfxPostFxDofCheap::Draw(const oxGfxPostFxContext& context) {
    constexpr uint32_t kDofSourceAlpha = 4, kDofInverseSourceAlpha = 5, kDofAdd = 0;
    oxGfxPCDevice* device = device_ ? device_ : context.device;
    if (device) {
        device->SetRenderState(kStateAlphaBlend, 1);
        device->SetRenderState(kStateSourceBlend, kDofSourceAlpha);
        device->SetRenderState(kStateDestBlend, kDofInverseSourceAlpha);
        device->SetRenderState(kStateBlendOp, kDofAdd);
    }
    // The mode holds for this one draw only. Afterwards it is set to 1, not to whatever it was
    // before the call.
    drawMode = 0x71;
    // The result is kept instead of returned at once, so that the mode and the blend state are put
    // back after a failed draw as well.
    const uint32_t result = oxGfxPostFxShader::Draw(context);
    drawMode = 1;
    if (device) device->SetRenderState(kStateAlphaBlend, 0);
    return result;
}

// Turns the three depths into the form the shader constant holds, in place. The first float of
// dof_params_depth is the input f and is left alone, so packing again gives the same result. The
// copy argument selects which copy of the values is read and written. If a parameter is missing,
// nothing is written and kGfxMissing is returned.
uint32_t PackDofParams(oxGfxPostFxShader& effect, uint32_t copy) {
    oxGfxPostFxValue* packed = oxGfxPostFxParamValue(effect.GetParam(kGfxPostFxConstant, 0), copy);
    const oxGfxPostFxValue* nearValue = oxGfxPostFxParamValue(effect.GetParam(kGfxPostFxConstant, 1), copy);
    const oxGfxPostFxValue* farValue = oxGfxPostFxParamValue(effect.GetParam(kGfxPostFxConstant, 2), copy);
    if (!packed || !nearValue || !farValue) return kGfxMissing;
    const float f = packed->floats[0], n = nearValue->floats[0], r = farValue->floats[0];
    // The slopes are the inverse distances from f to the near and far depths. With f = 10, n = 2
    // and r = 50 they are 1/8 = 0.125 and 1/40 = 0.025. Both are divisions, so f must differ from
    // n and from r.
    packed->floats[1] = 1.0f / (f - n);
    packed->floats[2] = 1.0f / (r - f);
    packed->floats[3] = 42.0f;
    return kGfxOk;
}

// The variant for tables that keep near, far and alpha as data, as the cheap depth of field does.
// The fourth float comes from the third data value instead of being fixed, so that value is
// required as well.
uint32_t PackDofParamsScaled(oxGfxPostFxShader& effect, uint32_t copy) {
    oxGfxPostFxValue* packed = oxGfxPostFxParamValue(effect.GetParam(kGfxPostFxConstant, 0), copy);
    const oxGfxPostFxValue* nearValue = oxGfxPostFxParamValue(effect.GetParam(kGfxPostFxData, 0), copy);
    const oxGfxPostFxValue* farValue = oxGfxPostFxParamValue(effect.GetParam(kGfxPostFxData, 1), copy);
    const oxGfxPostFxValue* fourth = oxGfxPostFxParamValue(effect.GetParam(kGfxPostFxData, 2), copy);
    if (!packed || !nearValue || !farValue || !fourth) return kGfxMissing;
    // The scales exist only on the cheap class. Any other effect gets 1 for both, which gives the
    // same slopes as PackDofParams.
    const auto* cheap = dynamic_cast<const oxGfxPostFxDofCheap*>(&effect);
    const float nearScale = cheap ? cheap->nearScale : 1.0f, farScale = cheap ? cheap->farScale : 1.0f;
    const float f = packed->floats[0], n = nearValue->floats[0], r = farValue->floats[0];
    // With f = 10, n = 2, r = 50 and both scales at 2, the slopes are 2/8 = 0.25 and 2/40 = 0.05.
    // As in the unscaled packing, f must differ from both n and r.
    packed->floats[1] = nearScale / (f - n);
    packed->floats[2] = farScale / (r - f);
    packed->floats[3] = fourth->floats[0];
    return kGfxOk;
}
