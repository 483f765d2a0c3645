/*
 * Draws closing eyelids over the screen and a blurred image of spectral objects on top of them.
 * Bindings that use one of two shaders are accepted as entries with their own material copy,
 * queued by Submit, and drawn by Render into a separate target. The compositing pipeline then
 * draws the lids and, if that target was drawn, runs the post-effect chain from it onto the pass
 * target. The game side writes its own copy of the settings, and HandOver moves them to the render
 * side, so it has to come before the frame's Render. Prepare can be repeated until its shaders are
 * available.
 */
#include "game/postfx/eyeclosed/eye_closed_fx.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "compat/gfx/types.h"
#include "engine/render/core/device/cacheddevice.h"
#include "engine/render/core/device/pcdevice.h"
#include "engine/render/core/displaylists/batch.h"
#include "engine/render/core/displaylists/displaylist.h"
#include "engine/render/core/geometry/geometry.h"
#include "engine/render/core/geometry/material.h"
#include "engine/render/core/geometry/primitive.h"
#include "engine/render/core/geometry/vertexdecl.h"
#include "engine/render/core/library/genericlib.h"
#include "engine/render/core/resources/resource.h"
#include "engine/render/core/resources/resourcetypes.h"
#include "engine/render/core/shaders/shadermanager.h"
#include "engine/render/core/shaders/shadertables.h"
#include "engine/render/core/shaders/specmanager.h"
#include "engine/render/core/textures/texture.h"
#include "engine/render/pipelines/meta/primitive.h"
#include "engine/render/pipelines/meta/shadersource.h"
#include "engine/render/pipelines/meta/viewcontext.h"
#include "engine/render/postfx/catalogue.h"
#include "engine/render/postfx/manager.h"
#include "engine/render/postfx/postfx.h"
#include "engine/render/scene/camera.h"
#include "engine/render/scene/hierarchy.h"
#include "engine/render/scene/instance.h"
#include "engine/render/scene/progressivemesh.h"
#include "engine/render/shaders/constants.h"

// Raised by the spectral draw, read by the compositing pass and taken back to 0 by HandOver.
// Accesses are relaxed, so the flag orders no other memory between threads.
std::atomic<uint8_t> g_EyeClosedSpectralDrawn{0};

namespace {

using compat::gfx::RenderState;

// Engine vertex element words: position FLOAT4 at 0, texture coordinate FLOAT2 at 16, colour at 24.
constexpr uint32_t kPositionElement = MakeVertexElement(3, 0, 0, 0, 0);
constexpr uint32_t kUvElement = MakeVertexElement(1, 0, 5, 0, 16);
// The offset follows from the layout: sixteen bytes of position and eight of texture coordinates
// put the colour at 24.
constexpr uint32_t kColourElement = MakeVertexElement(4, 0, 10, 0, 24);

constexpr uint32_t kTriangleStrip = 4;
constexpr uint32_t kCullNone = 1;
constexpr uint32_t kClearColour = 1;
constexpr uint32_t kOpaqueBlack = 0xFF000000u;
// Screen passes and the spectral objects draw with shaders of kind 0.
constexpr uint32_t kShaderKind = 0;
// The spectral image's own target: one of the back buffer's size that the effect keeps for itself.
constexpr uint32_t kSpectralTargetVariant = MemoryOrderFourCC("ECFX");
constexpr uint32_t kDefaultTargetFormat = 21;

struct Names {
    oxGfxHashcode quadShader = oxGfxHashcode::FromString("ScreenQuadShader");
    oxGfxHashcode eyeClosed = oxGfxHashcode::FromString("VEXO_EyeClosed");
    oxGfxHashcode fissureEyeClosed = oxGfxHashcode::FromString("VEXO_FissureEyeClosed");
    uint64_t useColorMap = oxGfxHashcode::FromString("useColorMap").value;
    // The two options the render settings name for screen passes: texture coordinates, vertex colour.
    uint64_t uvOption = oxGfxHashcode::FromString("nbUV").value;
    uint64_t colourOption = oxGfxHashcode::FromString("useVertexColor").value;
    uint64_t shadowTweak = oxGfxHashcode::FromString("useDynamicShadowMapTweak").value;
    oxGfxHashcode colorMap = oxGfxHashcode::FromString("ColorMap");
    oxGfxHashcode colorMap2 = oxGfxHashcode::FromString("ColorMap2");
};
// The hashes are computed at the first call and shared afterwards; the language makes the
// initialisation of a local static safe between threads.
const Names& NamesOnce() {
    static const Names names;
    return names;
}

void State(oxGfxPCCachedDevice& cache, RenderState state, uint32_t value) {
    cache.SetD3DRenderStateCached(state, value);
}

// A parameter's main-thread copy by (row, index): what the chain's owner writes.
oxGfxPostFxValue* MainValue(oxGfxPostFxShader* node, uint32_t row, uint32_t index) {
    // May give null, for a missing node for example; the setters below then write nothing, so the
    // chain code can set values without checking each parameter.
    return oxGfxPostFxParamValue(node ? node->GetParam(int32_t(row), index) : nullptr, 1);
}
void SetFloat(oxGfxPostFxShader* node, uint32_t row, uint32_t index, uint32_t element, float value) {
    if (oxGfxPostFxValue* v = MainValue(node, row, index)) v->floats[element] = value;
}
void SetWord(oxGfxPostFxShader* node, uint32_t row, uint32_t index, uint32_t value) {
    if (oxGfxPostFxValue* v = MainValue(node, row, index)) v->words[0] = value;
}
void Bind(oxGfxPostFxShader* node, oxGfxHashcode input, oxGfxPostFxShader* source) {
    if (node && source) oxGfxPostFxStoreBinding(node, input, source, {2, 2, 2, 2, 2, 2}, 1);
}
// The intensities of an output node: the factor and whether it differs from 1.
void SetIntensity(oxGfxPostFxShader* node, const char* flag, uint32_t element, float intensity) {
    // An intensity of 0.5 sets the flag to 1 and stores 0.5 in "params"; exactly 1 clears the flag
    // but still stores the factor, so no older value stays behind.
    if (oxGfxPostFxValue* v = oxGfxPostFxParamValue(node ? node->FindParam(flag) : nullptr, 1))
        v->words[0] = intensity == 1.0f ? 0u : 1u;
    if (oxGfxPostFxValue* v = oxGfxPostFxParamValue(node ? node->FindParam("params") : nullptr, 1))
        v->floats[element] = intensity;
}

}  // namespace

