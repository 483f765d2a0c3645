/*
 * Draws decals into the deferred frame's targets, each with a main pass and a specular pass.
 * AddPrimitive turns decal primitives into two kinds of record: geometry records live until
 * RemovePrimitive or Terminate, display-list records until Render or Terminate drops them. Each
 * frame Submit culls and collects geometry records; Render then culls the display-list ones,
 * copies the targets the shaders read, draws both kinds and empties the frame's lists. All drawing
 * goes through the device's shared cached state, so the order in which states are set and put back
 * matters.
 */
#include "engine/render/pipelines/deferred/decal.h"

#include <algorithm>
#include <bit>
#include <utility>

#include "compat/gfx/gfx.h"
#include "engine/platform/contract.h"
#include "engine/render/core/device/cacheddevice.h"
#include "engine/render/core/device/pcdevice.h"
#include "engine/render/core/device/renderstates.h"
#include "engine/render/core/displaylists/displaylist.h"
#include "engine/render/core/geometry/geometry.h"
#include "engine/render/core/geometry/material.h"
#include "engine/render/core/geometry/primitive.h"
#include "engine/render/core/geometry/vertexdecl.h"
#include "engine/render/core/library/genericlib.h"
#include "engine/render/core/library/gfxlog.h"
#include "engine/render/core/records/helpers.h"
#include "engine/render/core/resources/resourcetypes.h"
#include "engine/render/core/shaders/shadertables.h"
#include "engine/render/core/shaders/specmanager.h"
#include "engine/render/core/textures/texture.h"
#include "engine/render/pipelines/deferred/deferred.h"
#include "engine/render/pipelines/meta/primitive.h"
#include "engine/render/pipelines/meta/shadersource.h"
#include "engine/render/pipelines/meta/viewcontext.h"
#include "engine/render/scene/hierarchy.h"
#include "engine/render/scene/instance.h"
#include "engine/render/shaders/constants.h"

namespace {

using compat::gfx::RenderState;

// Cleared in the record's own material copy, not in the source material. It lies outside the flag
// bits the drawing code reads: 0-1 cull, 2-3 fill, 16 depth test, 24-31 alpha reference.
constexpr uint32_t kDecalClearedMaterialBit = 1u << 20;

// Option hashes are raw 64-bit values because the spec helpers below take them so; shader,
// parameter and sampler names stay oxGfxHashcode for the material and table lookups.
struct DecalNames {
    uint64_t decal = oxGfxHashcode::FromString("Decal").value;
    uint64_t modulateDiffuse = oxGfxHashcode::FromString("useModulateDiffuse").value;
    uint64_t emissive = oxGfxHashcode::FromString("useEmissive").value;
    uint64_t specular = oxGfxHashcode::FromString("useSpecular").value;
    uint64_t vertexColour = oxGfxHashcode::FromString("DecalUseVertexColor").value;
    uint64_t dxt1Fix = oxGfxHashcode::FromString("deactivateDXT1AFix").value;
    uint64_t noNormals = oxGfxHashcode::FromString("DecalNoNormals").value;
    uint64_t geometry = oxGfxHashcode::FromString("DecalGeom").value;
    uint64_t normalDetection = oxGfxHashcode::FromString("UseNormalDetection").value;
    uint64_t viewAngleFade = oxGfxHashcode::FromString("UseViewAngleFade").value;
    uint64_t skinning = oxGfxHashcode::FromString("useSkinning").value;
    uint64_t writePosition = oxGfxHashcode::FromString("DecalWritePosition").value;
    uint64_t noPrelightIncrust = oxGfxHashcode::FromString("DecalDisablePrelightIncrust").value;
    uint64_t specularPass = oxGfxHashcode::FromString("SpecularPass").value;
    oxGfxHashcode gouraud = oxGfxHashcode::FromString("VEXO_Gouraud");
    oxGfxHashcode hiddenZBias = oxGfxHashcode::FromString("HIDDEN_DecalZBias");
    oxGfxHashcode zBias = oxGfxHashcode::FromString("DecalZBias");
    oxGfxHashcode alphaClip = oxGfxHashcode::FromString("gDecalAlphaClipValue");
    oxGfxHashcode samplers[4] = {oxGfxHashcode::FromString("MRT0"), oxGfxHashcode::FromString("MRT1"),
                                 oxGfxHashcode::FromString("MRT2"), oxGfxHashcode::FromString("MRT3")};
};

const DecalNames& DecalNamesOf() {
    // Built on the first call, so the hashing depends on no static initialisation order.
    static const DecalNames names;
    return names;
}

// Without a spec manager each option reads as 0, so no material counts as a decal and AddPrimitive
// declines everything.
uint32_t DecalSpecValue(uint64_t spec, uint64_t option) {
    return g_GfxSpecManager ? g_GfxSpecManager->GetSpecValue(spec, option) : 0;
}

// The option set goes in by reference, so callers go on with the value left in it. DecalSpec's
// destructor releases that final value, not the source it started from.
void DecalSetSpec(uint64_t& spec, uint64_t option, uint32_t value) {
    if (g_GfxSpecManager) g_GfxSpecManager->SetSpecValue(spec, option, value);
}

// A working copy of an option set: one use of its own, given back by the destructor.
struct DecalSpec {
    explicit DecalSpec(uint64_t source) : value(source) {
        if (g_GfxSpecManager && value != 0) g_GfxSpecManager->AddRefSpec(value);
    }
    ~DecalSpec() {
        if (g_GfxSpecManager && value != 0) g_GfxSpecManager->ReleaseSpec(value);
    }
    // A copy would give back the same use a second time.
    DecalSpec(const DecalSpec&) = delete;
    DecalSpec& operator=(const DecalSpec&) = delete;
    uint64_t value;
};

void DecalState(oxGfxPCDevice& device, RenderState state, uint32_t value) {
    device.Cache()->SetD3DRenderStateCached(state, value);
}

bool DecalMaterialIsDecal(const oxGfxMaterial* material) {
    return material && DecalSpecValue(material->spec, DecalNamesOf().decal) != 0;
}

// The casts are unchecked: call this only for a primitive of kind kDisplayList.
const oxGfxDisplayListEntry* DecalEntry(const oxGfxPipelinePrimitive* primitive) {
    return static_cast<const oxGfxDisplayListEntry*>(
        static_cast<const oxGfxPipelinePrimitiveDisplayList*>(primitive)->displayList);
}

// The material a primitive draws with: its own, or for a display-list entry (which carries none on its
// primitive) the one its writer gave the entry.
const oxGfxMaterial* DecalPrimitiveMaterial(const oxGfxPipelinePrimitive* primitive) {
    if (!primitive) return nullptr;
    if (primitive->material || !primitive->IsKind(oxGfxPipelinePrimitive::kDisplayList))
        return primitive->material;
    const oxGfxDisplayListEntry* entry = DecalEntry(primitive);
    return entry ? entry->desc.material : nullptr;
}

}  // namespace

