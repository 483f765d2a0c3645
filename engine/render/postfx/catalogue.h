// The post-effect classes: 22 effects that draw a shader pass, four sources that publish an existing image
// and three outputs that write the result into its destination, each with its static declaration table.
#pragma once

#include <algorithm>
#include <cstdint>
#include <iterator>

#include "engine/platform/fourcc.h"
#include "engine/render/postfx/postfx.h"

// The static declaration tables: one per effect shader (the blend effect's is the 17th), three more for
// the outputs, then the texture source's and the one the scene and position sources share.
enum oxGfxPostFxDescIndex : uint32_t {
    kGfxPostFxDescLargeBlur,
    kGfxPostFxDescBlur,
    kGfxPostFxDescLuminanceFilter,
    kGfxPostFxDescStar,
    kGfxPostFxDescDistortion,
    kGfxPostFxDescDof,
    kGfxPostFxDescDofFinal,
    kGfxPostFxDescDofCheap,
    kGfxPostFxDescDownSample,
    kGfxPostFxDescRadialBlur,
    kGfxPostFxDescFire,
    kGfxPostFxDescShrink,
    kGfxPostFxDescHdrLinearFilter,
    kGfxPostFxDescInverseHdr,
    kGfxPostFxDescColorize,
    kGfxPostFxDescColorFilter,
    kGfxPostFxDescBlend,
    kGfxPostFxDescToneMapping,
    kGfxPostFxDescInverse,
    kGfxPostFxDescCurve,
    kGfxPostFxDescFog,
    kGfxPostFxDescBrightPass,
    kGfxPostFxDescOutputScene,
    kGfxPostFxDescOutputRenderTarget,
    kGfxPostFxDescOutputFrameBuffer,
    kGfxPostFxStaticInstanceCount,  // 25
    kGfxPostFxDescSourceTexture = kGfxPostFxStaticInstanceCount,
    kGfxPostFxDescSourceScene,
    kGfxPostFxDescCount,
};

// The static table of an index, and the name of the shader a static instance serves.
oxGfxPostFxShaderDesc& oxGfxPostFxStaticDesc(uint32_t index);
const char* oxGfxPostFxStaticShaderName(uint32_t index);

// The 29 effect types in their registration order.
inline constexpr uint32_t kGfxPostFxTypeCount = 29;
const uint32_t* oxGfxPostFxTypes();

// Fills a class's table once (later calls do nothing). 0.
uint32_t oxGfxPostFxRegisterShaderInterface(uint32_t type);
// The post-effect library at start-up: every class's table, the generators of the 29 types and the
// manager's module. Before the render library's PreInit.
void oxGfxRegisterPostFxLibrary();
// Puts every table back to its state before registration and removes the generators.
void oxGfxUnregisterPostFxLibrary();

namespace oxGfxPostFxTypeCode {
inline constexpr uint32_t kBlend = MemoryOrderFourCC("FXBL");
inline constexpr uint32_t kBlur = MemoryOrderFourCC("FXBU");
inline constexpr uint32_t kBrightPass = MemoryOrderFourCC("FXBP");
inline constexpr uint32_t kColorFilter = MemoryOrderFourCC("FXCF");
inline constexpr uint32_t kColorize = MemoryOrderFourCC("FXCO");
inline constexpr uint32_t kCurve = MemoryOrderFourCC("FXCU");
inline constexpr uint32_t kDistortion = MemoryOrderFourCC("FXDI");
inline constexpr uint32_t kDof = MemoryOrderFourCC("FXDO");
inline constexpr uint32_t kDofFinal = MemoryOrderFourCC("FXDF");
inline constexpr uint32_t kDofCheap = MemoryOrderFourCC("FXDC");
inline constexpr uint32_t kDownSample = MemoryOrderFourCC("FXDS");
inline constexpr uint32_t kFire = MemoryOrderFourCC("FXFI");
inline constexpr uint32_t kFog = MemoryOrderFourCC("FXFO");
inline constexpr uint32_t kHdrLinearFilter = MemoryOrderFourCC("FXHL");
inline constexpr uint32_t kInverse = MemoryOrderFourCC("FXNV");
inline constexpr uint32_t kInverseHdr = MemoryOrderFourCC("FXNH");
inline constexpr uint32_t kLargeBlur = MemoryOrderFourCC("FXLB");
inline constexpr uint32_t kLuminanceFilter = MemoryOrderFourCC("FXLF");
inline constexpr uint32_t kRadialBlur = MemoryOrderFourCC("FXRB");
inline constexpr uint32_t kShrink = MemoryOrderFourCC("FXSH");
inline constexpr uint32_t kStar = MemoryOrderFourCC("FXST");
inline constexpr uint32_t kToneMapping = MemoryOrderFourCC("FXTM");
inline constexpr uint32_t kSourceTexture = MemoryOrderFourCC("FXIT");
inline constexpr uint32_t kSourceScene = MemoryOrderFourCC("FXIS");
inline constexpr uint32_t kSourcePosition = MemoryOrderFourCC("FXIP");
inline constexpr uint32_t kSourceLuminance = MemoryOrderFourCC("FXIL");
inline constexpr uint32_t kOutputScene = MemoryOrderFourCC("FXOS");
inline constexpr uint32_t kOutputRenderTarget = MemoryOrderFourCC("FXOR");
inline constexpr uint32_t kOutputFrameBuffer = MemoryOrderFourCC("FXOF");
}  // namespace oxGfxPostFxTypeCode

