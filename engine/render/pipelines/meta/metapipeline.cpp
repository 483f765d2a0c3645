/*
 * Keeps the scene's instances as chains of pooled primitives and hands each primitive to the
 * pipelines in the order they were added. Adding an instance builds its chain and offers every
 * part around; Render then picks a level of detail per visible instance, submits the matching
 * primitives, and runs the pipelines one after another. Display lists take the same offer but live
 * for one frame outside the instance map. Init has to take the pools before instances are added,
 * and an instance must be removed with the same kind of geometry it was added with.
 */
#include "engine/render/pipelines/meta/metapipeline.h"

#include <algorithm>

#include "engine/platform/containers/poolregistry.h"
#include "engine/render/core/device/pcdevice.h"
#include "engine/render/core/displaylists/displaylistgroup.h"
#include "engine/render/core/library/genericlib.h"
#include "engine/render/core/library/gfxlib.h"
#include "engine/render/core/library/gfxlog.h"
#include "engine/render/core/records/helpers.h"
#include "engine/render/pipelines/meta/view.h"
#include "engine/render/scene/camera.h"
#include "engine/render/scene/hierarchy.h"
#include "engine/render/scene/instance.h"

namespace {

// The type-specific fields a copy carries over from the primitive it was made for.
void CopyFields(oxGfxPipelinePrimitive& to, const oxGfxPipelinePrimitive& from) {
    // The links, owner and substitute state are left out: next and pipeline belong to the copy's
    // own place in the chain and are set by Offer.
    to.instance = from.instance;
    to.level = from.level;
    to.material = from.material;
}
void CopyFields(oxGfxPipelinePrimitiveGeometry& to, const oxGfxPipelinePrimitiveGeometry& from) {
    // The cast picks the base overload; without it the call would resolve to this function and
    // recurse without end.
    CopyFields(static_cast<oxGfxPipelinePrimitive&>(to), from);
    to.subGeometry = from.subGeometry;
    to.geometry = from.geometry;
}
void CopyFields(oxGfxPipelinePrimitiveDisplayList& to, const oxGfxPipelinePrimitiveDisplayList& from) {
    CopyFields(static_cast<oxGfxPipelinePrimitive&>(to), from);
    to.displayList = from.displayList;
    to.layout = from.layout;
}

template <class T>
oxGfxPCLFPool<T>* TakePool(uint32_t capacity) {
    oxGfxPoolRegistry* registry = g_GfxPoolRegistry;
    if (!registry) return nullptr;
    // The capacity is set before the pool is fetched. Callers have to cope with null, which comes
    // back when there is no registry.
    registry->PresetCapacity<T>(capacity);
    return registry->GetPool<T>();
}

// The first material of a chain drawn with the impostor shader, or null.
oxGfxMaterial* MetaImpostorMaterial(const oxGfxPipelinePrimitive* chain) {
    for (const oxGfxPipelinePrimitive* p = chain; p; p = p->next)
        if (oxGfxImpostors::UsesImpostorShader(p->material)) return p->material;
    return nullptr;
}

template <class T>
void GiveBack(oxGfxPCLFPool<T>*& pool) {
    // The pool is shared by primitive type, so this gives up a share through the type. Clearing
    // the pointer makes a repeated call do nothing.
    if (pool) oxGfxReleaseSharedPool<T>();
    pool = nullptr;
}

}  // namespace

namespace {

// A primitive leaving gives back the substitute it holds.
void DropSubstitute(oxGfxPipelinePrimitive* primitive) {
    // A non-null original is the sign that the primitive holds a reference on material. The
    // original itself carries no extra reference, so it is put back without one.
    if (!primitive->original) return;
    oxGfxMaterial* held = primitive->material;
    // The field is restored before the release, so the primitive never points at a material that
    // may just have been destroyed.
    primitive->material = primitive->original;
    primitive->original = nullptr;
    ReleaseGfxResource(held);
}

}  // namespace