// ---- Tables ---------------------------------------------------------------------------------------------

oxGfxDecalSubPipeline::Masks oxGfxDecalSubPipeline::MainPassMasks(bool hasNormals, bool noPrelightIncrust) {
    // Values are D3D write masks: red 1, green 2, blue 4, alpha 8. With normals and without
    // noPrelightIncrust the result is {7, 7, 15, 0}: red, green and blue of targets 0 and 1, all
    // of target 2, nothing in target 3. With both flags off, target 1 is left untouched.
    return {{7, (hasNormals ? 7u : 0u) | (noPrelightIncrust ? 8u : 0u), 15, 0}};
}

oxGfxDecalSubPipeline::Masks oxGfxDecalSubPipeline::SpecularPassMasks(bool writePosition,
                                                                      bool noPrelightIncrust, uint32_t vendor,
                                                                      bool halfFloatBlending) {
    // With writePosition, half-float blending, a vendor other than 2 and noPrelightIncrust off,
    // this gives {8, 0, 8, 3}; without writePosition the last value is 2, green alone. Target 3 is
    // masked out when the device cannot blend half floats, because blending stays enabled during
    // this pass.
    return {{8, noPrelightIncrust ? 8u : 0u, vendor == 2 ? 0u : 8u,
             !halfFloatBlending ? 0u : (writePosition ? 3u : 2u)}};
}

float oxGfxDecalSubPipeline::MaterialZBias(const oxGfxMaterial& material) {
    float bias = 0.0f;
    // A return of 0 means the parameter was found, so the second name is tried only after the
    // first fails, and the bias is reset when both fail.
    if (GetShaderParamFloat(material.statics, DecalNamesOf().hiddenZBias, &bias) != 0 &&
        GetShaderParamFloat(material.statics, DecalNamesOf().zBias, &bias) != 0)
        bias = 0.0f;
    // The parameter counts in thousandths: 2 becomes a depth bias of 0.002.
    return bias * 0.001f;
}

// ---- Life -----------------------------------------------------------------------------------------------

oxGfxDecalSubPipeline::oxGfxDecalSubPipeline() {
    // A pool that gives no record makes the Add functions decline the primitive. The sizes
    // reserved for the two vectors are only a start; they grow on demand.
    displayListPool_.SetCapacity(kPoolSize);
    geometryPool_.SetCapacity(kPoolSize);
    displayLists_.reserve(256);
    visible_.reserve(50);
}

oxGfxDecalSubPipeline::~oxGfxDecalSubPipeline() {
    Terminate();
}

// Can run twice, as the destructor calls it too: the second time the slots are null and the lists
// empty. Primitives still registered must exist at this point, because their pipelineData is
// written.
uint32_t oxGfxDecalSubPipeline::Terminate() {
    ReleaseDisplayListDecals();
    visible_.clear();
    for (oxGfxDecalGeometryRecord* record : records_)
        if (record) {
            if (record->primitive) record->primitive->pipelineData = 0;
            FreeGeometryRecord(record);
        }
    ReleaseCopies();
    return 0;
}

