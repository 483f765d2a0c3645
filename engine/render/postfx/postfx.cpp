/*
 * Renders a graph of post-processing effects by pull: updating one effect first updates the
 * effects linked to its inputs, then draws a screen quad into its own targets. A descriptor lists
 * the parameters by category, and Reset allocates two value copies for each from it, which
 * PublishValues later brings into step. Each pass applies options, looks up its shaders, renders
 * and binds inputs, uploads constants, binds outputs and draws. Output targets are loans from the
 * manager, handed back once as many consumers have released them as were counted when links were
 * bound. Invalidate must mark the graph again before a pass that has drawn successfully will draw
 * another time.
 */
#include "engine/render/postfx/postfx.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/platform/contract.h"
#include "engine/render/core/device/pcdevice.h"
#include "engine/render/core/library/gfxlog.h"
#include "engine/render/core/resources/resourcetypes.h"
#include "engine/render/core/shaders/shadermanager.h"
#include "engine/render/core/shaders/shadertables.h"
#include "engine/render/core/shaders/specmanager.h"
#include "engine/render/core/textures/texture.h"
#include "engine/render/postfx/manager.h"
#include "engine/render/shaders/spriteconstants.h"

namespace {
// Nesting depth of the pulls on this thread. Update and Invalidate share it, and being
// thread-local it needs no lock.
thread_local uint32_t t_PostFxDepth = 0;
}  // namespace

// The test is on depth alone, so an uncyclic chain longer than kGfxPostFxMaxDepth is refused as
// well. With a limit of 4, the fifth nested guard reports itself cyclic and logs.
oxGfxPostFxPullGuard::oxGfxPostFxPullGuard(const char* operation)
    : cyclic_(++t_PostFxDepth > kGfxPostFxMaxDepth) {
    // Reported once, where the pull first goes too deep.
    if (cyclic_ && t_PostFxDepth == kGfxPostFxMaxDepth + 1)
        oxGfxLogPrintf(kGfxLogError, "%s - The effect graph has a cycle: its links are not followed further.",
                       operation);
}

// The constructor counts even when it finds a cycle, so the decrement is unconditional and the
// depth returns to its former value on every exit path.
oxGfxPostFxPullGuard::~oxGfxPostFxPullGuard() {
    --t_PostFxDepth;
}

namespace {

// Engine render states.
constexpr uint32_t kStateScissorTest = 50;

oxGfxHashcode PostFxInvalidShaderName() {
    static const oxGfxHashcode name = oxGfxHashcode::FromString("InvalidShader");
    return name;
}

oxGfxHashcode PostFxUVOffsetName() {
    static const oxGfxHashcode name = oxGfxHashcode::FromString("g_ScreenQuadUVOffset");
    return name;
}

// The order is x0, x1, y0, y1, as SetViewport stores it. Exact comparison is enough because -1 and
// 1 are represented exactly in a float.
bool PostFxIsFullScreen(const float* v) {
    return v[0] == -1.0f && v[1] == 1.0f && v[2] == -1.0f && v[3] == 1.0f;
}

}  // namespace

// Replaceable lookup used by PrepareDraw, which calls it without a null check, so it must point at
// a function whenever effects are updated.
oxGfxPostFxShaderLookup g_GfxPostFxShaderLookup = &oxGfxPostFxLibraryShaderLookup;

// Clears the result first, so a failed lookup without a manager leaves both shader pointers null
// rather than stale.
uint32_t oxGfxPostFxLibraryShaderLookup(oxGfxHashcode name, uint64_t spec, oxGfxPostFxShaders* out) {
    *out = {};
    if (!g_GfxShaderManager) return kGfxFailed;
    return g_GfxShaderManager->GetShader(oxGfxHashcode(spec), &out->vertex, &out->pixel, 0, name);
}

const oxGfxConstantTable* oxGfxPostFxShaders::VertexConstants() const {
    return vertex ? static_cast<const oxGfxD3DVertexShader*>(vertex)->ConstantTable() : nullptr;
}
const oxGfxConstantTable* oxGfxPostFxShaders::PixelConstants() const {
    return pixel ? static_cast<const oxGfxD3DPixelShader*>(pixel)->ConstantTable() : nullptr;
}
const oxGfxSamplerTable* oxGfxPostFxShaders::VertexSamplers() const {
    return vertex ? static_cast<const oxGfxD3DVertexShader*>(vertex)->SamplerTable() : nullptr;
}
const oxGfxSamplerTable* oxGfxPostFxShaders::PixelSamplers() const {
    return pixel ? static_cast<const oxGfxD3DPixelShader*>(pixel)->SamplerTable() : nullptr;
}

// ---- Descriptor ----------------------------------------------------------------------------------------

void oxGfxPostFxShaderDesc::Reset() {
    initialised = 0;
    outputCount = 0;
    layoutCount = 0;
    total = 0;
    std::fill(std::begin(counts), std::end(counts), 0u);
}