oxGfxMetaPipeline::oxGfxMetaPipeline() : oxGfxTaggedObject(kTag) {}

// Takes ownership of the list. If it cannot be stored it is freed here, so the caller's pointer is
// dead when the call returns.
void oxGfxMetaPipeline::AddTimedCache(oxGfxQueryList* list) {
    if (list && !timedCaches_.PushBack(list)) {
        FreeQueryList(*list);
        delete list;
    }
}

oxGfxMetaPipeline::~oxGfxMetaPipeline() {
    // The pipelines first: a pipeline that fills a timed cache empties it when it ends.
    for (oxGfxPipeline* pipeline = first_; pipeline;) {
        // The link is read first, because the pipeline may be deleted on the next line. One that
        // others still reference survives.
        oxGfxPipeline* following = pipeline->next;
        if (--pipeline->refCount < 1) delete pipeline;
        pipeline = following;
    }
    first_ = nullptr;
    for (oxGfxQueryList* cache : timedCaches_) {
        FreeQueryList(*cache);
        delete cache;
    }
    timedCaches_.Clear();
    // The primitives still mapped go back to their pools without asking their (deleted) pipelines.
    for (InstanceMap::Node* node = instances_.Begin(); node != InstanceMap::End();
         node = InstanceMap::Next(node)) {
        for (oxGfxPipelinePrimitive* primitive = node->value; primitive;) {
            oxGfxPipelinePrimitive* following = primitive->next;
            // Clearing the owner keeps a primitive from going back to its pool with a pointer to a
            // deleted pipeline.
            primitive->pipeline = nullptr;
            DropSubstitute(primitive);
            // The kind decides the pool, since the instance's geometry is not consulted here.
            // Display-list primitives do not occur, as they are not put in the map.
            switch (primitive->kind) {
                case oxGfxPipelinePrimitive::kGeometry:
                    if (geometryPool_)
                        geometryPool_->Release(static_cast<oxGfxPipelinePrimitiveGeometry*>(primitive));
                    break;
                case oxGfxPipelinePrimitive::kHeightmap:
                    if (heightmapPool_)
                        heightmapPool_->Release(static_cast<oxGfxPipelinePrimitiveHeightmap*>(primitive));
                    break;
                default:
                    if (plainPool_) plainPool_->Release(primitive);
                    break;
            }
            primitive = following;
        }
    }
    instances_.Clear();
    ReleasePools();
}

void oxGfxMetaPipeline::ReleasePools() {
    // Display-list primitives are in no chain, so nobody returns them one by one; the reset takes
    // them all back before the pool goes.
    if (displayListPool_) displayListPool_->Reset();
    GiveBack(geometryPool_);
    GiveBack(heightmapPool_);
    GiveBack(displayListPool_);
    GiveBack(plainPool_);
}

// Appends at the tail, so the order of the calls is the order in which pipelines are offered
// primitives and drawn. The pipeline must not be in a list already, because its next link is
// overwritten. It gets one reference, which the destructor gives back.
void oxGfxMetaPipeline::AddPipeline(oxGfxPipeline* pipeline) {
    if (!pipeline) return;
    pipeline->refCount += 1;
    pipeline->owner = this;
    pipeline->next = nullptr;
    oxGfxPipeline** link = &first_;
    while (*link)
        link = &(*link)->next;
    *link = pipeline;
}

oxGfxSceneInstance* oxGfxMetaPipeline::DisplayListInstance() {
    static oxGfxSceneInstance instance;
    return &instance;
}