// A device set on this object wins over the library's. The result can be null, which Render tests.
// Shaders and DisplayLists choose in the same way.
oxGfxPCDevice* oxGfxDecalSubPipeline::Device() const {
    if (device_) return device_;
    return g_GfxGenericLib ? g_GfxGenericLib->deviceWrapper : nullptr;
}

oxGfxPipelineShaderSource& oxGfxDecalSubPipeline::Shaders() const {
    return shaderSource_ ? *shaderSource_ : oxGfxPipelineShaderSource::Library();
}

oxGfxGenericDisplayListManager* oxGfxDecalSubPipeline::DisplayLists() const {
    return listManager_ ? listManager_ : oxGfxGenericDisplayListManager::Existing();
}

// A null array switches back to the deferred pipeline's G-buffer. An array with null entries still
// counts as set, so those targets are treated as absent and not looked up in the G-buffer.
void oxGfxDecalSubPipeline::SetFrameTargets(oxGfxPCRenderTarget* const targets[4]) {
    for (uint32_t i = 0; i < 4; ++i)
        frameTargets_[i] = targets ? targets[i] : nullptr;
    frameTargetsSet_ = targets != nullptr;
}

oxGfxPCRenderTarget* oxGfxDecalSubPipeline::FrameTarget(uint32_t i) const {
    ZORVA_ASSERT(i < 4, "frame target %u of 4", i);
    if (frameTargetsSet_) return frameTargets_[i];
    oxGfxGenericPipelineDeferred* deferred = g_GfxDeferredContext.pipeline;
    return deferred ? deferred->GBuffer(i) : nullptr;
}

// pipelineData holds the slot plus one, so that 0 can mean no record: 3 looks up records_[2]. The
// back pointer must match too, which rejects a number that does not belong to this primitive.
oxGfxDecalGeometryRecord* oxGfxDecalSubPipeline::Record(const oxGfxPipelinePrimitive* primitive) const {
    if (!primitive || primitive->pipelineData == 0 || primitive->pipelineData > records_.size())
        return nullptr;
    oxGfxDecalGeometryRecord* record = records_[primitive->pipelineData - 1];
    return record && record->primitive == primitive ? record : nullptr;
}

// ---- Passes ---------------------------------------------------------------------------------------------

void oxGfxDecalSubPipeline::ReleasePass(oxGfxDecalPass& pass) {
    // Only the display list carries a reference here; the shader pointers are just forgotten. The
    // exchange empties the pass first, so a second call does nothing.
    pass.vertexShader = pass.pixelShader = nullptr;
    if (oxGfxGenericDisplayList* list = std::exchange(pass.displayList, nullptr)) list->Release();
}

void oxGfxDecalSubPipeline::BuildPasses(uint64_t spec, const oxGfxMaterial& material,
                                        oxGfxGenericDisplayList* list, oxGfxDecalPass& mainPass,
                                        oxGfxDecalPass& specularPass) {
    // The two working sets differ only in the SpecularPass option and are given back on return.
    // Both passes must come in empty, since an old list pointer would be overwritten without its
    // release.
    DecalSpec specular(spec), main(spec);
    DecalSetSpec(specular.value, DecalNamesOf().specularPass, 1);
    DecalSetSpec(main.value, DecalNamesOf().specularPass, 0);
    oxGfxPipelineShaderSource& shaders = Shaders();
    auto fetch = [&](uint64_t s, oxGfxDecalPass& pass) {
        if (shaders.GetShader(s, material.shaderName, kShaderKind, &pass.vertexShader, &pass.pixelShader) !=
                0 ||
            !pass.vertexShader || !pass.pixelShader)
            pass.vertexShader = pass.pixelShader = nullptr;  // a missing shader leaves the pass empty
        // Each pass takes its own reference, even when its shader is missing, so ReleasePass can
        // drop it without further tests. ApplyPass later refuses a pass without shaders.
        if (list) list->AddRef();
        pass.displayList = list;
    };
    fetch(specular.value, specularPass);
    fetch(main.value, mainPass);
}

// ---- Primitives -----------------------------------------------------------------------------------------

uint32_t oxGfxDecalSubPipeline::AddPrimitive(oxGfxPipelinePrimitive* primitive) {
    // This test also guarantees both Add functions a material, which they dereference without
    // checking.
    if (!primitive || !DecalMaterialIsDecal(DecalPrimitiveMaterial(primitive))) return kGfxPrimitiveDeclined;
    if (primitive->IsKind(oxGfxPipelinePrimitive::kDisplayList)) return AddDisplayListDecal(primitive);
    if (primitive->IsKind(oxGfxPipelinePrimitive::kGeometry)) return AddGeometryDecal(primitive);
    return kGfxPrimitiveDeclined;
}

