/*
 * Presents the render library's instances and collections to game code as models, and turns calls
 * on them into scene messages or direct reads and writes. AcquireModelInstance copies a resource,
 * holds one reference to it and enters the model in g_DisplayModels, the set that DisplayOf checks
 * before a model is posted or released. ReleaseModelInstance takes the model out and hands its
 * reference to the message queue. Attachments removed from an instance wait in a locked list until
 * the hand-over counter has moved on far enough, and the next acquire or the scene's destructor
 * deletes them. The model set has no lock, so calls that use it belong on one thread.
 */
#include "engine/render/scene/display/display_scene.h"

#include <mutex>
#include <set>

#include "engine/render/core/geometry/geometry.h"
#include "engine/render/core/geometry/lod.h"
#include "engine/render/core/library/gfxlog.h"
#include "engine/render/core/library/messagequeue.h"
#include "engine/render/core/library/messages.h"
#include "engine/render/core/library/shadow.h"
#include "engine/render/core/resources/resourcemanager.h"
#include "engine/render/scene/collection.h"
#include "engine/render/scene/progressivemesh.h"
#include "engine/render/scene/scene.h"

namespace {

// How far the hand-over counter must advance before a retired attachment is deleted: one retired
// at 10 is kept at 11 and freed by a sweep at 12.
constexpr uint32_t kDisplayRetireFrames = 2;

// An attachment already unlinked from its instance, with the counter at that moment. The list is
// its only owner.
struct DisplayRetired {
    oxGfxAttachment* attachment;
    uint32_t counter;
};

std::mutex g_DisplayRetiredLock;
std::vector<DisplayRetired> g_DisplayRetired;
std::set<const oxGfxSceneDisplayModel*> g_DisplayModels;  // the live ones: ModelOf checks against it

// As long as there is no scene manager the counter reads 0, so attachments retired in that time do
// not age and only a forced sweep frees them.
uint32_t DisplayHandOverCounter() {
    return g_GfxSceneManager ? g_GfxSceneManager->GameCounter() : 0;
}

bool DisplayIsInstance(const oxGfxResource* resource) {
    return resource && resource->IsType(kGfxInstanceType);
}

// The attachment object of a tag, or null for a tag this library does not make.
oxGfxAttachment* DisplayMakeAttachment(uint32_t tag) {
    if (tag == kAttachmentProgressiveMesh) return new oxGfxProgressiveMeshAttachment;
    if (tag == kAttachmentSkinning) return new oxGfxSkinningAttachment;
    return nullptr;
}

}  // namespace

// ---- Instances -------------------------------------------------------------------------------------------

bool oxGfxSceneDisplayInstance::IsGeometryReady() const {
    const oxGfxResource* geometry = instance ? instance->geometry : nullptr;
    if (!geometry) return false;
    if (!geometry->IsA(oxGfxGenericLod::kType)) return geometry->IsLoaded();
    const auto* lod = static_cast<const oxGfxGenericLod*>(geometry);
    // A level set counts as ready as soon as one of its levels is loaded, whichever it is; a set
    // with no levels is never ready.
    for (uint32_t i = 0; i < lod->LevelCount(); ++i)
        if (lod->LevelAt(i).geometry && lod->LevelAt(i).geometry->IsLoaded()) return true;
    return false;
}

int32_t oxGfxSceneDisplayInstance::DetailLevelCount() const {
    const oxGfxResource* geometry = instance ? instance->geometry : nullptr;
    if (!geometry || !geometry->IsA(oxGfxGenericLod::kType)) return 0;
    return static_cast<int32_t>(static_cast<const oxGfxGenericLod*>(geometry)->LevelCount());
}

float oxGfxSceneDisplayInstance::DetailSwitchDistanceSq(int32_t level) const {
    // DetailLevelCount is 0 without an instance, without geometry and for geometry that is no
    // level set, so this range check also guards the cast below. With 3 levels, 0 to 2 pass.
    if (level < 0 || level >= DetailLevelCount()) return 0.0f;
    return static_cast<const oxGfxGenericLod*>(instance->geometry)->PopDistance(static_cast<uint32_t>(level));
}

