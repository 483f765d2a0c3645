/*
 * Holds display-list primitives during a pass, draws them together and then forgets them. An offer
 * goes through AddPrimitive and AddEntry, which filter it, take a counted use of its material and
 * have BuildShader fetch the shader pair; Render later sends each held entry through RenderEntry
 * and ApplyShaderPair and ends in Clear. The entry array and its count are the state these steps
 * share: slots below the count are held, and Clear gives back their counted uses. Device,
 * display-list manager and shader source come from a pointer set on the object or, without one,
 * from the library.
 */
#include "game/lighting/gouraud/gouraud_sub_pipeline.h"

#include <atomic>

#include "engine/platform/contract.h"
#include "engine/render/core/device/cacheddevice.h"
#include "engine/render/core/device/pcdevice.h"
#include "engine/render/core/displaylists/batch.h"
#include "engine/render/core/displaylists/displaylist.h"
#include "engine/render/core/displaylists/displaylistgroup.h"
#include "engine/render/core/geometry/material.h"
#include "engine/render/core/geometry/vertexdecl.h"
#include "engine/render/core/library/genericlib.h"
#include "engine/render/core/library/initparams.h"
#include "engine/render/core/records/hashcode.h"
#include "engine/render/core/resources/resourcetypes.h"
#include "engine/render/core/shaders/shadertables.h"
#include "engine/render/core/shaders/specmanager.h"
#include "engine/render/core/textures/texture.h"
#include "engine/render/pipelines/meta/primitive.h"
#include "engine/render/pipelines/meta/shadersource.h"
#include "engine/render/pipelines/meta/viewcontext.h"
#include "engine/render/shaders/constants.h"

namespace {

// Whether the render settings let bit 20 ask for the extra option (their extra-option byte is 0).
bool ExtraOptionRequested(const oxGfxMaterial& material) {
    // The bit is tested first, so the settings are looked up only for a material that asks.
    // Without settings the answer is no.
    if ((std::atomic_ref<const uint32_t>(material.flags).load() & GouraudSubPipeline::kExtraOptionBit) == 0)
        return false;
    const oxGfxInitParams* settings = GetGfxConfig();
    return settings && settings->extraOption == 0;
}

// Compares with what the cache remembers for the stage, so a texture shared by consecutive entries
// is set once.
void BindStageTexture(oxGfxPCCachedDevice& cache, uint32_t stage, compat::gfx::IBaseTexture* texture) {
    if (cache.CachedTexture(stage) != texture) cache.SetTextureCached(stage, texture);
}

}  // namespace

bool GouraudSubPipeline::IsGouraudShader(uint64_t shaderName) {
    // Hashed on the first material that asks, then kept.
    static const oxGfxHashcode hash = oxGfxHashcode::FromString("VEXO_Gouraud");
    return shaderName == hash.value;
}

void GouraudSubPipeline::SetMaterialExtraOptionFlag(oxGfxMaterial* material, bool on) {
    if (!material) return;
    std::atomic_ref<uint32_t> word(material->flags);
    if (on)
        word.fetch_or(kExtraOptionBit);
    else
        word.fetch_and(~kExtraOptionBit);
    // Comes after the word is written, so that whoever reacts to the change already finds the new
    // bit.
    material->MarkChanged();
}

GouraudSubPipeline::GouraudSubPipeline(oxGfxGenericDisplayListManager* displayLists)
    : displayLists_(displayLists) {}

GouraudSubPipeline::~GouraudSubPipeline() {
    Clear();
    // Every slot, used or not, lets its layout go.
    for (Entry& entry : entries_)
        AssignRefCountedPointer(entry.layout, nullptr);
}

// May be null when no manager was passed in and the library has none; RenderEntry tests for that
// before it draws.
oxGfxGenericDisplayListManager* GouraudSubPipeline::DisplayLists() const {
    return displayLists_ ? displayLists_ : oxGfxGenericDisplayListManager::Existing();
}

// Looked up at each call and not kept: a device given through SetDevice wins, and without a
// library the result is null.
oxGfxPCDevice* GouraudSubPipeline::Device() const {
    if (device_) return device_;
    oxGfxGenericLib* lib = g_GfxGenericLib;
    return lib ? lib->deviceWrapper : nullptr;
}

oxGfxPipelineShaderSource& GouraudSubPipeline::Shaders() const {
    return shaderSource_ ? *shaderSource_ : oxGfxPipelineShaderSource::Library();
}