// An effect class of one type and table that runs entirely on the framework. Each one is a class of its
// own, so that its pool and its leak reports carry its name.
template <uint32_t kType, uint32_t kDesc>
class oxGfxPostFxPlainEffect : public oxGfxPostFxShader {
  public:
    oxGfxPostFxPlainEffect() : oxGfxPostFxShader(kType, &oxGfxPostFxStaticDesc(kDesc)) {}
};

class oxGfxPostFxBrightPassFilter final
    : public oxGfxPostFxPlainEffect<oxGfxPostFxTypeCode::kBrightPass, kGfxPostFxDescBrightPass> {};
class oxGfxPostFxColorFilter final
    : public oxGfxPostFxPlainEffect<oxGfxPostFxTypeCode::kColorFilter, kGfxPostFxDescColorFilter> {};
class oxGfxPostFxColorize final
    : public oxGfxPostFxPlainEffect<oxGfxPostFxTypeCode::kColorize, kGfxPostFxDescColorize> {};
class oxGfxPostFxCurve final
    : public oxGfxPostFxPlainEffect<oxGfxPostFxTypeCode::kCurve, kGfxPostFxDescCurve> {};
class oxGfxPostFxDistortion final
    : public oxGfxPostFxPlainEffect<oxGfxPostFxTypeCode::kDistortion, kGfxPostFxDescDistortion> {};
class oxGfxPostFxDof final : public oxGfxPostFxPlainEffect<oxGfxPostFxTypeCode::kDof, kGfxPostFxDescDof> {};
class oxGfxPostFxInverse final
    : public oxGfxPostFxPlainEffect<oxGfxPostFxTypeCode::kInverse, kGfxPostFxDescInverse> {};
class oxGfxPostFxInverseHdr final
    : public oxGfxPostFxPlainEffect<oxGfxPostFxTypeCode::kInverseHdr, kGfxPostFxDescInverseHdr> {};
class oxGfxPostFxLuminanceFilter final
    : public oxGfxPostFxPlainEffect<oxGfxPostFxTypeCode::kLuminanceFilter, kGfxPostFxDescLuminanceFilter> {};
class oxGfxPostFxRadialBlur final
    : public oxGfxPostFxPlainEffect<oxGfxPostFxTypeCode::kRadialBlur, kGfxPostFxDescRadialBlur> {};
class oxGfxPostFxToneMapping final
    : public oxGfxPostFxPlainEffect<oxGfxPostFxTypeCode::kToneMapping, kGfxPostFxDescToneMapping> {};

// "FrameBufferBlendOp" 5: blending off; otherwise the blend of the three frame-buffer words around the quad.
class oxGfxPostFxBlend : public oxGfxPostFxShader {
  public:
    oxGfxPostFxBlend() : oxGfxPostFxBlend(oxGfxPostFxTypeCode::kBlend, kGfxPostFxDescBlend) {}
    uint32_t Reset() override;
    uint32_t Draw(const oxGfxPostFxContext& context) override;
    virtual void BeginDraw();
    virtual void EndDraw();

  protected:
    oxGfxPostFxBlend(uint32_t type, uint32_t desc) : oxGfxPostFxShader(type, &oxGfxPostFxStaticDesc(desc)) {}
};