// ---- The chain ------------------------------------------------------------------------------------------

uint32_t SEyeClosedFxChain::Create(void* sceneContext) {
    oxGfxPostFxManager* manager = g_GfxPostFxManager;
    if (!manager) return 0;
    namespace code = oxGfxPostFxTypeCode;
    const Names& names = NamesOnce();
    auto make = [&](uint32_t slot, uint32_t type) {
        // Only empty slots are filled, so a repeated call keeps the existing nodes and retries
        // those that failed. The defaults below are written again each time, which overwrites what
        // SetDrive stored.
        if (!nodes[slot]) nodes[slot] = manager->CreateEffect(type);
        return nodes[slot];
    };
    if (oxGfxPostFxShader* n = make(kSceneInput, code::kSourceScene))
        if (oxGfxPostFxValue* v = MainValue(n, 0, 0)) v->scene = sceneContext;
    make(kTextureInput, code::kSourceTexture);
    if (oxGfxPostFxShader* n = make(kDownSample, code::kDownSample))
        Bind(n, names.colorMap, nodes[kTextureInput]);
    if (oxGfxPostFxShader* n = make(kLargeBlur, code::kLargeBlur)) {
        Bind(n, names.colorMap, nodes[kDownSample]);
        SetFloat(n, 0, 2, 1, 1.0f);  // "blur_params1".y
        SetWord(n, 1, 1, 5);         // "KernelSize"
        SetWord(n, 0, 0, 4);         // "PassNumber"
        SetFloat(n, 0, 1, 0, 1.0f);  // "SampleSpread"
    }
    if (oxGfxPostFxShader* n = make(kRadialBlur, code::kRadialBlur)) {
        Bind(n, names.colorMap, nodes[kLargeBlur]);
        SetFloat(n, 0, 1, 0, 1.0f);  // "Alpha"
        SetFloat(n, 0, 0, 0, 0.5f);  // "Center"
        SetFloat(n, 0, 0, 1, 0.5f);
        SetWord(n, 1, 0, 8);         // "PassNumber"
        SetFloat(n, 0, 3, 0, 0.0f);  // "FallOff"
        SetFloat(n, 0, 3, 1, 0.3f);
    }
    if (oxGfxPostFxShader* n = make(kOutput, code::kOutputRenderTarget)) {
        Bind(n, names.colorMap, nodes[kTextureInput]);
        Bind(n, names.colorMap2, nodes[kRadialBlur]);
        SetWord(n, 1, 0, 0);  // "BlendOp"
        SetWord(n, 1, 1, 1);  // "BlendSrc"
        SetIntensity(n, "IsIntensitySrc", 0, 1.0f);
        SetWord(n, 1, 2, 6);  // "BlendDest"
        SetIntensity(n, "IsIntensityDest", 1, 1.0f);
        SetWord(n, 0, 2, 0);  // "FrameBufferBlendOp"
        SetWord(n, 0, 3, 1);  // "FrameBufferBlendSrc"
        SetWord(n, 0, 4, 1);  // "FrameBufferBlendDst"
        SetWord(n, 1, 3, 0);  // "IsInterpolated"
        SetWord(n, 1, 6, 0);  // "MergeColorize"
    }
    return 0;
}