void oxGfxSceneDisplayInstance::SetDetailSwitchDistanceSq(int32_t level, float distanceSq) {
    if (level < 0 || level >= DetailLevelCount()) return;
    // The distance is stored in the level set itself, not in the instance, so it applies to every
    // instance that draws the same set.
    static_cast<oxGfxGenericLod*>(instance->geometry)
        ->SetPopDistance(static_cast<uint32_t>(level), distanceSq);
}

bool oxGfxSceneDisplayInstance::WorldDetailSphere(Vec4& sphere) const {
    if (!instance || !instance->geometry) return false;
    const oxGfxGenericGeometry* geometry = oxGfxDetailGeometry(instance->geometry);
    if (!geometry) return false;
    const Sphere local = geometry->Bounds();
    // An instance without a node gets the identity, so its sphere comes back in the geometry's own
    // space.
    const Mat44& world = instance->node ? instance->node->World(1) : kMat44Identity;
    const Vec4 centre = MatrixTransformPoint(local.centre, world);
    // The largest axis scale keeps the geometry inside the sphere under uneven scaling: radius 2
    // with axis scales 1, 1 and 3 becomes 6.
    sphere = {centre.x, centre.y, centre.z, local.radius * Mat44MaxAxisScale(world)};
    return true;
}

bool oxGfxSceneDisplayInstance::SetProgressiveMeshDetail(float detail, float maxError) {
    auto* pm = instance ? static_cast<oxGfxProgressiveMeshAttachment*>(
                              instance->FindAttachment(kAttachmentProgressiveMesh))
                        : nullptr;
    if (!pm) return false;
    pm->gameFraction = detail;
    pm->gameThreshold = maxError;
    return true;
}

bool oxGfxSceneDisplayInstance::ProgressiveMeshTriangles(uint32_t& triangles) const {
    const auto* pm = instance ? static_cast<const oxGfxProgressiveMeshAttachment*>(
                                    instance->FindAttachment(kAttachmentProgressiveMesh))
                              : nullptr;
    if (!pm) return false;
    // Copied by the hand-shake, on the game thread while the render thread waits: a plain read.
    triangles = pm->lastTriangles;
    return true;
}

void oxGfxSceneDisplayInstance::AddAttachment(uint32_t tag) {
    if (!instance) return;
    oxGfxAttachment* attachment = DisplayMakeAttachment(tag);
    if (!attachment) return;
    instance->AddAttachment(attachment);
    // The instance refuses it when no link can be had: then nobody owns it.
    const oxGfxAttachmentLink* head = instance->Attachments();
    // A newly linked attachment becomes the head of the list, so comparing the head alone tells
    // whether it was accepted.
    if (!head || head->attachment != attachment) {
        oxGfxLogPrintf(kGfxLogError,
                       "oxGfxSceneDisplay::AddAttachment() - no link left for an attachment of %llX",
                       static_cast<unsigned long long>(instance->Name().value));
        delete attachment;
    }
}

void oxGfxSceneDisplayInstance::RemoveAttachment(uint32_t tag) {
    if (!instance) return;
    oxGfxAttachment* attachment = instance->FindAttachment(tag);
    if (!attachment) return;
    instance->RemoveAttachment(attachment);
    // The attachment is unlinked at once but deleted only some hand-overs later, because the
    // render side may still be working with it.
    oxGfxSceneDisplay::Retire(attachment);
}

// ---- Models ----------------------------------------------------------------------------------------------

