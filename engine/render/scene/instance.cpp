/*
 * Binds a drawable instance to its node, its geometry and a list of attachments, and publishes
 * attachment data for drawing. Loading and copying take references on the node and geometry, then
 * normally register the geometry's progressive meshes through a global hook; Unload unregisters
 * them before letting go of either. An instance reports to the global attachment set when its list
 * gains a first entry or loses its last. The set gathers those reports per thread slot, and
 * Process merges them into the main set before it calls Publish on the attachments found there.
 */
#include "engine/render/scene/instance.h"

#include <atomic>
#include <cstring>
#include <mutex>

#include "engine/render/core/geometry/geometry.h"
#include "engine/render/core/geometry/lod.h"
#include "engine/render/core/heightmaps/heightmap.h"
#include "engine/render/core/library/gfxlog.h"
#include "engine/render/core/records/record.h"
#include "engine/render/core/resources/resourcemanager.h"
#include "engine/render/core/shaders/specmanager.h"
#include "engine/render/scene/hierarchy.h"
#include "engine/render/scene/progressivemesh.h"

oxGfxAttachmentSet* g_GfxAttachmentSet = nullptr;
// While this is null, registering and unregistering progressive meshes silently do nothing. The
// last argument passed is true to register and false to unregister.
oxGfxProgressiveMeshRegistrar g_GfxProgressiveMeshRegistrar = nullptr;

namespace {

// Folds every nonzero thread slot into 1, so the result can index the two-entry add_ and remove_
// arrays.
uint32_t InstanceThreadSlot() {
    return oxGfxGenericSpecManager::ThreadSlot() ? 1 : 0;
}

// Calls visit for the geometry, or for each level of a level set (reporting missing levels when asked).
template <class Visit>
void ForEachRegisteredGeometry(oxGfxResource* geometry, bool report, Visit visit) {
    if (!geometry) return;
    if (geometry->Type() == kGfxGeometryType) {
        visit(geometry);
        return;
    }
    // Types other than a geometry or a level set get no visit and no error.
    if (geometry->Type() != kGfxLodType) return;
    const auto& levels = static_cast<oxGfxGenericLod*>(geometry)->Levels();
    for (uint32_t i = 0; i < levels.Count(); ++i) {
        if (!levels[i].geometry) {
            if (report)
                oxGfxLogPrintf(kGfxLogError,
                               "oxGfxInstance::RegisterProgressiveMesh() - Level %d of lod %llX is NULL.",
                               static_cast<int>(i), static_cast<unsigned long long>(geometry->Name().value));
            continue;
        }
        visit(levels[i].geometry);
    }
}

}  // namespace

// Reads a word of the attachment's block as a float. The fallback covers both an attachment
// without words and an index at or past the count. The bits are copied with memcpy because reading
// a uint32_t through a float pointer would break the aliasing rules.
float oxGfxAttachment::Float(uint32_t i, float fallback) const {
    uint32_t count = 0;
    const uint32_t* words = Words(&count);
    if (!words || i >= count) return fallback;
    float f;
    std::memcpy(&f, &words[i], sizeof(f));
    return f;
}

// A block has at least two words, even when fewer are asked for, and word 0 of both copies holds
// the kind. rendered_ is initialised from written_, so written_ must stay declared first in the
// class.
oxGfxValueBlock::oxGfxValueBlock(uint32_t kind, uint32_t words)
    : oxGfxAttachment(kind), written_(words < 2 ? 2 : words, 0u), rendered_(written_) {
    written_[0] = rendered_[0] = kind;
}

void oxGfxValueBlock::SetFloat(uint32_t i, float value) {
    // Words 0 and 1 cannot be set here: the first usable index is 2, so a block of 4 words takes
    // floats at 2 and 3. Other indices are ignored. Only written_ changes.
    if (i < 2 || i >= written_.size()) return;
    std::memcpy(&written_[i], &value, sizeof(value));
}