// Both blurs: every iteration is a horizontal pass into inner target 0 and a vertical pass into inner
// target 1 or, for the last, into the output; "PassNumber" iterations, 2 x "PassNumber" draws.
class oxGfxPostFxBlurBase : public oxGfxPostFxShader {
  public:
    static constexpr uint32_t kMaxKernel = 16;

    uint32_t Reset() override;
    uint32_t Update(const oxGfxPostFxContext& context) override;
    uint32_t BindOutputs(const oxGfxPostFxContext& context) override;
    void InitUVOffsetName() override;
    uint32_t RenderInputs(const oxGfxPostFxContext& context, const oxGfxPostFxShaders& shaders) override;
    uint32_t ApplyOptions(const oxGfxPostFxContext& context) override;

    virtual uint32_t RunPass(const oxGfxPostFxContext& context) = 0;
    uint32_t AcquireInnerTargets();
    void ReleaseInnerTargets();
    // ("SampleSpread" / width, "SampleSpread" / height, 0, 0); 1 for a zero size.
    uint32_t ComputeStep(uint32_t width, uint32_t height, float (&out)[4]) const;
    // The blur's kernel of a model and size along the current direction: 0, or 1 (nothing changed) for a
    // size past 16 or a model other than 0 and 1.
    uint32_t BuildKernel(uint32_t model, uint32_t size);
    // The large blur's offsets (model 0 only).
    uint32_t BuildLargeKernel(uint32_t model, uint32_t size);
    // The same along a given step.
    uint32_t BuildKernelWith(const float (&step)[4], uint32_t model, uint32_t size) {
        std::copy(std::begin(step), std::end(step), step_);
        return BuildKernel(model, size);
    }
    uint32_t BuildLargeKernelWith(const float (&step)[4], uint32_t model, uint32_t size) {
        std::copy(std::begin(step), std::end(step), step_);
        return BuildLargeKernel(model, size);
    }
    // The pass count, clamped to at least 1 (reported).
    uint32_t PassNumber() const;
    // "KernelSize", clamped to what the offset array holds for the model (reported).
    uint32_t KernelSize() const;
    uint32_t KernelModel() const;

    const float* TapOffsets() const { return taps_; }
    const float* Weights() const { return weights_; }
    uint32_t InnerDraws() const { return passes_; }
    bool horizontal = true;
    bool firstPass = false;
    bool finalPass = false;

  protected:
    oxGfxPostFxBlurBase(uint32_t type, uint32_t desc, const char* label0, const char* label1)
        : oxGfxPostFxShader(type, &oxGfxPostFxStaticDesc(desc)), labels_{label0, label1} {}
    ~oxGfxPostFxBlurBase() override;
    uint32_t ParamWord(const char* name, uint32_t fallback) const;

    oxGfxPCRenderTarget* inner_[2] = {};
    uint32_t innerWords_[2] = {0x49, 0x49};
    oxGfxPCTexture* innerTextures_[2] = {};
    float step_[4] = {};
    float quadOffset_[4] = {};
    float taps_[32] = {};
    float weights_[8] = {};
    oxGfxHashcode colorMapName_, uvOffsetsName_, paramsName_, weightsName_, kernelSizeName_, quadOffsetName_;
    const char* labels_[2];
    uint32_t passes_ = 0;  // draws of the last update
};

class oxGfxPostFxBlur final : public oxGfxPostFxBlurBase {
  public:
    oxGfxPostFxBlur()
        : oxGfxPostFxBlurBase(oxGfxPostFxTypeCode::kBlur, kGfxPostFxDescBlur, "PostFxBlur InnerRT0",
                              "PostFxBlur InnerRT1") {}
    uint32_t ApplyVertexConstants(const oxGfxPostFxShaders& shaders) override;
    uint32_t ApplyOptions(const oxGfxPostFxContext& context) override;
    uint32_t RunPass(const oxGfxPostFxContext& context) override;
    uint32_t PostFxBlurOffsets(const float** values) const override;
    uint32_t PostFxBlurWeights(const float** values) const override;
};

