// The scenery instances' pool and registration: where an instance's bounds put it in the portal world.
#include "game/world/visibility/portals.h"

namespace {

// Bit v of the mask stands for view v, and view 0 is included for everyone. With kSceneryLightView
// the result is 3 when kSceneryViewOne is set too, otherwise 5; kSceneryViewOne alone changes
// nothing and leaves 1.
uint8_t ViewMaskOf(uint32_t flags) {
    uint8_t mask = 1;
    if (flags & kSceneryLightView) mask |= (flags & kSceneryViewOne) ? 2 : 4;
    return mask;
}

// Overwrites w with 1 whatever the caller left there, so the stored centre works as a point in
// plane equations.
void StoreBounds(CSceneryInstance& instance, const Sphere& sphere, const Aabb& box) {
    instance.sphere = sphere;
    instance.sphere.centre.w = 1.0f;
    instance.box = box;
}

}  // namespace

// Takes the head of the free list and returns null when the pool is empty. A global instance is
// entered in the always lists here and is later skipped by the placing methods; other instances
// have no record until their first bounds arrive.
CSceneryInstance* CPortalWorld::Allocate(void* owner, uint32_t displayFlags, int32_t cullMode,
                                         void* display) {
    CSceneryInstance* instance = freeInstances_;
    if (!instance) return nullptr;
    // The link has to be read before the reset below wipes it.
    freeInstances_ = instance->nextFree;
    *instance = {};
    ++instancesUsed_;
    instance->owner = owner;
    instance->displayFlags = displayFlags;
    instance->cullMode = cullMode;
    instance->displayObject = display;
    instance->viewMask = ViewMaskOf(displayFlags);
    if (displayFlags & kSceneryGlobal) {
        // Without a free record the global instance is still handed out, but it stands in no list.
        if (CPortalRegistration* record = TakeRecord()) {
            record->instance = instance;
            for (uint32_t v = 0; v < kPortalViews; ++v)
                if (instance->viewMask >> v & 1) record->nodes[v] = views_[v].always.Add(instance);
            instance->registrations = record;
            instance->registrationCount = 1;
        }
    }
    return instance;
}

// Recycles the slot and nothing more. Release has to run first: the reset drops the record chain,
// while list nodes would go on pointing at a slot that may be handed out again.
void CPortalWorld::Free(CSceneryInstance* instance) {
    if (!instance) return;
    *instance = {};
    instance->nextFree = freeInstances_;
    freeInstances_ = instance;
    --instancesUsed_;
}

// Each record leaves the chain before it is freed, because FreeRecord reuses its next link. The
// instance is reset last, since UnregisterPlace still reads displayFlags to choose the lists.
void CPortalWorld::Release(CSceneryInstance& instance) {
    while (CPortalRegistration* record = instance.registrations) {
        instance.registrations = record->next;
        UnregisterPlace(instance, *record);
        FreeRecord(record);
    }
    instance = {};
}

// Keeps the instance in a single place. New bounds are stored even when the place stays the same,
// and an instance that is not movable keeps the first place it was given.
void CPortalWorld::Place(CSceneryInstance& instance, const Sphere& sphere, const Aabb& box,
                         CPortalCell* constraint) {
    StoreBounds(instance, sphere, box);
    if (instance.displayFlags & kSceneryGlobal) return;
    CPortalRegistration* record = instance.registrations;
    if (!record) {
        record = TakeRecord();
        if (!record) return;
        instance.registrations = record;
        instance.registrationCount = 1;
    } else {
        if (!(instance.displayFlags & kSceneryMovable)) return;
        // The search works on a copy, so record->location still names the old place for the
        // comparison and for UnregisterPlace, which finds the lists by it.
        CPortalLocation moved = record->location;
        if (!constraint) Locate(instance.sphere.centre, moved, nullptr, &instance.sphere, &instance.box);
        const CPortalCell* wanted = constraint ? constraint : moved.cell;
        const CVisibilityContainer* wantedContainer = constraint ? nullptr : moved.container;
        if (wanted == record->location.cell && wantedContainer == record->location.container) return;
        UnregisterPlace(instance, *record);
    }
    // Without a constraint the instance goes where its centre lies: a cell, else the deepest container
    // holding its bounds, else the unplaced lists.
    CPortalLocation location = record->location;
    // After a move the record's cell and container are null by now, so this search starts without
    // a previous place.
    if (!constraint) Locate(instance.sphere.centre, location, nullptr, &instance.sphere, &instance.box);
    RegisterPlace(instance, *record, constraint ? constraint : location.cell,
                  constraint ? nullptr : location.container);
}

