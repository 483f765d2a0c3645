#include "game/objects/doors/door_sets.h"

#include <cmath>
#include <memory>
#include <vector>

#include "engine/platform/contract.h"
#include "game/objects/doors/door_entity.h"
#include "game/objects/entities/entity.h"

namespace {

struct CDoorSetEntry {
    CEntity* entity = nullptr;
    CEntity* placed = nullptr;  // the entity drawn as the leaf
    Mat44 closedMatrix;
    float xScale = 1.0f, zScale = 1.0f;
    std::unique_ptr<CPhysDoorSet> set;
};

std::vector<CDoorSetEntry>& Entries() {
    static std::vector<CDoorSetEntry> entries;
    return entries;
}

float Length3(const Vec4& v) {
    return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
}

}  // namespace

CPhysDoorSet* DoorSetOf(CEntity* entity) {
    ZORVA_ASSERT_MAIN_THREAD();
    if (!entity) return nullptr;
    for (CDoorSetEntry& entry : Entries())
        if (entry.entity == entity) return entry.set.get();
    CDoorSetEntry entry;
    entry.entity = entity;
    const auto* door = dynamic_cast<const CDoorEntity*>(entity);
    entry.placed = door && door->leaf ? door->leaf : entity;
    const Mat44& closed = entry.placed->worldMatrix;
    entry.closedMatrix = closed;
    const Vec4& x = closed.r[0];
    const Vec4& p = closed.r[3];
    entry.xScale = Length3(x);
    entry.zScale = Length3(closed.r[2]);
    entry.set = std::make_unique<CPhysDoorSet>();
    entry.set->ownerName = entity->name ? entity->name : "";
    CPhysDoor leaf;
    leaf.name = entry.set->ownerName;
    leaf.hingePivot = {p.x, p.y, p.z};
    const float flat = std::sqrt(x.x * x.x + x.z * x.z);
    leaf.closedDirection = flat > 0 ? CDoorPoint{x.x / flat, 0.0f, x.z / flat} : CDoorPoint{1, 0, 0};
    leaf.width = entry.xScale > 0 ? entry.xScale : 1.0f;
    leaf.handleInset = leaf.width * 0.1f;
    auto* described = dynamic_cast<CDoorEntity*>(entity);
    if (described && described->part.present) {
        CDoorEntity::CPartData& part = described->part;
        leaf.linkedHinge = part.linkedHinge;
        leaf.linkedLatch = part.linkedLatch;
        leaf.enabled = part.linkedLatch != 0;  // a leaf without a latch name never latches
        leaf.latchArmed = leaf.enabled;
        leaf.isLocked = part.isLocked;
        leaf.relativeOpeningAngle = part.relativeOpeningAngle;
        leaf.moveNoise = part.Noise(CDoorEntity::CPartData::kMove);
        leaf.openNoise = part.Noise(CDoorEntity::CPartData::kOpen);
        leaf.closeNoise = part.Noise(CDoorEntity::CPartData::kClose);
        leaf.slamNoise = part.Noise(CDoorEntity::CPartData::kSlam);
        leaf.noiseEntity = entity;
    }
    leaf.CaptureClosedState();
    entry.set->leaves.push_back(leaf);
    Entries().push_back(std::move(entry));
    return Entries().back().set.get();
}

CPhysDoorSet* DoorSetIfMade(CEntity* entity) {
    ZORVA_ASSERT_MAIN_THREAD();
    for (CDoorSetEntry& entry : Entries())
        if (entry.entity == entity) return entry.set.get();
    return nullptr;
}

CEntity* DoorSetEntity(const CPhysDoorSet& set) {
    for (const CDoorSetEntry& entry : Entries())
        if (entry.set.get() == &set) return entry.entity;
    return nullptr;
}

void PlaceDoorEntity(CPhysDoorSet& set) {
    for (CDoorSetEntry& entry : Entries()) {
        if (entry.set.get() != &set || !entry.placed || set.leaves.empty()) continue;
        const CPhysDoor& leaf = set.leaves.front();
        const CDoorPoint d = leaf.DirectionAt(leaf.GetAngle());
        const CDoorPoint n = leaf.Normal();
        Mat44 m = entry.closedMatrix;
        m.r[0] = {d.x * entry.xScale, d.y * entry.xScale, d.z * entry.xScale, m.r[0].w};
        m.r[2] = {n.x * entry.zScale, n.y * entry.zScale, n.z * entry.zScale, m.r[2].w};
        entry.placed->SetMatrixWithBody(m);
    }
}

void ClearDoorSets() {
    ZORVA_ASSERT_MAIN_THREAD();
    Entries().clear();
}
