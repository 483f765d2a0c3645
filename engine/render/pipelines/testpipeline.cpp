/*
 * Draws geometry and display lists with the shader pair of their material, into the frame's
 * targets or into a colour and depth pair of its own. Geometry is taken once into a numbered slot;
 * Submit then places it, tests it against the view's frustum and queues it as opaque or blended.
 * Display lists are queued straight from AddPrimitive. Render draws the sub-pipelines, the opaque
 * records, the display lists and the blended records in that order and then empties the queues, so
 * geometry must be submitted again for each frame it should show in.
 */
#include "engine/render/pipelines/testpipeline.h"

#include "compat/gfx/types.h"
#include "engine/platform/contract.h"
#include "engine/platform/math/halffloat.h"
#include "engine/render/core/device/cacheddevice.h"
#include "engine/render/core/device/pcdevice.h"
#include "engine/render/core/displaylists/batch.h"
#include "engine/render/core/displaylists/displaylist.h"
#include "engine/render/core/geometry/geometry.h"
#include "engine/render/core/geometry/material.h"
#include "engine/render/core/geometry/primitive.h"
#include "engine/render/core/library/genericlib.h"
#include "engine/render/core/resources/resourcetypes.h"
#include "engine/render/core/shaders/shadermanager.h"
#include "engine/render/core/shaders/shadertables.h"
#include "engine/render/core/textures/texture.h"
#include "engine/render/pipelines/meta/primitive.h"
#include "engine/render/pipelines/meta/viewcontext.h"
#include "engine/render/scene/camera.h"
#include "engine/render/scene/hierarchy.h"
#include "engine/render/scene/instance.h"
#include "engine/render/scene/scene.h"
#include "engine/render/shaders/constants.h"

namespace {

constexpr uint32_t kTestPipelineBlendBit = 1u << 19;
constexpr uint32_t kTestPipelineShaderKind = 0;

// The shader pair of a material, or false.
bool TestPipelineShaders(const oxGfxMaterial& material, oxGfxResource*& vertex, oxGfxResource*& pixel) {
    oxGfxPCShaderManager* shaders = g_GfxShaderManager;
    vertex = pixel = nullptr;
    if (!shaders || !shaders->HasPipelineKind(material.shaderName, kTestPipelineShaderKind)) return false;
    // GetShader answers 0 on success. The casts refuse a null as well as a resource of another
    // type. On false the two pointers may still be set, so callers use them only on true.
    return shaders->GetShader(oxGfxHashcode(material.spec), &vertex, &pixel, kTestPipelineShaderKind,
                              material.shaderName) == 0 &&
           dynamic_cast<oxGfxD3DVertexShader*>(vertex) && dynamic_cast<oxGfxD3DPixelShader*>(pixel);
}

// A primitive without an instance, or whose instance is no oxGfxInstance, counts as single.
// AddPrimitive declines the multiple ones for display lists and geometry alike; a RenderTuple has
// room for one world matrix.
bool TestPipelineOfMultipleInstance(const oxGfxPipelinePrimitive& primitive) {
    const auto* instance = dynamic_cast<const oxGfxInstance*>(primitive.instance);
    return instance && instance->Type() == kGfxMultipleInstanceType;
}

}  // namespace

oxGfxGenericPipelineTest::oxGfxGenericPipelineTest() : oxGfxPipeline(kTag) {
    opaque_.reserve(5);
    blended_.reserve(5);
}

oxGfxGenericPipelineTest::~oxGfxGenericPipelineTest() {
    // Terminate comes before the deletes because it goes through the records to reset the
    // primitives they name. Those primitives must therefore still exist here.
    Terminate();
    ReleaseOwnTargets();
    for (RenderTuple* record : records_)
        delete record;
}

oxGfxPCDevice* oxGfxGenericPipelineTest::Device() const {
    // A device set on the pipeline wins over the library's. The result is null when there is
    // neither, which Render checks.
    if (device_) return device_;
    oxGfxGenericLib* lib = g_GfxGenericLib;
    return lib ? lib->deviceWrapper : nullptr;
}