uint32_t oxGfxDecalSubPipeline::AddDisplayListDecal(oxGfxPipelinePrimitive* primitive) {
    const oxGfxDisplayListEntry* list = DecalEntry(primitive);
    if (!list) return kGfxPrimitiveDeclined;
    oxGfxGenericDisplayList* layout = static_cast<oxGfxPipelinePrimitiveDisplayList*>(primitive)->layout;
    const oxGfxMaterial& material = *DecalPrimitiveMaterial(primitive);
    oxGfxDecalDisplayListRecord* record = displayListPool_.Allocate();
    if (!record) return kGfxPrimitiveDeclined;
    *record = oxGfxDecalDisplayListRecord{};  // a record of an earlier frame comes back as it was left
    const DecalNames& names = DecalNamesOf();
    DecalSpec spec(material.spec);
    // The layout's vertex options go into the working set; the material's own spec value is not
    // written.
    ComputeLayoutVertexSpecs(layout, spec.value);
    for (uint64_t option :
         {names.modulateDiffuse, names.emissive, names.specular, names.vertexColour, names.dxt1Fix})
        DecalSetSpec(spec.value, option, 1);
    // This shader is marked as having no normals, which makes hasNormals 0 below and takes red,
    // green and blue of target 1 out of the main pass mask.
    if (material.shaderName == names.gouraud) DecalSetSpec(spec.value, names.noNormals, 1);
    BuildPasses(spec.value, material, layout, record->mainPass, record->specularPass);
    record->displayList = list;
    // Unlike a geometry decal, the record points to the caller's material and entry; both must
    // stay valid until Render or Terminate drops the record.
    record->material = &material;
    record->visible = 1;
    record->hasNormals = DecalSpecValue(spec.value, names.noNormals) == 0 ? 1 : 0;
    // The primitive's pipelineData is not set, so Record cannot find this kind and RemovePrimitive
    // does not take it; it leaves with the whole list.
    displayLists_.push_back(record);
    return kGfxPrimitiveTaken;
}

// Every step that can decline comes before a slot is taken, so a declined primitive leaves no
// entry in records_ and keeps its pipelineData.
uint32_t oxGfxDecalSubPipeline::AddGeometryDecal(oxGfxPipelinePrimitive* primitive) {
    auto* geometry = static_cast<oxGfxGenericPrimitive*>(
        static_cast<oxGfxPipelinePrimitiveGeometry*>(primitive)->subGeometry);
    const oxGfxMaterial& material = *primitive->material;
    if (!geometry) return kGfxPrimitiveDeclined;
    // Only a shader that has a G-buffer variant can draw a decal there.
    if (!Shaders().HasPipelineKind(material.shaderName, kShaderKind)) return kGfxPrimitiveDeclined;
    oxGfxDecalGeometryRecord* record = geometryPool_.Allocate();
    if (!record) return kGfxPrimitiveDeclined;
    record->primitive = primitive;
    record->material = oxGfxMaterialPool::Acquire();
    if (!record->material || record->material->CopyFrom(&material) != 0) {
        // No slot is assigned yet, so the record goes straight back to the pool and not through
        // FreeGeometryRecord.
        oxGfxMaterialPool::Release(std::exchange(record->material, nullptr));
        geometryPool_.Release(record);
        return kGfxPrimitiveDeclined;
    }
    oxGfxMaterial& copy = *record->material;
    // The flag change and MarkChanged come before ComputeMaterialSpecs, and the working set below
    // starts from the copy's spec only after that.
    copy.flags &= ~kDecalClearedMaterialBit;
    copy.MarkChanged();
    geometry->ComputeMaterialSpecs(copy);

    const DecalNames& names = DecalNamesOf();
    DecalSpec spec(copy.spec);
    for (uint64_t option : {names.modulateDiffuse, names.emissive, names.specular, names.geometry})
        DecalSetSpec(spec.value, option, 1);
    if (material.shaderName == names.gouraud) DecalSetSpec(spec.value, names.noNormals, 1);
    // These two are switched off even if the material asks for them.
    DecalSetSpec(spec.value, names.normalDetection, 0);
    DecalSetSpec(spec.value, names.viewAngleFade, 0);
    DecalSetSpec(spec.value, names.dxt1Fix, 1);
    // Read after the overrides above and kept in the record, so Submit and the draw functions need
    // no option lookups per frame.
    record->skinned = DecalSpecValue(spec.value, names.skinning) > 0 ? 1 : 0;
    record->writePosition = DecalSpecValue(spec.value, names.writePosition) > 0 ? 1 : 0;
    record->hasNormals = DecalSpecValue(spec.value, names.noNormals) == 0 ? 1 : 0;
    record->noPrelightIncrust = DecalSpecValue(spec.value, names.noPrelightIncrust) > 0 ? 1 : 0;
    record->zBias = MaterialZBias(material);
    geometry->ComputeVertexSpecs(spec.value);
    BuildPasses(spec.value, material, geometry->displayList, record->mainPass, record->specularPass);

    // Records never move, because primitives store their slot number. With three entries and slot
    // 1 free, the new record takes slot 1 and the primitive gets 2; with none free it takes slot 3
    // and gets 4.
    if (freeSlots_.empty()) {
        record->slot = static_cast<uint32_t>(records_.size());
        records_.push_back(record);
    } else {
        record->slot = freeSlots_.back();
        freeSlots_.pop_back();
        records_[record->slot] = record;
    }
    ++geometryCount_;
    primitive->pipelineData = record->slot + 1;
    return kGfxPrimitiveTaken;
}

