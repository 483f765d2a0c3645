/*
 * Resolves 64-bit names to kit bodies, constraints and shapes, and runs the bulk operations on
 * them. A name leads to an index entry, the entry to a record, and the record's object number to a
 * pointer in the object table; a gap on that road gives null, false or 0. Per-record side tables
 * in the extra data, matched by record number, hold the initial body states and constraint
 * parameters that a restore writes back. The flags of a constraint record remember whether it is
 * broken, and the break, repair, world and event code reads them from there. The property helpers
 * at the end edit single fields packed into a body's property words.
 */
#include "engine/physics/data/phys_data.h"

#include <algorithm>
#include <cstring>

#include "engine/physics/kit/kit_convert.h"
#include "engine/physics/kit/phys_events.h"
#include "engine/physics/oxphys.h"

namespace {

constexpr uint32_t kPrimaryGroupBits = 0x3FC00000;  // bits 22 to 29 of a filter word
constexpr uint32_t kBrokenBits = kPhysConstraintBroken | kPhysConstraintBrokenMark;

// Takes off one transform wrapper only; a wrapper inside a wrapper is returned as it is. Null
// passes through.
kit::Shape* Unwrapped(kit::Shape* shape) {
    if (shape && (shape->GetType() == kit::ShapeType::kTransform ||
                  shape->GetType() == kit::ShapeType::kConvexTransform))
        return shape->GetWrapped();
    return shape;
}

// The collection a shape gives its children through: a list, a convex list, or a tree over one.
kit::Shape* Collection(kit::Shape* shape) {
    if (!shape) return nullptr;
    switch (shape->GetType()) {
        case kit::ShapeType::kList:
        case kit::ShapeType::kConvexList:
            return shape;
        // A tree over a single shape has no children to pick from, so it gives null and the caller
        // goes on with the tree itself.
        case kit::ShapeType::kBvTree: {
            kit::Shape* inner = shape->GetWrapped();
            return inner && (inner->GetType() == kit::ShapeType::kList ||
                             inner->GetType() == kit::ShapeType::kConvexList)
                       ? inner
                       : nullptr;
        }
        default:
            return nullptr;
    }
}

kit::Constraint* GetBreakableWrapperOf(kit::Constraint* constraint) {
    return constraint && constraint->IsBreakable() ? constraint : nullptr;
}

// Both the direct break and the link dispatch come through here for the global listener; without a
// listener nothing happens.
void TellBreak(kit::Constraint* constraint) {
    if (oxPhysConstraintListener* listener = g_oxPhys.constraintListener) {
        kit::BreakEvent event;
        event.constraint = constraint;
        event.impulse = 0.0f;  // a break made by game code carries no force
        event.systemIndex = constraint->GetSystemIndex();
        listener->ConstraintBroken(event);
    }
}

}  // namespace

// ---- Look-ups -----------------------------------------------------------------------------------------

void* oxPhysData::RecordObject(const oxPhysDataRecord& record) const {
    // Object numbers count from 1, with 0 meaning no object. With an objectCount of 3, number 3
    // reads objects[2] and number 4 gives null.
    if (record.object == 0 || record.object > objectCount || !objects) return nullptr;
    return objects[record.object - 1];
}

// A linear search in index order, so the first entry wins when a name occurs twice. The entry is
// returned unchecked: callers must test its record number against the table's records before using
// it.
const oxPhysDataIndexEntry* oxPhysData::FindIndexByHash(uint64_t key, const oxPhysDataTable* table) const {
    if (!table) return nullptr;
    for (const oxPhysDataIndexEntry& entry : table->index)
        if (entry.name == key) return &entry;
    return nullptr;
}

const oxPhysDataRecord* oxPhysData::FindRecordByHash(uint64_t key, const oxPhysDataTable* table) const {
    const oxPhysDataIndexEntry* entry = FindIndexByHash(key, table);
    if (!entry || entry->record >= table->records.size()) return nullptr;
    return &table->records[entry->record];
}