oxGfxSceneDisplayModel::oxGfxSceneDisplayModel(oxGfxResource* acquired) : resource(acquired) {
    // Fills both lists in step, so an index names the same instance in instances_ and subs_, in
    // member order.
    auto take = [this](oxGfxResource* member) {
        if (!DisplayIsInstance(member)) return;
        auto* instance = static_cast<oxGfxInstance*>(member);
        instances_.emplace_back(instance);
        subs_.push_back(instance);
    };
    if (DisplayIsInstance(resource)) {
        take(resource);
    } else if (resource && (resource->IsA(kGfxCollectionType) || resource->IsA(kGfxInstanceGroupType))) {
        auto* collection = static_cast<oxGfxCollection*>(resource);
        for (oxGfxResource* member : collection->Entries())
            take(member);
        // Only a collection can supply a root. A model made from a single instance keeps it null
        // and leaves before the bounds are gathered.
        if (oxGfxHierarchy* hierarchy = collection->FindHierarchy()) root = hierarchy->Root();
    }
    subInstanceCount = static_cast<uint32_t>(subs_.size());
    // The address is taken after the last push_back, since growth would move the array; subs_ must
    // not change size from here on.
    subInstances = subs_.empty() ? nullptr : subs_.data();
    // The copy's hierarchy learns the bounds of what hangs at each node, in the node's own space, so that
    // its owner can bound the model from the node matrices alone.
    oxGfxHierarchy* hierarchy = root ? root->link[1].hierarchy : nullptr;
    if (!hierarchy) return;
    for (oxGfxInstance* instance : subs_) {
        const oxGfxNode* node = instance->node;
        const oxGfxGenericGeometry* geometry = oxGfxDetailGeometry(instance->geometry);
        // The node index below has meaning only within its own hierarchy, so instances on nodes of
        // another one are skipped. Geometry that is not loaded yet adds no bounds, and nothing
        // here adds them later.
        if (!node || node->link[1].hierarchy != hierarchy || !geometry || !geometry->IsLoaded()) continue;
        const Sphere bounds = geometry->Bounds();
        hierarchy->AddNodeBounds(node->link[1].index,
                                 {bounds.centre.x, bounds.centre.y, bounds.centre.z, bounds.radius});
    }
}

bool oxGfxSceneDisplayModel::Holds(const oxGfxInstance* instance) const {
    for (const oxGfxInstance* sub : subs_)
        if (sub == instance) return true;
    return false;
}

// ---- The scene -------------------------------------------------------------------------------------------

oxGfxSceneDisplay::~oxGfxSceneDisplay() {
    // This frees attachments whatever their age, so nothing may still be drawing with them when
    // the scene is destroyed.
    FreeRetiredAttachments(true);
}

IDisplayModel* oxGfxSceneDisplay::AcquireModelInstance(void* modelResource) {
    auto* source = static_cast<oxGfxResource*>(modelResource);
    oxGfxResourceManager* manager = g_GfxResourceManager;
    if (!source || !manager) return nullptr;
    // Old attachments are swept here rather than by a timer: without a further acquire they wait
    // for the destructor.
    FreeRetiredAttachments(false);
    oxGfxResource* acquired = nullptr;
    if (source->IsA(kGfxInstanceGroupType) || DisplayIsInstance(source)) {
        acquired = manager->CloneResource(source, kGfxNullHashcode);
    } else if (source->IsA(kGfxCollectionType)) {
        // Collections are not copied as such: a new one takes a copy of each instance member.
        acquired = manager->CreateNamedResource(kGfxNullHashcode, source->Context(), kGfxCollectionType);
        if (acquired) {
            acquired->AddRef();
            for (oxGfxResource* member : static_cast<oxGfxCollection*>(source)->Entries()) {
                // Hierarchies are left out along with other non-instances, so a model made from a
                // plain collection has a null root.
                if (!DisplayIsInstance(member)) continue;
                oxGfxResource* copy = manager->CloneResource(member, kGfxNullHashcode);
                if (copy) static_cast<oxGfxCollection*>(acquired)->AddEntry(copy);
            }
            acquired->SetStateBits(kGfxResourceLoaded);
            // This undoes the reference held while the collection was filled; the AddRef further
            // down then takes the model's single reference for both ways of making it.
            acquired->DropRef();
        }
    }
    if (!acquired) {
        oxGfxLogPrintf(kGfxLogError, "oxGfxSceneDisplay::AcquireModelInstance() - no instance of model %llX",
                       static_cast<unsigned long long>(source->Name().value));
        return nullptr;
    }
    acquired->AddRef();
    auto* model = new oxGfxSceneDisplayModel(acquired);
    g_DisplayModels.insert(model);
    return model;
}