// Leaves visible_ and the primitive's pipelineData to the caller. The slot test makes sure
// geometryCount_ goes down only for a record that is registered.
void oxGfxDecalSubPipeline::FreeGeometryRecord(oxGfxDecalGeometryRecord* record) {
    ReleasePass(record->mainPass);
    ReleasePass(record->specularPass);
    oxGfxMaterialPool::Release(std::exchange(record->material, nullptr));
    if (record->slot < records_.size() && records_[record->slot] == record) {
        records_[record->slot] = nullptr;
        freeSlots_.push_back(record->slot);
        --geometryCount_;
    }
    geometryPool_.Release(record);
}

bool oxGfxDecalSubPipeline::RemovePrimitive(oxGfxPipelinePrimitive* primitive) {
    if (!primitive || primitive->handler != this || !primitive->IsKind(oxGfxPipelinePrimitive::kGeometry))
        return false;
    oxGfxDecalGeometryRecord* record = Record(primitive);
    if (!record) return false;
    // Must come before the record is freed, or Render would draw one already back in the pool.
    // Each occurrence goes, since Submit does not check for duplicates.
    visible_.erase(std::remove(visible_.begin(), visible_.end(), record), visible_.end());
    FreeGeometryRecord(record);
    primitive->pipelineData = 0;
    return true;
}

// Queues a geometry decal for the next Render only, so a visible decal has to be submitted again
// each frame.
void oxGfxDecalSubPipeline::Submit(oxGfxViewContext& context, oxGfxPipelinePrimitive* primitive) {
    oxGfxDecalGeometryRecord* record = Record(primitive);
    if (!record) return;
    auto* instance = dynamic_cast<oxGfxInstance*>(primitive->instance);
    auto* geometry = static_cast<oxGfxGenericPrimitive*>(
        static_cast<oxGfxPipelinePrimitiveGeometry*>(primitive)->subGeometry);
    // A skinned decal is queued without culling, because the node's transform alone does not tell
    // where its bones move the vertices. One without an instance or geometry is queued as well,
    // and DrawGeometryDecal turns it away.
    if (instance && !record->skinned && geometry) {
        const Mat44 w = instance->node ? instance->node->World(0) : kMat44Identity;
        const float* c = geometry->sphereCenter;
        // Row-vector transform with the translation in row 3: a centre of (1, 0, 0) under an
        // unrotated, unscaled node at (10, 0, 5) becomes (11, 0, 5).
        const Vec4 centre = {c[0] * w.r[0].x + c[1] * w.r[1].x + c[2] * w.r[2].x + w.r[3].x,
                             c[0] * w.r[0].y + c[1] * w.r[1].y + c[2] * w.r[2].y + w.r[3].y,
                             c[0] * w.r[0].z + c[1] * w.r[1].z + c[2] * w.r[2].z + w.r[3].z, 1.0f};
        for (const Vec4& plane : context.frustumPlanes) {
            if (plane.x == 0 && plane.y == 0 && plane.z == 0) continue;  // an unset plane
            // Plane normals point inwards. With radius 2, a distance of -1.5 keeps the decal and
            // -2.5 drops it; at exactly -2 it stays.
            if (plane.x * centre.x + plane.y * centre.y + plane.z * centre.z + plane.w <
                -geometry->sphereRadius)
                return;
        }
    }
    visible_.push_back(record);
}

void oxGfxDecalSubPipeline::ReleaseDisplayListDecals() {
    for (oxGfxDecalDisplayListRecord* record : displayLists_) {
        // The list references must go before the record returns to the pool: AddDisplayListDecal
        // overwrites a reused record whole, and a reference left in it would be lost.
        ReleasePass(record->mainPass);
        ReleasePass(record->specularPass);
        displayListPool_.Release(record);
    }
    displayLists_.clear();
    displayListPool_.Reset();
}

// ---- Drawing --------------------------------------------------------------------------------------------