// Can be called again: pools already held and pipelines already initialised are left alone, so a
// repeat retries just what failed. The result is 0 even then; ready_ tells whether every pipeline
// attempted in this call succeeded.
uint32_t oxGfxMetaPipeline::Init() {
    DisplayListInstance();
    frameCounter_ = 0;
    if (!geometryPool_) geometryPool_ = TakePool<oxGfxPipelinePrimitiveGeometry>(kGeometryCapacity);
    if (!heightmapPool_) heightmapPool_ = TakePool<oxGfxPipelinePrimitiveHeightmap>(kHeightmapCapacity);
    if (!plainPool_) plainPool_ = TakePool<oxGfxPipelinePrimitive>(kPlainCapacity);
    if (!displayListPool_)
        displayListPool_ = TakePool<oxGfxPipelinePrimitiveDisplayList>(kDisplayListCapacity);
    uint32_t failures = 0;
    for (oxGfxPipeline* pipeline = first_; pipeline; pipeline = pipeline->next)
        if (!pipeline->initialised) failures += pipeline->Init();
    timedCaches_.Reserve(1);
    // The impostor blocks: sized before the first one is taken.
    if (impostors_.PoolSize() != kImpostorBlocks && !impostors_.SetPoolSize(kImpostorBlocks))
        oxGfxLogPrintf(kGfxLogError, "oxGfxMetaPipeline::Init() - No room for %u impostor blocks",
                       kImpostorBlocks);
    ready_ = failures == 0;
    return 0;
}

uint32_t oxGfxMetaPipeline::HandleMessage(oxGfxMessage* message) {
    for (oxGfxPipeline* pipeline = first_; pipeline; pipeline = pipeline->next) {
        pipeline->HandleMessage(message);
        // A copy of the child list: a child may change the list while it handles the message.
        oxGfxAlignedVector<oxGfxSubPipeline*> children;
        // Copied after the pipeline itself has handled the message, so children it adds while
        // doing so receive it as well.
        children.Assign(pipeline->children);
        for (oxGfxSubPipeline* child : children)
            child->HandleMessage(message);
    }
    return 0;
}

// Offers the primitive along the pipeline list and returns the new head of its chain. A full take
// ends the search; a take that offers further leaves the primitive with that pipeline and sends a
// copy on. If A takes and offers further, B declines and C takes, the copy owned by C comes back,
// linked to the original owned by A. If nobody takes the copy, failed is set although A keeps its
// primitive.
template <class Primitive>
oxGfxPipelinePrimitive* oxGfxMetaPipeline::Offer(Primitive* primitive, oxGfxPCLFPool<Primitive>* pool,
                                                 bool& failed) {
    // The default pipeline stands for having no taker, so an untaken primitive still has an owner
    // and can stay in its chain.
    primitive->pipeline = oxGfxDefaultPipeline();
    uint32_t answer = kGfxPrimitiveDeclined;
    for (oxGfxPipeline* pipeline = first_; pipeline; pipeline = pipeline->next) {
        answer = pipeline->AddPrimitive(primitive);
        if (answer == kGfxPrimitiveTaken) {
            primitive->pipeline = pipeline;
            break;
        }
        if (answer != kGfxPrimitiveTakenOfferFurther) continue;
        primitive->pipeline = pipeline;
        Primitive* copy = pool ? pool->Allocate() : nullptr;
        // The answer is still a take that offers further, so running out of copies does not count
        // as a failure.
        if (!copy) break;  // the pipelines after this one do not see the part
        // A display-list copy stands alone: display-list primitives live for the frame, in no chain.
        copy->next = primitive->IsKind(oxGfxPipelinePrimitive::kDisplayList) ? nullptr : primitive;
        CopyFields(*copy, *primitive);
        copy->pipeline = oxGfxDefaultPipeline();
        primitive = copy;
        answer = kGfxPrimitiveDeclined;  // the copy is in hand and nobody has it yet
    }
    failed = answer != kGfxPrimitiveTaken && answer != kGfxPrimitiveTakenOfferFurther;
    return primitive;
}