void oxGfxSceneDisplay::PostSceneAdd(IDisplayModel* model, void* scene) {
    auto* own = static_cast<oxGfxSceneDisplayModel*>(DisplayOf(model));
    if (!own) return;
    // The scene is remembered, and later remove, show and hide messages go to it. A null scene
    // stands for the one named "__3DScene__", when it can be found.
    own->scene = static_cast<oxGfxScene*>(scene);
    if (!own->scene && g_GfxSceneManager) own->scene = g_GfxSceneManager->FindScene("__3DScene__");
    if (PostSceneAddMessage(own->scene, own->resource) == kGfxOk) ++posted_[0];
}

void oxGfxSceneDisplay::PostSceneMessage(uint32_t operation, IDisplayModel* model,
                                         IDisplayInstance* instance) {
    auto* own = static_cast<oxGfxSceneDisplayModel*>(DisplayOf(model));
    if (!own) return;
    // Without an instance the message names the model's whole resource, and so all of its members.
    oxGfxResource* target =
        instance ? static_cast<oxGfxSceneDisplayInstance*>(instance)->instance : own->resource;
    // The game's operations name show 2 and hide 3; the scene's commands are hide 2 and show 3.
    uint32_t result = kGfxFailed;
    // An operation outside these three posts nothing and leaves the result at failed, so it is not
    // counted either.
    switch (operation) {
        case kSceneOpRemove:
            result = PostSceneRemoveMessage(own->scene, target);
            break;
        case kSceneOpShow:
            result = PostSceneCommand(own->scene, kGfxSceneShow, target);
            break;
        case kSceneOpHide:
            result = PostSceneCommand(own->scene, kGfxSceneHide, target);
            break;
        default:
            break;
    }
    if (result == kGfxOk && operation < 8) ++posted_[operation];
}

void oxGfxSceneDisplay::PostShadowMessage(uint32_t operation, IDisplayModel* model) {
    auto* own = static_cast<oxGfxSceneDisplayModel*>(DisplayOf(model));
    oxGfxShadowManager* shadows = g_GfxShadowManager;
    if (!own || !shadows) return;
    if (operation == kShadowAddCasters) shadows->PostAddCasters(own->resource);
    if (operation == kShadowRemoveCasters) shadows->PostRemoveCasters(own->resource);
}

void oxGfxSceneDisplay::PostInstanceMessage(uint32_t operation, oxGfxInstance* instance) {
    if (!instance || (operation != kSceneOpShow && operation != kSceneOpHide)) return;
    oxGfxScene* scene = nullptr;
    // The owning model is found by searching the live ones. If none holds the instance, or its
    // model has not been given a scene, the search for "__3DScene__" below decides.
    for (const oxGfxSceneDisplayModel* model : g_DisplayModels)
        if (model->Holds(instance)) {
            scene = model->scene;
            break;
        }
    if (!scene && g_GfxSceneManager) scene = g_GfxSceneManager->FindScene("__3DScene__");
    const uint32_t command = operation == kSceneOpShow ? kGfxSceneShow : kGfxSceneHide;
    if (PostSceneCommand(scene, command, instance) == kGfxOk) ++posted_[operation];
}