kit::Body* oxPhysData::GetObjectByHash(uint64_t key) const {
    const oxPhysDataRecord* record = FindRecordByHash(key, &bodies);
    return record ? static_cast<kit::Body*>(RecordObject(*record)) : nullptr;
}

kit::Constraint* oxPhysData::GetConstraintByHash(uint64_t key) const {
    const oxPhysDataRecord* record = FindRecordByHash(key, &constraints);
    return record ? static_cast<kit::Constraint*>(RecordObject(*record)) : nullptr;
}

// The entry's sub-index picks a child only when the body's shape is a collection; for a single
// shape it is ignored and the whole shape is returned. A sub-index past the last child gives null
// rather than the collection.
kit::Shape* oxPhysData::GetTypedObjectByHash(uint64_t key) const {
    const oxPhysDataIndexEntry* entry = FindIndexByHash(key, &bodies);
    if (!entry || entry->record >= bodies.records.size()) return nullptr;
    auto* body = static_cast<kit::Body*>(RecordObject(bodies.records[entry->record]));
    kit::Shape* shape = body ? body->GetShape() : nullptr;
    if (kit::Shape* collection = Collection(shape)) {
        if (entry->subIndex >= collection->GetChildCount()) return nullptr;
        shape = collection->GetChild(entry->subIndex);
    }
    return Unwrapped(shape);
}

// Leaves the place of the match in cursor, so that a search can go on from cursor + 1 when several
// names lead to one body. A negative start means the beginning, and a failed search sets cursor to
// -1.
uint64_t oxPhysData::FindByObject(const kit::Body* object, int32_t start) {
    for (size_t i = static_cast<size_t>(std::max(start, 0)); i < bodies.index.size(); ++i) {
        const oxPhysDataIndexEntry& entry = bodies.index[i];
        if (entry.record < bodies.records.size() && RecordObject(bodies.records[entry.record]) == object) {
            cursor = static_cast<int32_t>(i);
            return entry.name;
        }
    }
    cursor = -1;
    return 0;
}

// Unlike FindByObject, this asks for one sub-shape of the body and leaves cursor alone. A negative
// sub-index counts as 0.
uint64_t oxPhysData::FindRecord(const kit::Body* object, int32_t subIndex) const {
    const uint32_t wanted = static_cast<uint32_t>(std::max(subIndex, 0));
    for (const oxPhysDataIndexEntry& entry : bodies.index)
        if (entry.subIndex == wanted && entry.record < bodies.records.size() &&
            RecordObject(bodies.records[entry.record]) == object)
            return entry.name;
    return 0;
}

uint64_t oxPhysData::FindConstraintKeyByObject(const kit::Constraint* constraint) const {
    for (const oxPhysDataIndexEntry& entry : constraints.index)
        if (entry.record < constraints.records.size() &&
            RecordObject(constraints.records[entry.record]) == constraint)
            return entry.name;
    return 0;
}

kit::Constraint* oxPhysData::GetBreakableWrapper(kit::Constraint* constraint) {
    return constraint && constraint->IsBreakable() ? constraint : nullptr;
}

// The index entry's record number addresses the state table and the body records alike, so both
// sizes are checked before anything is written. Once they pass, out is filled even if the record
// has no object, in which case the result is still null.
kit::Body* oxPhysData::CopyBodyInitState(uint64_t key, oxPhysBodyInitState& out) const {
    const oxPhysDataIndexEntry* entry = FindIndexByHash(key, &bodies);
    const oxPhysDataExtra* e = GetExtra();
    if (!entry || !e || entry->record >= e->bodyStates.size() || entry->record >= bodies.records.size())
        return nullptr;
    out = e->bodyStates[entry->record];
    return static_cast<kit::Body*>(RecordObject(bodies.records[entry->record]));
}

bool oxPhysData::CopyConstraintParams(uint64_t key, oxPhysConstraintParams& out) const {
    const oxPhysDataIndexEntry* entry = FindIndexByHash(key, &constraints);
    const oxPhysDataExtra* e = GetExtra();
    if (!entry || !e || entry->record >= e->constraintParams.size()) return false;
    out = e->constraintParams[entry->record];
    return true;
}