// Leaves every slot null, so a second call does nothing and Create can build the chain anew.
void SEyeClosedFxChain::Release() {
    oxGfxPostFxManager* manager = g_GfxPostFxManager;
    for (oxGfxPostFxShader*& node : nodes) {
        if (!node) continue;
        // A node the manager no longer holds is not ours to drop.
        if (manager && manager->Unregister(node) == 0) ReleaseGfxResource(node);
        node = nullptr;
    }
}

uint32_t SEyeClosedFxChain::NodeCount() const {
    return uint32_t(std::count_if(std::begin(nodes), std::end(nodes), [](auto* n) { return n != nullptr; }));
}

// Writes the changing values into the main-thread copies, over the defaults of Create; Publish
// must follow before they count for rendering. Values not set here, such as the radial blur's
// centre and alpha, stay as Create left them.
void SEyeClosedFxChain::SetDrive(const Drive& d) {
    if (oxGfxPostFxShader* n = nodes[kLargeBlur]) {
        SetFloat(n, 0, 1, 0, d.blurSampleSpread);
        SetWord(n, 0, 0, static_cast<uint32_t>(d.blurPassNumber));
    }
    if (oxGfxPostFxShader* n = nodes[kRadialBlur]) {
        SetFloat(n, 0, 3, 0, d.radialFallOff[0]);
        SetFloat(n, 0, 3, 1, d.radialFallOff[1]);
        SetFloat(n, 0, 2, 0, d.radialSpread);
        SetWord(n, 1, 0, static_cast<uint32_t>(d.radialPassNumber));
    }
    if (oxGfxPostFxShader* n = nodes[kOutput]) {
        SetIntensity(n, "IsIntensitySrc", 0, d.sourceIntensity);
        SetIntensity(n, "IsIntensityDest", 1, d.destIntensity);
        SetWord(n, 1, 2, static_cast<uint32_t>(d.blendDest));
    }
}

void SEyeClosedFxChain::Publish() {
    for (oxGfxPostFxShader* node : nodes)
        oxGfxPostFxPublishValues(node);
}

// Runs the chain from the given texture into the given target. Returns 1 without a texture, a
// target or a manager, and 0 without an output node, since there is then nothing to run.
uint32_t SEyeClosedFxChain::Run(oxGfxPCTexture* texture, oxGfxPCRenderTarget* target, oxGfxPCDevice* device) {
    oxGfxPostFxManager* manager = g_GfxPostFxManager;
    if (!texture || !target || !manager) return 1;
    if (oxGfxPostFxShader* input = nodes[kTextureInput])
        if (oxGfxPostFxParam* p = input->GetParam(kGfxPostFxConstant, 0)) {
            // The texture goes into the parameter's value directly instead of through MainValue,
            // so it needs no Publish and applies to this run.
            p->value.texture = texture;
            std::fill(std::begin(p->value.samplers), std::end(p->value.samplers), 2u);
        }
    // Full size for the texture input and the output, a quarter for the blurs.
    const uint32_t levels[kCount] = {0, 0, 2, 2, 2, 0};
    // Takes the format from the source texture, so the intermediate images match it. The loop
    // stops before the output node, whose image is the target set below.
    for (uint32_t i = kTextureInput; i < kOutput; ++i)
        if (nodes[i]) nodes[i]->SetOutputSpec(texture->format, levels[i], 0);
    oxGfxPostFxShader* output = nodes[kOutput];
    if (!output) return 0;
    // The cast relies on Create having filled this slot with the render-target output type.
    static_cast<oxGfxOutputPostFxRenderTarget*>(output)->SetTarget(target, 0);
    oxGfxPostFxContext context;
    context.device = device;
    // Only the output is passed; the other nodes are its inputs through the bindings that Create
    // stored.
    return manager->RenderEffects(context, &output, 1);
}