class oxGfxPostFxLargeBlur final : public oxGfxPostFxBlurBase {
  public:
    oxGfxPostFxLargeBlur()
        : oxGfxPostFxBlurBase(oxGfxPostFxTypeCode::kLargeBlur, kGfxPostFxDescLargeBlur,
                              "PostFxLargeBlur InnerRT0", "PostFxLargeBlur InnerRT1") {}
    uint32_t ApplyVertexConstants(const oxGfxPostFxShaders& shaders) override;
    uint32_t ApplyPixelConstants(const oxGfxPostFxShaders&) override { return 0; }
    uint32_t ApplyConstants(const oxGfxPostFxShaders& shaders) override;
    uint32_t RunPass(const oxGfxPostFxContext& context) override;
    // The float4 of offsets the large blur uploads for a size.
    static uint32_t UploadedOffsets(uint32_t size) { return size ? (size - 1) / 2 : 0; }
};

class oxGfxPostFxDofFinal final : public oxGfxPostFxShader {
  public:
    oxGfxPostFxDofFinal()
        : oxGfxPostFxShader(oxGfxPostFxTypeCode::kDofFinal, &oxGfxPostFxStaticDesc(kGfxPostFxDescDofFinal)) {}
    uint32_t ApplyPixelConstants(const oxGfxPostFxShaders& shaders) override;
};

// The cheap depth of field: a blurred image blended over the frame by each pixel's depth against the near,
// focus and far distances (packed into "dof_params_depth" by the packers below).
class oxGfxPostFxDofCheap final : public oxGfxPostFxShader {
  public:
    oxGfxPostFxDofCheap()
        : oxGfxPostFxShader(oxGfxPostFxTypeCode::kDofCheap, &oxGfxPostFxStaticDesc(kGfxPostFxDescDofCheap)) {}
    // The base's reset, with both scales back to 2.0.
    uint32_t Reset() override;
    // The quad blended over the frame (source alpha, inverse source alpha, add), draw mode 0x71 meanwhile.
    uint32_t Draw(const oxGfxPostFxContext& context) override;

    float nearScale = 2.0f;
    float farScale = 2.0f;
};

// The packers of the depth-of-field distances into the effect's first constant (x focus, y and z the
// inverse spans before and after it). Both 0; 4 when a parameter they read is missing. A span of 0 (focus
// on the near or far distance) gives an infinite factor, as the division does.
// Both work on one copy of the values (0 the render thread's, 1 the main thread's, which an owner driving
// a chain the render thread may draw packs and then publishes).
// Plain: focus (0, 0).x, near (0, 1).x, far (0, 2).x; w = 42.
uint32_t PackDofParams(oxGfxPostFxShader& effect, uint32_t copy = 0);
// Scaled: focus (0, 0).x, near (3, 0).x, far (3, 1).x, w = (3, 2).x; the spans scaled by the effect's near
// and far scales (2.0 after a reset of the cheap depth of field, 1.0 for other effects).
uint32_t PackDofParamsScaled(oxGfxPostFxShader& effect, uint32_t copy = 0);

class oxGfxPostFxDownSample final : public oxGfxPostFxShader {
  public:
    oxGfxPostFxDownSample()
        : oxGfxPostFxShader(oxGfxPostFxTypeCode::kDownSample,
                            &oxGfxPostFxStaticDesc(kGfxPostFxDescDownSample)) {}
    uint32_t Reset() override;
    uint32_t Update(const oxGfxPostFxContext& context) override;
    uint32_t ApplyOptions(const oxGfxPostFxContext& context) override;
    uint32_t PostFxDownSampleOffsets(const float** values) const override;
    uint32_t KernelFactor() const { return factor_; }
    uint32_t KernelCount() const { return count_; }

  private:
    uint32_t factor_ = 0, count_ = 0;
    float texel_[2] = {};
    float taps_[32] = {};
};

class oxGfxPostFxFire final : public oxGfxPostFxShader {
  public:
    oxGfxPostFxFire()
        : oxGfxPostFxShader(oxGfxPostFxTypeCode::kFire, &oxGfxPostFxStaticDesc(kGfxPostFxDescFire)) {}
    uint32_t Update(const oxGfxPostFxContext& context) override;
    uint32_t Draw(const oxGfxPostFxContext& context) override;
    uint32_t ApplyVertexConstants(const oxGfxPostFxShaders& shaders) override;
};