// ---- Bulk operations ----------------------------------------------------------------------------------

void oxPhysData::SetControllerOnBodies(uint64_t value) {
    for (const oxPhysDataRecord& record : bodies.records)
        if (auto* body = static_cast<kit::Body*>(RecordObject(record)))
            body->EditProperty(kPhysPropertyController, value);
}

// Bodies go in before the constraints that join them. Objects that already are in a world,
// whichever it is, are skipped, so a second call adds nothing twice.
void oxPhysData::AddAllToWorld(kit::World* world) {
    if (!world) return;
    for (const oxPhysDataRecord& record : bodies.records) {
        auto* body = static_cast<kit::Body*>(RecordObject(record));
        if (!body || body->GetWorld()) continue;
        world->AddBody(body);
        body->Activate();
    }
    for (const oxPhysDataRecord& record : constraints.records) {
        auto* constraint = static_cast<kit::Constraint*>(RecordObject(record));
        if (!constraint || constraint->GetWorld()) continue;
        // A broken constraint of the kind that leaves the world when it breaks must stay out, or
        // adding the system again would bring it back. A broken one without that setting is added
        // and keeps its broken flag.
        if (constraint->IsBreakable() && (record.flags & kPhysConstraintBroken) &&
            constraint->GetRemoveWhenBroken())
            continue;
        world->AddConstraint(constraint);
    }
}

void oxPhysData::RemoveAllFromWorld(kit::World* world) {
    (void)world;  // every object leaves the world it is in
    // The reverse order of AddAllToWorld: constraints leave while their bodies are still in the
    // world. Each object is removed through its own world pointer, so objects outside a world are
    // passed over.
    for (const oxPhysDataRecord& record : constraints.records) {
        auto* constraint = static_cast<kit::Constraint*>(RecordObject(record));
        if (constraint && constraint->GetWorld()) constraint->GetWorld()->RemoveConstraint(constraint);
    }
    for (const oxPhysDataRecord& record : bodies.records) {
        auto* body = static_cast<kit::Body*>(RecordObject(record));
        if (body && body->GetWorld()) body->GetWorld()->RemoveBody(body);
    }
}