// ---- The sub-pipeline ----------------------------------------------------------------------------------

CEyeClosedFx::CEyeClosedFx() : oxGfxSubPipeline(kTag) {}

// Release covers just what Prepare and the chain can rebuild, so the entries, both lid materials
// and the shader specification are given up here.
CEyeClosedFx::~CEyeClosedFx() {
    Release();
    for (Entry*& entry : entries_)
        if (entry) ReleaseEntry(std::exchange(entry, nullptr));
    entries_.Clear();
    queue_.Clear();
    for (oxGfxResource** material : {&lidMaterial_, &pendingLidMaterial_})
        if (oxGfxResource* m = std::exchange(*material, nullptr)) ReleaseGfxResource(m);
    // The target came from the render target manager and is not released here; only its exclusive
    // mark is taken off.
    if (spectralTarget_) spectralTarget_->exclusive = 0;
    if (oxGfxGenericSpecManager* specs = g_GfxSpecManager; specs && quadSpec_) specs->ReleaseSpec(quadSpec_);
}

oxGfxPCDevice* CEyeClosedFx::Device() const {
    // A device set on the effect wins over the library's. The result can be null, so callers test
    // it before use.
    if (device_) return device_;
    oxGfxGenericLib* lib = g_GfxGenericLib;
    return lib ? lib->deviceWrapper : nullptr;
}

oxGfxPCRenderTarget* CEyeClosedFx::PassTarget() {
    oxGfxRenderTargetManager* targets = g_GfxRenderTargetManager;
    return targets ? targets->MainTarget() : nullptr;
}

oxGfxPCTexture* CEyeClosedFx::SpectralTexture() const {
    return spectralTarget_ ? spectralTarget_->Texture() : nullptr;
}

// Each step tests its own member, so a call that returned 1 is resumed by the next one instead of
// repeated. The created mark is set last, when both quad shaders are held; until then the target
// and the layout may exist without shaders.
uint32_t CEyeClosedFx::Prepare() {
    if (created_) return 0;
    queue_.Reserve(kQueueReserve);
    if (pool_.Capacity() < kPoolReserve) pool_.SetCapacity(kPoolReserve);
    if (!spectralTarget_)
        if (oxGfxRenderTargetManager* targets = g_GfxRenderTargetManager) {
            oxGfxPCRenderTarget* main = targets->MainTarget();
            // The spectral image takes the main target's format, or the default when there is no
            // main texture to copy it from.
            const uint32_t format = main && main->Texture() ? main->Texture()->format : kDefaultTargetFormat;
            spectralTarget_ = targets->GetOrCreateScreenTarget(0, format, kSpectralTargetVariant);
            if (spectralTarget_) oxGfxRenderTargetManager::Reserve(spectralTarget_);
        }
    if (!quadLayout_) {
        oxGfxStreamDecl stream;
        for (uint32_t word : {kPositionElement, kUvElement, kColourElement})
            stream.Append(word);
        quadLayout_ = oxGfxGenericDisplayListManager::CreateDisplayList(&stream, 1);
    }
    oxGfxGenericSpecManager* specs = g_GfxSpecManager;
    oxGfxPCShaderManager* shaders = g_GfxShaderManager;
    if (!specs || !shaders) return 1;
    const Names& names = NamesOnce();
    if (!quadSpec_) {
        // The specification handle is passed back into each call, so the three options add up in
        // one specification.
        specs->SetSpecValue(quadSpec_, names.useColorMap, 1);
        specs->SetSpecValue(quadSpec_, names.uvOption, 1);
        specs->SetSpecValue(quadSpec_, names.colourOption, 1);
    }
    if (!shaders->HasShader(names.quadShader)) return 1;
    oxGfxResource* vertex = nullptr;
    oxGfxResource* pixel = nullptr;
    // Both shaders must have the expected types before either is stored, so DrawLids never finds
    // half a pair.
    if (shaders->GetShader(oxGfxHashcode(quadSpec_), &vertex, &pixel, kShaderKind, names.quadShader) != 0 ||
        !dynamic_cast<oxGfxD3DVertexShader*>(vertex) || !dynamic_cast<oxGfxD3DPixelShader*>(pixel))
        return 1;
    quadVertex_ = vertex;
    quadPixel_ = pixel;
    created_ = 1;
    // Starts from "not drawn", so a mark left from before cannot make the chain composite an image
    // that this setup has not produced.
    g_EyeClosedSpectralDrawn.store(0, std::memory_order_relaxed);
    return 0;
}

