// The physics data of one physical object: its rigid bodies and constraints as tables of records named by
// 64-bit hashes, with an index that names the whole bodies and their pieces, and the initial state of each
// body and the parameters of each constraint. Game code and the controllers never keep kit pointers of
// their own: they look bodies and constraints up here by name.
//
// The tables are copies taken from the bank's data at load (the bank's bytes keep no alignment); a record
// keeps its object as a 1-based index into the object table of the bank item that loaded it.
#pragma once

#include <cstdint>
#include <vector>

#include "compat/physics/kit.h"
#include "engine/physics/controllers/phys_puredyn.h"

struct oxPhysDataRecord {
    uint64_t name = 0;
    uint32_t object = 0;  // 1-based index into the object table; 0 for none
    uint32_t flags = 0;   // constraint records: EPhysConstraintFlags and the breakage bits
    int32_t parent = -1;  // body records: the record this one hangs from, -1 for none
};

struct oxPhysDataIndexEntry {
    uint64_t name = 0;
    uint16_t record = 0;
    uint16_t subIndex = 0;  // 0: the body as a whole; k > 0: child k of its container shape
    uint16_t pieceA = 0;    // constraint table: piece numbers of the two bodies (breakable sets)
    uint16_t pieceB = 0;
};

struct oxPhysDataTable {
    std::vector<oxPhysDataRecord> records;
    std::vector<oxPhysDataIndexEntry> index;  // unsorted, searched in order
};

struct oxPhysBodyInitState {
    float transform[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};  // rows
    float inertia[12] = {};                                                  // three rows of four
    float mass = 0;
    uint32_t motionType = kit::kMotionDynamic;
    uint32_t spare[2] = {};
};
static_assert(sizeof(oxPhysBodyInitState) == 128, "a body state is 128 bytes in the bank's data");

struct oxPhysConstraintParams {
    float threshold = 0;  // the break threshold a breakable constraint is restored to
    uint32_t words[2] = {};
    uint32_t kind = 0;  // 10: a stabiliser record of progressive breakage
    uint8_t rest[64] = {};
};
static_assert(sizeof(oxPhysConstraintParams) == 80, "constraint parameters are 80 bytes in the bank's data");

struct oxPhysDataExtra {
    uint16_t flags = 0;  // bit 0: the breakable controller moved the fixed body to slot 0
    std::vector<oxPhysBodyInitState> bodyStates;
    std::vector<oxPhysConstraintParams> constraintParams;
};

// Property keys on the kit bodies that these helpers read and write.
constexpr uint32_t kPhysPropertyGroupByte = 0x0FFFFFED;
constexpr uint32_t kPhysPropertyPieceWord = 0x0FFFFFEE;
constexpr uint32_t kPhysPropertyEF = 0x0FFFFFEF;

class oxPhysData : public oxPhysSystemInstance {
  public:
    oxPhysData() = default;
    oxPhysData(const oxPhysData&) = delete;
    oxPhysData& operator=(const oxPhysData&) = delete;

    // ---- Look-ups (keys are 64-bit names; the first index entry in order wins) ----
    const oxPhysDataRecord* FindRecordByHash(uint64_t key, const oxPhysDataTable* table) const;
    const oxPhysDataIndexEntry* FindIndexByHash(uint64_t key, const oxPhysDataTable* table) const;
    kit::Body* GetObjectByHash(uint64_t key) const;
    kit::Constraint* GetConstraintByHash(uint64_t key) const;
    // The shape of the piece a key names: the body's shape, or its container's child of the entry's
    // sub-index, unwrapped from a transform wrapper. Null when the key or the shape is missing.
    kit::Shape* GetTypedObjectByHash(uint64_t key) const;
    // Scans the body index from `start`: the key of the first entry whose record holds the object (cursor
    // set to its position), or 0 with cursor -1.
    uint64_t FindByObject(const kit::Body* object, int32_t start);
    // The key of the first body index entry with sub-index max(subIndex, 0) whose record holds the object.
    uint64_t FindRecord(const kit::Body* object, int32_t subIndex) const;
    uint64_t FindConstraintKeyByObject(const kit::Constraint* constraint) const;
    // The constraint when it is a breakable wrapper, else null.
    static kit::Constraint* GetBreakableWrapper(kit::Constraint* constraint);
    oxPhysDataExtra* GetExtra() const { return hasExtra ? extra : nullptr; }
    // Copies the initial state of the key's body record and answers its object; without the extra block
    // the output is untouched and the object null.
    kit::Body* CopyBodyInitState(uint64_t key, oxPhysBodyInitState& out) const;
    bool CopyConstraintParams(uint64_t key, oxPhysConstraintParams& out) const;