// Pushes primitives at the front of chain, so the last part ends up first. A part nobody takes
// sets the result to 1 but the others are still offered, and its primitive remains in the chain
// for removal to return. A part for which the pool is empty is left out without changing the
// result.
uint32_t oxGfxMetaPipeline::AddGeometry(oxGfxSceneGeometry* geometry, oxGfxSceneInstance* instance,
                                        uint16_t level, oxGfxPipelinePrimitive*& chain) {
    if (!geometry || !instance) return 1;
    uint32_t result = 0;
    for (uint32_t i = 0, n = geometry->SubGeometryCount(); i < n; ++i) {
        const oxGfxSubGeometryEntry entry = geometry->SubGeometry(i);
        if (!entry.subGeometry) continue;  // a part with nothing to draw is offered to no pipeline
        oxGfxPipelinePrimitiveGeometry* primitive = geometryPool_ ? geometryPool_->Allocate() : nullptr;
        if (!primitive) continue;
        // Linked before the offer, because copies made by Offer go in front of this primitive and
        // must lead on to the rest of the chain.
        primitive->next = chain;
        primitive->material = entry.material;
        primitive->subGeometry = entry.subGeometry;
        primitive->geometry = geometry;
        primitive->instance = instance;
        primitive->level = level;
        // Runs before the offer, so that pipelines see the material with its impostor options
        // applied.
        SetUpImpostor(instance, entry.material);
        bool failed = false;
        chain = Offer(primitive, geometryPool_, failed);
        if (failed) result = 1;
    }
    return result;
}

// Builds the instance's chain according to its geometry: one plain primitive without geometry, one
// per drawable part for a geometry or for each level of a set, and one for a height map, plus any
// copies the pipelines ask for. The instance must not be held already, since its map entry is
// overwritten rather than extended.
uint32_t oxGfxMetaPipeline::AddInstanceCustom(oxGfxSceneInstance* instance) {
    if (!instance) return 1;
    oxGfxSceneGeometry* geometry = instance->Geometry();
    if (!geometry) {
        oxGfxPipelinePrimitive** entry = instances_.FindOrInsert(instance);
        if (entry) *entry = nullptr;
        oxGfxPipelinePrimitive* primitive = plainPool_ ? plainPool_->Allocate() : nullptr;
        bool failed = true;
        if (primitive) {
            primitive->level = 0;
            primitive->instance = instance;
            oxGfxPipelinePrimitive* head = Offer(primitive, plainPool_, failed);
            // Stored even when nobody took the primitive, so that RemoveInstanceCustom can find it
            // and return it to the pool.
            if (entry) *entry = head;
        }
        if (!failed) return 0;
        g_GfxLib.Error("oxGfxMetaPipeline::AddInstanceCustom() - Failed.");
        return 1;
    }
    switch (geometry->GeometryType()) {
        case kGfxGeometryType: {
            oxGfxPipelinePrimitive** entry = instances_.FindOrInsert(instance);
            if (!entry) return 1;
            *entry = nullptr;
            return AddGeometry(geometry, instance, 0, *entry);
        }
        case kGfxHeightmapType: {
            oxGfxPipelinePrimitiveHeightmap* primitive =
                heightmapPool_ ? heightmapPool_->Allocate() : nullptr;
            if (!primitive) return 1;
            primitive->level = 0;
            primitive->material = geometry->Material();
            primitive->heightmap = geometry;
            primitive->instance = instance;
            primitive->pipeline = oxGfxDefaultPipeline();
            // Height maps are offered without copies: the search ends at a full take, and with
            // none the primitive stays with the default pipeline and the call still returns 0.
            for (oxGfxPipeline* pipeline = first_; pipeline; pipeline = pipeline->next) {
                if (pipeline->AddPrimitive(primitive) == kGfxPrimitiveTaken) {
                    primitive->pipeline = pipeline;
                    break;
                }
            }
            oxGfxPipelinePrimitive** entry = instances_.FindOrInsert(instance);
            if (entry) *entry = primitive;
            return 0;
        }
        case kGfxLodType: {
            oxGfxPipelinePrimitive** entry = instances_.FindOrInsert(instance);
            if (!entry) return 1;
            *entry = nullptr;
            // All levels share one chain and are told apart by the primitive's level, which Render
            // compares with the selected one. The first level that does not succeed ends the walk,
            // with those before it left in the entry.
            for (uint32_t i = 0, n = geometry->LevelCount(); i < n; ++i) {
                // The entry stays put while the pipelines are offered primitives: the map is not changed.
                uint32_t result = AddGeometry(geometry->LevelGeometry(i), instance, uint16_t(i), *entry);
                if (result != 0) return result;
            }
            return 0;
        }
    }
    return 1;
}

