// The post-effect framework: every post effect is a render resource that draws one screen quad with its
// shader into a pooled render target, reading the images of the effects linked to its inputs. Effects form
// a pull graph: updating one first updates every input its shaders sample, so one call on the last effects
// draws the whole graph in dependency order, each effect at most once per frame.
//
// Each class describes its parameters once, in a static descriptor: up to ten per category (0 constants
// uploaded by name, 1 options that select the shader variant, 2 inputs bound to samplers, 3 values only
// the class reads). Instances hold one parameter object per declared parameter and one record per output.
//
// Render thread only, except creation and release, which go through the post-effect manager.
#pragma once

#include <atomic>
#include <cstdint>

#include "engine/render/core/records/hashcode.h"
#include "engine/render/core/resources/resource.h"
#include "engine/render/shaders/constants.h"

namespace compat::gfx {
class IBaseTexture;
}
class oxGfxPCDevice;
class oxGfxPCTexture;
class oxGfxPCRenderTarget;
class oxGfxPostFxShader;
class oxGfxConstantTable;
class oxGfxSamplerTable;

// Parameter categories.
enum : uint32_t {
    kGfxPostFxConstant = 0,
    kGfxPostFxOption = 1,
    kGfxPostFxInput = 2,
    kGfxPostFxData = 3,
    kGfxPostFxCategories = 4,
    kGfxPostFxNoCategory = 5,
};
// Value types; a texture value carries "GXOS".
enum : uint32_t {
    kGfxPostFxInt = 0,
    kGfxPostFxFloat = 1,
    kGfxPostFxBool = 2,
    kGfxPostFxTextureValue = 0x534F5847,
};
// How a value is held and used.
enum : uint32_t {
    kGfxPostFxPlain = 0,
    kGfxPostFxLink = 1,         // another effect, whose output 0 is the image
    kGfxPostFxTextureKind = 2,  // a texture resource
    kGfxPostFxRamp = 3,         // an object that yields a texture
    kGfxPostFxSceneKind = 4,    // a render scene
    kGfxPostFxTargetKind = 5,   // a render-target resource
};
// The needs-rendering bit of an effect's state word.
inline constexpr uint32_t kGfxPostFxNeedsRendering = 2;
// The size shift of an oxGfxPostFxOutputSpec that names no pooled target.
inline constexpr uint32_t kGfxPostFxNoTarget = 5;

// One declared parameter.
struct oxGfxPostFxParamDesc {
    uint32_t category = kGfxPostFxNoCategory;
    uint32_t valueType = 0;
    uint32_t elementCount = 0;
    uint32_t spare = 0;
    uint32_t kind = 0;
    oxGfxHashcode name;
};

// The shape of a declaration: value type, element count, kind.
struct oxGfxPostFxParamTemplate {
    uint32_t valueType = kGfxPostFxFloat;
    uint32_t elementCount = 1;
    uint32_t kind = kGfxPostFxPlain;
};

// The static declaration table of one effect class. Filled once by the class's registration and then
// sealed; a sealed table never changes again.
class oxGfxPostFxShaderDesc {
  public:
    static constexpr uint32_t kPerCategory = 10;
    static constexpr uint32_t kSlots = kGfxPostFxCategories * kPerCategory;

    oxGfxPostFxShaderDesc() = default;
    virtual ~oxGfxPostFxShaderDesc() = default;

    // Unsealed and empty: counts, total and output count 0. The records and the shader name stay.
    virtual void Reset();
    // Reset, then the shader name becomes the hash of "InvalidShader" until the class names its own.
    void Init();
    virtual void GetShaderHash(oxGfxHashcode* out) const { *out = shaderName; }

    // Declares a parameter in a category: 0, or 1 when the table is sealed, the category is not 0 to 3 or
    // already holds ten declarations.
    uint32_t AddParam(const oxGfxPostFxParamTemplate& shape, uint32_t category, oxGfxHashcode name);
    // Sets the output count and seals the table.
    void Seal(uint32_t outputs) {
        outputCount = outputs;
        initialised = 1;
    }
    bool IsSealed() const { return initialised != 0; }
    const oxGfxPostFxParamDesc& Entry(uint32_t category, uint32_t index) const {
        return params[category * kPerCategory + index];
    }