uint32_t GouraudSubPipeline::AddPrimitive(oxGfxPipelinePrimitive* primitive) {
    // The kind test must come before AddEntry, which casts the primitive to its display-list type
    // without a check. The count test keeps the slot index in range: with 16 entries held, the
    // seventeenth offer is declined.
    if (!primitive || primitive->kind != kKind || entryCount_ >= kMaxEntries) return kGfxPrimitiveDeclined;
    return AddEntry(primitive);
}

uint32_t GouraudSubPipeline::AddEntry(oxGfxPipelinePrimitive* primitive) {
    auto* listPrimitive = static_cast<oxGfxPipelinePrimitiveDisplayList*>(primitive);
    const auto* displayList = static_cast<const oxGfxDisplayListEntry*>(listPrimitive->displayList);
    // A display list's primitive carries no material of its own: its record's is the one it draws with.
    oxGfxMaterial* material = primitive->material;
    if (!material && displayList) material = displayList->desc.material;
    if (!material) return kGfxPrimitiveDeclined;
    if (!IsGouraudShader(material->shaderName.value) ||
        (std::atomic_ref<uint32_t>(material->flags).load() & kDeclinedStateBit) != 0)
        return kGfxPrimitiveDeclined;
    // A primitive that brings its own material can get this far without a display list, so the
    // pointer is tested before the tag is read.
    if (!displayList || displayList->desc.extraWord != kListTag) return kGfxPrimitiveDeclined;

    // The slot is filled while the count still excludes it. Every reason to decline has been
    // tested above, so no half-filled slot or stray material reference is left behind.
    Entry& entry = entries_[entryCount_];
    entry.displayList = displayList;
    // This reference keeps the material alive until Clear, whatever becomes of the primitive that
    // brought it.
    material->AddRef();
    entry.material = material;
    // These values go into the material's own spec, and Clear does not take them back. They must
    // be set before BuildShader, which passes that spec to GetShader to choose the variant.
    SetBuiltinSpecValue(material->spec, oxGfxSpecKeyRegistry::kUseModulateDiffuse, 1);
    SetBuiltinSpecValue(material->spec, oxGfxSpecKeyRegistry::kUseEmissive, 1);
    SetBuiltinSpecValue(material->spec, oxGfxSpecKeyRegistry::kUseSpecular, 1);
    // The bit is only read here and stays set until the entry is drawn. A parameter of 0 on the
    // device means there is no constant to set.
    if (ExtraOptionRequested(*material)) {
        const oxGfxPCDevice* device = Device();
        if (device && device->extraOptionParam != 0)
            material->SetStaticFloat(1.0f, oxGfxHashcode(device->extraOptionParam));
    }
    BuildShader(entry, listPrimitive->layout);
    // The entry counts even when BuildShader found no shader pair: the primitive is reported as
    // taken, and Render later returns 1 for it.
    ++entryCount_;
    return kGfxPrimitiveTaken;
}

void GouraudSubPipeline::BuildShader(Entry& entry, oxGfxGenericDisplayList* layout) {
    entry.vertexShader = entry.pixelShader = nullptr;
    // A pair that cannot be had leaves the entry without one: it fails when drawn.
    if (Shaders().GetShader(entry.material->spec, entry.material->shaderName, kShaderKind,
                            &entry.vertexShader, &entry.pixelShader) != 0)
        entry.vertexShader = entry.pixelShader = nullptr;
    // Takes a use of the new layout in place of the one the slot had. Null is allowed:
    // ApplyShaderPair then falls back to the list's vertex format.
    AssignRefCountedPointer(entry.layout, layout);
}

uint32_t GouraudSubPipeline::Render(oxGfxViewContext& context) {
    ZORVA_ASSERT_RENDER_THREAD();
    if (entryCount_ == 0) return 0;
    oxGfxPCDevice* device = Device();
    bool failed = device == nullptr || device->Cache() == nullptr;
    // The result is gathered with |=, so one failing entry does not stop those after it. With
    // three entries of which the second fails, the first and third are drawn and Render returns 1.
    for (uint32_t i = 0; device && device->Cache() && i < entryCount_; ++i)
        failed |= RenderEntry(*device, entries_[i], context) != 0;
    // Runs on failure too, even without a device, so that no entry or material reference is
    // carried into the next pass.
    Clear();
    return failed ? 1 : 0;
}