// The geometry's present type chooses the pool each primitive returns to, so it must still be of
// the kind the instance was added with. An instance that is not held returns 0.
uint32_t oxGfxMetaPipeline::RemoveInstanceCustom(oxGfxSceneInstance* instance) {
    if (!instance) return 1;
    oxGfxSceneGeometry* geometry = instance->Geometry();
    const uint32_t type = geometry ? geometry->GeometryType() : 0;
    if (geometry && type != kGfxGeometryType && type != kGfxLodType && type != kGfxHeightmapType) return 0;
    InstanceMap::Node* node = instances_.Find(instance);
    if (node == InstanceMap::End()) return 0;
    oxGfxPipelinePrimitive* chain = node->value;
    // Has to come first: the impostor's material is looked up through the chain, whose primitives
    // are released below and whose substitutes are dropped.
    RemoveImpostor(instance, chain);
    instances_.Erase(node);
    for (oxGfxPipelinePrimitive* primitive = chain; primitive;) {
        // Read before the release, after which the primitive belongs to its pool again.
        oxGfxPipelinePrimitive* following = primitive->next;
        oxGfxPipeline* pipeline = primitive->pipeline;
        // Primitives without a pipeline, or left with the base one, skip the removal call because
        // no listed pipeline took them.
        if (pipeline && !pipeline->IsType(oxGfxBasePipeline::kTag) && !pipeline->RemovePrimitive(primitive))
            return 1;
        primitive->pipeline = nullptr;
        DropSubstitute(primitive);
        if (!geometry)
            plainPool_->Release(primitive);
        else if (type == kGfxHeightmapType)
            heightmapPool_->Release(static_cast<oxGfxPipelinePrimitiveHeightmap*>(primitive));
        else
            geometryPool_->Release(static_cast<oxGfxPipelinePrimitiveGeometry*>(primitive));
        primitive = following;
    }
    return 0;
}

// The primitives last until the reset at the end of Render, so lists have to be added anew for
// each frame. An empty pool returns 1 at once, leaving the earlier entries with their pipelines.
uint32_t oxGfxMetaPipeline::AddDisplayLists(oxGfxDisplayListGroup* group) {
    if (!group) return 0;
    uint32_t result = 0;
    for (void* displayList : group->Entries()) {
        oxGfxPipelinePrimitiveDisplayList* primitive =
            displayListPool_ ? displayListPool_->Allocate() : nullptr;
        if (!primitive) return 1;
        primitive->displayList = displayList;
        primitive->layout = group->DisplayList();
        primitive->instance = DisplayListInstance();
        bool failed = false;
        Offer(primitive, displayListPool_, failed);
        if (failed) result = 1;
    }
    return result;
}