    uint8_t initialised = 0;
    uint32_t counts[kGfxPostFxCategories] = {};
    uint32_t total = 0;
    oxGfxPostFxParamDesc params[kSlots];
    uint32_t outputCount = 0;
    oxGfxHashcode shaderName;
    // The layout's count word, set last by the class's registration: 1 for the large-blur and curve
    // layouts, 0 for the others.
    uint32_t layoutCount = 0;
};
// The same table under the name its declaring code uses.
using oxGfxPostFxParamTable = oxGfxPostFxShaderDesc;

// An object that yields a texture (a curve baked into a ramp).
class oxGfxPostFxRampSource {
  public:
    virtual oxGfxPCTexture* GetTexture() = 0;

  protected:
    ~oxGfxPostFxRampSource() = default;
};

// The value of one parameter. Plain values hold up to four words (floats, integers or a byte); the other
// kinds hold their object, and inputs also the six sampler values (filters min, mag, mip; addressing u, v,
// w) they are sampled with.
struct oxGfxPostFxValue {
    static constexpr uint32_t kWords = 4;

    // Clears the storage for the kind.
    void Init(uint32_t kind);
    // The storage of one element, or null past the storage.
    void* GetValue(uint32_t element);
    const void* GetValue(uint32_t element) const;
    oxGfxPCTexture* GetTexture() const { return ramp ? ramp->GetTexture() : nullptr; }

    uint32_t kind = kGfxPostFxPlain;
    union {
        uint32_t words[kWords];
        float floats[kWords];
    };
    oxGfxPostFxShader* effect = nullptr;    // kind 1
    oxGfxPCTexture* texture = nullptr;      // kind 2
    oxGfxPostFxRampSource* ramp = nullptr;  // kind 3
    void* scene = nullptr;                  // kind 4 (an oxGfxScene)
    oxGfxPCRenderTarget* target = nullptr;  // kind 5
    uint32_t samplers[6] = {};
    // Kind 1: the source whose output holds this input's consumer count (with a reference). It follows
    // `effect` when the render thread's view of the binding is published; until then the two may differ.
    oxGfxPostFxShader* counted = nullptr;
};

// A parameter holds two copies of its value. Copy 0 is what the render thread draws with; every framework
// operation reads and writes it. Copy 1 is the main thread's: an owner that drives a chain the render thread
// may be drawing writes copy 1 only, and the chain's values are published (copy 1 over copy 0) while the
// render thread waits at the frame hand-over, so neither thread reads what the other writes.
struct oxGfxPostFxParam {
    const oxGfxPostFxParamDesc* desc = nullptr;
    oxGfxPostFxValue value;      // copy 0
    oxGfxPostFxValue mainValue;  // copy 1

    uint32_t& Word(uint32_t element = 0) { return value.words[element]; }
    float& Float(uint32_t element = 0) { return value.floats[element]; }
};

// The writable value of a parameter in a copy (0 the render thread's, 1 the main thread's); null for a null
// parameter or a copy past 1.
oxGfxPostFxValue* oxGfxPostFxParamValue(oxGfxPostFxParam* param, uint32_t copy);

struct oxGfxPostFxOutput {
    oxGfxPCRenderTarget* target = nullptr;
    oxGfxPCTexture* texture = nullptr;
    uint32_t expectedConsumers = 0;
    uint32_t consumers = 0;
};

// Engine format, size shift (0 to 4: the back buffer's size shifted right; 5 no pooled target) and the
// creation flags of a pooled target.
struct oxGfxPostFxOutputSpec {
    uint32_t format = 44;
    uint32_t sizeShift = kGfxPostFxNoTarget;
    uint32_t flags = 0;
};

// What an update draws with: the device, and the scene's render-target set for the scene output (pairs:
// pair 0 becomes render target 0, pair 1 render target 2).
struct oxGfxPostFxContext {
    oxGfxPCDevice* device = nullptr;
    oxGfxPCRenderTarget* sceneTargets[2] = {};
};

// A vertex and pixel shader pair with their tables.
struct oxGfxPostFxShaders {
    oxGfxResource* vertex = nullptr;
    oxGfxResource* pixel = nullptr;
    const oxGfxConstantTable* VertexConstants() const;
    const oxGfxConstantTable* PixelConstants() const;
    const oxGfxSamplerTable* VertexSamplers() const;
    const oxGfxSamplerTable* PixelSamplers() const;
};

