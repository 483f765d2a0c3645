/*
 * Keeps ordered lists of counted references to render resources, reads and writes them as bank
 * records, and instantiates whole model groups. AddEntry takes a reference that Clear and
 * RemoveEntry give back. In a group, AddEntry sends a resource on by its type, and an instance
 * gets in only once the hierarchy its node belongs to is a member, so CopyFromMode clones the
 * hierarchy before it copies the instances. The group's walks keep their place in the group
 * itself, so two walks of the same kind cannot run at once.
 */
#include "engine/render/scene/collection.h"

#include <utility>

#include "engine/platform/containers/alignedvector.h"
#include "engine/render/core/geometry/geometry.h"
#include "engine/render/core/library/gfxlog.h"
#include "engine/render/core/records/record.h"
#include "engine/render/core/records/typeregistry.h"
#include "engine/render/core/resources/resourcemanager.h"
#include "engine/render/scene/hierarchy.h"
#include "engine/render/scene/instance.h"

namespace {

// The order of these rows counts: LoadFromNode asks for the member array as child 2, the third
// row, while ToInstance finds it by its name.
constexpr oxGfxRecordField kCollectionFields[] = {
    {"FourCC", kGfxTypeUInt32},
    {"Name", kGfxTypeUInt64},
    {"Collection", kGfxTypeObject, "ARRAY_OF_oxGfxCollection::Entry"},
};
oxGfxRecordKind s_CollectionKind("oxGfxCollection", kCollectionFields);

constexpr oxGfxRecordField kCollectionEntryFields[] = {{"Value", kGfxTypeVirtual}};
oxGfxRecordKind s_CollectionEntryKind("oxGfxCollection::Entry", kCollectionEntryFields);

constexpr uint32_t kCollRopeInstanceType = MemoryOrderFourCC("ROPI");

}  // namespace

// ---- Collections ----------------------------------------------------------------------------------------

oxGfxCollection::~oxGfxCollection() {
    Clear();
}

uint32_t oxGfxCollection::Clear() {
    // Each pointer leaves the list before its reference is dropped, so the list never holds a
    // member that the release has destroyed.
    while (!entries_.empty()) {
        oxGfxResource* member = entries_.back();
        entries_.pop_back();
        ReleaseGfxResource(member);
    }
    return kGfxOk;
}

uint32_t oxGfxCollection::RemoveEntry(uint32_t index) {
    if (index >= entries_.size()) return kGfxFailed;
    // The pointer is saved because erase moves the later members down over its slot; with members
    // A, B, C, removing index 1 puts C at index 1.
    oxGfxResource* member = entries_[index];
    entries_.erase(entries_.begin() + index);
    ReleaseGfxResource(member);
    return kGfxOk;
}

uint32_t oxGfxCollection::AddEntry(oxGfxResource* resource) {
    if (!resource) return kGfxFailed;
    // Room is asked for in steps of 1, 2, 4, 8 and so on, and only when the storage is full.
    if (entries_.size() == entries_.capacity()) entries_.reserve(entries_.empty() ? 1 : 2 * entries_.size());
    entries_.push_back(resource);
    resource->AddRef();
    return kGfxOk;
}

uint32_t oxGfxCollection::CopyFrom(const oxGfxResource* source) {
    if (!source || source->Type() != Type()) return kGfxFailed;
    return kGfxNotSupported;
}

bool oxGfxCollection::AreChildrenLoaded() const {
    // A loaded collection without instance members gives true, since members of other types are
    // passed over.
    if (!IsLoaded()) return false;
    for (const oxGfxResource* member : entries_) {
        if (member->Type() != kGfxInstanceType && member->Type() != kCollRopeInstanceType) continue;
        if (!(member->State() & oxGfxInstance::kHeldByScene)) return false;
    }
    return true;
}

oxGfxHierarchy* oxGfxCollection::FindHierarchy() const {
    for (oxGfxResource* member : entries_)
        if (member->Type() == oxGfxHierarchy::kType) return static_cast<oxGfxHierarchy*>(member);
    return nullptr;
}

void oxGfxCollection::RegisterRecordType() {
    s_CollectionEntryKind.RegisterType();
    s_CollectionKind.RegisterType();
}

