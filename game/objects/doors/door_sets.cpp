/*
 * Ties entities to their door leaves through one static list, searched from front to back.
 * DoorSetOf adds an entry on the first request and records the placement the entity has then as
 * its closed one. PlaceDoorEntity later rebuilds the drawn matrix from that record and the first
 * leaf's angle. An entry borrows an actor's own set or owns one it made, so dropping an entry
 * destroys just the latter.
 */
#include "game/objects/doors/door_sets.h"

#include <cmath>
#include <cstddef>
#include <memory>
#include <vector>

#include "engine/platform/contract.h"
#include "game/objects/actors/actor_entity.h"
#include "game/objects/doors/door_entity.h"
#include "game/objects/entities/entity.h"

namespace {

struct CDoorSetEntry {
    CEntity* entity = nullptr;
    CEntity* placed = nullptr;  // the entity drawn as the leaf
    Mat44 closedMatrix;
    float xScale = 1.0f, zScale = 1.0f;
    // Points at the actor's set or at `owned`; both keep their address when the list grows and
    // moves its entries.
    CPhysDoorSet* set = nullptr;
    std::unique_ptr<CPhysDoorSet> owned;  // the set of an entity without doors of its own
};

std::vector<CDoorSetEntry>& Entries() {
    static std::vector<CDoorSetEntry> entries;
    return entries;
}

float Length3(const Vec4& v) {
    return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
}

}  // namespace

// Where a leaf of the entity stands: it turns about a vertical hinge at the entity's place and lies along
// the entity's x axis when closed.
void PlaceLeaf(CPhysDoor& leaf, const CDoorSetEntry& entry) {
    const Mat44& closed = entry.closedMatrix;
    const Vec4& x = closed.r[0];
    const Vec4& p = closed.r[3];
    leaf.hingePivot = {p.x, p.y, p.z};
    const float flat = std::sqrt(x.x * x.x + x.z * x.z);
    // The x axis is flattened to the ground: (0, 0, 2) gives direction (0, 0, 1), width 2 and
    // inset 0.2. An upright axis has no flat part and falls back to world x, which avoids a
    // division by zero.
    leaf.closedDirection = flat > 0 ? CDoorPoint{x.x / flat, 0.0f, x.z / flat} : CDoorPoint{1, 0, 0};
    leaf.width = entry.xScale > 0 ? entry.xScale : 1.0f;
    leaf.handleInset = leaf.width * 0.1f;
}

CPhysDoorSet* DoorSetOf(CEntity* entity) {
    ZORVA_ASSERT_MAIN_THREAD();
    if (!entity) return nullptr;
    for (CDoorSetEntry& entry : Entries())
        if (entry.entity == entity) return entry.set;
    CDoorSetEntry entry;
    entry.entity = entity;
    const auto* door = dynamic_cast<const CDoor*>(entity);
    entry.placed = door && door->leaf ? door->leaf : entity;
    const Mat44& closed = entry.placed->worldMatrix;
    // The entity must stand closed at this first call, because later placements start from this
    // matrix.
    entry.closedMatrix = closed;
    entry.xScale = Length3(closed.r[0]);
    entry.zScale = Length3(closed.r[2]);
    auto* actor = dynamic_cast<CActorEntity*>(entity);
    if (actor && actor->openable && actor->openable->LeafCount() > 0) {
        // The entity's own doors: they take their places and closed poses once, however often the
        // entry is made again.
        entry.set = actor->openable;
        entry.set->ownerName = entity->name ? entity->name : "";
        for (CPhysDoor& leaf : entry.set->leaves) {
            // Capturing again would take the angle of a leaf standing open as its closed angle.
            if (leaf.Captured()) continue;
            PlaceLeaf(leaf, entry);
            leaf.name = entry.set->ownerName;
            leaf.noiseEntity = entity;
            leaf.CaptureClosedState();
        }
    } else {
        entry.owned = std::make_unique<CPhysDoorSet>();
        entry.set = entry.owned.get();
        entry.set->ownerName = entity->name ? entity->name : "";
        CPhysDoor leaf;
        leaf.name = entry.set->ownerName;
        PlaceLeaf(leaf, entry);
        // Capture comes after PlaceLeaf, since it stores the handle's pose from the hinge and
        // width; the default armed latch then engages.
        leaf.CaptureClosedState();
        entry.set->leaves.push_back(leaf);
    }
    Entries().push_back(std::move(entry));
    return Entries().back().set;
}

CPhysDoorSet* DoorSetIfMade(CEntity* entity) {
    ZORVA_ASSERT_MAIN_THREAD();
    for (CDoorSetEntry& entry : Entries())
        if (entry.entity == entity) return entry.set;
    return nullptr;
}

CEntity* DoorSetEntity(const CPhysDoorSet& set) {
    for (const CDoorSetEntry& entry : Entries())
        if (entry.set == &set) return entry.entity;
    return nullptr;
}

void PlaceDoorEntity(CPhysDoorSet& set) {
    for (CDoorSetEntry& entry : Entries()) {
        if (entry.set != &set || !entry.placed || set.leaves.empty()) continue;
        const CPhysDoor& leaf = set.leaves.front();
        const CDoorPoint d = leaf.DirectionAt(leaf.GetAngle());
        const CDoorPoint n = leaf.Normal();
        // Starting from the closed matrix keeps its height axis and position and lets no rounding
        // build up. With x scale 2, closed along x and turned +90 degrees, row 0 becomes (0, 0,
        // -2).
        Mat44 m = entry.closedMatrix;
        m.r[0] = {d.x * entry.xScale, d.y * entry.xScale, d.z * entry.xScale, m.r[0].w};
        m.r[2] = {n.x * entry.zScale, n.y * entry.zScale, n.z * entry.zScale, m.r[2].w};
        entry.placed->SetMatrixWithBody(m);
    }
}

void ForgetDoorSet(const CPhysDoorSet& set) {
    ZORVA_ASSERT_MAIN_THREAD();
    std::vector<CDoorSetEntry>& entries = Entries();
    // Walking backwards keeps the indices still to visit valid after an erase. A set owned by its
    // entry dies here, so the caller's reference ends with it.
    for (size_t i = entries.size(); i-- > 0;)
        if (entries[i].set == &set) entries.erase(entries.begin() + static_cast<std::ptrdiff_t>(i));
}

void ClearDoorSets() {
    ZORVA_ASSERT_MAIN_THREAD();
    // Actors' own sets survive with their leaves still captured, so a new entry does not place
    // those leaves again.
    Entries().clear();
}
