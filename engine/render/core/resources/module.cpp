/*
 * Keeps a mutex-guarded set of resource pointers and walks it around a device reset.
 * ReleaseDeviceData and RestoreAll both copy the set under the lock and call the members after
 * letting it go. Membership takes no reference on a resource.
 */
#include "engine/render/core/resources/module.h"

#include <vector>

#include "engine/render/core/resources/resource.h"

uint32_t oxGfxManager::Add(oxGfxResource* resource) {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    members_.insert(resource);
    return 0;
}

uint32_t oxGfxManager::RestoreAll() {
    std::vector<oxGfxResource*> members;
    {
        // Only the copy is locked, so a slow restore does not hold up Add or Remove; a member
        // added meanwhile is missed by this walk.
        std::lock_guard<std::recursive_mutex> hold(lock_);
        members.assign(members_.begin(), members_.end());
    }
    uint32_t result = 0;
    // A failure does not stop the walk: the remaining members are still restored.
    for (oxGfxResource* member : members)
        if (member && member->RestoreDeviceObjects() != 0) result = 1;
    return result;
}

uint32_t oxGfxManager::ReleaseDeviceData() {
    std::vector<oxGfxResource*> members;
    {
        std::lock_guard<std::recursive_mutex> hold(lock_);
        members.assign(members_.begin(), members_.end());  // the set keeps its keys in ascending order
    }
    uint32_t released = 0;
    for (oxGfxResource* member : members)
        if (member && !member->SurvivesReset()) {
            member->ReleaseDeviceObjects();
            ++released;
        }
    return released;
}

uint32_t oxGfxManager::Remove(oxGfxResource* resource) {
    if (!resource) return 4;
    std::lock_guard<std::recursive_mutex> hold(lock_);
    return members_.erase(resource) ? 0 : 8;
}

bool oxGfxManager::Contains(oxGfxResource* resource) const {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    return members_.count(resource) != 0;
}

uint32_t oxGfxManager::Count() const {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    return static_cast<uint32_t>(members_.size());
}