// Puts bodies back first, then breakable constraints. With addToWorld, missing bodies and broken
// constraints also return to the manager's world, if there is one; without it, the state is reset
// wherever the objects are. Bodies without a stored state keep their pose but still lose their
// speed and primary group.
void oxPhysData::RestoreInitialState(bool addToWorld) {
    kit::World* world = oxPhysController::ManagerWorld();
    const oxPhysDataExtra* e = GetExtra();
    for (size_t i = 0; i < bodies.records.size(); ++i) {
        auto* body = static_cast<kit::Body*>(RecordObject(bodies.records[i]));
        if (!body) continue;
        if (addToWorld && world && !body->GetWorld()) {
            world->AddBody(body);
            body->Activate();
        }
        if (e && i < e->bodyStates.size()) {
            const oxPhysBodyInitState& state = e->bodyStates[i];
            kit::Transform t;
            // The stored transform is 16 floats in row order: row 3, for example, comes from
            // elements 12 to 15.
            for (int r = 0; r < 4; ++r)
                t.rows[r] = {state.transform[4 * r], state.transform[4 * r + 1], state.transform[4 * r + 2],
                             state.transform[4 * r + 3]};
            body->SetTransform(t);
            body->SetMotionType(state.motionType);
            // Mass is written only for a body that moves by itself, and after the motion type has
            // been set. Elements 0, 5 and 10 are the diagonal of the stored 4 by 4 inertia matrix;
            // its other elements are not used.
            if (state.motionType != kit::kMotionFixed && state.motionType != kit::kMotionKeyframed)
                body->SetMassProperties(state.mass,
                                        {state.inertia[0], state.inertia[5], state.inertia[10], 0});
        }
        // Speeds are read after the pose and motion type are set. A body is activated here only if
        // it has speed to remove, so one at rest is not woken by this step.
        const kit::Vector4 v = body->GetLinearVelocity(), w = body->GetAngularVelocity();
        if (v.x != 0 || v.y != 0 || v.z != 0) {
            body->Activate();
            body->SetLinearVelocity({});
        }
        if (w.x != 0 || w.y != 0 || w.z != 0) {
            body->Activate();
            body->SetAngularVelocity({});
        }
        // Clears the primary group and keeps bits 0 to 21 and 30 to 31 of the filter word.
        body->SetFilterInfo(body->GetFilterInfo() & ~kPrimaryGroupBits);
    }
    for (size_t i = 0; i < constraints.records.size(); ++i) {
        oxPhysDataRecord& record = constraints.records[i];
        auto* constraint = static_cast<kit::Constraint*>(RecordObject(record));
        if (!constraint || !constraint->IsBreakable()) continue;
        // The constraint goes back into the world before its broken state is lifted. Without
        // addToWorld the flags are cleared all the same, and a constraint outside the world stays
        // outside.
        if (record.flags & kPhysConstraintBroken) {
            if (addToWorld) {
                if (world && !constraint->GetWorld()) world->AddConstraint(constraint);
            }
            constraint->SetBroken(false);
            record.flags &= ~kBrokenBits;
        }
        // Done for unbroken constraints too, which undoes changes made to the threshold since
        // loading.
        if (e && i < e->constraintParams.size())
            constraint->SetBreakThreshold(e->constraintParams[i].threshold);
        // Bits 16 to 31 of the piece word hold the number that is copied back into the low 16
        // bits: 0x00050009 becomes 0x00050005. The source bits do not change, so a body shared by
        // several links can be restored repeatedly with the same result.
        if (record.flags & kPhysConstraintPieceLink) {
            for (kit::Body* body : {constraint->GetBodyA(), constraint->GetBodyB()}) {
                if (!body || !body->HasProperty(kPhysPropertyPieceWord)) continue;
                const uint64_t value = body->GetProperty(kPhysPropertyPieceWord);
                body->SetProperty(kPhysPropertyPieceWord, (value & ~0xFFFFull) | ((value >> 16) & 0xFFFF));
            }
        }
    }
}

bool oxPhysData::IsConstraintBroken(uint64_t key) const {
    const oxPhysDataRecord* record = FindRecordByHash(key, &constraints);
    if (!record) return false;
    auto* constraint = static_cast<kit::Constraint*>(RecordObject(*record));
    return constraint && constraint->IsBreakable() && (record->flags & kPhysConstraintBroken);
}

// Constraints that cannot break do not count, so a system without breakable constraints answers
// true.
bool oxPhysData::AreAllBreakablesBroken() const {
    for (const oxPhysDataRecord& record : constraints.records) {
        auto* constraint = static_cast<kit::Constraint*>(RecordObject(record));
        if (constraint && constraint->IsBreakable() && !(record.flags & kPhysConstraintBroken)) return false;
    }
    return true;
}

// Returns false only for a record without a breakable constraint. A record already in the wanted
// state returns true at once, before the listener is reached, so repeated calls do not report the
// same change twice.
bool oxPhysData::SetConstraintBroken(oxPhysDataRecord& record, bool addBack, bool broken) {
    auto* constraint = static_cast<kit::Constraint*>(RecordObject(record));
    if (!constraint || !constraint->IsBreakable()) return false;
    if (((record.flags & kPhysConstraintBroken) != 0) == broken) return true;
    if (broken) {
        // Sets both broken bits, 0x84 together. The second one marks a break made by code, which
        // PhysDispatchLinkEvent uses to tell it from an impact. The kit constraint is touched only
        // while in a world, but the listener is told either way.
        record.flags |= kBrokenBits;
        if (constraint->GetWorld()) constraint->SetBroken(true);
        TellBreak(constraint);
        return true;
    }
    record.flags &= ~kBrokenBits;
    // A constraint that has left the world takes its world from its first body. It is added back
    // only if that body is in a world and the second body is absent or in the same one; otherwise
    // only the flags change. The listener hears of the repair in each case.
    if (!constraint->GetWorld()) {
        kit::Body* a = constraint->GetBodyA();
        kit::Body* b = constraint->GetBodyB();
        kit::World* world = a ? a->GetWorld() : nullptr;
        if (addBack && world && (!b || b->GetWorld() == world)) world->AddConstraint(constraint);
    } else {
        constraint->SetBroken(false);
    }
    if (oxPhysConstraintListener* listener = g_oxPhys.constraintListener) listener->Restore(constraint);
    return true;
}