// Offers the instance's primitives around again, for example after their material changed. Those
// with the default pipeline are passed over, so a primitive nobody wanted is not offered a second
// time.
uint32_t oxGfxMetaPipeline::Reassign(oxGfxSceneInstance* instance) {
    InstanceMap::Node* node = instances_.Find(instance);
    if (node == InstanceMap::End()) return 1;
    oxGfxPipeline* const base = oxGfxDefaultPipeline();
    for (oxGfxPipelinePrimitive* primitive = node->value; primitive; primitive = primitive->next) {
        if (primitive->pipeline == base) continue;
        if (primitive->pipeline) {
            primitive->pipeline->drawnThisFrame = 1;
            // A pipeline that does not let go keeps its primitive, which then must not be offered
            // to others.
            if (!primitive->pipeline->RemovePrimitive(primitive)) continue;
        }
        primitive->pipeline = base;
        // Render prefers a handler over the pipeline, so an old one would go on receiving a
        // primitive that now belongs elsewhere.
        primitive->handler = nullptr;
        for (oxGfxPipeline* pipeline = first_; pipeline; pipeline = pipeline->next) {
            if (pipeline->AddPrimitive(primitive) == kGfxPrimitiveTaken) {
                primitive->pipeline = pipeline;
                break;
            }
        }
    }
    return 0;
}

// Updates the first primitive whose current material matches and stops there. The result is 0 for
// any held instance, even when no primitive uses the material.
uint32_t oxGfxMetaPipeline::UpdateOne(oxGfxMaterial* material, oxGfxSceneInstance* instance, uint32_t value) {
    InstanceMap::Node* node = instances_.Find(instance);
    if (node == InstanceMap::End()) return 1;
    for (oxGfxPipelinePrimitive* primitive = node->value; primitive; primitive = primitive->next) {
        if (primitive->material != material) continue;
        if (primitive->pipeline) primitive->pipeline->UpdatePrimitive(primitive, value);
        break;
    }
    return 0;
}

// Draws an instance's parts with another material. Matching goes by a part's own material, so
// replacing A by B and later A by C works: original stays A, the reference on B is given back and
// one on C is held. The return value tells whether the instance was found, not whether a part
// matched.
uint32_t oxGfxMetaPipeline::Substitute(oxGfxSceneInstance* instance, oxGfxMaterial* replaced,
                                       oxGfxMaterial* drawn) {
    InstanceMap::Node* node = instances_.Find(instance);
    if (node == InstanceMap::End() || !replaced || !drawn) return 1;
    bool changed = false;
    for (oxGfxPipelinePrimitive* primitive = node->value; primitive; primitive = primitive->next) {
        oxGfxMaterial* own = primitive->original ? primitive->original : primitive->material;
        if (own != replaced) continue;
        // Already drawn with this material: the pipeline gets an update, and no second reference
        // is taken.
        if (primitive->material == drawn) {
            if (primitive->pipeline) primitive->pipeline->UpdatePrimitive(primitive, 0);
            continue;
        }
        drawn->AddRef();
        // Puts the own material back and releases the earlier substitute; without this step its
        // reference would be lost when material is overwritten.
        DropSubstitute(primitive);
        primitive->original = own;
        primitive->material = drawn;
        changed = true;
    }
    // One pass after the loop moves all changed primitives, since another pipeline may want them
    // with the new material.
    if (changed) Reassign(instance);
    ++substitutions_;
    return 0;
}

void oxGfxMetaPipeline::SetUpImpostor(oxGfxSceneInstance* instance, oxGfxMaterial* material) {
    // Impostors are a matter of the scene's own instances, which carry the matrix blocks.
    auto* own = dynamic_cast<oxGfxInstance*>(instance);
    if (!own || !material || !oxGfxImpostors::UsesImpostorShader(material)) return;
    oxGfxImpostors::ApplyShaderOptions(*material, own->geometry);
}