uint32_t oxGfxGenericPipelineTest::AddPrimitive(oxGfxPipelinePrimitive* primitive) {
    if (!primitive) return kGfxPrimitiveDeclined;
    // Sub-pipelines get the first choice; what one of them takes gets no record here.
    if (DispatchToChildren(primitive) == kGfxPrimitiveTaken) return kGfxPrimitiveTaken;
    oxGfxMaterial* material = primitive->material;
    // A display-list entry without a material of its primitive draws with its own list's.
    const oxGfxDisplayListEntry* listEntry = nullptr;
    if (primitive->IsKind(oxGfxPipelinePrimitive::kDisplayList)) {
        listEntry = static_cast<const oxGfxDisplayListEntry*>(
            static_cast<oxGfxPipelinePrimitiveDisplayList*>(primitive)->displayList);
        if (!material && listEntry) material = listEntry->desc.material;
    }
    if (!material) return kGfxPrimitiveDeclined;
    const bool blended = (material->flags & kTestPipelineBlendBit) != 0;
    // This is tested only when a primitive is added, so changing skipBlended later does not affect
    // records already taken.
    if (skipBlended && blended) return kGfxPrimitiveDeclined;
    if (TestPipelineOfMultipleInstance(*primitive)) return kGfxPrimitiveDeclined;
    oxGfxResource* vertex = nullptr;
    oxGfxResource* pixel = nullptr;

    // A display list is kept for the frame it belongs to.
    if (primitive->IsKind(oxGfxPipelinePrimitive::kDisplayList)) {
        const oxGfxDisplayListEntry* entry = listEntry;
        if (!entry || !TestPipelineShaders(*material, vertex, pixel)) return kGfxPrimitiveDeclined;
        // The tuple is stored by value and gets no slot, so Record cannot find it and Submit is
        // not needed. It lasts until the next Empty.
        RenderTuple tuple;
        tuple.index = -1;
        tuple.item = primitive;
        tuple.material = material;
        tuple.vertexShader = vertex;
        tuple.pixelShader = pixel;
        tuple.displayList = entry;
        tuple.layout = static_cast<oxGfxPipelinePrimitiveDisplayList*>(primitive)->layout;
        displayLists_.push_back(tuple);
        return kGfxPrimitiveTaken;
    }

    if (!primitive->IsKind(oxGfxPipelinePrimitive::kGeometry)) return kGfxPrimitiveDeclined;
    auto* geometryPrimitive = static_cast<oxGfxPipelinePrimitiveGeometry*>(primitive);
    auto* source = static_cast<const oxGfxGenericPrimitive*>(geometryPrimitive->subGeometry);
    if (!source || !source->vertexBuffer) return kGfxPrimitiveDeclined;
    if (!TestPipelineShaders(*material, vertex, pixel)) return kGfxPrimitiveDeclined;

    uint32_t slot;
    // The slot freed last is used again first; the table grows only when no slot is free.
    if (!freeSlots_.empty()) {
        slot = freeSlots_.back();
        freeSlots_.pop_back();
    } else {
        slot = static_cast<uint32_t>(records_.size());
        records_.push_back(nullptr);
    }
    if (!records_[slot]) records_[slot] = new RenderTuple;
    // The record object stays at its address while its contents start afresh, so nothing of the
    // slot's former primitive remains. The queues hold these addresses, which growth of the table
    // does not move.
    RenderTuple& record = *records_[slot] = RenderTuple();
    record.item = primitive;
    record.material = material;
    record.vertexShader = vertex;
    record.pixelShader = pixel;
    record.source = source;
    // Null when the owner is of another type; DrawTuple then binds no index buffer for the record.
    record.geometry = dynamic_cast<const oxGfxGenericGeometry*>(source->owner);
    // Stored one higher than the slot so that 0 can mean "no record": the first geometry gets slot
    // 0 and pipelineData 1.
    primitive->pipelineData = slot + 1;
    primitive->handler = nullptr;
    return kGfxPrimitiveTaken;
}

oxGfxGenericPipelineTest::RenderTuple* oxGfxGenericPipelineTest::Record(
    const oxGfxPipelinePrimitive* primitive) const {
    // Zero has to be ruled out before the subtraction below, which would wrap around. With 3
    // records the valid numbers are 1 to 3.
    if (!primitive || primitive->pipelineData == 0 || primitive->pipelineData > records_.size())
        return nullptr;
    RenderTuple* record = records_[primitive->pipelineData - 1];
    // A number in range is not enough: the slot must also name this very primitive, or a stale or
    // foreign number would reach another primitive's record.
    return record && record->item == primitive ? record : nullptr;
}