void oxGfxPostFxShaderDesc::Init() {
    Reset();
    shaderName = PostFxInvalidShaderName();
}

// Each category owns a fixed run of kPerCategory slots, so adding to one never moves another. If
// kPerCategory were 8, the third parameter of category 2 would land in slot 2 * 8 + 2 = 18.
// Returns 1, changing nothing, once the descriptor is initialised or when the category is unknown
// or full.
uint32_t oxGfxPostFxShaderDesc::AddParam(const oxGfxPostFxParamTemplate& shape, uint32_t category,
                                         oxGfxHashcode name) {
    if (initialised || category >= kGfxPostFxCategories || counts[category] >= kPerCategory) return 1;
    oxGfxPostFxParamDesc& entry = params[category * kPerCategory + counts[category]++];
    entry.category = category;
    entry.valueType = shape.valueType;
    entry.elementCount = shape.elementCount;
    entry.kind = shape.kind;
    entry.name = name;
    ++total;
    return 0;
}

// ---- Values --------------------------------------------------------------------------------------------

void oxGfxPostFxValue::Init(uint32_t newKind) {
    kind = newKind;
    std::fill(std::begin(words), std::end(words), 0u);
    effect = nullptr;
    texture = nullptr;
    ramp = nullptr;
    scene = nullptr;
    target = nullptr;
    std::fill(std::begin(samplers), std::end(samplers), 0u);
}

// The element is a word index, not a byte offset; an index at or past kWords gives null.
void* oxGfxPostFxValue::GetValue(uint32_t element) {
    return element < kWords ? &words[element] : nullptr;
}

const void* oxGfxPostFxValue::GetValue(uint32_t element) const {
    return element < kWords ? &words[element] : nullptr;
}

// Copy 0 is the value that rendering reads; copy 1 is the pending one that PublishValues copies
// over it.
oxGfxPostFxValue* oxGfxPostFxParamValue(oxGfxPostFxParam* param, uint32_t copy) {
    if (!param || copy > 1) return nullptr;
    return copy == 0 ? &param->value : &param->mainValue;
}

// ---- Construction and parameters -----------------------------------------------------------------------

oxGfxPostFxShader::oxGfxPostFxShader(uint32_t type, const oxGfxPostFxShaderDesc* desc)
    : oxGfxResource(type), desc_(desc) {}

oxGfxPostFxShader::~oxGfxPostFxShader() {
    FreeParams();
    if (spec_ && g_GfxSpecManager) g_GfxSpecManager->ReleaseSpec(spec_);
}

// Returns 0 even when nothing is found, so callers must test the pointer. The index is checked
// against the slot capacity, not the count, so keep it below GetParamCount to get a described
// parameter.
uint32_t oxGfxPostFxShader::GetParamDesc(const oxGfxPostFxParamDesc** out, uint32_t category,
                                         uint32_t index) const {
    *out = desc_ && category < kGfxPostFxCategories && index < oxGfxPostFxShaderDesc::kPerCategory
               ? &desc_->Entry(category, index)
               : nullptr;
    return 0;
}

// Counts what the descriptor declares. The number allocated is in paramCounts_, which stays behind
// until Reset runs, so loops over live values use that one.
uint32_t oxGfxPostFxShader::GetParamCount(uint32_t category) const {
    return desc_ && category < kGfxPostFxCategories ? desc_->counts[category] : 0;
}

uint32_t oxGfxPostFxShader::GetLayoutParam(const oxGfxPostFxParamDesc** out, uint32_t row,
                                           uint32_t column) const {
    *out = desc_ ? &desc_->Entry(row, column) : nullptr;
    return 0;
}

uint64_t oxGfxPostFxShader::GetLayoutNameHash() const {
    oxGfxHashcode name;
    GetShaderHash(&name);
    return name.value;
}

uint32_t oxGfxPostFxShader::GetOutputCount() const {
    return desc_ ? desc_->outputCount : 0;
}

void oxGfxPostFxShader::GetShaderHash(oxGfxHashcode* out) const {
    if (desc_)
        desc_->GetShaderHash(out);
    else
        *out = kGfxNullHashcode;
}

oxGfxPostFxParam* oxGfxPostFxShader::GetParam(int32_t category, uint32_t index) const {
    if (category < 0 || category >= static_cast<int32_t>(kGfxPostFxCategories)) return nullptr;
    if (!params_[category] || index >= paramCounts_[category]) return nullptr;
    return &params_[category][index];
}

// A null name is refused so that it cannot match an unnamed entry. Categories are searched in
// ascending order, and the first match wins if a name occurs twice.
oxGfxPostFxParam* oxGfxPostFxShader::FindParam(oxGfxHashcode name) const {
    if (name.IsNull()) return nullptr;
    for (uint32_t c = 0; c < kGfxPostFxCategories; ++c)
        for (uint32_t i = 0; i < paramCounts_[c]; ++i)
            if (params_[c][i].desc && params_[c][i].desc->name == name) return &params_[c][i];
    return nullptr;
}