oxGfxInstance::oxGfxInstance(uint32_t type) : oxGfxResource(type) {
    flags = kHidden;
}

namespace {
// The attachment lists are read by the render thread while it draws (the progressive meshes' settings) and
// changed by the game thread (an actor's display released while its bank goes): one lock for all of them,
// held only across the short list walks.
std::mutex& AttachmentListLock() {
    static std::mutex lock;
    return lock;
}
}  // namespace

oxGfxInstance::~oxGfxInstance() {
    // A virtual call in a destructor does not reach overrides in derived classes, which are
    // already destroyed, so this runs the Unload of this class.
    if (oxGfxResourceManager* manager = g_GfxResourceManager) Unload(*manager);
}

uint32_t oxGfxInstance::Unload(oxGfxResourceManager&) {
    // Must come first: it walks the geometry pointer, which is cleared below.
    UnregisterProgressiveMesh();
    // The lock lives to the end of this if statement, so it is free again before the geometry and
    // node are released. Only the links go back to the pool; the attachments themselves are not
    // deleted.
    if (std::lock_guard<std::mutex> hold(AttachmentListLock()); attachments_) {
        while (oxGfxAttachmentLink* link = attachments_) {
            attachments_ = link->next;
            if (g_GfxAttachmentSet) g_GfxAttachmentSet->GiveLink(link);
        }
        if (g_GfxAttachmentSet) g_GfxAttachmentSet->Unregister(this);
    }
    oxGfxResource* oldGeometry = geometry;
    geometry = nullptr;
    geometryView.reset();
    ReleaseGfxResource(oldGeometry);
    ReleaseNode();
    return kGfxOk;
}

uint32_t oxGfxInstance::ReleaseNode() {
    oxGfxNode* old = node;
    node = nullptr;
    // A shared node names only the last instance that took it as owner. The test keeps an earlier
    // holder from clearing the owner fields that now belong to another instance.
    if (old && old->owner == this) {
        old->owner = nullptr;
        old->instance = nullptr;
    }
    ReleaseGfxResource(old);
    return kGfxOk;
}

// Takes the new reference before dropping the old one. The new node's owner moves to this instance
// even if another instance still holds that node, which is what happens in ShareNode and
// CopyFromMode.
void oxGfxInstance::SetNode(oxGfxNode* newNode) {
    if (newNode == node) return;
    if (newNode) {
        newNode->AddRef();
        newNode->owner = this;
        newNode->instance = this;
    }
    ReleaseNode();
    node = newNode;
}

uint32_t oxGfxInstance::ShareNode(const oxGfxInstance* source) {
    if (!source) return kGfxFailed;
    if (source->node == node) return kGfxOk;
    SetNode(source->node);
    return kGfxOk;
}

// Does not register the new geometry's progressive meshes: the caller does that afterwards with
// RegisterProgressiveMesh, as LoadFromNode does.
void oxGfxInstance::SetGeometry(oxGfxResource* newGeometry) {
    // The progressive meshes registered for the old geometry go with it.
    if (geometry && newGeometry != geometry) UnregisterProgressiveMesh();
    // Counting up before the release below keeps the geometry alive when the same pointer is set
    // again and this instance holds the last reference.
    if (newGeometry) newGeometry->AddRef();
    oxGfxResource* old = geometry;
    geometry = newGeometry;
    if (old != newGeometry) geometryView.reset();
    ReleaseGfxResource(old);
}

namespace {
// LoadFromNode reads these fields by position (Node is 2, Geom is 3) while Export writes them by
// name, so a reordering must be matched by the indices there.
constexpr oxGfxRecordField kInstanceRecordFields[] = {
    {"FourCC", kGfxTypeUInt32}, {"Name", kGfxTypeUInt64}, {"Node", kGfxTypeUInt64}, {"Geom", kGfxTypeUInt64}};
oxGfxRecordKind s_InstanceRecordKind("oxGfxInstance", kInstanceRecordFields);
}  // namespace