// Compares record i with place i, by position. With records at A and B and places B and C, the
// first record moves to B and the second to C; with three records and two places the third is
// freed.
void CPortalWorld::MatchRegistrations(CSceneryInstance& instance, const CPlaceList& places) {
    // Points at the pointer that leads to the current record, so appending and removing work alike
    // at the head and further down.
    CPortalRegistration** link = &instance.registrations;
    uint32_t i = 0;
    for (; i < places.count; ++i) {
        CPortalRegistration* record = *link;
        if (!record) {
            record = TakeRecord();
            // With the pool empty the remaining places are dropped. *link is null here, so the
            // loop for surplus records has nothing to do.
            if (!record) break;
            *link = record;
            ++instance.registrationCount;
            RegisterPlace(instance, *record, places.cells[i], places.containers[i]);
        } else if (record->location.cell != places.cells[i] ||
                   record->location.container != places.containers[i]) {
            UnregisterPlace(instance, *record);
            RegisterPlace(instance, *record, places.cells[i], places.containers[i]);
        }
        link = &record->next;
    }
    // Records beyond the places go back to the pool.
    while (CPortalRegistration* surplus = *link) {
        *link = surplus->next;
        UnregisterPlace(instance, *surplus);
        FreeRecord(surplus);
        --instance.registrationCount;
    }
}

// Unlike Place, this can file the instance in several places at once, one record for each place
// its bounds reach. The node is stored even for instances that keep their place.
void CPortalWorld::SetBounds(CSceneryInstance& instance, const Sphere& sphere, const Aabb& box,
                             oxGfxNode* node, const Vec4* reference) {
    StoreBounds(instance, sphere, box);
    instance.node = node;
    if (instance.displayFlags & kSceneryGlobal) return;
    if (instance.registrations && !(instance.displayFlags & kSceneryMovable)) return;
    // The first record's place is where the search starts; a new instance starts from an empty
    // location.
    CPortalLocation location = instance.registrations ? instance.registrations->location : CPortalLocation{};
    CPlaceList places;
    const BoundingSphere bounds = {instance.sphere.centre, sphere.radius, sphere.radius * sphere.radius};
    CollectCellsForBounds(places, bounds, location, reference, &instance.box);
    MatchRegistrations(instance, places);
}

// Does what Place does without a constraint. It looks at the first record alone, so further
// records made by SetBounds or RegisterByWalk stay where they are.
void CPortalWorld::RelocateSingle(CSceneryInstance& instance, const Sphere& sphere, const Aabb& box) {
    StoreBounds(instance, sphere, box);
    if (instance.displayFlags & kSceneryGlobal) return;
    CPortalRegistration* record = instance.registrations;
    if (!record) {
        record = TakeRecord();
        if (!record) return;
        instance.registrations = record;
        instance.registrationCount = 1;
        CPortalLocation location;
        Locate(instance.sphere.centre, location, nullptr, &instance.sphere, &instance.box);
        RegisterPlace(instance, *record, location.cell, location.container);
        return;
    }
    if (!(instance.displayFlags & kSceneryMovable)) return;
    CPortalLocation location = record->location;
    Locate(instance.sphere.centre, location, nullptr, &instance.sphere, &instance.box);
    if (location.cell == record->location.cell && location.container == record->location.container) return;
    UnregisterPlace(instance, *record);
    RegisterPlace(instance, *record, location.cell, location.container);
}

// Takes the places from a walk through the given volume instead of from the bounds, which are
// merely stored.
void CPortalWorld::RegisterByWalk(CSceneryInstance& instance, const Sphere& sphere, const Aabb& box,
                                  const ConvexVolume& volume) {
    StoreBounds(instance, sphere, box);
    if (instance.displayFlags & kSceneryGlobal) return;
    if (instance.registrations && !(instance.displayFlags & kSceneryMovable)) return;
    CPortalLocation location = instance.registrations ? instance.registrations->location : CPortalLocation{};
    CPlaceList walked;
    CollectCellsByWalk(location, volume, walked);
    // Each place counts once.
    CPlaceList places;
    // A repeated place would cost a second record and put the instance twice in the same list. A
    // walk of A, B, A becomes A, B.
    for (uint32_t i = 0; i < walked.count; ++i)
        places.Add(walked.cells[i], walked.containers[i], true);
    MatchRegistrations(instance, places);
}

// Adds to whatever the destination already holds and stops at the first object it cannot take,
// leaving a partial copy.
void CPortalWorld::CopyList(const PooledList& source, PooledList& destination) {
    for (const PooledListNode* n = source.head; n; n = n->next)
        if (!destination.Add(n->object)) return;
}