// Leaves every array null with a zero count, so it can run repeatedly: Reset, Unload and the
// destructor all call it.
void oxGfxPostFxShader::FreeParams() {
    for (uint32_t c = 0; c < kGfxPostFxCategories; ++c) {
        // Inputs hold a reference on their producers, in each copy.
        if (c == kGfxPostFxInput)
            for (uint32_t i = 0; i < paramCounts_[c]; ++i) {
                // An input can hold three references: the link in each copy, plus the counted
                // producer. All three pointers are cleared before anything is released, because a
                // release may destroy a producer and this value must not still point at it.
                oxGfxPostFxValue& value = params_[c][i].value;
                oxGfxPostFxShader* producer = value.effect;
                oxGfxPostFxShader* counted = value.counted;
                oxGfxPostFxShader* mainProducer = params_[c][i].mainValue.effect;
                value.effect = nullptr;
                value.counted = nullptr;
                params_[c][i].mainValue.effect = nullptr;
                // The producer stops expecting this consumer before the reference goes, since
                // after the release it may no longer exist.
                if (counted) {
                    if (oxGfxPostFxOutput* out = counted->GetOutput(0))
                        if (out->expectedConsumers) --out->expectedConsumers;
                    ReleaseGfxResource(counted);
                }
                ReleaseGfxResource(producer);
                ReleaseGfxResource(mainProducer);
            }
        delete[] params_[c];
        params_[c] = nullptr;
        paramCounts_[c] = 0;
    }
    delete[] outputs_;
    outputs_ = nullptr;
    outputCount_ = 0;
}

// Rebuilds parameters and outputs from the descriptor, dropping existing links and values.
// Clearing initialised_ makes the next Update run Initialise again.
uint32_t oxGfxPostFxShader::Reset() {
    directToFrame_ = 0;
    DownSampleFlag = 0;
    renderDownSampleFlag_ = 0;
    clearEnabled_ = 0;
    clearColour_ = 0x0000FF00;
    InitUVOffsetName();
    FreeParams();
    for (uint32_t c = 0; c < kGfxPostFxCategories; ++c) {
        const uint32_t count = GetParamCount(c);
        if (count == 0) continue;
        params_[c] = new oxGfxPostFxParam[count];
        paramCounts_[c] = count;
        for (uint32_t i = 0; i < count; ++i) {
            const oxGfxPostFxParamDesc* entry = nullptr;
            GetParamDesc(&entry, c, i);
            params_[c][i].desc = entry;
            // Both copies get the same kind here, and PublishValues relies on that: it copies the
            // contents but not the kind.
            params_[c][i].value.Init(entry ? entry->kind : kGfxPostFxPlain);
            params_[c][i].mainValue.Init(entry ? entry->kind : kGfxPostFxPlain);
        }
    }
    outputCount_ = GetOutputCount();
    if (outputCount_) outputs_ = new oxGfxPostFxOutput[outputCount_];
    viewportEnabled_ = 0;
    initialised_ = 0;
    return 0;
}

void oxGfxPostFxShader::InitUVOffsetName() {
    uvOffsetName_ = PostFxUVOffsetName();
}

// Stores the rectangle even when it is rejected, so a return of 1 does not mean the previous one
// is still in force. Coordinates run from -1 to 1 and each minimum must be strictly below its
// maximum; a NaN fails the comparisons.
uint32_t oxGfxPostFxShader::SetViewport(float x0, float x1, float y0, float y1) {
    viewport_[0] = x0;
    viewport_[1] = x1;
    viewport_[2] = y0;
    viewport_[3] = y1;
    const bool ok = -1.0f <= x0 && x0 < x1 && x1 <= 1.0f && -1.0f <= y0 && y0 < y1 && y1 <= 1.0f;
    return ok ? 0 : 1;
}

// Finds a plain float constant by name in the rendered copy. The element count is capped at the
// words a value can hold, and is left untouched when null is returned.
const float* oxGfxPostFxShader::PostFxConstant(oxGfxHashcode name, uint32_t* elements) const {
    for (uint32_t i = 0; i < paramCounts_[kGfxPostFxConstant]; ++i) {
        const oxGfxPostFxParam& p = params_[kGfxPostFxConstant][i];
        if (p.desc && p.desc->name == name && p.desc->valueType == kGfxPostFxFloat &&
            p.desc->kind == kGfxPostFxPlain) {
            *elements = std::min(p.desc->elementCount, oxGfxPostFxValue::kWords);
            return p.value.floats;
        }
    }
    return nullptr;
}

oxGfxPostFxShader* oxGfxPostFxShader::FirstInputEffect() const {
    const oxGfxPostFxParam* input = GetParam(kGfxPostFxInput, 0);
    return input && input->desc->kind == kGfxPostFxLink ? input->value.effect : nullptr;
}