// How effects find their shader pair: by name for an option set. 0 with both shaders, else non-zero. The
// library's shader manager (kind 0) unless replaced.
using oxGfxPostFxShaderLookup = uint32_t (*)(oxGfxHashcode name, uint64_t spec, oxGfxPostFxShaders* out);
extern oxGfxPostFxShaderLookup g_GfxPostFxShaderLookup;
uint32_t oxGfxPostFxLibraryShaderLookup(oxGfxHashcode name, uint64_t spec, oxGfxPostFxShaders* out);

// The deepest chain of links an update or invalidation follows; a deeper one is a cycle (reported).
inline constexpr uint32_t kGfxPostFxMaxDepth = 64;

// Counts how deep the current pull is on this thread; past kGfxPostFxMaxDepth the graph has a cycle, which
// is reported and stops the pull.
class oxGfxPostFxPullGuard {
  public:
    explicit oxGfxPostFxPullGuard(const char* operation);
    ~oxGfxPostFxPullGuard();
    oxGfxPostFxPullGuard(const oxGfxPostFxPullGuard&) = delete;
    oxGfxPostFxPullGuard& operator=(const oxGfxPostFxPullGuard&) = delete;
    bool Cyclic() const { return cyclic_; }

  private:
    bool cyclic_;
};

class oxGfxPostFxShader : public oxGfxResource, public oxGfxPostFxConstantSource {
  public:
    explicit oxGfxPostFxShader(uint32_t type, const oxGfxPostFxShaderDesc* desc);
    ~oxGfxPostFxShader() override;

    // ---- Resource interface: effects are never loaded from bank records. ----------------------------
    uint32_t RestoreDeviceObjects() override { return kGfxNotSupported; }
    uint32_t ReleaseDeviceObjects() override { return kGfxNotSupported; }
    uint32_t Unload(oxGfxResourceManager& manager) override;
    uint32_t LoadFromNode(const oxXMBNode&, oxGfxResourceManager&) override { return kGfxNotSupported; }
    oxGfxResourceDescription* CreateDescription(oxGfxResourceManager&) override { return nullptr; }

    // Builds the parameter objects and output records from the class's table (run once by the manager's
    // CreateEffect).
    virtual uint32_t Reset();

    // ---- Parameters. ---------------------------------------------------------------------------------
    virtual uint32_t GetParamDesc(const oxGfxPostFxParamDesc** out, uint32_t category, uint32_t index) const;
    // Null for a category past 3, a category without parameters or an index past its count.
    oxGfxPostFxParam* GetParam(int32_t category, uint32_t index) const;
    // The first parameter of that name, categories 0 to 3 in order; null for the null hash or none.
    oxGfxPostFxParam* FindParam(oxGfxHashcode name) const;
    oxGfxPostFxParam* FindParam(const char* name) const { return FindParam(oxGfxHashcode::FromString(name)); }
    oxGfxPostFxParam* GetParameter(int32_t category, uint32_t index) const {
        return GetParam(category, index);
    }
    oxGfxPostFxParam* FindParameter(oxGfxHashcode name) const { return FindParam(name); }
    virtual uint32_t GetParamCount(uint32_t category) const;
    // The class's layout as the effect owners read it: descriptor (row, column) (row < 4 and column < 10
    // are the caller's to keep), a row's count (0 past row 3), the count word and the shader name's hash.
    uint32_t GetLayoutParam(const oxGfxPostFxParamDesc** out, uint32_t row, uint32_t column) const;
    uint32_t GetLayoutRowCount(uint32_t row) const { return GetParamCount(row); }
    uint32_t GetLayoutCount() const { return desc_ ? desc_->layoutCount : 0; }
    uint64_t GetLayoutNameHash() const;
    virtual uint32_t GetOutputCount() const;
    oxGfxPostFxOutput* GetOutput(uint32_t i) { return i < outputCount_ ? &outputs_[i] : nullptr; }
    // One consumer of output i is done; at the last expected one the pooled target goes back. 1 when the
    // record holds no target.
    virtual uint32_t ReleaseOutput(uint32_t i);

    // ---- The frame. -----------------------------------------------------------------------------------
    // Draws the effect when it still needs rendering this frame, pulling its inputs first. 0 also when it
    // was drawn already; non-zero when it or an input could not be drawn.
    virtual uint32_t Update(const oxGfxPostFxContext& context);
    uint32_t Process(const oxGfxPostFxContext& context) { return Update(context); }
    // Marks the effect and everything it reads as still to be drawn.
    virtual uint32_t Invalidate();
    virtual bool IsSource() const { return false; }
    virtual bool IsOutput() const { return false; }
    bool NeedsRendering() const { return (State() & kGfxPostFxNeedsRendering) != 0; }