bool oxGfxGenericPipelineTest::RemovePrimitive(oxGfxPipelinePrimitive* primitive) {
    if (RemoveFromChildren(primitive)) return true;
    RenderTuple* record = Record(primitive);
    if (!record) return false;
    // A queued record of this frame goes too.
    std::erase(opaque_, record);
    // Without this, Render would draw an emptied record, or another primitive's once the slot is
    // used again.
    std::erase(blended_, record);
    // The slot number is read from pipelineData, so it must be saved before the field is cleared.
    // The record itself stays allocated for the next user of the slot.
    freeSlots_.push_back(primitive->pipelineData - 1);
    primitive->pipelineData = 0;
    *record = RenderTuple();
    return true;
}

void oxGfxGenericPipelineTest::Submit(oxGfxViewContext& context, oxGfxPipelinePrimitive* primitive) {
    RenderTuple* record = Record(primitive);
    if (!record || !record->source) return;
    auto* instance = dynamic_cast<oxGfxInstance*>(primitive->instance);
    // The matrix is copied at submission, and DrawTuple uses this copy; a node that moves
    // afterwards shows its new place only after another Submit. Without an instance or a node the
    // geometry is drawn where it was modelled.
    record->world = instance && instance->node ? instance->node->World(0) : kMat44Identity;
    const Mat44& w = record->world;
    const float* c = record->source->sphereCenter;
    // Row-vector convention, with the translation in the fourth row: centre (1, 0, 0) with
    // unrotated axes and r[3] = (10, 0, 0) gives (11, 0, 0).
    const Vec4 centre{c[0] * w.r[0].x + c[1] * w.r[1].x + c[2] * w.r[2].x + w.r[3].x,
                      c[0] * w.r[0].y + c[1] * w.r[1].y + c[2] * w.r[2].y + w.r[3].y,
                      c[0] * w.r[0].z + c[1] * w.r[1].z + c[2] * w.r[2].z + w.r[3].z, 0.0f};
    // The instance's userWord is its scale as a 16-bit half float: 0x4000 is 2.0, so a radius of 3
    // becomes 6. The world matrix is not consulted for the radius.
    const float radius = record->source->sphereRadius * (instance ? HalfToFloat(instance->userWord) : 1.0f);
    // A sphere is dropped only when it lies wholly outside one plane. With radius 2, a centre at
    // -1.5 is kept and one at -2.5 is dropped. The comparison takes the plane normals to be of
    // unit length.
    for (const Vec4& plane : context.frustumPlanes) {
        if (plane.x == 0 && plane.y == 0 && plane.z == 0) continue;  // an unset plane
        if (plane.x * centre.x + plane.y * centre.y + plane.z * centre.z + plane.w < -radius) return;
    }
    // The flag is read at each submission, so a material whose blend bit changes moves to the
    // other queue with its next Submit.
    if (record->material && (record->material->flags & kTestPipelineBlendBit))
        blended_.push_back(record);
    else
        opaque_.push_back(record);
}

void oxGfxGenericPipelineTest::DrawTuple(oxGfxPCDevice& device, const RenderTuple& tuple) {
    oxGfxPCCachedDevice* cache = device.Cache();
    auto* vertex = dynamic_cast<oxGfxD3DVertexShader*>(tuple.vertexShader);
    auto* pixel = dynamic_cast<oxGfxD3DPixelShader*>(tuple.pixelShader);
    if (!cache || !vertex || !pixel) return;
    if (tuple.displayList) {
        const oxGfxGenericDisplayListManager* lists = oxGfxGenericDisplayListManager::Existing();
        const oxGfxDisplayListEntry& entry = *tuple.displayList;
        // An empty entry, or one whose buffers cannot be bound, is skipped before any shader or
        // transform is set.
        if (!lists || entry.indexCount == 0 || !lists->BindEntry(*cache, entry)) return;
        device.SetWorld(entry.desc.worldTransform);
        // Vertices without a fixed-function code are described by their group's layout.
        const bool declared = entry.desc.vertexFormat == 0 && tuple.layout && tuple.layout->declaration;
        device.SetShaders(vertex->DeviceShader(), pixel->DeviceShader(),
                          declared ? tuple.layout->declaration : nullptr);
        // In Direct3D 9 a fixed-function vertex code and a vertex declaration replace each other,
        // so the last one set counts. This call therefore follows SetShaders, which got a null
        // declaration for such entries.
        if (entry.desc.vertexFormat != 0) cache->Device()->SetFVF(entry.desc.vertexFormat);
        if (tuple.material) SetupMaterialBlendStates(*cache, tuple.material->flags);
        // The shaders' named parameters (the world-view-projection of the scene's camera among them).
        oxGfxDrawContext draw;
        draw.material = tuple.material;
        draw.camera = camera_;
        // The tables read the material and camera from the draw context. Their constants are
        // gathered in the cache, so the flush must come after both tables and before the draw.
        if (const oxGfxConstantTable* table = vertex->ConstantTable()) table->ApplyVertex(*cache, &draw);
        if (const oxGfxConstantTable* table = pixel->ConstantTable()) table->ApplyPixel(*cache, &draw);
        cache->FlushShaderConstants();
        // The entry's own texture (a movie's bitmap), clamped and filtered.
        if (entry.desc.texture) {
            const auto* texture = reinterpret_cast<const oxGfxPCTexture*>(entry.desc.texture);
            // Set after the constant tables, so that stage 0 ends with the entry's texture even if
            // a table put another there.
            cache->SetTextureCached(0, texture->DeviceTexture());
            device.SetSamplerAddress(0, 2, 2, 2);
            device.SetSamplerFilter(0, 2, 2, 0);
        }
        lists->DrawIndexed(device, entry);
        return;
    }
    if (!tuple.source) return;
    device.SetWorld(tuple.world);
    const oxGfxGenericDisplayList* layout = tuple.source->displayList;
    device.SetShaders(vertex->DeviceShader(), pixel->DeviceShader(), layout ? layout->declaration : nullptr);
    // Any result but 0 means the vertex streams are not in place, and the record is not drawn.
    if (tuple.source->BindStreams(*cache) != 0) return;
    if (tuple.geometry) tuple.geometry->BindIndexBuffer(cache);
    if (tuple.material) SetupMaterialBlendStates(*cache, tuple.material->flags);
    cache->FlushShaderConstants();
    tuple.source->Draw(*cache);
}