uint32_t oxGfxInstance::LoadFromNode(const oxXMBNode& record, oxGfxResourceManager& manager) {
    oxGfxRecordReader reader(record, s_InstanceRecordKind);
    const oxGfxHashcode nodeName{reader.UInt64(2)};
    if (!nodeName.IsNull()) {
        oxGfxResource* found = nullptr;
        // Held until SetNode has taken this instance's own reference on the node found.
        std::lock_guard<oxGfxMutex> hold(manager.LoadLock());
        if (!manager.LookupResource(nodeName, &found, Context(), true) || !found ||
            found->Type() != oxGfxNode::kType) {
            oxGfxLogPrintf(kGfxLogError, "oxGfxInstance::Load() - Instance %llX names node %llX, which %s",
                           static_cast<unsigned long long>(Name().value),
                           static_cast<unsigned long long>(nodeName.value),
                           found ? "is no node" : "no bank holds");
            return kGfxFailed;
        }
        SetNode(static_cast<oxGfxNode*>(found));
    }
    // A null name is valid and leaves the instance without geometry. A failure from here on
    // returns with the node already attached; Unload releases it.
    const oxGfxHashcode geomName{reader.UInt64(3)};
    if (!geomName.IsNull()) {
        oxGfxResource* found = nullptr;
        std::lock_guard<oxGfxMutex> hold(manager.LoadLock());
        if (!manager.LookupResource(geomName, &found, Context(), true) || !found) {
            oxGfxLogPrintf(kGfxLogError,
                           "oxGfxInstance::Load() - Instance %llX names geometry %llX, which no bank holds",
                           static_cast<unsigned long long>(Name().value),
                           static_cast<unsigned long long>(geomName.value));
            return kGfxFailed;
        }
        // What an instance draws: a geometry, a level-of-detail set or a height map.
        if (!found->IsA(oxGfxGenericLod::kType) && !found->IsA(oxGfxGenericGeometry::kType) &&
            !found->IsA(oxGfxPCHeightmap::kType)) {
            oxGfxLogPrintf(kGfxLogError,
                           "oxGfxInstance::Load() - Instance %llX names %llX, which is no geometry",
                           static_cast<unsigned long long>(Name().value),
                           static_cast<unsigned long long>(geomName.value));
            return kGfxFailed;
        }
        SetGeometry(found);
    }
    RegisterProgressiveMesh();
    return kGfxOk;
}

// Packs the enabled planes to the front of out and returns how many there are: with the first
// entry disabled and the second enabled, the second lands in out[0] and the result is 1. out holds
// two matrices, so no more than two entries may be enabled.
uint32_t BuildClipPlanes(const oxGfxClipPlaneAttachment& planes, const Mat44& view, Mat44 out[2]) {
    uint32_t k = 0;
    for (const oxGfxClipPlaneAttachment::Entry& entry : planes.entries) {
        if (!entry.enabled) continue;
        Vec4 p = Vec4MulMat44(entry.plane, view);
        const float length = Vec4LengthXYZW(p);
        // A degenerate plane keeps its zeros rather than becoming NaNs that clip everything.
        if (length > 0.0f) p = Vec4Scale(p, 1.0f / length);
        out[k].r[0] = p;
        out[k].r[1] = entry.b;
        out[k].r[2] = entry.c;
        out[k].r[3] = entry.a;
        ++k;
    }
    return k;
}

// Null matrices empty the list, and bones past kMaxBones are dropped. The change stays in game_
// until Publish copies it.
void oxGfxSkinningAttachment::SetMatrices(const Mat44* matrices, uint32_t count) {
    if (!matrices) count = 0;
    if (count > kMaxBones) count = kMaxBones;
    game_.assign(matrices, matrices + count);
}