uint32_t oxGfxCollection::LoadFromNode(const oxXMBNode& node, oxGfxResourceManager& manager) {
    oxGfxRecordReader record(node, s_CollectionKind);
    // The old members go before the array is looked at, so a record with no members leaves the
    // collection empty and still returns 0.
    Clear();
    const oxXMBNode members = record.Child(2);
    const int32_t n = members.IsArray() ? members.GetArraySize() : 0;
    if (n <= 0) return kGfxOk;
    entries_.reserve(static_cast<size_t>(n));
    for (int32_t i = 0; i < n; ++i) {
        const oxXMBNode value = members.GetArrayItem(i).GetChildByName("Value");
        oxGfxResource* member = value.HasValue() ? manager.GetOrLoadResource(0, value, Context()) : nullptr;
        if (!member) {
            oxGfxLogPrintf(kGfxLogError,
                           "oxGfxCollection::Load() - Member %d of collection %llX could not be created", i,
                           static_cast<unsigned long long>(Name().value));
            return kGfxFailed;
        }
        // The call is virtual: in an instance group, an instance enters only if the hierarchy its
        // node belongs to came earlier in the array.
        AddEntry(member);
    }
    return kGfxOk;
}

oxGfxTypeInstance* oxGfxCollection::ToInstance(oxGfxResourceManager& manager) const {
    RegisterRecordType();
    oxGfxTypeInstance* record = s_CollectionKind.CreateInstance();
    if (!record) return nullptr;
    oxGfxTypeInstance* array = record->Field("Collection");
    for (oxGfxResource* member : entries_) {
        oxGfxTypeInstance* entry = s_CollectionEntryKind.CreateInstance();
        if (!entry) break;
        oxGfxResourceDescription* description = manager.DescribeResource(member);
        auto* exported = dynamic_cast<oxGfxTypeInstance*>(description);
        // Only a type instance can be stored in an entry, so any other description is deleted
        // here. On success the entry owns the exported record, and the array in turn owns the
        // entry; whatever is refused stays with this method, which deletes it.
        if (!exported) delete description;
        if (exported && !entry->SetFieldInstance("Value", exported)) delete exported;
        if (!array || !array->AppendElement(entry)) delete entry;
    }
    return record;
}

oxGfxResourceDescription* oxGfxCollection::CreateDescription(oxGfxResourceManager& manager) {
    return ToInstance(manager);
}

// ---- Instance groups ------------------------------------------------------------------------------------

uint32_t oxGfxInstanceGroup::AddEntry(oxGfxResource* resource) {
    if (!resource) return kGfxFailed;
    if (resource->IsType(kGfxInstanceType)) return AddInstance(static_cast<oxGfxInstance*>(resource));
    if (resource->Type() == oxGfxHierarchy::kType)
        return AddHierarchy(static_cast<oxGfxHierarchy*>(resource));
    return kGfxFailed;
}

uint32_t oxGfxInstanceGroup::AddInstance(oxGfxInstance* instance) {
    if (!instance) return kGfxFailed;
    oxGfxHierarchy* hierarchy = FindHierarchy();
    // A node names its hierarchy in link[1], and it must be the very hierarchy the group holds, so
    // the hierarchy has to be added before its instances.
    if (!hierarchy || !instance->node || instance->node->link[1].hierarchy != hierarchy) return kGfxFailed;
    // The base method is named outright because the group's own AddEntry would send the instance
    // straight back here without end.
    return oxGfxCollection::AddEntry(instance);
}

uint32_t oxGfxInstanceGroup::RemoveInstance(oxGfxHashcode name) {
    for (size_t i = 0; i < entries_.size(); ++i) {
        oxGfxResource* member = entries_[i];
        if (!member->IsType(kGfxInstanceType) || member->Name().value != name.value) continue;
        return RemoveEntry(static_cast<uint32_t>(i));
    }
    return kGfxFailed;
}

uint32_t oxGfxInstanceGroup::AddHierarchy(oxGfxHierarchy* hierarchy) {
    if (hierarchy && !FindHierarchy()) oxGfxCollection::AddEntry(hierarchy);
    return kGfxFailed;
}

// The cursor rests on the member last returned and stops at the end until a restart. Removing
// members during a walk upsets it: with the cursor at 2, removing entry 2 moves entry 3 into its
// place, and the next call steps to 3 and passes over it.
oxGfxInstance* oxGfxInstanceGroup::NextInstance(bool restart) {
    if (restart)
        instanceCursor_ = 0;
    else if (instanceCursor_ < entries_.size())
        ++instanceCursor_;
    while (instanceCursor_ < entries_.size() && entries_[instanceCursor_]->Type() != kGfxInstanceType)
        ++instanceCursor_;
    return instanceCursor_ < entries_.size() ? static_cast<oxGfxInstance*>(entries_[instanceCursor_])
                                             : nullptr;
}