// Drops the chain, the quad shaders and the layout, and lets Prepare run again. Entries, queue,
// target and specification stay, so accepted bindings keep their slots across a release.
uint32_t CEyeClosedFx::Release() {
    chain.Release();
    quadVertex_ = quadPixel_ = nullptr;
    if (quadLayout_) std::exchange(quadLayout_, nullptr)->Release();
    created_ = 0;
    return 0;
}

// The binding stores its slot plus one, so 0 means no entry and a value of 3 leads to index 2. The
// entry must also point back at the binding, so an outdated number whose slot now serves another
// binding gives null.
CEyeClosedFx::Entry* CEyeClosedFx::EntryOf(const oxGfxPipelinePrimitive* binding) const {
    if (!binding || binding->handler != this || binding->pipelineData == 0 ||
        binding->pipelineData > entries_.Count())
        return nullptr;
    Entry* entry = entries_[binding->pipelineData - 1];
    return entry && entry->binding == binding ? entry : nullptr;
}

// The caller must already have taken the entry out of the slot table and the queue, since the pool
// may hand the same memory out again.
void CEyeClosedFx::ReleaseEntry(Entry* entry) {
    oxGfxMaterialPool::Release(std::exchange(entry->material, nullptr));
    pool_.Release(entry);
}

// Takes the binding only if it is an instance's geometry with one of the two eye-closed shaders.
// The binding's own slot number is written last, so a declined binding is left unchanged, and each
// failure after the allocation gives the entry back.
uint32_t CEyeClosedFx::AcceptBinding(oxGfxPipelinePrimitive* binding) {
    if (!binding || binding->kind != kBindingKind || !binding->material) return kGfxPrimitiveDeclined;
    const auto* instance = dynamic_cast<const oxGfxInstance*>(binding->instance);
    if (!instance || !instance->IsA(kGfxInstanceType)) return kGfxPrimitiveDeclined;
    const Names& names = NamesOnce();
    const oxGfxHashcode shader = binding->material->shaderName;
    if (shader != names.eyeClosed && shader != names.fissureEyeClosed) return kGfxPrimitiveDeclined;
    // The cast to a geometry binding is valid because the kind was checked at the top.
    const auto* stream = static_cast<const oxGfxGenericPrimitive*>(
        static_cast<oxGfxPipelinePrimitiveGeometry*>(binding)->subGeometry);
    if (!stream) return kGfxPrimitiveDeclined;
    if (pool_.Capacity() < kPoolReserve) pool_.SetCapacity(kPoolReserve);
    Entry* entry = pool_.Allocate();
    if (!entry) return kGfxPrimitiveDeclined;
    entry->material = oxGfxMaterialPool::Acquire();
    // The entry gets its own copy, as the specification is changed below and the binding's
    // material must not change with it.
    if (!entry->material || entry->material->CopyFrom(binding->material) != 0) {
        ReleaseEntry(entry);
        return kGfxPrimitiveDeclined;
    }
    oxGfxMaterial& copy = *entry->material;
    // The vertex options and the shadow option have to be in the specification before the shader
    // is looked up with it.
    stream->ComputeVertexSpecs(copy.spec);
    if (oxGfxGenericSpecManager* specs = g_GfxSpecManager)
        specs->SetSpecValue(copy.spec, names.shadowTweak, 1);
    if (oxGfxPipelineShaderSource::Library().GetShader(copy.spec, copy.shaderName, kShaderKind,
                                                       &entry->vertex, &entry->pixel) != 0 ||
        !entry->vertex || !entry->pixel) {
        ReleaseEntry(entry);
        return kGfxPrimitiveDeclined;
    }
    entry->stream = stream;
    entry->binding = binding;
    uint32_t slot = 0;
    if (freeSlots_.Count() != 0) {
        // The slot freed last is reused first. If slot 1 was freed, the next binding goes there
        // and stores 2, and the table does not grow.
        slot = freeSlots_[freeSlots_.Count() - 1];
        freeSlots_.EraseAt(freeSlots_.Count() - 1);
        entries_[slot] = entry;
    } else {
        slot = entries_.Count();
        if (!entries_.PushBack(entry)) {
            ReleaseEntry(entry);
            return kGfxPrimitiveDeclined;
        }
    }
    binding->pipelineData = slot + 1;
    return kGfxPrimitiveTaken;
}