class oxGfxPostFxFog final : public oxGfxPostFxShader {
  public:
    oxGfxPostFxFog()
        : oxGfxPostFxShader(oxGfxPostFxTypeCode::kFog, &oxGfxPostFxStaticDesc(kGfxPostFxDescFog)) {}
    uint32_t Update(const oxGfxPostFxContext& context) override;
    uint32_t ApplyConstants(const oxGfxPostFxShaders&) override { return 0; }
};

class oxGfxPostFxHdrLinearFilter final : public oxGfxPostFxShader {
  public:
    oxGfxPostFxHdrLinearFilter()
        : oxGfxPostFxShader(oxGfxPostFxTypeCode::kHdrLinearFilter,
                            &oxGfxPostFxStaticDesc(kGfxPostFxDescHdrLinearFilter)) {}
    void InitUVOffsetName() override;
    uint32_t ApplyPixelConstants(const oxGfxPostFxShaders& shaders) override;

  private:
    oxGfxHashcode filterName_;
};

class oxGfxPostFxShrink final : public oxGfxPostFxShader {
  public:
    static constexpr uint32_t kMaxLevels = 8;
    oxGfxPostFxShrink()
        : oxGfxPostFxShader(oxGfxPostFxTypeCode::kShrink, &oxGfxPostFxStaticDesc(kGfxPostFxDescShrink)) {}
    uint32_t Reset() override;
    uint32_t Update(const oxGfxPostFxContext& context) override;
    void InitUVOffsetName() override;
    uint32_t ApplyPixelConstants(const oxGfxPostFxShaders& shaders) override;
    // The level offsets for a source size; the number of levels.
    uint32_t ComputeLevelOffsets(uint32_t width, uint32_t height);
    const float* LevelOffsets() const { return levels_; }

  private:
    float levels_[2 * kMaxLevels] = {};
    oxGfxHashcode mipmapOffsetName_;
};

class oxGfxPostFxStar final : public oxGfxPostFxShader {
  public:
    static constexpr uint32_t kMaxSamples = 16;
    oxGfxPostFxStar()
        : oxGfxPostFxShader(oxGfxPostFxTypeCode::kStar, &oxGfxPostFxStaticDesc(kGfxPostFxDescStar)) {}
    uint32_t Update(const oxGfxPostFxContext& context) override;
    void InitUVOffsetName() override;
    uint32_t ApplyOptions(const oxGfxPostFxContext& context) override;
    // "SampleCount", clamped to 16 (reported).
    uint32_t SampleCount() const;

  private:
    uint32_t BranchLoop(const oxGfxPostFxContext& context, const oxGfxPostFxShaders& shaders);
    oxGfxHashcode sampleCountName_;
};

// Sources publish an image that others made: no shader, no pooled target.
class oxGfxSourcePostFx : public oxGfxPostFxShader {
  public:
    bool IsSource() const override { return true; }
    uint32_t ReleaseOutput(uint32_t) override { return 0; }
    void GetShaderHash(oxGfxHashcode* out) const override { *out = kGfxNullHashcode; }

  protected:
    oxGfxSourcePostFx(uint32_t type, const oxGfxPostFxShaderDesc* desc) : oxGfxPostFxShader(type, desc) {}
};

class oxGfxSourcePostFxTexture final : public oxGfxSourcePostFx {
  public:
    oxGfxSourcePostFxTexture()
        : oxGfxSourcePostFx(oxGfxPostFxTypeCode::kSourceTexture,
                            &oxGfxPostFxStaticDesc(kGfxPostFxDescSourceTexture)) {}
    uint32_t BindOutputs(const oxGfxPostFxContext& context) override;
};

class oxGfxSourcePostFxScene final : public oxGfxSourcePostFx {
  public:
    oxGfxSourcePostFxScene()
        : oxGfxSourcePostFx(oxGfxPostFxTypeCode::kSourceScene,
                            &oxGfxPostFxStaticDesc(kGfxPostFxDescSourceScene)) {}
    uint32_t BindOutputs(const oxGfxPostFxContext& context) override;
    uint32_t GetOutputCount() const override { return 4; }
};