    // ---- Configuration. -------------------------------------------------------------------------------
    // Stores the rectangle; 0 when -1 <= x0 < x1 <= 1 and -1 <= y0 < y1 <= 1, else 1.
    uint32_t SetViewport(float x0, float x1, float y0, float y1);
    void EnableViewport(bool enabled) { viewportEnabled_ = enabled ? 1 : 0; }
    virtual void SetOutputSpec(const oxGfxPostFxOutputSpec& spec) { outputSpec_ = spec; }
    void SetOutputSpec(uint32_t format, uint32_t sizeShift, uint32_t flags) {
        outputSpec_ = {format, sizeShift, flags};
    }
    void SetBlendWords(const uint32_t (&words)[3]) { SetOutputSpec({words[0], words[1], words[2]}); }
    const oxGfxPostFxOutputSpec& GetOutputSpec() const { return outputSpec_; }
    // Draws straight into the render-target pool's frame target instead of pooled outputs.
    void SetDirectToFrame(uint32_t value) { directToFrame_ = value; }
    uint32_t DirectToFrame() const { return directToFrame_; }
    uint32_t drawMode = 0;  // set around draws by some classes; read by no framework operation
    // The game's name for drawing straight into the main colour target.
    void SetRenderToMainTarget(uint32_t value) { directToFrame_ = value; }
    uint32_t RenderToMainTarget() const { return directToFrame_; }
    // The four-character tag of the scene pipeline after which a chain rooted here is drawn: the scene
    // groups its effects by it (0: the end of the scene's frame).
    uint32_t PipelineStage = 0;
    // Kept with the node for its owner; no framework step reads them. The owner writes these (the main
    // thread's copy); publishing copies them into the render thread's.
    uint32_t OutputMode = 0;
    uint32_t DownSampleFlag = 0;
    uint32_t RenderOutputMode() const { return renderOutputMode_; }
    uint32_t RenderDownSampleFlag() const { return renderDownSampleFlag_; }
    // Copy 1 of every parameter and the two words above over the render thread's copy; an input's consumer
    // count then follows the source it binds (the copy-0 rule). Main thread, while the render thread waits.
    void PublishValues();

    // Binds the outputs (pooled targets) as render targets 0.., unbinds the rest and the depth surface,
    // and sets the viewport from the first target. 1 when no target gave a viewport.
    virtual uint32_t BindOutputs(const oxGfxPostFxContext& context);
    virtual void InitUVOffsetName();
    bool IsInitialised() const { return initialised_ != 0; }
    virtual uint32_t Initialise() {
        initialised_ = 1;
        return 0;
    }
    virtual void GetShaderHash(oxGfxHashcode* out) const;
    // The quad, inside the viewport rectangle when enabled and not the full screen. 0 when drawn.
    virtual uint32_t Draw(const oxGfxPostFxContext& context);
    uint32_t DrawQuad(const oxGfxPostFxContext& context) { return Draw(context); }
    uint32_t ApplyShaderConstants(const oxGfxPostFxShaders& shaders);
    // 1 when either shader is missing; else binds both and applies their constants.
    uint32_t SetShaders(const oxGfxPostFxShaders& shaders);
    uint32_t BindParams(const oxGfxPostFxContext& context, const oxGfxPostFxShaders& shaders);
    virtual uint32_t ApplyVertexConstants(const oxGfxPostFxShaders& shaders);
    virtual uint32_t ApplyPixelConstants(const oxGfxPostFxShaders& shaders);
    virtual uint32_t RenderInputs(const oxGfxPostFxContext& context, const oxGfxPostFxShaders& shaders);
    virtual uint32_t ApplyConstants(const oxGfxPostFxShaders& shaders);
    virtual uint32_t ApplyOptions(const oxGfxPostFxContext& context);
    uint32_t SetConstant(const oxGfxPostFxParam& param, const oxGfxPostFxShaders& shaders);
    // Binds a texture to the sampler of that name in either shader. 0 when at least one took it.
    uint32_t BindTexture(oxGfxHashcode name, oxGfxPCTexture* texture, const oxGfxPostFxShaders& shaders,
                         const uint32_t (&samplers)[6]);
    // Binds a texture to one sampler table's sampler of that name with a packed sampler word. 1 when the
    // table has no such sampler.
    uint32_t SetSampler(oxGfxHashcode name, uint32_t word, oxGfxPCTexture* texture,
                        const oxGfxSamplerTable* table, bool vertex);
    uint32_t ApplyScissor();
    virtual uint32_t ReleaseInputs();