void oxPhysData::SetAllConstraintsBroken(bool addBack, bool broken) {
    for (oxPhysDataRecord& record : constraints.records)
        SetConstraintBroken(record, addBack, broken);
}

// Matches the body at either end of a constraint, so a constraint between two bodies is reached
// from both. A null body is refused first, since it would otherwise match constraints with an open
// end.
void oxPhysData::SetBodyConstraintsBroken(const kit::Body* body, bool addBack, bool broken) {
    if (!body) return;
    for (oxPhysDataRecord& record : constraints.records) {
        auto* constraint = static_cast<kit::Constraint*>(RecordObject(record));
        if (constraint && (constraint->GetBodyA() == body || constraint->GetBodyB() == body))
            SetConstraintBroken(record, addBack, broken);
    }
}

// ---- oxPhysSystemInstance -----------------------------------------------------------------------------

kit::Body* oxPhysData::GetBody(int32_t body) const {
    if (body < 0 || static_cast<size_t>(body) >= bodies.records.size()) return nullptr;
    return static_cast<kit::Body*>(RecordObject(bodies.records[body]));
}

// Both outputs are left untouched on failure, so callers must look at the result before reading
// them.
bool oxPhysData::FindBodyByHash(uint64_t key, int32_t& body, uint16_t& subShape) const {
    const oxPhysDataIndexEntry* entry = FindIndexByHash(key, &bodies);
    if (!entry || entry->record >= bodies.records.size()) return false;
    body = entry->record;
    subShape = entry->subIndex;
    return true;
}

// Only the entry of sub-shape 0 names the body as a whole; a body whose entries all have other
// sub-indices gives 0.
uint64_t oxPhysData::GetBodyHash(int32_t body) const {
    for (const oxPhysDataIndexEntry& entry : bodies.index)
        if (entry.record == body && entry.subIndex == 0) return entry.name;
    return 0;
}

// Prefers the stored initial transform. Without one, the body's current pose stands in, so the
// answer then changes as the body moves; a missing body gives identity.
Mat44 oxPhysData::GetBodyRestTransform(int32_t body) const {
    const oxPhysDataExtra* e = GetExtra();
    if (e && body >= 0 && static_cast<size_t>(body) < e->bodyStates.size()) {
        Mat44 m;
        std::memcpy(&m, e->bodyStates[body].transform, sizeof(float) * 16);
        return m;
    }
    kit::Body* b = GetBody(body);
    return b ? PhysFromKit(b->GetTransform()) : kMat44Identity;
}

// Falls back in the same way: the stored type, then the body's current type, then dynamic when
// there is no body.
uint32_t oxPhysData::GetBodyInitialMotionType(int32_t body) const {
    const oxPhysDataExtra* e = GetExtra();
    if (e && body >= 0 && static_cast<size_t>(body) < e->bodyStates.size())
        return e->bodyStates[body].motionType;
    kit::Body* b = GetBody(body);
    return b ? b->GetMotionType() : kit::kMotionDynamic;
}

// A parent number outside the record table is turned into -1, so callers may index with a
// non-negative result.
int32_t oxPhysData::GetBodyParent(int32_t body) const {
    if (body < 0 || static_cast<size_t>(body) >= bodies.records.size()) return -1;
    const int32_t parent = bodies.records[static_cast<size_t>(body)].parent;
    return parent >= 0 && static_cast<size_t>(parent) < bodies.records.size() ? parent : -1;
}