bool CEyeClosedFx::RemoveBinding(oxGfxPipelinePrimitive* binding) {
    Entry* entry = EntryOf(binding);
    if (!entry) return false;
    const uint32_t slot = binding->pipelineData - 1;
    // A binding removed between its queueing and the frame's draw leaves the queue too.
    for (uint32_t i = 0; i < queue_.Count();)
        if (queue_[i] == entry)
            queue_.EraseAt(i);
        else
            ++i;
    // The slot is emptied but not erased: erasing it would shift the later entries and break the
    // numbers their bindings hold.
    entries_[slot] = nullptr;
    freeSlots_.PushBack(slot);
    binding->pipelineData = 0;
    ReleaseEntry(entry);
    return true;
}

// Bindings that hold no entry here are ignored. There is no check for duplicates, so a binding
// submitted twice in a frame is drawn twice.
void CEyeClosedFx::Submit(oxGfxViewContext&, oxGfxPipelinePrimitive* binding) {
    if (Entry* entry = EntryOf(binding)) QueueEntry(entry);
}

void CEyeClosedFx::QueueEntry(Entry* entry) {
    if (entry) queue_.PushBack(entry);
}

bool CEyeClosedFx::IsBusy() const {
    // Spectral objects count only with the effect active and something queued, while lids that are
    // not fully open count on their own.
    return (render_.active != 0 && queue_.Count() != 0) || render_.openness <= 0.99999f;
}

// Draws the queued entries into the spectral target and gives the pass its target back. Every way
// out empties the queue, so entries do not carry over and must be submitted again for each frame.
uint32_t CEyeClosedFx::Render(oxGfxViewContext& context) {
    // 1. Nothing unless active with queued entries.
    if (render_.active == 0 || queue_.Count() == 0) {
        queue_.Clear();
        return 0;
    }
    oxGfxPCDevice* device = Device();
    oxGfxPCTexture* spectral = SpectralTexture();
    // The texture test comes before the surface test on purpose: without a spectral target the
    // texture is null, and the target is then not dereferenced.
    if (!device || !device->Cache() || !spectral || !spectralTarget_->Surface()) {
        queue_.Clear();
        return 1;
    }
    oxGfxPCCachedDevice& cache = *device->Cache();
    // 2. The spectral target, cleared to transparent black.
    cache.SetRenderTargetCached(0, spectralTarget_->Surface());
    // Targets bound by earlier passes would otherwise stay in the other three slots and receive
    // output too.
    for (uint32_t i = 1; i < 4; ++i)
        cache.SetRenderTargetCached(i, nullptr);
    device->Clear(kClearColour, 0u, 0.0f, 0);
    // 3. Spectral objects sit just in front of what they overlap.
    State(cache, RenderState::SlopeScaleDepthBias, 0);
    // Direct3D reads this state as the bits of a float, hence a bit constant instead of a
    // converted number.
    State(cache, RenderState::DepthBias, kDepthBiasBits);
    // 4. Each queued entry.
    if (context.camera) {
        device->SetView(context.camera->view);
        device->SetProjection(context.camera->projection);
    }
    for (Entry* entry : queue_) {
        const auto* instance = dynamic_cast<const oxGfxInstance*>(entry->binding->instance);
        // An entry whose instance has no node is drawn with the identity matrix instead of the
        // previous entry's world matrix.
        device->SetWorld(instance && instance->node ? instance->node->World(0) : kMat44Identity);
        auto* vertex = dynamic_cast<oxGfxD3DVertexShader*>(entry->vertex);
        auto* pixel = dynamic_cast<oxGfxD3DPixelShader*>(entry->pixel);
        if (!vertex || !pixel) continue;
        const oxGfxGenericDisplayList* layout = entry->stream->displayList;
        device->SetShaders(vertex->DeviceShader(), pixel->DeviceShader(),
                           layout ? layout->declaration : nullptr);
        oxGfxDrawContext draw;
        draw.material = entry->material;
        draw.camera = context.camera;
        draw.instance = instance;
        if (const oxGfxConstantTable* table = vertex->ConstantTable()) table->Apply(cache, &draw);
        if (const oxGfxConstantTable* table = pixel->ConstantTable()) table->Apply(cache, &draw);
        if (const oxGfxSamplerTable* samplers = pixel->SamplerTable())
            for (const oxGfxSamplerTable::Entry& sampler : samplers->Material()) {
                oxGfxTextureMap::Node* found = entry->material->textures.Find(sampler.name);
                if (found == oxGfxTextureMap::End() || !found->value.texture) continue;
                device->SetTexture(sampler.stage, found->value.texture->DeviceTexture());
                device->ApplySamplerWord(sampler.stage, found->value.samplerWord);
            }
        SetupMaterialBlendStates(cache, entry->material->flags);
        // Comes after both constant tables and before the draw, so that the values they put in the
        // cache are on the device in time.
        cache.FlushShaderConstants();
        // The indices are the instance's progressive copy's when it has one, else the owning geometry's:
        // without them the draw would read whatever index buffer the last draw left bound. A geometry whose
        // index buffer has not reached the device yet waits a frame.
        const auto* owner = dynamic_cast<const oxGfxGenericGeometry*>(entry->stream->owner);
        const oxGfxPCIndexBuffer* indices = owner ? owner->IndexBuffer() : nullptr;
        if (!owner || !indices || !indices->DeviceBuffer()) continue;
        if (entry->stream->BindStreams(cache) != 0) continue;
        const oxGfxPrimitiveDrawFunctions functions = oxGfxSelectDrawFunctions(*entry->stream);
        // Without an instance the left side is false at once, and the geometry's own buffer is
        // bound.
        if (!(instance && functions.bindIndices(*entry->stream, cache, instance) == kGfxOk))
            owner->BindIndexBuffer(&cache);
        entry->stream->Draw(cache);
    }
    // 5. Back to the pass: the spectral image is there to composite.
    State(cache, RenderState::DepthBias, 0);
    // Raised even if every entry was skipped. The target was cleared above, so the chain then
    // composites an empty image, not one from an earlier frame.
    g_EyeClosedSpectralDrawn.store(1, std::memory_order_relaxed);
    queue_.Clear();
    if (oxGfxPCRenderTarget* pass = PassTarget(); pass && pass->Surface())
        cache.SetRenderTargetCached(0, pass->Surface());
    return 0;
}