    // The effect's option set.
    uint64_t Spec() const { return spec_; }
    uint64_t& SpecHandle() { return spec_; }
    const float* Viewport() const { return viewport_; }
    bool ViewportEnabled() const { return viewportEnabled_ != 0; }
    // The device the current update draws on.
    oxGfxPCDevice* Device() const { return device_; }
    // Writes registers of a constant of the shader's table by name (at most its register count). 0 when
    // the table has it.
    uint32_t UploadConstant(oxGfxHashcode name, const float* values, uint32_t registers,
                            const oxGfxConstantTable* table, bool pixel) const;
    // The pass size at a size shift: the back buffer's width and height shifted right.
    static void PassSize(uint32_t sizeShift, uint32_t* width, uint32_t* height);

    // The post-effect rows read these.
    const float* PostFxConstant(oxGfxHashcode name, uint32_t* elements) const override;

    // Packs six sampler values (3 bits each) on top of a base word.
    static uint32_t PackSamplerWord(const uint32_t (&values)[6], uint32_t base = 0x49);

  protected:
    // Settings an effect corrects every frame are reported once per effect, not once per frame: true
    // the first time for the warning's bit.
    bool WarnOnce(uint32_t bit) const {
        if (warned_ & bit) return false;
        warned_ |= bit;
        return true;
    }
    // Runs the named generators of a constant table with this effect as the draw's effect.
    void ApplyNamedParameters(const oxGfxConstantTable* table, bool pixel) const;
    // The effect linked to input 0, or null.
    oxGfxPostFxShader* FirstInputEffect() const;
    // Frees the parameter objects and output records.
    void FreeParams();
    // Lets go of the pooled target of a record when it was its last expected consumer.
    void EndOutputLoan(oxGfxPostFxOutput& output);
    // The framework's update steps 4 to 8: options, shaders, inputs, shaders bound, parameters bound.
    uint32_t PrepareDraw(const oxGfxPostFxContext& context, oxGfxPostFxShaders* shaders);
    void ClearNeedsRendering();

    const oxGfxPostFxShaderDesc* desc_;
    uint8_t initialised_ = 0;
    oxGfxPostFxOutputSpec outputSpec_;
    uint8_t viewportEnabled_ = 0;
    float viewport_[4] = {-1.0f, 1.0f, -1.0f, 1.0f};
    oxGfxPostFxParam* params_[kGfxPostFxCategories] = {};
    uint32_t paramCounts_[kGfxPostFxCategories] = {};
    oxGfxPostFxOutput* outputs_ = nullptr;
    uint32_t outputCount_ = 0;
    oxGfxHashcode uvOffsetName_;
    uint64_t spec_ = 0;
    uint8_t clearEnabled_ = 0;
    uint32_t clearColour_ = 0x0000FF00;
    uint32_t directToFrame_ = 0;
    oxGfxPCDevice* device_ = nullptr;
    mutable uint32_t warned_ = 0;  // the bits of the warnings given (WarnOnce)
    uint32_t renderOutputMode_ = 0;
    uint32_t renderDownSampleFlag_ = 0;
};

// Binds a source to a consumer's input of that name with its sampler values, in one value copy: that copy
// of the input then holds one reference to the new source and none to the old one. With value copy 0 (the
// render thread's) the expected consumer count moves from the old source's output 0 to the new one's at
// once; with copy 1 (the main thread's) it moves when the binding is published. 0, or 8 when the consumer
// has no input of that name or the copy is past 1 (nothing changes).
uint32_t oxGfxPostFxStoreBinding(oxGfxPostFxShader* consumer, oxGfxHashcode input, oxGfxPostFxShader* source,
                                 const uint32_t (&samplers)[6], uint32_t valueCopy);
// Publishes a node's values to the render thread (oxGfxPostFxShader::PublishValues); null is ignored.
void oxGfxPostFxPublishValues(oxGfxPostFxShader* node);
// Stores a producing effect in a consumer's input of that name with its sampler values; the expected
// consumer count of the old producer's output 0 goes down and the new one's up, and the input holds a
// reference on its producer. 0, or 1 when the consumer has no input of that name.
uint32_t LinkEffectInput(oxGfxPostFxShader* consumer, oxGfxHashcode input, oxGfxPostFxShader* producer,
                         const uint32_t (&samplers)[6]);