    // ---- Bulk operations ----
    // On every body that carries the controller property, sets it to the value.
    void SetControllerOnBodies(uint64_t value);
    // Every body not in a world (activated), then every constraint not in one, except broken breakables
    // that are removed when broken.
    void AddAllToWorld(kit::World* world);
    // Constraints first, then bodies.
    void RemoveAllFromWorld(kit::World* world);
    // Transforms, motion types, masses and velocities back to the initial states; broken breakables
    // repaired with their thresholds; the primary group bits (22 to 29) of every body's filter word cleared.
    void RestoreInitialState(bool addToWorld);
    bool IsConstraintBroken(uint64_t key) const;
    // False as soon as one breakable constraint is whole; true otherwise (also without constraints).
    bool AreAllBreakablesBroken() const;
    // For a breakable record: breaks or repairs it (the constraint listener told of a break); true. False
    // and nothing done for other constraints.
    bool SetConstraintBroken(oxPhysDataRecord& record, bool addBack, bool broken);
    void SetAllConstraintsBroken(bool addBack, bool broken);
    void SetBodyConstraintsBroken(const kit::Body* body, bool addBack, bool broken);

    // ---- oxPhysSystemInstance ----
    uint64_t GetHash() const override { return hash; }
    int32_t GetBodyCount() const override { return static_cast<int32_t>(bodies.records.size()); }
    kit::Body* GetBody(int32_t body) const override;
    bool FindBodyByHash(uint64_t key, int32_t& body, uint16_t& subShape) const override;
    uint64_t GetBodyHash(int32_t body) const override;
    uint64_t GetFirstBodyHash() const override { return bodies.index.empty() ? 0 : bodies.index[0].name; }
    Mat44 GetBodyRestTransform(int32_t body) const override;
    uint32_t GetBodyInitialMotionType(int32_t body) const override;
    int32_t GetBodyParent(int32_t body) const override;
    float GetTotalMass() const override;
    int32_t GetConstraintCount() const override { return static_cast<int32_t>(constraints.records.size()); }
    kit::Constraint* GetConstraint(int32_t constraint) const override;
    bool FindConstraintByHash(uint64_t key, int32_t& constraint) const override;
    uint64_t GetConstraintHash(int32_t constraint) const override;
    uint32_t& ConstraintFlags(int32_t constraint) override {
        return constraints.records.at(constraint).flags;
    }
    const uint8_t* GetConstraintData(int32_t constraint) const override;
    void AddToWorld(kit::World* world) override { AddAllToWorld(world); }
    void RemoveFromWorld(kit::World* world) override { RemoveAllFromWorld(world); }
    void ResetPose() override { RestoreInitialState(false); }
    void SetConstraintBroken(int32_t constraint, bool broken) override;
    uint16_t GetPieceNumber(int32_t body) const override;

    // The object a record names, null when its index is 0 or beyond the table.
    void* RecordObject(const oxPhysDataRecord& record) const;

    int32_t cursor = -1;
    uint32_t hasExtra = 0;
    oxPhysDataTable bodies;
    oxPhysDataTable constraints;
    oxPhysDataExtra* extra = nullptr;  // owned elsewhere (the bank's extra element)
    uint64_t hash = 0;
    void* const* objects = nullptr;  // the bank item's object table
    uint32_t objectCount = 0;
};

// The link events of a breakable controller after a regroup, for one constraint record that changed: a
// broken link goes to the listeners of mask 0x80 through OnLinkBrokenByImpact when the controller has a
// progressive-breakage listener and the break came from the impact solver (record bit 7 clear), else to
// those of mask 0x20 through OnLinkBroken; a restored link calls nobody. A changed constraint that is no
// link travels the constraint listener's road: the break entry (force 0) or the restore hook.
void PhysDispatchLinkEvent(oxPhysController& controller, const oxPhysDataRecord& record,
                           kit::Constraint* constraint, bool progressiveBreakage);

// Helpers on one body's properties; each does nothing (or answers the default) when the body lacks the key.
uint16_t PhysGetPropertyLow16(const kit::WorldObject& body);
void PhysSetPropertyLow16(kit::WorldObject& body, uint16_t value);
uint8_t PhysGetGroupByte(const kit::WorldObject& body, uint32_t k);
void PhysClearGroupByte(kit::WorldObject& body, uint32_t k);
void PhysRaiseLevelByte(kit::WorldObject& body, uint8_t level, bool onlyRaise);
void PhysSetPropertyEF(kit::WorldObject& body, uint64_t value);
// Mode 0: the state's motion type; 1: fixed; 2: keyframed with keyframed quality; others: nothing.
void PhysApplyMotionMode(uint32_t mode, const oxPhysBodyInitState& state, kit::Body& body);