// Passes the impostor the level chosen by Render along with the switch distances. The material
// comes from the whole chain, not just the selected level, and the update also runs when no level
// was selected.
void oxGfxMetaPipeline::UpdateImpostor(oxGfxSceneInstance* instance, oxGfxPipelinePrimitive* chain,
                                       oxGfxSceneGeometry& lod, uint32_t selected, float d) {
    auto* own = dynamic_cast<oxGfxInstance*>(instance);
    oxGfxMaterial* material = own ? MetaImpostorMaterial(chain) : nullptr;
    if (!material) return;
    // The switch distances of the levels; a set with more levels than this has no impostor worth the name
    // past them.
    constexpr uint32_t kMaxLevels = 32;
    float distances[kMaxLevels];
    // A set of 40 levels passes 32 distances; slots from count on stay unset, so count has to
    // travel with the array.
    const uint32_t count = std::min(lod.LevelCount(), kMaxLevels);
    for (uint32_t i = 0; i < count; ++i)
        distances[i] = lod.PopDistance(i);
    oxGfxNode* node = own->node;
    const Mat44 world = node ? node->World(node->link[0].hierarchy ? 0 : 1) : kMat44Identity;
    impostors_.Update(material, world, *own, distances, selected, count, d);
}

// Must run while the chain's primitives are intact, because the material is read from them.
void oxGfxMetaPipeline::RemoveImpostor(oxGfxSceneInstance* instance, oxGfxPipelinePrimitive* chain) {
    auto* own = dynamic_cast<oxGfxInstance*>(instance);
    if (own) impostors_.Remove(MetaImpostorMaterial(chain), *own);
}

// Null means either an unknown instance or one with an empty chain.
oxGfxPipelinePrimitive* oxGfxMetaPipeline::Chain(oxGfxSceneInstance* instance) const {
    InstanceMap::Node* node = instances_.Find(instance);
    return node == InstanceMap::End() ? nullptr : node->value;
}

oxGfxPCDevice* oxGfxMetaPipeline::Device() const {
    if (device_) return device_;
    oxGfxGenericLib* lib = g_GfxGenericLib;
    return lib ? lib->deviceWrapper : nullptr;
}

// Picks the camera that level distances are measured from. With a shadow pipeline in the list it
// is the light's camera, even if that is null; otherwise the manager's current camera comes before
// the view's own.
oxGfxCamera* oxGfxMetaPipeline::ReferenceCamera(const oxGfxSceneView& view) const {
    for (oxGfxPipeline* pipeline = first_; pipeline; pipeline = pipeline->next)
        if (pipeline->IsType(kShadowPipelineTag)) return view.shadowLightCamera;
    oxGfxCameraManager* cameras = g_GfxCameraManager;
    if (oxGfxCamera* current = cameras ? cameras->CurrentCamera() : nullptr) return current;
    return view.camera;
}