uint32_t oxGfxDecalSubPipeline::CopyTargets(oxGfxPCDevice& device) {
    // The shaders read copies because D3D9 does not support sampling a texture while drawing into
    // it. On a return of 1 the copies made so far are still held, and the caller has to call
    // ReleaseCopies.
    oxGfxPCCachedDevice& cache = *device.Cache();
    oxGfxRenderTargetManager* pool = g_GfxRenderTargetManager;
    // Target 2 is not copied, so copies_[2] stays null and ApplyPass binds nothing for MRT2.
    static constexpr uint32_t kCopied[3] = {0, 1, 3};
    for (uint32_t i : kCopied) {
        oxGfxPCRenderTarget* frame = FrameTarget(i);
        const oxGfxPCTexture* texture = frame ? frame->Texture() : nullptr;
        if (!frame || !texture || !frame->Surface()) continue;
        // A missing frame target is skipped above, but a copy still held is a failure: overwriting
        // its pointer would lose the reference.
        if (copies_[i] || !pool) return 1;
        oxGfxPCRenderTarget* copy =
            pool->GetOrCreateTarget(texture->width, texture->height, texture->format, 0, 0, 1);
        if (!copy || !copy->Surface()) return 1;
        // claimed_ remembers that the target was reserved here. A target that was already
        // exclusive keeps its mark when ReleaseCopies runs.
        if (!copy->exclusive && oxGfxRenderTargetManager::Reserve(copy) == 0) claimed_[i] = true;
        copy->AddRef();
        // Stored before the pixels are copied, so that ReleaseCopies also finds it when
        // StretchRect fails.
        copies_[i] = copy;
        if (cache.StretchRect(frame->Surface(), nullptr, copy->Surface(), nullptr, 2) != compat::gfx::kOk)
            return 1;
    }
    oxGfxPCRenderTarget* first = FrameTarget(0);
    // D3D9 does not accept null for target 0, so it is set only with a surface; targets 1 to 3 are
    // unbound by null.
    if (first && first->Surface()) cache.SetRenderTargetCached(0, first->Surface());
    for (uint32_t i = 1; i < 4; ++i) {
        oxGfxPCRenderTarget* target = FrameTarget(i);
        cache.SetRenderTargetCached(i, target ? target->Surface() : nullptr);
    }
    return 0;
}

// Works on a partial set and on an empty one, so it serves the failure path, the end of a frame
// and Terminate alike.
void oxGfxDecalSubPipeline::ReleaseCopies() {
    for (uint32_t i = 0; i < 4; ++i) {
        oxGfxPCRenderTarget* copy = std::exchange(copies_[i], nullptr);
        if (!copy) continue;
        // The mark is taken off before the release, because the target may no longer exist after
        // it.
        if (claimed_[i]) copy->exclusive = 0;
        claimed_[i] = false;
        ReleaseGfxResource(copy);
    }
}

// Main pass: colour is mixed by source alpha, and target alpha is scaled by one minus source
// alpha. Source 0.8 with alpha 0.25 over 0.4 gives 0.5, and a target alpha of 0.6 becomes 0.45.
// Specular pass: colour replaces, and alpha is added, so 0.1 more makes 0.55.
void oxGfxDecalSubPipeline::ApplyBlendStates(oxGfxPCDevice& device, bool specular) {
    // D3D blend values: zero 1, one 2, source alpha 5, inverse source alpha 6; add 1.
    if (!specular) {
        // Set for the main pass only; the specular pass relies on them, so it must follow a main
        // pass.
        DecalState(device, RenderState::AlphaTestEnable, 0);
        DecalState(device, RenderState::AlphaBlendEnable, 1);
        DecalState(device, RenderState::SeparateAlphaBlendEnable, 1);
    }
    DecalState(device, RenderState::SrcBlend, specular ? 2 : 5);
    DecalState(device, RenderState::DestBlend, specular ? 1 : 6);
    DecalState(device, RenderState::BlendOp, 1);
    DecalState(device, RenderState::SrcBlendAlpha, specular ? 2 : 1);
    DecalState(device, RenderState::DestBlendAlpha, specular ? 2 : 6);
    DecalState(device, RenderState::BlendOpAlpha, 1);
}

void oxGfxDecalSubPipeline::ApplyMasks(oxGfxPCDevice& device, const Masks& masks) {
    static constexpr RenderState kStates[4] = {RenderState::ColorWriteEnable, RenderState::ColorWriteEnable1,
                                               RenderState::ColorWriteEnable2,
                                               RenderState::ColorWriteEnable3};
    for (uint32_t i = 0; i < 4; ++i)
        DecalState(device, kStates[i], masks.target[i]);
}