// Adds up what the bodies report now, not the stored initial masses; records without an object add
// nothing.
float oxPhysData::GetTotalMass() const {
    float total = 0;
    for (int32_t i = 0; i < GetBodyCount(); ++i)
        if (kit::Body* b = GetBody(i)) total += b->GetMass();
    return total;
}

kit::Constraint* oxPhysData::GetConstraint(int32_t constraint) const {
    if (constraint < 0 || static_cast<size_t>(constraint) >= constraints.records.size()) return nullptr;
    return static_cast<kit::Constraint*>(RecordObject(constraints.records[constraint]));
}

bool oxPhysData::FindConstraintByHash(uint64_t key, int32_t& constraint) const {
    const oxPhysDataIndexEntry* entry = FindIndexByHash(key, &constraints);
    if (!entry || entry->record >= constraints.records.size()) return false;
    constraint = entry->record;
    return true;
}

uint64_t oxPhysData::GetConstraintHash(int32_t constraint) const {
    for (const oxPhysDataIndexEntry& entry : constraints.index)
        if (entry.record == constraint) return entry.name;
    return 0;
}

// Returns a pointer into the extra data's table, not a copy, so it holds only as long as that
// table stays in place. Null means there are no parameters for this constraint.
const uint8_t* oxPhysData::GetConstraintData(int32_t constraint) const {
    const oxPhysDataExtra* e = GetExtra();
    if (!e || constraint < 0 || static_cast<size_t>(constraint) >= e->constraintParams.size()) return nullptr;
    return reinterpret_cast<const uint8_t*>(&e->constraintParams[constraint]);
}

// The by-index form asks for the constraint to be added back on repair and drops the result; an
// index out of range does nothing.
void oxPhysData::SetConstraintBroken(int32_t constraint, bool broken) {
    if (constraint < 0 || static_cast<size_t>(constraint) >= constraints.records.size()) return;
    SetConstraintBroken(constraints.records[constraint], true, broken);
}

uint16_t oxPhysData::GetPieceNumber(int32_t body) const {
    kit::Body* b = GetBody(body);
    return b ? PhysGetPropertyLow16(*b) : 0;
}

// ---- Link events ------------------------------------------------------------------------------------

void PhysDispatchLinkEvent(oxPhysController& controller, const oxPhysDataRecord& record,
                           kit::Constraint* constraint, bool progressiveBreakage) {
    if (!constraint) return;
    const bool broken = (record.flags & kPhysConstraintBroken) != 0;
    // A link has flag 0x2 set and flag 0x1 clear: flags 0x6 are a broken link, while 0x7 takes the
    // road of an ordinary constraint. Links go to the controller's own listeners and not to the
    // global constraint listener.
    const bool isLink = (record.flags & kPhysConstraintPieceLink) && !(record.flags & 0x1);
    if (!isLink) {
        // Not a link: the road of every other break.
        if (broken) {
            TellBreak(constraint);
        } else if (oxPhysConstraintListener* listener = g_oxPhys.constraintListener) {
            listener->Restore(constraint);
        }
        return;
    }
    if (controller.listenerCount == 0 || !broken) return;  // a restored link calls nobody
    const oxPhysLinkEvent event{&controller, constraint, GetBreakableWrapperOf(constraint),
                                constraint->GetBreakThreshold()};
    // Impact needs three things: progressive breakage, no code-made mark, and a controller that
    // wants the event. Flags 0x06 can thus count as an impact, while 0x86, as SetConstraintBroken
    // leaves them, are reported as a plain break. If impact events are not wanted, the plain event
    // is tried instead.
    const bool byImpact = progressiveBreakage && !(record.flags & kPhysConstraintBrokenMark) &&
                          controller.WantsEvents(kPhysLinkBrokenByImpact);
    const uint32_t mask = byImpact ? kPhysLinkBrokenByImpact : kPhysLinkBroken;
    if (!controller.WantsEvents(mask)) return;
    // Occupied slots need not be contiguous (a removal frees its own slot), so every slot is looked at.
    for (oxPhysControllerListener* listener : controller.listeners) {
        // The check above is for the controller as a whole, so the mask is tested again for each
        // listener.
        if (!listener || !(listener->GetEventMask() & mask)) continue;
        if (byImpact)
            listener->OnLinkBrokenByImpact(event);
        else
            listener->OnLinkBroken(event);
    }
}

