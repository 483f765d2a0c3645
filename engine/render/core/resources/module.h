// Library modules that own a set of resources share oxGfxManager: the set (ordered by address), adding and
// removing members, and restoring every member after the device was reset.
#pragma once

#include <cstdint>
#include <mutex>
#include <set>

#include "engine/platform/memory/gfxobject.h"

class oxGfxResource;

class oxGfxManager : public oxGfxTaggedObject {
  public:
    explicit oxGfxManager(uint32_t tag) : oxGfxTaggedObject(tag) {}

    // Inserts the resource (a member already present keeps one entry). 0.
    virtual uint32_t Add(oxGfxResource* resource);
    // Restores every member's device objects, in address order. 1 when any of them failed, else 0.
    virtual uint32_t RestoreAll();
    // 4 for null, 8 when the resource is not a member, 0 once it is removed.
    virtual uint32_t Remove(oxGfxResource* resource);

    // Before a device reset: in ascending key order, every member that does not survive a reset gives its
    // device objects back. The number of members released.
    uint32_t ReleaseDeviceData();

    bool Contains(oxGfxResource* resource) const;
    uint32_t Count() const;

  protected:
    mutable std::recursive_mutex lock_;  // loaders add members while the render thread restores them
    std::set<oxGfxResource*> members_;
};

// A module that owns nothing yet: it holds its place (and its tag) in the library's module list.
class oxGfxTagModule final : public oxGfxTaggedObject {
  public:
    explicit oxGfxTagModule(uint32_t tag) : oxGfxTaggedObject(tag) {}
};