// Each shift step halves the screen size, rounding down: 1280 by 720 with a shift of 2 gives 320
// by 180. Small sizes can reach zero, which callers must handle.
void oxGfxPostFxShader::PassSize(uint32_t sizeShift, uint32_t* width, uint32_t* height) {
    const oxGfxRenderTargetManager* targets = g_GfxRenderTargetManager;
    // Shifting a 32-bit value by 32 or more is undefined, hence the cap.
    const uint32_t shift = std::min(sizeShift, 31u);
    *width = targets ? targets->screenWidth >> shift : 0;
    *height = targets ? targets->screenHeight >> shift : 0;
}

// Packs six 3-bit fields into bits 0 to 17 and keeps the higher bits of base. Six values of 2 over
// a zero base give 0x12492. SetSampler unpacks them in the same order: minification,
// magnification, mip, then three address modes.
uint32_t oxGfxPostFxShader::PackSamplerWord(const uint32_t (&values)[6], uint32_t base) {
    uint32_t word = base & ~0x3FFFFu;
    for (uint32_t i = 0; i < 6; ++i)
        word |= (values[i] & 7u) << (3 * i);
    return word;
}

// ---- Outputs -------------------------------------------------------------------------------------------

void oxGfxPostFxShader::EndOutputLoan(oxGfxPostFxOutput& output) {
    if (!output.target) return;
    // With two expected consumers, the first release raises the count to 1 and keeps the target;
    // the second reaches 2 and gives it back. If none are expected, the first release already
    // does.
    ++output.consumers;
    if (output.consumers < output.expectedConsumers) return;
    oxGfxPCRenderTarget* target = output.target;
    // The output forgets the target before it goes back to the manager, so the next BindOutputs
    // acquires a new one instead of drawing into one lent elsewhere.
    output.target = nullptr;
    output.texture = nullptr;
    if (g_GfxPostFxManager)
        g_GfxPostFxManager->ReleaseRenderTarget(target);
    else
        ReleaseGfxResource(target);
}

uint32_t oxGfxPostFxShader::ReleaseOutput(uint32_t i) {
    oxGfxPostFxOutput* output = GetOutput(i);
    if (!output || !output->target) return 1;
    EndOutputLoan(*output);
    return 0;
}

// Ends this consumer's loan on output 0 of each linked producer. It runs once per pass; a second
// call would use up a loan belonging to another consumer.
uint32_t oxGfxPostFxShader::ReleaseInputs() {
    for (uint32_t i = 0; i < paramCounts_[kGfxPostFxInput]; ++i) {
        const oxGfxPostFxParam& p = params_[kGfxPostFxInput][i];
        if (p.desc->kind == kGfxPostFxLink && p.value.effect) p.value.effect->ReleaseOutput(0);
    }
    return 0;
}

uint32_t oxGfxPostFxShader::Unload(oxGfxResourceManager&) {
    // An effect released by its owner leaves the manager's set.
    if (g_GfxPostFxManager) g_GfxPostFxManager->Unregister(this);
    for (uint32_t i = 0; i < outputCount_; ++i) {
        oxGfxPostFxOutput& output = outputs_[i];
        if (output.target) {
            ++output.consumers;
            if (output.consumers >= output.expectedConsumers) {
                oxGfxPCRenderTarget* target = output.target;
                output = {};
                if (g_GfxPostFxManager)
                    g_GfxPostFxManager->ReleaseRenderTarget(target);
                else
                    ReleaseGfxResource(target);
            }
        }
        output = {};
    }
    FreeParams();
    return 0;
}

// Binds either the effect's own outputs or, when directToFrame_ is set, the frame target in slot
// 0. Fails if no target with a texture could be bound, in which case the viewport is left as it
// was.
uint32_t oxGfxPostFxShader::BindOutputs(const oxGfxPostFxContext& context) {
    oxGfxPCDevice* device = context.device;
    if (!device || !device->Cache()) return 1;
    oxGfxPCCachedDevice& cache = *device->Cache();
    uint32_t bound = 0;
    const oxGfxPCTexture* first = nullptr;
    if (directToFrame_ == 0) {
        if (GetOutputCount() == 0) return 1;
        for (uint32_t i = 0; i < outputCount_ && i < 4; ++i) {
            oxGfxPostFxOutput& output = outputs_[i];
            // A target still on loan is kept along with its consumer count. Only a newly acquired
            // one starts at zero consumers, and a sizeShift of kGfxPostFxNoTarget or above means
            // none is acquired.
            if (!output.target && outputSpec_.sizeShift < kGfxPostFxNoTarget && g_GfxPostFxManager) {
                output.target = g_GfxPostFxManager->AcquireRenderTarget(
                    outputSpec_.sizeShift, outputSpec_.format, outputSpec_.flags);
                output.texture = output.target ? output.target->Texture() : nullptr;
                output.consumers = 0;
            }
            if (output.target) {
                device->SetRenderTarget(i, output.target->Surface());
                if (!first) first = output.target->Texture();
            }
            bound = i + 1;
        }
    } else {
        oxGfxPCRenderTarget* frame = g_GfxPostFxManager ? g_GfxPostFxManager->FrameTarget() : nullptr;
        if (frame) {
            if (cache.CachedRenderTarget(0) != frame->Surface()) device->SetRenderTarget(0, frame->Surface());
            first = frame->Texture();
        }
        bound = 1;
    }
    if (!first) return 1;
    // The viewport takes the size of the first bound target, so with several outputs the others
    // are expected to match it.
    device->ApplyViewport({0, 0, first->width, first->height, 0.0f, 1.0f});
    // Slots after the last one used are emptied, so that a pass with one output does not also
    // write to targets left by an earlier pass with more. Slot 0 is never emptied here.
    for (uint32_t i = std::max(bound, 1u); i < 4; ++i)
        cache.SetRenderTargetCached(i, nullptr);
    device->SetDepthStencilSurface(nullptr);
    return 0;
}