// Builds a strip of three bands from bottom to top, with the texture stretched between -b and b
// and its edge rows held outside. At openness 0.25, b is 0.5 and a is 0.5: the whole texture fills
// the middle half of the screen. At 0.75, b is 1 and a is 0.25: the outer bands have no height and
// the screen shows the texture from 0.25 to 0.75. Both branches meet at 0.5.
bool CEyeClosedFx::BuildLidVertices(float o, QuadVertex (&out)[8]) {
    // Written as a negation so that a value that is not a number also gives no lids.
    if (!(o < 1.0f)) return false;
    float a, b;
    if (o < 0.5f) {
        a = 0.5f;
        b = 2.0f * o;
    } else {
        a = std::max(1.0f - o, 0.0f);
        b = 1.0f;
    }
    uint32_t alpha = 255;
    // The lids fade out over the last fifth: 0.8 is still opaque, and 0.9 gives 127.
    if (o > 0.8f) alpha = uint32_t(int32_t(255.0f - (o - 0.8f) * 5.0f * 255.0f));
    const uint32_t colour = alpha << 24;
    const float rows[8][4] = {{-1, -1, 0, 0.5f - a}, {1, -1, 1, 0.5f - a}, {-1, -b, 0, 0.5f - a},
                              {1, -b, 1, 0.5f - a},  {-1, b, 0, 0.5f + a}, {1, b, 1, 0.5f + a},
                              {-1, 1, 0, 0.5f + a},  {1, 1, 1, 0.5f + a}};
    for (int i = 0; i < 8; ++i)
        out[i] = {{rows[i][0], rows[i][1], 0.5f, 1.0f}, {rows[i][2], rows[i][3]}, colour};
    return true;
}