bool oxGfxDecalSubPipeline::ApplyPass(oxGfxPCDevice& device, const oxGfxDecalPass& pass,
                                      const oxGfxMaterial* material) {
    // Both shaders must be the D3D kind; a null pointer fails the cast too, and then no device
    // state is touched.
    auto* vertex = dynamic_cast<oxGfxD3DVertexShader*>(pass.vertexShader);
    auto* pixel = dynamic_cast<oxGfxD3DPixelShader*>(pass.pixelShader);
    if (!vertex || !pixel) return false;
    oxGfxPCCachedDevice& cache = *device.Cache();
    device.SetShaders(vertex->DeviceShader(), pixel->DeviceShader(),
                      pass.displayList ? pass.displayList->declaration : nullptr);
    oxGfxDrawContext draw;
    draw.material = material;
    draw.lightFlag = 1;
    if (const oxGfxConstantTable* constants = vertex->ConstantTable()) constants->Apply(cache, &draw);
    const oxGfxConstantTable* constants = pixel->ConstantTable();
    if (constants) constants->Apply(cache, &draw);
    // Written after the constant tables have been applied, so that they cannot overwrite it.
    if (const oxGfxConstantTable::Entry* clip =
            constants ? constants->Find(DecalNamesOf().alphaClip) : nullptr;
        clip && clip->registerCount >= 1) {
        // The top byte of the flags as a fraction: 0x80 gives 128 / 255, about 0.502. Without a
        // material it is 0.
        const uint32_t reference = material ? material->flags >> 24 : 0;
        const float value[4] = {static_cast<float>(reference) / 255.0f, 0, 0, 0};
        cache.SetPixelShaderConstants(clip->firstRegister, value, 1);
    }
    if (const oxGfxSamplerTable* samplers = pixel->SamplerTable()) {
        for (uint32_t i = 0; i < 4; ++i) {
            const oxGfxSamplerTable::Entry* entry = samplers->FindSampler(DecalNamesOf().samplers[i]);
            const oxGfxPCTexture* texture = copies_[i] ? copies_[i]->Texture() : nullptr;
            // An unused sampler is reported by a shared empty entry, not by null, hence the
            // comparison with EmptyBinding.
            if (entry == oxGfxSamplerTable::EmptyBinding() || !texture) continue;
            device.SetTexture(entry->stage, texture->DeviceTexture());
            // In the numbering of the packed sampler word 2 is clamp and 1 is point, so the copies
            // are read unfiltered and without wrapping at the edges.
            device.SetSamplerAddress(entry->stage, 2, 2, 2);
            device.SetSamplerFilter(entry->stage, 1, 1, 1);
        }
    }
    // Last, so that the flush takes in the clip value as well as both tables' constants.
    cache.FlushShaderConstants();
    return true;
}

// Returns 1 when something needed is missing. Render ignores the result, so one failing decal does
// not stop the others.
uint32_t oxGfxDecalSubPipeline::DrawGeometryDecal(oxGfxPCDevice& device, oxGfxDecalGeometryRecord& record) {
    oxGfxPipelinePrimitive* primitive = record.primitive;
    auto* instance = primitive ? dynamic_cast<oxGfxInstance*>(primitive->instance) : nullptr;
    if (!record.material || !instance) return 1;
    auto* geometry = static_cast<oxGfxGenericPrimitive*>(
        static_cast<oxGfxPipelinePrimitiveGeometry*>(primitive)->subGeometry);
    if (!geometry) return 1;
    oxGfxPCCachedDevice& cache = *device.Cache();
    device.SetWorld(instance->node ? instance->node->World(0) : kMat44Identity);
    if (const auto* owner = dynamic_cast<const oxGfxGenericGeometry*>(geometry->owner))
        owner->BindIndexBuffer(&cache);
    if (geometry->BindStreams(cache) != 0) return 1;
    const uint32_t flags = record.material->flags;
    // Flags of 0x0001000A give depth test on, cull mode 2 and fill field 2; D3D fill modes start
    // at 1, so the field becomes 3, solid.
    device.SetRenderState(kGfxRsZEnable, flags >> 16 & 1);
    device.SetRenderState(kGfxRsCullMode, flags & 3);
    DecalState(device, RenderState::FillMode, (flags >> 2 & 3) + 1);
    device.SetRenderState(kGfxRsZWriteEnable, record.writePosition);
    device.SetRenderState(kGfxRsAlphaTestEnable, 0);
    // D3D takes the float's bits in an integer state; a numeric conversion would turn 0.002 into
    // 0.
    DecalState(device, RenderState::DepthBias, std::bit_cast<uint32_t>(record.zBias));

    ApplyBlendStates(device, false);
    ApplyMasks(device, MainPassMasks(record.hasNormals, record.noPrelightIncrust));
    // If the main pass cannot be applied, the specular pass is skipped as well.
    if (!ApplyPass(device, record.mainPass, record.material)) return 1;
    geometry->Draw(cache);

    ApplyBlendStates(device, true);
    ApplyMasks(device, SpecularPassMasks(record.writePosition, record.noPrelightIncrust, device.vendor,
                                         device.capabilities[kGfxCapHalfFloatTargetBlend] != 0));
    // A decal that writes position moves its alpha pass towards the viewer unless its material says how.
    if (record.zBias == 0.0f && record.writePosition)
        DecalState(device, RenderState::DepthBias, std::bit_cast<uint32_t>(kPositionDepthBias));
    // World matrix, streams, cull and depth test still stand from the main pass; only blending,
    // masks, perhaps the bias, and the shaders change.
    if (!ApplyPass(device, record.specularPass, record.material)) return 1;
    geometry->Draw(cache);
    return 0;
}

