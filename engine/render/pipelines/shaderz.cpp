/*
 * Gathers ShaderZ primitives as they are offered, looks up a shader pair for each and draws them
 * together. Entries fill a fixed array in the order they are taken; Render chooses surfaces and
 * viewport, then RenderTargets binds them, draws each entry and empties the array. An entry holds
 * counted uses of its material and layout, but its display-list entry and world matrix are plain
 * pointers that must stay valid until the draw. A failed entry only marks the result: those after
 * it are still drawn.
 */
#include "engine/render/pipelines/shaderz.h"

#include "engine/platform/contract.h"
#include "engine/render/core/device/cacheddevice.h"
#include "engine/render/core/device/pcdevice.h"
#include "engine/render/core/displaylists/batch.h"
#include "engine/render/core/displaylists/displaylist.h"
#include "engine/render/core/displaylists/displaylistgroup.h"
#include "engine/render/core/geometry/material.h"
#include "engine/render/core/geometry/vertexdecl.h"
#include "engine/render/core/library/genericlib.h"
#include "engine/render/core/records/hashcode.h"
#include "engine/render/core/resources/resourcetypes.h"
#include "engine/render/core/shaders/shadermanager.h"
#include "engine/render/core/shaders/shadertables.h"
#include "engine/render/core/shaders/specmanager.h"
#include "engine/render/core/textures/texture.h"
#include "engine/render/pipelines/meta/primitive.h"
#include "engine/render/pipelines/meta/viewcontext.h"
#include "engine/render/shaders/constants.h"

namespace {

constexpr uint32_t kShzShaderKind = 0;

compat::gfx::ISurface* ShzSurface(oxGfxPCRenderTarget* target) {
    return target ? target->Surface() : nullptr;
}

}  // namespace

bool CShaderZPipeline::IsShaderZShader(const oxGfxHashcode& shader) {
    // Hashed on the first material that asks, then kept.
    static const oxGfxHashcode hash = oxGfxHashcode::FromString("VEXO_ShaderZ");
    return shader == hash;
}

CShaderZPipeline::CShaderZPipeline(oxGfxGenericDisplayListManager* displayLists)
    : oxGfxPipeline(kTag), displayLists_(displayLists) {}

CShaderZPipeline::~CShaderZPipeline() {
    Terminate();
    // Every slot, used or not, lets its layout go.
    for (Entry& entry : entries_)
        AssignRefCountedPointer(entry.layout, nullptr);
}

oxGfxGenericDisplayListManager* CShaderZPipeline::DisplayLists() const {
    return displayLists_ ? displayLists_ : oxGfxGenericDisplayListManager::Existing();
}

oxGfxPCDevice* CShaderZPipeline::Device() const {
    if (device_) return device_;
    oxGfxGenericLib* lib = g_GfxGenericLib;
    return lib ? lib->deviceWrapper : nullptr;
}

// Everything that can decline the primitive is tested before a slot is used, so a refusal leaves
// no reference or count behind. A primitive without a display list can still be taken on its own
// material; RenderEntry then reports it as failed.
uint32_t CShaderZPipeline::AddPrimitive(oxGfxPipelinePrimitive* primitive) {
    if (!primitive || primitive->kind != kKind || entryCount_ >= kMaxEntries) return kGfxPrimitiveDeclined;
    auto* listPrimitive = static_cast<oxGfxPipelinePrimitiveDisplayList*>(primitive);
    const auto* displayList = static_cast<const oxGfxDisplayListEntry*>(listPrimitive->displayList);
    oxGfxMaterial* material = primitive->material;
    if (!material && displayList) material = displayList->desc.material;
    if (!material || !IsShaderZShader(material->shaderName)) return kGfxPrimitiveDeclined;

    Entry& entry = entries_[entryCount_++];
    material->AddRef();
    entry.material = material;
    entry.displayList = displayList;
    entry.world = displayList ? &displayList->desc.worldTransform : nullptr;
    // The surfaces are lit with their specular term.
    SetBuiltinSpecValue(material->spec, oxGfxSpecKeyRegistry::kUseSpecular, 1);
    // Cleared first because the lookup is skipped without a shader manager and its result is not
    // tested: RenderEntry refuses an incomplete pair. The specular option has to be set before
    // this point, as the spec is part of the lookup.
    entry.vertexShader = entry.pixelShader = nullptr;
    if (oxGfxPCShaderManager* shaders = g_GfxShaderManager)
        shaders->GetShader(oxGfxHashcode(material->spec), &entry.vertexShader, &entry.pixelShader,
                           kShzShaderKind, material->shaderName);
    AssignRefCountedPointer(entry.layout, listPrimitive->layout);
    return kGfxPrimitiveTaken;
}