void oxGfxSkinningAttachment::Publish() {
    const size_t count = game_.size();
    // Two header words, kind and count, then 16 words per matrix: 3 bones make 50 words, with the
    // second matrix starting at word 18.
    words_.resize(2 + 16 * count);
    words_[0] = kKind;
    words_[1] = static_cast<uint32_t>(count);
    if (count) std::memcpy(words_.data() + 2, game_.data(), sizeof(Mat44) * count);
}

oxGfxTypeInstance* oxGfxInstance::Export() const {
    oxGfxTypeInstance* record = s_InstanceRecordKind.CreateInstance();
    if (!record) return nullptr;
    record->SetUInt32("FourCC", Type());
    record->SetUInt64("Name", Name().value);
    // A missing node or geometry is written as the null hash, which LoadFromNode reads back as
    // none.
    record->SetUInt64("Node", node ? node->Name().value : kGfxNullHashcode.value);
    record->SetUInt64("Geom", geometry ? geometry->Name().value : kGfxNullHashcode.value);
    return record;
}

oxGfxResourceDescription* oxGfxInstance::CreateDescription(oxGfxResourceManager&) {
    return Export();
}

// A null source or one of another type fails before anything changes. Attachments are not copied.
uint32_t oxGfxInstance::CopyFromMode(const oxGfxResource* from, uint32_t mode) {
    if (!from || from->Type() != Type()) return kGfxFailed;
    auto* source = static_cast<const oxGfxInstance*>(from);
    SetStateBits(kGfxResourceLoaded);
    SetNode(source->node);
    // Every mode shares the source's geometry: a duplicate made for modes 2 to 4 would never be used.
    SetGeometry(source->geometry);
    // The render thread hides and shows the source meanwhile: the source's word is read atomically.
    const uint32_t sourceFlags =
        std::atomic_ref<uint32_t>(const_cast<uint32_t&>(source->flags)).load(std::memory_order_relaxed);
    // Only the hidden bit follows the source; the other flags of this instance stay.
    flags = (flags & ~kHidden) | (sourceFlags & kHidden);
    userWord = source->userWord;
    // Mode 5 leaves the progressive meshes unregistered.
    if (mode != 5) RegisterProgressiveMesh();
    return kGfxOk;
}

oxGfxAttachment* oxGfxInstance::FindAttachment(uint32_t type) const {
    std::lock_guard<std::mutex> hold(AttachmentListLock());
    // New links go to the front, so the attachment added last wins when several share a type.
    for (oxGfxAttachmentLink* link = attachments_; link; link = link->next)
        if (link->attachment && link->attachment->type == type) return link->attachment;
    return nullptr;
}

void oxGfxInstance::AddAttachment(oxGfxAttachment* attachment) {
    if (!attachment || !g_GfxAttachmentSet) return;
    std::lock_guard<std::mutex> hold(AttachmentListLock());
    oxGfxAttachmentLink* link = g_GfxAttachmentSet->TakeLink();
    if (!link) return;
    // Done only once a link is in hand, so an exhausted pool does not register an instance whose
    // list stays empty.
    if (!attachments_) g_GfxAttachmentSet->Register(this);
    link->attachment = attachment;
    link->next = attachments_;
    attachments_ = link;
}

void oxGfxInstance::RemoveAttachment(oxGfxAttachment* attachment) {
    std::lock_guard<std::mutex> hold(AttachmentListLock());
    // Walks the pointers to the links rather than the links, so unlinking the head needs no
    // special case. Only the first match goes: an attachment added twice must be removed twice.
    for (oxGfxAttachmentLink** at = &attachments_; *at; at = &(*at)->next) {
        if ((*at)->attachment != attachment) continue;
        oxGfxAttachmentLink* link = *at;
        *at = link->next;
        if (g_GfxAttachmentSet) g_GfxAttachmentSet->GiveLink(link);
        if (!attachments_ && g_GfxAttachmentSet) g_GfxAttachmentSet->Unregister(this);
        return;
    }
}