uint32_t oxGfxDecalSubPipeline::DrawDisplayListDecal(oxGfxPCDevice& device,
                                                     oxGfxDecalDisplayListRecord& record) {
    const oxGfxDisplayListEntry* list = record.displayList;
    // Taking the material only when there is an entry lets one test below cover both.
    const oxGfxMaterial* material = list ? record.material : nullptr;
    oxGfxGenericDisplayListManager* lists = DisplayLists();
    if (!material || !lists || list->indexCount == 0) return 1;
    oxGfxPCCachedDevice& cache = *device.Cache();
    device.SetWorld(list->desc.worldTransform);
    // The frame's index buffer and the entry's place in its vertex buffer.
    if (!lists->BindEntry(cache, *list)) return 1;
    // Both faces: the decal manager winds each quad from its corners' cross product, which in this world's
    // right-handed frame turns the strip's front face away from the surface it lies on, so the material's
    // cull mode would drop every display-list decal seen from above.
    device.SetRenderState(kGfxRsCullMode, 0);
    // Fill, depth and cull are fixed here and not taken from the material's flags: solid, no depth
    // test, no depth write.
    DecalState(device, RenderState::FillMode, 3);
    device.SetRenderState(kGfxRsZWriteEnable, 0);
    device.SetRenderState(kGfxRsZEnable, 0);
    device.SetRenderState(kGfxRsAlphaTestEnable, 0);
    ApplyBlendStates(device, false);
    ApplyMasks(device, MainPassMasks(record.hasNormals, false));
    if (!ApplyPass(device, record.mainPass, material)) return 1;
    lists->DrawIndexed(device, *list);
    ApplyBlendStates(device, true);
    // Position is never written for this kind, so target 3 gets green at most: {8, 0, 8, 2} with
    // half-float blending and a vendor other than 2.
    ApplyMasks(device, SpecularPassMasks(false, false, device.vendor,
                                         device.capabilities[kGfxCapHalfFloatTargetBlend] != 0));
    if (!ApplyPass(device, record.specularPass, material)) return 1;
    lists->DrawIndexed(device, *list);
    return 0;
}

uint32_t oxGfxDecalSubPipeline::Render(oxGfxViewContext& context) {
    if (!HasWork()) return 0;
    oxGfxPCDevice* device = Device();
    if (device) ZORVA_ASSERT_THREAD(device->renderThreadId, "the render thread");
    uint32_t result = 0;
    bool any = !visible_.empty();
    for (oxGfxDecalDisplayListRecord* record : displayLists_) {
        const float* bounds = record->displayList ? record->displayList->desc.boundingSphere : nullptr;
        const Vec4 sphere = bounds ? Vec4{bounds[0], bounds[1], bounds[2], bounds[3]} : Vec4{0, 0, 0, 0};
        // Reset before the test, so a record without bounds, or with radius 0, counts as visible.
        record->visible = 1;
        if (sphere.w > 0.0f) {
            for (const Vec4& plane : context.frustumPlanes) {
                // A sphere that just touches the plane from outside is dropped here, unlike in
                // Submit. An all-zero plane yields 0, which cannot cull a positive radius, so it
                // needs no test of its own.
                if (plane.x * sphere.x + plane.y * sphere.y + plane.z * sphere.z + plane.w <= -sphere.w) {
                    record->visible = 0;
                    break;
                }
            }
        }
        any = any || record->visible;
    }
    // With nothing visible the target copies are saved, but the cleanup below still runs.
    if (any && device && device->Cache()) {
        if (CopyTargets(*device) != 0) {
            // Copies made before the failure go back, or every later frame would find them held.
            ReleaseCopies();
            result = 1;
        } else {
            // One bit per copied target: copies of 0, 1 and 3 give 1 + 2 + 8 = 11. A failed copy
            // leaves the previous mask in place.
            lastCopyMask_ = 0;
            for (uint32_t i = 0; i < 4; ++i)
                if (copies_[i]) lastCopyMask_ |= 1u << i;
            const oxGfxViewport& v = context.viewport;
            // Must follow CopyTargets, because binding render target 0 in D3D9 resets the viewport
            // to the whole target.
            device->ApplyViewport({v.x, v.y, v.width, v.height, v.minZ, v.maxZ});
            for (oxGfxDecalGeometryRecord* record : visible_)
                DrawGeometryDecal(*device, *record);
            // Display-list decals set no bias of their own and would otherwise inherit the last
            // geometry decal's.
            DecalState(*device, RenderState::DepthBias, 0);
            for (oxGfxDecalDisplayListRecord* record : displayLists_)
                if (record->visible) DrawDisplayListDecal(*device, *record);
            // Bias and blending are put back so that they do not leak into whatever is drawn next.
            DecalState(*device, RenderState::DepthBias, 0);
            DecalState(*device, RenderState::SlopeScaleDepthBias, 0);
            DecalState(*device, RenderState::AlphaBlendEnable, 0);
            ReleaseCopies();
        }
    }
    // Runs on each path past the first test, even after a failure or without a device, so no
    // record is drawn again from an old submission. The geometry records themselves stay
    // registered.
    visible_.clear();
    // Opens all channels of the four targets again, since the passes leave narrow masks behind.
    if (device && device->Cache()) ApplyMasks(*device, {{15, 15, 15, 15}});
    // Display-list decals last one frame and have to be added again for the next.
    ReleaseDisplayListDecals();
    return result;
}