uint32_t CShaderZPipeline::Render(oxGfxViewContext& context) {
    ZORVA_ASSERT_RENDER_THREAD();
    if (entryCount_ == 0) return 0;
    oxGfxPCDevice* device = Device();
    if (!device) {
        // The entries go even though nothing was drawn, or their references and slots would be
        // carried into the next frame.
        ClearEntries();
        return 1;
    }
    ShaderZFrameTargets targets;
    if (oxGfxRenderTargetManager* manager = g_GfxRenderTargetManager) {
        targets.colour[0] = ShzSurface(manager->MainTarget());
        targets.depth = ShzSurface(manager->DepthBufferTarget());
    }
    const oxGfxViewport& v = context.viewport;
    targets.viewport = {v.x, v.y, v.width, v.height, v.minZ, v.maxZ};
    return RenderTargets(*device, targets, context.camera) ? 1 : 0;
}

bool CShaderZPipeline::RenderTargets(oxGfxPCDevice& device, const ShaderZFrameTargets& targets,
                                     const oxGfxCamera* camera) {
    if (entryCount_ == 0) return false;
    if (oxGfxPCCachedDevice* cache = device.Cache()) {
        // A null target 0 leaves the bound one in place, unlike targets 1 to 3, where null clears
        // one that is still set.
        if (targets.colour[0]) device.SetRenderTarget(0, targets.colour[0]);
        // A target left set by an earlier pass would take this pass's colour too.
        for (uint32_t i = 1; i < 4; ++i)
            if (targets.colour[i] || cache->CachedRenderTarget(i))
                cache->SetRenderTargetCached(i, targets.colour[i]);
    }
    device.SetDepthStencilSurface(targets.depth);
    device.ApplyViewport(targets.viewport);
    bool failed = false;
    for (uint32_t i = 0; i < entryCount_; ++i)
        failed |= RenderEntry(device, entries_[i], camera) != 0;
    ClearEntries();
    return failed;
}

// Returns 1 as soon as something it needs is absent, 0 after the draw. State set before a return
// is not put back, so a refused entry can leave its world matrix and blend states on the device.
uint32_t CShaderZPipeline::RenderEntry(oxGfxPCDevice& device, const Entry& entry, const oxGfxCamera* camera) {
    if (entry.world) device.SetWorld(*entry.world);
    oxGfxPCCachedDevice* cache = device.Cache();
    oxGfxGenericDisplayListManager* lists = DisplayLists();
    if (!entry.material || !entry.displayList || !cache || !lists) return 1;
    if (entry.displayList->indexCount == 0 || !lists->BindEntry(*cache, *entry.displayList)) return 1;
    SetupMaterialBlendStates(*cache, entry.material->flags);
    // dynamic_cast gives null both for a null pointer and for a resource of another type, so one
    // test below covers a failed lookup and a wrong kind.
    auto* vertex = dynamic_cast<oxGfxD3DVertexShader*>(entry.vertexShader);
    auto* pixel = dynamic_cast<oxGfxD3DPixelShader*>(entry.pixelShader);
    if (!vertex || !pixel || !vertex->DeviceShader() || !pixel->DeviceShader()) return 1;
    device.SetShaders(vertex->DeviceShader(), pixel->DeviceShader(),
                      entry.layout ? entry.layout->declaration : nullptr);
    // Without a layout SetShaders was given a null declaration, so the vertices are described by
    // the entry's format code instead, set after it.
    if (!entry.layout && entry.displayList->desc.vertexFormat != 0)
        cache->Device()->SetFVF(entry.displayList->desc.vertexFormat);
    oxGfxDrawContext draw;
    draw.material = entry.material;
    draw.camera = camera;
    if (const oxGfxConstantTable* table = vertex->ConstantTable()) table->ApplyVertex(*cache, &draw);
    if (const oxGfxConstantTable* table = pixel->ConstantTable()) table->ApplyPixel(*cache, &draw);
    cache->FlushShaderConstants();
    lists->DrawIndexed(device, *entry.displayList);
    return 0;
}

// Only the first entryCount_ slots can hold references, so the walk stops there. The fresh Entry
// also wipes the plain pointers, and a second call finds a count of 0 and does nothing.
void CShaderZPipeline::ClearEntries() {
    for (uint32_t i = 0; i < entryCount_; ++i) {
        Entry& entry = entries_[i];
        AssignRefCountedPointer(entry.layout, nullptr);
        if (entry.material) ReleaseGfxResource(entry.material);
        entry = Entry{};
    }
    entryCount_ = 0;
}

uint32_t CShaderZPipeline::Terminate() {
    ClearEntries();
    return oxGfxPipeline::Terminate();
}
