// Collections ("COLL"): ordered lists of references to other render resources of any type, stored in a
// bank as one record whose entries embed the members' own records. Scenes take and release whole
// collections (their instance members).
//
// Instance groups ("INSG") are the collections of one placeable model: its instances together with its
// node hierarchy, every instance placed at a node of that hierarchy. Instantiating a group clones the
// hierarchy and places a copy of every instance on the cloned node that matches its source's node.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/render/core/resources/resource.h"

class oxGfxGenericPrimitive;
class oxGfxHierarchy;
class oxGfxInstance;
class oxGfxTypeInstance;

inline constexpr uint32_t kGfxCollectionType = MemoryOrderFourCC("COLL");
inline constexpr uint32_t kGfxInstanceGroupType = MemoryOrderFourCC("INSG");

class oxGfxCollection : public oxGfxResource {
  public:
    static constexpr uint32_t kType = kGfxCollectionType;

    oxGfxCollection() : oxGfxCollection(kType) {}
    ~oxGfxCollection() override;

    uint32_t RestoreDeviceObjects() override { return kGfxOk; }
    // Releases every member. 0.
    uint32_t Unload(oxGfxResourceManager&) override { return Clear(); }
    // Reads an "oxGfxCollection" record: the members before are released, then each member is found or
    // created from its embedded record and added. 0; 1 when a member cannot be had (the members added so
    // far stay).
    uint32_t LoadFromNode(const oxXMBNode& node, oxGfxResourceManager& manager) override;
    oxGfxResourceDescription* CreateDescription(oxGfxResourceManager& manager) override;
    // A new "oxGfxCollection" record holding every member's exported record in order, or null.
    oxGfxTypeInstance* ToInstance(oxGfxResourceManager& manager) const;
    static void RegisterRecordType();
    // Collections are not copied: 1 for a null source or one of another type, 5 for a collection.
    uint32_t CopyFrom(const oxGfxResource* source) override;

    // Releases every member, last first, keeping the storage. 0.
    virtual uint32_t Clear();
    // Releases the member at index and closes the gap. 0; 1 for an index beyond the members.
    virtual uint32_t RemoveEntry(uint32_t index);
    // Appends the resource with a reference. 0; 1 for null.
    virtual uint32_t AddEntry(oxGfxResource* resource);

    // False while not loaded; else true when every instance or rope-instance member is held by a scene.
    bool AreChildrenLoaded() const;
    // The first hierarchy member, or null.
    oxGfxHierarchy* FindHierarchy() const;
    const std::vector<oxGfxResource*>& Entries() const { return entries_; }

  protected:
    explicit oxGfxCollection(uint32_t type) : oxGfxResource(type) {}

    std::vector<oxGfxResource*> entries_;
};

class oxGfxInstanceGroup final : public oxGfxCollection {
  public:
    static constexpr uint32_t kType = kGfxInstanceGroupType;

    oxGfxInstanceGroup() : oxGfxCollection(kType) {}

    // Instantiation: a clone of the source's hierarchy and a copy (in the mode) of each of its instances
    // placed on the clone of its node. 0; 1 for a null source, one of another type or one without a
    // hierarchy.
    uint32_t CopyFromMode(const oxGfxResource* source, uint32_t mode);
    uint32_t CopyFrom(const oxGfxResource* source) override { return CopyFromMode(source, 1); }

    // Instances go to AddInstance, hierarchies to AddHierarchy; anything else 1.
    uint32_t AddEntry(oxGfxResource* resource) override;
    // 1 for null, for a group without a hierarchy, or for an instance not placed in the group's hierarchy;
    // else the collection's AddEntry.
    uint32_t AddInstance(oxGfxInstance* instance);
    // Erases the first instance of that name. 0; 1 when none has it.
    uint32_t RemoveInstance(oxGfxHashcode name);
    // Appends the hierarchy when the group has none. Always 1.
    uint32_t AddHierarchy(oxGfxHierarchy* hierarchy);

    // The first instance member (restart) or the next one, or null at the end.
    oxGfxInstance* NextInstance(bool restart);
    // The primitives of the instances' geometries in member order, or null at the end.
    oxGfxGenericPrimitive* NextPrimitive(bool restart);

  private:
    size_t instanceCursor_ = 0;
    // The primitive walk: the member whose geometry is walked and the sub-geometry reached in it.
    size_t primitiveMember_ = 0;
    size_t primitivePart_ = 0;
};