uint32_t GouraudSubPipeline::RenderEntry(oxGfxPCDevice& device, const Entry& entry,
                                         oxGfxViewContext& context) {
    // The world matrix is set before the remaining checks, so an entry that fails further down has
    // already changed it on the device.
    if (entry.displayList) device.SetWorld(entry.displayList->desc.worldTransform);
    oxGfxMaterial* material = entry.material;
    if (!material || !entry.displayList) return 1;
    oxGfxPCCachedDevice& cache = *device.Cache();
    oxGfxGenericDisplayListManager* lists = DisplayLists();
    // An empty display list counts as a failure, not as a silent success.
    if (!lists || entry.displayList->indexCount == 0) return 1;
    const oxGfxDisplayListBuffers& buffers = lists->Buffers();
    // The cache remembers the bound index buffer: consecutive entries bind it once.
    if (compat::gfx::IIndexBuffer* indices = buffers.Indices(lists->IndexBufferSelector()))
        cache.SetIndicesCached(indices);
    compat::gfx::IVertexBuffer* vertices = buffers.Vertices(lists->RenderFrameIndex());
    if (!vertices) return 1;
    cache.SetStreamSourceCached(0, vertices, entry.displayList->vertexOffset,
                                entry.displayList->vertexStride);
    SetupMaterialBlendStates(cache, std::atomic_ref<uint32_t>(material->flags).load());
    // The extra option was asked for when the entry was taken: once per setting of the bit.
    if (ExtraOptionRequested(*material)) SetMaterialExtraOptionFlag(material, false);
    if (!ApplyShaderPair(device, entry, context)) return 1;
    // ApplyShaderPair puts the shader constants into the cache, so the flush belongs between it
    // and the draw.
    cache.FlushShaderConstants();
    lists->DrawIndexed(device, *entry.displayList);
    return 0;
}

bool GouraudSubPipeline::ApplyShaderPair(oxGfxPCDevice& device, const Entry& entry,
                                         oxGfxViewContext& context) {
    // A dynamic_cast of null gives null, so an entry that BuildShader left without a pair is
    // turned away here, as is a shader of another type or one without its device object.
    auto* vertex = dynamic_cast<oxGfxD3DVertexShader*>(entry.vertexShader);
    auto* pixel = dynamic_cast<oxGfxD3DPixelShader*>(entry.pixelShader);
    if (!vertex || !pixel || !vertex->DeviceShader() || !pixel->DeviceShader()) return false;
    oxGfxPCCachedDevice& cache = *device.Cache();
    device.SetShaders(vertex->DeviceShader(), pixel->DeviceShader(),
                      entry.layout ? entry.layout->declaration : nullptr);
    // A list without a layout of its own draws with its vertex format.
    if (!entry.layout && entry.displayList->desc.vertexFormat != 0)
        cache.Device()->SetFVF(entry.displayList->desc.vertexFormat);
    oxGfxDrawContext draw;
    draw.material = entry.material;
    draw.camera = context.camera;
    if (const oxGfxConstantTable* constants = vertex->ConstantTable()) constants->Apply(cache, &draw);
    if (const oxGfxConstantTable* constants = pixel->ConstantTable()) constants->Apply(cache, &draw);
    // The material's textures on the samplers the shaders name.
    for (const oxGfxSamplerTable* samplers : {vertex->SamplerTable(), pixel->SamplerTable()}) {
        if (!samplers) continue;
        samplers->ForEach([&](const oxGfxSamplerTable::Entry& sampler) {
            auto* node = entry.material->textures.Find(sampler.name);
            // Skips this sampler alone. Its stage keeps whatever was bound before, and the loop
            // goes on with the next name.
            if (node == oxGfxTextureMap::End() || !node->value.texture) return;
            BindStageTexture(cache, sampler.stage, node->value.texture->DeviceTexture());
            device.ApplySamplerWord(sampler.stage, node->value.samplerWord);
        });
    }
    return true;
}

void GouraudSubPipeline::Clear() {
    for (uint32_t i = 0; i < entryCount_; ++i) {
        Entry& entry = entries_[i];
        // The counted uses are given back before the slot is overwritten: the assignment below
        // replaces plain pointers and would lose the counts. The shader pair and the display list
        // are not counted here and are simply forgotten.
        AssignRefCountedPointer(entry.layout, nullptr);
        if (entry.material) ReleaseGfxResource(entry.material);
        entry = Entry{};
    }
    entryCount_ = 0;
}