// The deferred pipeline's full-resolution position map of the stored scene. Until a scene can hand one
// over (the seam below), the source publishes nothing and fails like a source without its image.
class oxGfxSourcePostFxPosition final : public oxGfxSourcePostFx {
  public:
    oxGfxSourcePostFxPosition()
        : oxGfxSourcePostFx(oxGfxPostFxTypeCode::kSourcePosition,
                            &oxGfxPostFxStaticDesc(kGfxPostFxDescSourceScene)) {}
    uint32_t BindOutputs(const oxGfxPostFxContext& context) override;
};
// The position map of a scene's deferred pipeline ("PDFR"), installed by the pipeline that owns it; null
// without.
using oxGfxPostFxPositionMapSource = oxGfxPCTexture* (*)(void* scene);
extern oxGfxPostFxPositionMapSource g_GfxPostFxPositionMap;
// The scene's render-target textures for the scene source (up to four), installed by the scene library;
// the count found.
using oxGfxPostFxSceneTargetSource = uint32_t (*)(void* scene, oxGfxPCTexture* (&textures)[4]);
extern oxGfxPostFxSceneTargetSource g_GfxPostFxSceneTargets;
// The bits per pixel of the device's display mode: 16 for a 16-bit mode, else 32 (also without a device).
uint32_t oxGfxPostFxDisplayBits();
// The library's own answers for an oxGfxScene: the first position map of the deferred pipeline among the
// scene's pipelines, and the texture of the scene's render target. The library's registration installs
// them.
oxGfxPCTexture* oxGfxPostFxScenePositionMap(void* scene);
uint32_t oxGfxPostFxSceneTargetTextures(void* scene, oxGfxPCTexture* (&textures)[4]);
void oxGfxInstallPostFxSceneSources();
// While set, a scene source whose scene draws into the main colour target (its own target or none) reads
// this copy instead: a chain that writes into the main target must not sample it at the same time.
void oxGfxPostFxSetMainTargetCopy(oxGfxPCTexture* copy);
void oxGfxRemovePostFxSceneSources();

class oxGfxSourcePostFxLuminance final : public oxGfxSourcePostFx {
  public:
    oxGfxSourcePostFxLuminance() : oxGfxSourcePostFx(oxGfxPostFxTypeCode::kSourceLuminance, nullptr) {}
    uint32_t BindOutputs(const oxGfxPostFxContext& context) override;
    uint32_t GetParamCount(uint32_t) const override { return 0; }
    uint32_t GetOutputCount() const override { return 1; }
};

// The outputs blend like the blend effect into a destination that belongs to someone else.
class oxGfxOutputPostFx : public oxGfxPostFxBlend {
  public:
    bool IsOutput() const override { return true; }
    uint32_t Reset() override;
    uint32_t Unload(oxGfxResourceManager& manager) override;

  protected:
    oxGfxOutputPostFx(uint32_t type, uint32_t desc, uint32_t detached)
        : oxGfxPostFxBlend(type, desc), detached_(detached) {}
    uint32_t detached_;  // output records that hold the destination
};

class oxGfxOutputPostFxScene final : public oxGfxOutputPostFx {
  public:
    oxGfxOutputPostFxScene()
        : oxGfxOutputPostFx(oxGfxPostFxTypeCode::kOutputScene, kGfxPostFxDescOutputScene, 4) {}
    uint32_t BindOutputs(const oxGfxPostFxContext& context) override;
    using oxGfxPostFxShader::SetOutputSpec;
    void SetOutputSpec(const oxGfxPostFxOutputSpec&) override {}
};

class oxGfxOutputPostFxRenderTarget final : public oxGfxOutputPostFx {
  public:
    oxGfxOutputPostFxRenderTarget()
        : oxGfxOutputPostFx(oxGfxPostFxTypeCode::kOutputRenderTarget, kGfxPostFxDescOutputRenderTarget, 1) {}
    uint32_t BindOutputs(const oxGfxPostFxContext& context) override;
    oxGfxPCRenderTarget* GetTarget(uint32_t element) const;
    void SetTarget(oxGfxPCRenderTarget* target, uint32_t element);
};

class oxGfxOutputPostFxFrameBuffer final : public oxGfxOutputPostFx {
  public:
    oxGfxOutputPostFxFrameBuffer()
        : oxGfxOutputPostFx(oxGfxPostFxTypeCode::kOutputFrameBuffer, kGfxPostFxDescOutputFrameBuffer, 1) {}
    uint32_t BindOutputs(const oxGfxPostFxContext& context) override;
    using oxGfxPostFxShader::SetOutputSpec;
    void SetOutputSpec(const oxGfxPostFxOutputSpec&) override {}
};