// ---- Drawing -------------------------------------------------------------------------------------------

uint32_t oxGfxPostFxShader::Draw(const oxGfxPostFxContext&) {
    ZORVA_ASSERT_RENDER_THREAD();
    oxGfxScreenQuad* quad = g_GfxPostFxManager ? &g_GfxPostFxManager->Quad() : nullptr;
    if (!quad) return 1;
    // The viewport is stored as x0, x1, y0, y1 but the quad takes x0, y0, x1, y1, hence the index
    // order 0, 2, 1, 3.
    if (viewportEnabled_ && !PostFxIsFullScreen(viewport_))
        return quad->RenderWithState(viewport_[0], viewport_[2], viewport_[1], viewport_[3]);
    return quad->RenderDefault();
}

// Restricts drawing to a partial viewport. Update switches the scissor test off again after its
// draw step, so the setting does not reach later passes.
uint32_t oxGfxPostFxShader::ApplyScissor() {
    if (!device_) return 0;
    if (viewportEnabled_ && !PostFxIsFullScreen(viewport_)) {
        device_->SetScissorTest(true);
        device_->SetScissorFromNormalized(viewport_[0], viewport_[2], viewport_[1], viewport_[3]);
    } else {
        device_->SetScissorTest(false);
    }
    return 0;
}

// Returns 1 when the shader does not declare the name, which is normal for a constant used by only
// one stage.
uint32_t oxGfxPostFxShader::UploadConstant(oxGfxHashcode name, const float* values, uint32_t registers,
                                           const oxGfxConstantTable* table, bool pixel) const {
    const oxGfxConstantTable::Entry* entry = table ? table->Find(name) : nullptr;
    if (!entry || !device_ || !device_->Cache()) return 1;
    if (pixel) {
        UploadPixelConstantsAt(*entry, registers, 0, *device_->Cache(), values);
        return 0;
    }
    // A shader may declare fewer registers than the value fills; clamping keeps the upload from
    // spilling into the constant that follows.
    const uint32_t count = std::min<uint32_t>(registers, entry->registerCount);
    if (count != 0) device_->Cache()->SetVertexShaderConstants(entry->firstRegister, values, count);
    return 0;
}

void oxGfxPostFxShader::ApplyNamedParameters(const oxGfxConstantTable* table, bool pixel) const {
    if (!table || !device_ || !device_->Cache()) return;
    oxGfxDrawContext context;
    context.effect = this;
    if (pixel)
        table->ApplyPixel(*device_->Cache(), &context);
    else
        table->ApplyVertex(*device_->Cache(), &context);
}

uint32_t oxGfxPostFxShader::ApplyVertexConstants(const oxGfxPostFxShaders& shaders) {
    const oxGfxConstantTable* table = shaders.VertexConstants();
    ApplyNamedParameters(table, false);
    uint32_t w = 0, h = 0;
    // The size must be that of the target this pass will draw into: the shifted screen size for
    // its own outputs, or the frame texture's size when drawing directly.
    if (directToFrame_ == 0) {
        PassSize(outputSpec_.sizeShift, &w, &h);
    } else if (oxGfxPCRenderTarget* frame =
                   g_GfxPostFxManager ? g_GfxPostFxManager->FrameTarget() : nullptr) {
        if (frame->Texture()) {
            w = frame->Texture()->width;
            h = frame->Texture()->height;
        }
    }
    // Without a known size the offset is not uploaded; going on would divide by zero.
    if (w == 0 || h == 0) return 0;
    // Half a texel in each direction, to line up pixels with texel centres. For a 640 by 360
    // target this is about 0.00078 and 0.00139.
    const float offset[4] = {0.5f / static_cast<float>(w), 0.5f / static_cast<float>(h), 0.0f, 1.0f};
    UploadConstant(uvOffsetName_, offset, 1, table, false);
    return 0;
}

uint32_t oxGfxPostFxShader::ApplyPixelConstants(const oxGfxPostFxShaders& shaders) {
    ApplyNamedParameters(shaders.PixelConstants(), true);
    return 0;
}

uint32_t oxGfxPostFxShader::ApplyShaderConstants(const oxGfxPostFxShaders& shaders) {
    if (shaders.vertex) ApplyVertexConstants(shaders);
    if (shaders.pixel) ApplyPixelConstants(shaders);
    return 0;
}