// ---- Property helpers ---------------------------------------------------------------------------------

uint16_t PhysGetPropertyLow16(const kit::WorldObject& body) {
    // A body without the property reads as 0, the same as a body that is no piece.
    return body.HasProperty(kPhysPropertyPieceWord) ? body.GetProperty(kPhysPropertyPieceWord) & 0xFFFF : 0;
}

// Replaces the low 16 bits and keeps the other 48, among them the number RestoreInitialState
// copies back. The property is not created on a body that lacks it.
void PhysSetPropertyLow16(kit::WorldObject& body, uint16_t value) {
    if (!body.HasProperty(kPhysPropertyPieceWord)) return;
    const uint64_t old = body.GetProperty(kPhysPropertyPieceWord);
    body.EditProperty(kPhysPropertyPieceWord, (old & ~0xFFFFull) | value);
}

// Byte 0 is the lowest: from 0x00FF0305, k = 0 gives 5, k = 1 gives 3 and k = 2 gives 255. A
// missing property or a k above 3 gives 255 too.
uint8_t PhysGetGroupByte(const kit::WorldObject& body, uint32_t k) {
    if (k > 3 || !body.HasProperty(kPhysPropertyGroupByte)) return 0xFF;
    return static_cast<uint8_t>(body.GetProperty(kPhysPropertyGroupByte) >> (8 * k));
}

void PhysClearGroupByte(kit::WorldObject& body, uint32_t k) {
    if (k > 3 || !body.HasProperty(kPhysPropertyGroupByte)) return;
    uint64_t value = body.GetProperty(kPhysPropertyGroupByte);
    // Byte k becomes 255, no group, and then byte 2 is set to zero: 0x00020305 with k = 1 turns
    // into 0x0000FF05. The order matters for k = 2, which ends as 0 and not 255.
    value |= 0xFFull << (8 * k);
    value &= ~(0xFFull << 16);
    body.EditProperty(kPhysPropertyGroupByte, value);
}

// Works on byte 2 of the group word. With onlyRaise, a level not above the current one changes
// nothing: 0x00020305 stays as it is for level 1 and becomes 0x00040305 for level 4. Without
// onlyRaise the level is written even if it is lower.
void PhysRaiseLevelByte(kit::WorldObject& body, uint8_t level, bool onlyRaise) {
    if (!body.HasProperty(kPhysPropertyGroupByte)) return;
    const uint64_t value = body.GetProperty(kPhysPropertyGroupByte);
    const uint8_t current = static_cast<uint8_t>(value >> 16);
    if (level > current || !onlyRaise)
        body.EditProperty(kPhysPropertyGroupByte, (value & ~(0xFFull << 16)) | uint64_t{level} << 16);
}

void PhysSetPropertyEF(kit::WorldObject& body, uint64_t value) {
    if (body.HasProperty(kPhysPropertyEF)) body.EditProperty(kPhysPropertyEF, value);
}

// Mode 0 is the only one that reads the stored state, to return to the initial motion type. Mode 2
// sets the quality along with the motion type, the others leave the quality alone, and an unknown
// mode does nothing.
void PhysApplyMotionMode(uint32_t mode, const oxPhysBodyInitState& state, kit::Body& body) {
    switch (mode) {
        case 0:
            body.SetMotionType(state.motionType);
            break;
        case 1:
            body.SetMotionType(kit::kMotionFixed);
            break;
        case 2:
            body.SetMotionType(kit::kMotionKeyframed);
            body.SetQuality(kit::kQualityKeyframed);
            break;
        default:
            break;
    }
}