uint32_t oxGfxGenericPipelineTest::Render(oxGfxViewContext& context) {
    ZORVA_ASSERT_RENDER_THREAD();
    oxGfxPCDevice* device = Device();
    if (!device || !device->Cache()) {
        // The queues are dropped on failure too; otherwise this frame's records would be drawn
        // again along with the next frame's.
        Empty();
        return 1;
    }
    // The width alone is the switch: 0 means the frame's targets.
    const bool own = ownWidth_ != 0;
    // Into its own targets the frame is drawn (and cleared as the scene asks) even when empty: whoever
    // shows the texture sees this frame, not an old one.
    if (!own && opaque_.empty() && blended_.empty() && displayLists_.empty() && !HasWork()) return 0;
    if (own) {
        if (!OwnTargets()) {
            Empty();
            return 1;
        }
        oxGfxPCCachedDevice* cache = device->Cache();
        cache->SetRenderTargetCached(0, ownColour_->Surface());
        // Surfaces left in the further target slots by an earlier pass would otherwise be drawn to
        // along with this one.
        for (uint32_t i = 1; i < 4; ++i)
            cache->SetRenderTargetCached(i, nullptr);
        device->SetDepthStencilSurface(ownDepth_->Surface());
        // Direct3D 9 resets the viewport when render target 0 changes, so it is set after the
        // targets. The view's offset and size do not apply here: a 256 by 128 target gets (0, 0,
        // 256, 128), with only the depth range taken from the view.
        device->ApplyViewport({0, 0, ownWidth_, ownHeight_, context.viewport.minZ, context.viewport.maxZ});
        if (context.clearFlags) device->Clear(context.clearFlags, context.clearColour, context.clearDepth, 0);
    } else {
        device->ApplyViewport({context.viewport.x, context.viewport.y, context.viewport.width,
                               context.viewport.height, context.viewport.minZ, context.viewport.maxZ});
    }
    // This clear is asked for on the pipeline itself and works once: the flags are zeroed so that
    // the next frame keeps its contents unless asked again.
    if (clearFlags) device->Clear(clearFlags, clearColour, clearDepth, 0);
    clearFlags = 0;
    for (oxGfxSubPipeline* child : children) {
        // Each sub-pipeline gets its own copy, so fields it changes do not reach the next one or
        // the drawing below.
        oxGfxViewContext copy = context;
        child->Render(copy);
    }
    for (const RenderTuple* record : opaque_)
        DrawTuple(*device, *record);
    // Display lists are written in the scene's view: its camera's.
    camera_ = context.camera;
    if (!displayLists_.empty() && camera_) {
        device->SetView(camera_->view);
        device->SetProjection(camera_->projection);
    }
    for (const RenderTuple& record : displayLists_)
        DrawTuple(*device, record);
    // The camera belongs to the context of this call, so the pointer is not kept beyond the
    // display lists, which are its only users.
    camera_ = nullptr;
    // Blended records come last, over what is already drawn, in the order of their submission;
    // nothing here sorts them by depth.
    for (const RenderTuple* record : blended_)
        DrawTuple(*device, *record);
    // The last material may have left blending on, which would carry over into whatever is drawn
    // next.
    device->Cache()->SetD3DRenderStateCached(compat::gfx::RenderState::AlphaBlendEnable, 0);
    if (own) BindFrameTargets(*device);
    Empty();
    return 0;
}