void oxGfxSceneDisplay::ReleaseModelInstance(IDisplayModel* model) {
    auto* own = static_cast<oxGfxSceneDisplayModel*>(DisplayOf(model));
    if (!own) return;
    g_DisplayModels.erase(own);
    // The resource pointer must be read before the wrapper is deleted. The wrapper's display view
    // and instance objects go with it, so game code must keep no pointers to them.
    oxGfxResource* resource = own->resource;
    delete own;
    oxGfxMessageQueue* queue = g_GfxMessageQueue;
    // Filled before it is pushed: the render thread may take it at once.
    auto* message = queue ? static_cast<oxGfxReleaseResourcesMessage*>(
                                queue->AllocMessage(queue->MainRing(), kGfxMsgReleaseResources))
                          : nullptr;
    if (message) {
        // The model's reference passes to the message, so it is not dropped here unless the push
        // fails.
        message->objects[0] = resource;
        message->count = 1;
    }
    if (!message || !queue->Push(message)) {
        // No render thread to hand it to (shut down, or no room): nothing can be drawing it any more
        // once the queue is gone; with a full ring the reference is dropped here rather than leaked.
        ReleaseGfxResource(resource);
    }
    ++posted_[4];
}

oxGfxDisplayInstance* oxGfxSceneDisplay::DisplayOf(IDisplayModel* model) {
    // The cast turns away null and models of another scene class; the set then admits only those
    // acquired and not yet released.
    auto* own = dynamic_cast<oxGfxSceneDisplayModel*>(model);
    return own && g_DisplayModels.count(own) ? own : nullptr;
}

IDisplayModel* oxGfxSceneDisplay::ModelOf(oxGfxDisplayInstance* display) {
    // A view is the base part of its model, so comparing addresses is enough, and a view that
    // belongs to no live model gives null.
    for (const oxGfxSceneDisplayModel* model : g_DisplayModels)
        if (static_cast<const oxGfxDisplayInstance*>(model) == display)
            return const_cast<oxGfxSceneDisplayModel*>(model);
    return nullptr;
}

void oxGfxSceneDisplay::Retire(oxGfxAttachment* attachment) {
    std::lock_guard<std::mutex> hold(g_DisplayRetiredLock);
    g_DisplayRetired.push_back({attachment, DisplayHandOverCounter()});
}

size_t oxGfxSceneDisplay::RetiredCount() {
    std::lock_guard<std::mutex> hold(g_DisplayRetiredLock);
    return g_DisplayRetired.size();
}

void oxGfxSceneDisplay::FreeRetiredAttachments(bool force) {
    // Due attachments are collected under the lock and deleted after it is let go, so their
    // destructors never run while it is held.
    std::vector<oxGfxAttachment*> due;
    {
        std::lock_guard<std::mutex> hold(g_DisplayRetiredLock);
        const uint32_t now = DisplayHandOverCounter();
        for (size_t i = 0; i < g_DisplayRetired.size();) {
            // The unsigned difference stays right when the counter wraps: retired at 0xFFFFFFFF
            // and checked at 1, the age is 2.
            if (force || now - g_DisplayRetired[i].counter >= kDisplayRetireFrames) {
                due.push_back(g_DisplayRetired[i].attachment);
                // The last entry fills the gap and i stays put, so the moved entry is checked
                // next. The list does not keep its order.
                g_DisplayRetired[i] = g_DisplayRetired.back();
                g_DisplayRetired.pop_back();
            } else {
                ++i;
            }
        }
    }
    for (oxGfxAttachment* attachment : due)
        delete attachment;
}

oxGfxSceneDisplay& oxGfxTheSceneDisplay() {
    // Made at the first call and kept until the program ends, so the pointer installed below stays
    // valid. If that call comes after this file's globals are set up, the display is destroyed
    // before them and its destructor can still use the retired list.
    static oxGfxSceneDisplay display;
    return display;
}

void oxGfxInstallSceneDisplay() {
    SetDisplayScene(&oxGfxTheSceneDisplay());
}