// Needs both stages and a device. Constants are applied in the same call because their registers
// come from the tables of these very shaders.
uint32_t oxGfxPostFxShader::SetShaders(const oxGfxPostFxShaders& shaders) {
    if (!shaders.vertex || !shaders.pixel || !device_) return 1;
    auto* vertex = static_cast<oxGfxD3DVertexShader*>(shaders.vertex);
    auto* pixel = static_cast<oxGfxD3DPixelShader*>(shaders.pixel);
    if (oxGfxPCCachedDevice* cache = device_->Cache()) {
        cache->SetVertexShaderCached(vertex->DeviceShader());
        cache->SetPixelShaderCached(pixel->DeviceShader());
    }
    return ApplyShaderConstants(shaders);
}

uint32_t oxGfxPostFxShader::SetSampler(oxGfxHashcode name, uint32_t word, oxGfxPCTexture* texture,
                                       const oxGfxSamplerTable* table, bool vertex) {
    // A missing name is reported by the EmptyBinding sentinel rather than null, and a missing
    // table is mapped to the same sentinel so that one test covers both.
    const oxGfxSamplerTable::Entry* entry =
        table ? table->FindSampler(name) : oxGfxSamplerTable::EmptyBinding();
    if (entry == oxGfxSamplerTable::EmptyBinding() || !device_) return 1;
    // Vertex samplers sit in their own stage range, so their stage numbers are offset to keep them
    // apart from the pixel samplers.
    const uint32_t stage = vertex ? kGfxVertexSamplerBase + entry->stage : entry->stage;
    device_->SetTexture(stage, texture ? texture->DeviceTexture() : nullptr);
    uint32_t minification = word & 7u, magnification = (word >> 3) & 7u;
    const uint32_t mip = (word >> 6) & 7u;
    // Textures of format 34 cannot be filtered.
    if (texture && texture->format == 34) minification = magnification = 1;
    device_->SetSamplerFilter(stage, magnification, minification, mip);
    device_->SetSamplerAddress(stage, (word >> 9) & 7u, (word >> 12) & 7u, (word >> 15) & 7u);
    return 0;
}

// Succeeds if at least one stage samples the name. Both stages are tried regardless, since the
// same texture can be read in each.
uint32_t oxGfxPostFxShader::BindTexture(oxGfxHashcode name, oxGfxPCTexture* texture,
                                        const oxGfxPostFxShaders& shaders, const uint32_t (&samplers)[6]) {
    if (!texture) return 1;
    const uint32_t word = PackSamplerWord(samplers);
    bool taken = false;
    if (shaders.VertexSamplers())
        taken |= SetSampler(name, word, texture, shaders.VertexSamplers(), true) == 0;
    if (shaders.PixelSamplers())
        taken |= SetSampler(name, word, texture, shaders.PixelSamplers(), false) == 0;
    return taken ? 0 : 1;
}

uint32_t oxGfxPostFxShader::RenderInputs(const oxGfxPostFxContext& context,
                                         const oxGfxPostFxShaders& shaders) {
    const oxGfxSamplerTable* vertexSamplers = shaders.VertexSamplers();
    const oxGfxSamplerTable* pixelSamplers = shaders.PixelSamplers();
    // Tells whether either shader samples the name. Producers whose result would not be read are
    // not rendered for this pass.
    auto used = [&](oxGfxHashcode name) {
        const oxGfxSamplerTable::Entry* empty = oxGfxSamplerTable::EmptyBinding();
        return (vertexSamplers && vertexSamplers->FindSampler(name) != empty) ||
               (pixelSamplers && pixelSamplers->FindSampler(name) != empty);
    };
    bool failed = false;
    oxGfxPostFxParam* inputs = params_[kGfxPostFxInput];
    const uint32_t count = paramCounts_[kGfxPostFxInput];
    // All producers are updated before any texture is bound, because each one binds its own
    // textures on the same device and would overwrite bindings made earlier. A failure does not
    // stop the loop, but it does fail the pass.
    for (uint32_t i = 0; i < count; ++i) {
        const oxGfxPostFxParam& p = inputs[i];
        if (p.desc->kind != kGfxPostFxLink || !p.value.effect || !used(p.desc->name)) continue;
        if (p.value.effect->Update(context) != 0) failed = true;
    }
    if (failed) return 1;
    for (uint32_t i = 0; i < count; ++i) {
        const oxGfxPostFxParam& p = inputs[i];
        oxGfxPCTexture* texture = nullptr;
        if (p.desc->kind == kGfxPostFxLink) {
            if (!p.value.effect || !used(p.desc->name)) continue;
            // Read only after the update above, since a producer gets its target and texture
            // during its own BindOutputs.
            const oxGfxPostFxOutput* output = p.value.effect->GetOutput(0);
            texture = output ? output->texture : nullptr;
        } else if (p.desc->kind == kGfxPostFxTextureKind) {
            texture = p.value.texture;
        } else {
            continue;
        }
        BindTexture(p.desc->name, texture, shaders, p.value.samplers);
    }
    return 0;
}