// Consumes the frame's visible instances, submits their primitives, then updates and draws the
// pipelines. Submission has to be finished for all instances before the first pipeline draws.
uint32_t oxGfxMetaPipeline::Render(oxGfxSceneView& view) {
    ++frameCounter_;
    oxGfxViewContext context;
    context.camera = view.camera;
    context.shadowLightCamera = view.shadowLightCamera;
    context.viewport = view.viewport;
    for (uint32_t i = 0; i < 6; ++i)
        context.frustumPlanes[i] = view.frustumPlanes[i];
    context.postFxChains = view.postFxChains;
    context.shadow = view.shadow;
    context.clearFlags = view.clearFlags;
    context.clearColour = view.ClearColour();
    context.clearDepth = view.clearDepth;
    context.clearStencil = view.clearStencil;

    for (oxGfxPipeline* pipeline = first_; pipeline; pipeline = pipeline->next)
        pipeline->drawnThisFrame = 0;

    // Without a reference camera every instance draws its most detailed level.
    oxGfxCamera* camera = ReferenceCamera(view);
    Vec4 position = camera ? camera->position : Vec4{0, 0, 0, 1};
    // A factor of 0 makes every distance 0, so the first level whose pop distance is not negative
    // is chosen.
    const float factor = camera ? camera->LodFactor() : 0.0f;

    for (InstanceMap::Node* node = instances_.Begin(); node != InstanceMap::End();
         node = InstanceMap::Next(node)) {
        oxGfxSceneInstance* instance = node->key;
        if (!(instance->renderFlags & oxGfxSceneInstance::kVisibleThisFrame)) continue;
        // The mark is used up here, so an instance has to be marked visible again before each
        // Render.
        instance->renderFlags &= ~oxGfxSceneInstance::kVisibleThisFrame;
        // Primitives of anything but a level-of-detail set carry level 0, so they match without a
        // selection.
        uint32_t selected = 0;
        oxGfxSceneGeometry* geometry = instance->Geometry();
        if (geometry && geometry->GeometryType() == kGfxLodType) {
            const Vec4 t = instance->WorldTranslation();
            const float dx = position.x - t.x, dy = position.y - t.y, dz = position.z - t.z,
                        dw = position.w - t.w;
            // This is a squared distance, so pop distances are compared on that scale. At 10 units
            // with factor 1, d is 100, and pop distances 50 and 400 select level 1.
            const float d = (dx * dx + dy * dy + dz * dz + dw * dw) * factor;
            // Beyond the last pop distance this value stays, no primitive's level is meant to
            // match it, and the set is not submitted.
            selected = kNoLevelSelected;
            for (uint32_t i = 0, n = geometry->LevelCount(); i < n; ++i) {
                if (geometry->PopDistance(i) >= d) {
                    selected = i;
                    break;
                }
            }
            UpdateImpostor(instance, node->value, *geometry, selected, d);
        }
        for (oxGfxPipelinePrimitive* primitive = node->value; primitive; primitive = primitive->next) {
            if (!primitive->pipeline) continue;
            // Set before the level test, so a pipeline counts as used even if its primitives
            // belong to levels not selected.
            primitive->pipeline->drawnThisFrame = 1;
            if (primitive->level != selected) continue;
            if (primitive->handler)
                primitive->handler->Submit(context, primitive);
            else
                primitive->pipeline->Submit(context, primitive);
        }
    }

    // Three separate loops keep the order across all caches and pipelines: KillOlder on every
    // cache, then every Update, then the new frame number.
    for (oxGfxQueryList* cache : timedCaches_)
        KillOlder(*cache, frameCounter_);
    for (oxGfxPipeline* pipeline = first_; pipeline; pipeline = pipeline->next)
        pipeline->Update();
    for (oxGfxQueryList* cache : timedCaches_)
        SetFrameCount(*cache, frameCounter_);

    if (first_) {
        oxGfxPCDevice* device = Device();
        if (device) device->BeginScene();
        for (oxGfxPipeline* pipeline = first_; pipeline; pipeline = pipeline->next) {
            if (!pipeline->initialised) {
                // A pipeline whose Init failed has nothing to draw with; Init is tried again later.
                if (!pipeline->skipReported)
                    oxGfxLogPrintf(kGfxLogWarning,
                                   "oxGfxMetaPipeline::Render() - %s not initialised, not drawn",
                                   pipeline->GetName());
                // The warning appears once per spell: the mark stays while the pipeline is skipped
                // and is cleared once it is found initialised.
                pipeline->skipReported = 1;
                continue;
            }
            pipeline->skipReported = 0;
            // A nonzero answer leaves out both Render and PostRender for this frame, and the next
            // pipeline carries on.
            if (pipeline->PreRender(context) != 0) continue;
            pipeline->Render(context);
            pipeline->PostRender(context);
        }
        // The frame's own chain is key 0's group: the others ran after their pipelines already.
        framePostEffects_ = context.FindChain(0);
        // Runs after all pipelines but before EndScene, so the effects work on the complete
        // picture within the same scene.
        if (framePostEffects_ && framePostEffects_->count > 0 && g_GfxPostFxRunner)
            g_GfxPostFxRunner(*framePostEffects_, context);
        if (device) device->EndScene();
    }

    // Takes back the frame's display-list primitives all at once, even when there are no
    // pipelines. Pointers to them must not be kept past this point.
    if (displayListPool_) displayListPool_->Reset();
    return 0;
}