void CEyeClosedFx::DrawLids(oxGfxViewContext&) {
    const float o = render_.openness;
    if (!(o < 1.0f)) return;
    oxGfxPCDevice* device = Device();
    if (!device || !device->Cache()) return;
    // Fully closed eyes need only a clear, so this works even while the quad shaders are not
    // available.
    if (o < 0.00001f) {
        device->Clear(kClearColour, kOpaqueBlack, 0.0f, 0);
        return;
    }
    // Any resource may have been handed over: only a material gives the lids its maps and blending.
    auto* material = dynamic_cast<oxGfxMaterial*>(lidMaterial_);
    auto* vertex = dynamic_cast<oxGfxD3DVertexShader*>(quadVertex_);
    auto* pixel = dynamic_cast<oxGfxD3DPixelShader*>(quadPixel_);
    if (!vertex || !pixel || !quadLayout_) return;
    // The return value can be ignored, since an openness of 1 or more has already left the method.
    BuildLidVertices(o, lidVertices);
    oxGfxPCCachedDevice& cache = *device->Cache();
    device->SetShaders(vertex->DeviceShader(), pixel->DeviceShader(), quadLayout_->declaration);
    oxGfxDrawContext draw;
    draw.material = material;
    if (const oxGfxConstantTable* table = vertex->ConstantTable()) table->ApplyVertex(cache, &draw);
    if (const oxGfxConstantTable* table = pixel->ConstantTable()) table->ApplyPixel(cache, &draw);
    oxGfxAlignedVector<uint32_t> bound;
    // Without a material the quad is still drawn, but no textures are bound and the blend states
    // stay as they were.
    if (material)
        if (const oxGfxSamplerTable* samplers = pixel->SamplerTable())
            for (const oxGfxSamplerTable::Entry& entry : samplers->Material()) {
                oxGfxTextureMap::Node* found = material->textures.Find(entry.name);
                if (found == oxGfxTextureMap::End() || !found->value.texture) continue;
                device->SetTexture(entry.stage, found->value.texture->DeviceTexture());
                device->ApplySamplerWord(entry.stage, found->value.samplerWord);
                // Remembers the stages used, so that exactly these are unbound after the draw and
                // the lid textures do not stay set for later passes.
                bound.PushBack(entry.stage);
            }
    if (material) SetupMaterialBlendStates(cache, material->flags);
    State(cache, RenderState::CullMode, kCullNone);
    cache.FlushShaderConstants();
    // Eight vertices in a strip make six triangles, two for each band.
    device->DrawPrimitiveUP(kTriangleStrip, 6, lidVertices, kQuadVertexBytes);
    for (uint32_t stage : bound)
        device->SetTexture(stage, nullptr);
}

void CEyeClosedFx::SetLidMaterial(oxGfxResource* material) {
    // The new reference is taken before the old one is dropped, so giving the same material again
    // cannot free it in between.
    if (material) material->AddRef();
    givenLidMaterial_ = material;
    if (oxGfxResource* old = std::exchange(pendingLidMaterial_, material)) ReleaseGfxResource(old);
    // A separate mark is needed because null is a valid choice: it removes the current material,
    // unlike no call at all.
    lidMaterialChanged_ = true;
}

// Moves the game side's state to the render side once per frame. No lock guards these copies, so
// neither Render nor DrawLids may run at the same time.
void CEyeClosedFx::HandOver() {
    render_ = game_;
    // Reads and clears the mark in one step: the game learns whether the last frame drew spectral
    // objects, and the coming frame starts without them.
    spectralDrawn_ = g_EyeClosedSpectralDrawn.exchange(0, std::memory_order_relaxed);
    if (lidMaterialChanged_) {
        lidMaterialChanged_ = false;
        // The pending reference moves into the render slot without a change of count; only the
        // material it replaces is released.
        if (oxGfxResource* old = std::exchange(lidMaterial_, std::exchange(pendingLidMaterial_, nullptr)))
            ReleaseGfxResource(old);
    }
    chain.Publish();
}

// ---- The compositing pipeline --------------------------------------------------------------------------

uint32_t CEyeClosedCompositingPipeline::Render(oxGfxViewContext& context) {
    if (!effect_) return 0;
    if (!prepared_) Prepare();
    // The effect is asked again each frame until its quad shader could be had (then at once 0).
    effect_->Prepare();
    oxGfxPCDevice* device = effect_->Device();
    if (!device || !device->Cache()) return 1;
    oxGfxPCCachedDevice& cache = *device->Cache();
    oxGfxPCRenderTarget* pass = CEyeClosedFx::PassTarget();
    // The pass target is bound again here, because the lids draw into whatever target is current.
    if (pass && pass->Surface()) cache.SetRenderTargetCached(0, pass->Surface());
    for (uint32_t i = 1; i < 4; ++i)
        cache.SetRenderTargetCached(i, nullptr);
    effect_->DrawLids(context);
    // Depends on the effect's Render having run since the last HandOver; otherwise the mark is 0
    // and the chain is left out.
    if (g_EyeClosedSpectralDrawn.load(std::memory_order_relaxed) != 0) effect_->RunChain(pass);
    return 0;
}