uint32_t oxGfxPostFxShader::SetConstant(const oxGfxPostFxParam& param, const oxGfxPostFxShaders& shaders) {
    if (param.desc->valueType != kGfxPostFxFloat) return 1;
    // Zero-filled so that a partly used last register carries no garbage. Five floats need (5 + 3)
    // / 4 = 2 registers, and the last three components are then 0.
    alignas(16) float values[oxGfxPostFxValue::kWords] = {};
    const uint32_t elements = std::min(param.desc->elementCount, oxGfxPostFxValue::kWords);
    std::memcpy(values, param.value.floats, elements * sizeof(float));
    const uint32_t registers = (param.desc->elementCount + 3) / 4;
    // Both results are ignored: a float constant that neither shader declares is no error, unlike
    // a texture constant in ApplyConstants.
    UploadConstant(param.desc->name, values, registers, shaders.VertexConstants(), false);
    UploadConstant(param.desc->name, values, registers, shaders.PixelConstants(), true);
    return 0;
}

// A texture that is null or not sampled sets the result to 1, while a null ramp is simply skipped.
// The remaining constants are still applied after a failure.
uint32_t oxGfxPostFxShader::ApplyConstants(const oxGfxPostFxShaders& shaders) {
    static constexpr uint32_t kClamped[6] = {2, 2, 2, 2, 2, 2};
    uint32_t result = 0;
    for (uint32_t i = 0; i < paramCounts_[kGfxPostFxConstant]; ++i) {
        const oxGfxPostFxParam& p = params_[kGfxPostFxConstant][i];
        switch (p.desc->kind) {
            case kGfxPostFxPlain:
                SetConstant(p, shaders);
                break;
            case kGfxPostFxTextureKind:
                if (BindTexture(p.desc->name, p.value.texture, shaders, kClamped) != 0) result = 1;
                break;
            case kGfxPostFxRamp:
                if (p.value.ramp && BindTexture(p.desc->name, p.value.GetTexture(), shaders, kClamped) != 0)
                    result = 1;
                break;
            default:
                break;
        }
    }
    return result;
}

uint32_t oxGfxPostFxShader::BindParams(const oxGfxPostFxContext&, const oxGfxPostFxShaders& shaders) {
    const uint32_t result = ApplyConstants(shaders);
    // On failure Update returns before reaching its own ReleaseInputs, so the loans taken by
    // RenderInputs are ended here.
    if (result != 0) ReleaseInputs();
    return result;
}

uint32_t oxGfxPostFxShader::ApplyOptions(const oxGfxPostFxContext&) {
    oxGfxGenericSpecManager* specs = g_GfxSpecManager;
    if (!specs) return 0;
    for (uint32_t i = 0; i < paramCounts_[kGfxPostFxOption]; ++i) {
        const oxGfxPostFxParam& p = params_[kGfxPostFxOption][i];
        uint32_t value = 0;
        if (p.desc->valueType == kGfxPostFxInt)
            value = p.value.words[0];
        else if (p.desc->valueType == kGfxPostFxBool)
            value = p.value.words[0] & 0xFFu;
        else
            continue;
        // Writes only values that differ, leaving the spec alone when an option has not changed.
        if (specs->GetSpecValue(spec_, p.desc->name.value) != value)
            specs->SetSpecValue(spec_, p.desc->name.value, value);
    }
    return 0;
}

// ---- The pull ------------------------------------------------------------------------------------------

uint32_t oxGfxPostFxShader::Invalidate() {
    oxGfxPostFxPullGuard guard("oxGfxPostFxShader::Invalidate()");
    if (guard.Cyclic()) return 1;
    SetStateBits(kGfxPostFxNeedsRendering);
    uint32_t result = 0;
    for (uint32_t i = 0; i < paramCounts_[kGfxPostFxInput]; ++i) {
        const oxGfxPostFxParam& p = params_[kGfxPostFxInput][i];
        if (p.desc->kind == kGfxPostFxLink && p.value.effect && p.value.effect->Invalidate() != 0) result = 1;
    }
    return result;
}

void oxGfxPostFxShader::ClearNeedsRendering() {
    ClearStateBits(kGfxPostFxNeedsRendering);
}

// The order matters. Options go first because the lookup uses the spec they modify. Inputs render
// before SetShaders because each producer sets its own shaders and constants on the same device.
uint32_t oxGfxPostFxShader::PrepareDraw(const oxGfxPostFxContext& context, oxGfxPostFxShaders* shaders) {
    ApplyOptions(context);
    oxGfxHashcode name;
    GetShaderHash(&name);
    if (const uint32_t found = g_GfxPostFxShaderLookup(name, spec_, shaders)) return found;
    if (const uint32_t inputs = RenderInputs(context, *shaders)) return inputs;
    if (const uint32_t bound = SetShaders(*shaders)) return bound;
    return BindParams(context, *shaders);
}