void oxGfxGenericPipelineTest::RenderIntoOwnTarget(uint32_t width, uint32_t height) {
    // Asking for the current size again costs nothing and keeps the targets. Any other size gives
    // them up, and the next Render makes new ones; width 0 goes back to the frame's targets.
    if (width == ownWidth_ && height == ownHeight_) return;
    ReleaseOwnTargets();
    ownWidth_ = width;
    ownHeight_ = height;
}

bool oxGfxGenericPipelineTest::OwnTargets() {
    if (ownColour_ && ownDepth_) return true;
    oxGfxRenderTargetManager* targets = g_GfxRenderTargetManager;
    if (!targets) return false;
    // Each kept for this pipeline alone, so that no other user of a target of the same size draws over it.
    const auto take = [&](oxGfxPCRenderTarget*& slot, uint32_t format) {
        // A slot already filled is kept, so if the depth target fails after the colour one
        // succeeded, the next call tries only the depth target.
        if (slot) return true;
        oxGfxPCRenderTarget* target = targets->GetOrCreateTarget(ownWidth_, ownHeight_, format, 0, 0, 1);
        if (!target || !target->Surface() || oxGfxRenderTargetManager::Reserve(target) != 0) return false;
        // The pipeline's own reference, given back in ReleaseOwnTargets. It is taken only once the
        // reservation succeeded, so a failure leaves nothing to undo in the slot.
        target->AddRef();
        slot = target;
        return true;
    };
    if (!take(ownColour_, 0) || !take(ownDepth_, kOwnDepthFormat)) return false;
    // The scene shows what it draws through them: its render target is the depth target, its first
    // surface the colour one.
    if (ownScene_) {
        if (!ownScene_->renderTarget) {
            // The scene holds a reference of its own, separate from the pipeline's.
            ownDepth_->AddRef();
            ownScene_->renderTarget = ownDepth_;
        }
        if (!ownScene_->surfaces[0]) {
            ownColour_->AddRef();
            ownScene_->surfaces[0] = ownColour_;
        }
    }
    return true;
}

void oxGfxGenericPipelineTest::ReleaseOwnTargets() {
    for (oxGfxPCRenderTarget** slot : {&ownColour_, &ownDepth_}) {
        if (oxGfxPCRenderTarget* target = *slot) {
            *slot = nullptr;
            // The reservation is lifted while the reference is still held, since the target may be
            // gone after the release.
            target->exclusive = 0;
            ReleaseGfxResource(target);
        }
    }
}

// The frame's colour and depth targets, as the scenes after this one expect them.
void oxGfxGenericPipelineTest::BindFrameTargets(oxGfxPCDevice& device) {
    oxGfxRenderTargetManager* targets = g_GfxRenderTargetManager;
    if (!targets) return;
    // Colour and depth are restored independently; when one has no surface, its current binding
    // stays.
    if (oxGfxPCRenderTarget* main = targets->MainTarget(); main && main->Surface())
        device.Cache()->SetRenderTargetCached(0, main->Surface());
    if (oxGfxPCRenderTarget* depth = targets->DepthBufferTarget(); depth && depth->Surface())
        device.SetDepthStencilSurface(depth->Surface());
}

void oxGfxGenericPipelineTest::Empty() {
    opaque_.clear();
    blended_.clear();
    displayLists_.clear();
}

uint32_t oxGfxGenericPipelineTest::Terminate() {
    Empty();
    for (RenderTuple* record : records_) {
        // Free slots name no primitive and are passed over, which also makes a second Terminate
        // harmless.
        if (!record || !record->item) continue;
        record->item->pipelineData = 0;
        *record = RenderTuple();
    }
    freeSlots_.clear();
    // Pushed from the highest down because AddPrimitive takes from the back: 3 records give 2, 1,
    // 0, and slot 0 is handed out first. The records stay allocated until the destructor.
    for (uint32_t slot = static_cast<uint32_t>(records_.size()); slot-- > 0;)
        freeSlots_.push_back(slot);
    return oxGfxPipeline::Terminate();
}