oxGfxGenericPrimitive* oxGfxInstanceGroup::NextPrimitive(bool restart) {
    if (restart) {
        primitiveMember_ = 0;
        primitivePart_ = 0;
    }
    // Stepping to the next member also resets the sub-geometry index. Within a member that index
    // already points past the primitive last returned, so the next call resumes there;
    // sub-geometries without a primitive are skipped.
    for (; primitiveMember_ < entries_.size(); ++primitiveMember_, primitivePart_ = 0) {
        const oxGfxResource* member = entries_[primitiveMember_];
        if (!member->IsType(kGfxInstanceType)) continue;
        const oxGfxResource* geometry = static_cast<const oxGfxInstance*>(member)->geometry;
        if (!geometry || !geometry->IsA(oxGfxGenericGeometry::kType)) continue;
        const auto& parts = static_cast<const oxGfxGenericGeometry*>(geometry)->SubGeometries();
        while (primitivePart_ < parts.size()) {
            oxGfxGenericPrimitive* primitive = parts[primitivePart_++].primitive;
            if (primitive) return primitive;
        }
    }
    return nullptr;
}

uint32_t oxGfxInstanceGroup::CopyFromMode(const oxGfxResource* from, uint32_t mode) {
    if (!from || from->Type() != Type()) return kGfxFailed;
    // The const is cast away because NextInstance moves the source's cursor, so a walk already
    // under way on the source loses its place.
    auto* source = const_cast<oxGfxInstanceGroup*>(static_cast<const oxGfxInstanceGroup*>(from));
    const oxGfxHierarchy* sourceHierarchy = source->FindHierarchy();
    oxGfxResourceManager* manager = g_GfxResourceManager;
    if (!sourceHierarchy || !manager) return kGfxFailed;

    using Pair = std::pair<const oxGfxNode*, oxGfxNode*>;
    // Clone fills this with pairs of a source node and its clone, which the loop below uses to
    // move each copied instance across.
    oxGfxAlignedVector<Pair> pairs;
    if (const oxGfxNode* root = sourceHierarchy->Root()) pairs.Reserve(root->children.Count() + 1);
    oxGfxResource* made = manager->CreateNamedResource(kGfxNullHashcode, Context(), oxGfxHierarchy::kType);
    if (!made) return kGfxFailed;
    auto* hierarchy = static_cast<oxGfxHierarchy*>(made);
    if (hierarchy->Clone(sourceHierarchy, &pairs) != kGfxOk) {
        // No list holds the failed clone yet; taking a reference and releasing it disposes of it.
        hierarchy->AddRef();
        ReleaseGfxResource(hierarchy);
        return kGfxFailed;
    }
    // This must come before the loop, because AddInstance refuses every copy while the group has
    // no hierarchy.
    AddEntry(hierarchy);

    for (oxGfxInstance* instance = source->NextInstance(true); instance;
         instance = source->NextInstance(false)) {
        oxGfxResource* created = manager->CreateNamedResource(kGfxNullHashcode, Context(), instance->Type());
        if (!created) continue;
        auto* copy = static_cast<oxGfxInstance*>(created);
        copy->AddRef();
        // The copy takes the source's node for a moment: the node keeps its own instance as its owner.
        oxGfxNode* sourceNode = instance->node;
        oxGfxResource* sourceOwner = sourceNode ? sourceNode->owner : nullptr;
        oxGfxInstance* sourceInstance = sourceNode ? sourceNode->instance : nullptr;
        copy->CopyFromMode(instance, mode);
        // If the source sits at pairs[3].first, its copy moves to pairs[3].second. A copy whose
        // node has no pair is not moved, and AddInstance then refuses it because its node is not
        // in the cloned hierarchy.
        for (uint32_t i = 0; i < pairs.Count(); ++i) {
            if (pairs[i].first != copy->node) continue;
            copy->SetNode(pairs[i].second);
            break;
        }
        // Once the copy has left the source's node, the node gets back the owner and instance
        // saved before the copy was made.
        if (sourceNode && copy->node != sourceNode) {
            sourceNode->owner = sourceOwner;
            sourceNode->instance = sourceInstance;
        }
        AddInstance(copy);
        ReleaseGfxResource(copy);  // the group holds it, or nothing does
    }
    SetStateBits(kGfxResourceLoaded);
    return kGfxOk;
}