uint32_t oxGfxPostFxShader::Update(const oxGfxPostFxContext& context) {
    oxGfxPostFxPullGuard guard("oxGfxPostFxShader::Update()");
    if (guard.Cyclic()) return 1;
    device_ = context.device;
    if (!initialised_ && Initialise() != 0) return 1;
    if (IsSource()) return BindOutputs(context);
    // A producer shared by two consumers draws on the first pull and returns here on the second.
    // Its output is still held at that point, because both consumers were counted.
    if (!NeedsRendering()) return 0;
    oxGfxPostFxShaders shaders;
    if (const uint32_t prepared = PrepareDraw(context, &shaders)) return prepared;
    // Outputs are bound only now, as the producers' passes have changed the render targets. The
    // mark is cleared only after a successful draw, so a failed pass is tried again on the next
    // Update.
    if (BindOutputs(context) == 0 && Draw(context) == 0) ClearNeedsRendering();
    if (device_) device_->SetRenderState(kStateScissorTest, 0);
    return ReleaseInputs();
}

// ---- Links ---------------------------------------------------------------------------------------------

namespace {

// Moves an input's consumer count onto the source it binds.
void CountBinding(oxGfxPostFxValue& value) {
    if (value.counted == value.effect) return;
    if (oxGfxPostFxShader* source = value.effect) {
        source->AddRef();
        if (oxGfxPostFxOutput* out = source->GetOutput(0)) ++out->expectedConsumers;
    }
    if (oxGfxPostFxShader* old = value.counted) {
        if (oxGfxPostFxOutput* out = old->GetOutput(0))
            if (out->expectedConsumers) --out->expectedConsumers;
        value.counted = nullptr;
        ReleaseGfxResource(old);
    }
    value.counted = value.effect;
}

// Points a value's link at a source: one reference to the new source, none to the old one.
void StoreLink(oxGfxPostFxValue& value, oxGfxPostFxShader* source) {
    if (value.effect == source) return;
    // The new source is referenced before the old one is released, because releasing the old one
    // could otherwise destroy a source that only it kept alive.
    if (source) source->AddRef();
    oxGfxPostFxShader* old = value.effect;
    value.effect = source;
    ReleaseGfxResource(old);
}

}  // namespace

// Returns 8 unless the name belongs to a link input of the consumer and the copy is 0 or 1. A null
// source unlinks the input.
uint32_t oxGfxPostFxStoreBinding(oxGfxPostFxShader* consumer, oxGfxHashcode input, oxGfxPostFxShader* source,
                                 const uint32_t (&samplers)[6], uint32_t valueCopy) {
    oxGfxPostFxParam* param = consumer ? consumer->FindParam(input) : nullptr;
    oxGfxPostFxValue* value = oxGfxPostFxParamValue(param, valueCopy);
    if (!value || param->desc->category != kGfxPostFxInput || param->desc->kind != kGfxPostFxLink) return 8;
    StoreLink(*value, source);
    std::copy(std::begin(samplers), std::end(samplers), value->samplers);
    // Only the rendered copy counts as a consumer. A link stored in copy 1 is counted when
    // PublishValues carries it over, so one input never counts twice.
    if (valueCopy == 0) CountBinding(*value);
    return 0;
}

// Copies the pending values over those that rendering reads. Links go through StoreLink and
// CountBinding rather than plain assignment, so that references and expected consumer counts
// follow the change.
void oxGfxPostFxShader::PublishValues() {
    for (uint32_t c = 0; c < kGfxPostFxCategories; ++c)
        for (uint32_t i = 0; i < paramCounts_[c]; ++i) {
            oxGfxPostFxParam& param = params_[c][i];
            const oxGfxPostFxValue& from = param.mainValue;
            oxGfxPostFxValue& to = param.value;
            std::copy(std::begin(from.words), std::end(from.words), to.words);
            std::copy(std::begin(from.samplers), std::end(from.samplers), to.samplers);
            to.texture = from.texture;
            to.ramp = from.ramp;
            to.scene = from.scene;
            to.target = from.target;
            StoreLink(to, from.effect);
            if (param.desc && param.desc->category == kGfxPostFxInput && param.desc->kind == kGfxPostFxLink)
                CountBinding(to);
        }
    renderOutputMode_ = OutputMode;
    renderDownSampleFlag_ = DownSampleFlag;
}

void oxGfxPostFxPublishValues(oxGfxPostFxShader* node) {
    if (node) node->PublishValues();
}

// Links directly into the rendered copy, so it takes effect without publishing. A later
// PublishValues replaces the link with whatever the pending copy holds. Any failure code is
// reduced to 1.
uint32_t LinkEffectInput(oxGfxPostFxShader* consumer, oxGfxHashcode input, oxGfxPostFxShader* producer,
                         const uint32_t (&samplers)[6]) {
    return oxGfxPostFxStoreBinding(consumer, input, producer, samplers, 0) == 0 ? 0 : 1;
}