bool oxGfxInstance::HasProgressiveMesh() const {
    return oxGfxGeometryHasProgressiveMesh(geometry);
}

void oxGfxInstance::RegisterProgressiveMesh() {
    ForEachRegisteredGeometry(geometry, true, [&](oxGfxResource* g) {
        if (g_GfxProgressiveMeshRegistrar) g_GfxProgressiveMeshRegistrar(this, g, true);
    });
}

void oxGfxInstance::UnregisterProgressiveMesh() {
    ForEachRegisteredGeometry(geometry, false, [&](oxGfxResource* g) {
        if (g_GfxProgressiveMeshRegistrar) g_GfxProgressiveMeshRegistrar(this, g, false);
    });
}

oxGfxSceneGeometry* oxGfxInstance::Geometry() const {
    // The view takes precedence over the raw geometry. The cast gives null for no geometry or for
    // a resource that is no scene geometry.
    return geometryView ? geometryView.get() : dynamic_cast<oxGfxSceneGeometry*>(geometry);
}

Vec4 oxGfxInstance::WorldTranslation() const {
    // Reads set 0, the render side, so a move made on the game side shows only after the next
    // sync.
    return node ? node->World(0).r[3] : Vec4{0, 0, 0, 1};
}

// ---- The attachment set ---------------------------------------------------------------------------------

oxGfxAttachmentSet::oxGfxAttachmentSet() : oxGfxTaggedObject(kTag) {
    links_.SetCapacity(kLinkPoolSize);
    if (!g_GfxAttachmentSet) g_GfxAttachmentSet = this;
}

oxGfxAttachmentSet::~oxGfxAttachmentSet() {
    // Each membership in each of these sets holds its own reference, so an instance found in
    // several is released once for each.
    for (auto* set : {&main_, &add_[0], &add_[1], &remove_[0], &remove_[1]}) {
        for (oxGfxInstance* instance : *set)
            ReleaseGfxResource(instance);
        set->clear();
    }
    if (g_GfxAttachmentSet == this) g_GfxAttachmentSet = nullptr;
}

oxGfxAttachmentLink* oxGfxAttachmentSet::TakeLink() {
    return links_.Allocate();
}

void oxGfxAttachmentSet::GiveLink(oxGfxAttachmentLink* link) {
    links_.Release(link);
}

void oxGfxAttachmentSet::Register(oxGfxInstance* instance) {
    // The reference is taken only on a real insertion, so repeated calls before the next Process
    // count once.
    if (instance && add_[InstanceThreadSlot()].insert(instance).second) instance->AddRef();
}

void oxGfxAttachmentSet::Unregister(oxGfxInstance* instance) {
    if (instance && remove_[InstanceThreadSlot()].insert(instance).second) instance->AddRef();
}

// Walks the pending sets of both thread slots without a lock, so neither thread may register or
// unregister meanwhile.
void oxGfxAttachmentSet::Process() {
    for (auto& set : add_) {
        for (oxGfxInstance* instance : set) {
            // main_ takes its reference before the pending one is dropped. An instance with count
            // 1 goes to 2 in Register, to 3 here, and back to 2 after the release.
            if (main_.insert(instance).second) instance->AddRef();
            ReleaseGfxResource(instance);
        }
        set.clear();
    }
    // Runs after the additions, so an instance that was registered and unregistered since the last
    // call is taken out again with its references balanced.
    for (auto& set : remove_) {
        for (oxGfxInstance* instance : set) {
            // Drops the reference of main_ if it was a member; the pending reference keeps the
            // instance valid until the release after it.
            if (main_.erase(instance)) ReleaseGfxResource(instance);
            ReleaseGfxResource(instance);
        }
        set.clear();
    }
    for (oxGfxInstance* instance : main_)
        for (const oxGfxAttachmentLink* link = instance->Attachments(); link; link = link->next)
            if (link->attachment) link->attachment->Publish();
}
