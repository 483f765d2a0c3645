// The banks' physics service: builds the kit objects of a physics data block from its area C, gives the
// block's entries their objects, turns the block's area-A and area-B elements into physics data tables,
// puts the bodies and constraints into the physics manager's world, and takes them out again when the
// bank goes. Bad data is refused with a logged error; nothing of a refused block enters the world.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "compat/physics/kit.h"
#include "engine/physics/data/phys_data.h"
#include "engine/physics/data/phys_data_instance.h"
#include "engine/physics/kit/phys_primitive.h"
#include "game/resources/banks/kit_data.h"

// What one bank item made: the instance table of its entries with the kit objects bound to them, the
// physics data tables and primitive records. The kit objects themselves live in the table's root system.
struct CPhysicsPackage final : public oxPhysDataInstance {
    CPhysicsPackage() = default;
    ~CPhysicsPackage() override;

    // A named entry gives the bank's entry of that index its object.
    bool RegisterNamed(Entry& entry) override;
    // The base release (out of the world, references given up), then the tables, extras and primitives.
    void Release() override;

    CPhysicsDataSet* set = nullptr;
    CResourceBank* bank = nullptr;
    std::string bankName;
    std::vector<kit::Body*> bodies;  // the root system's bodies in data order (null: not made)
    std::vector<std::string> bodyNames;
    std::vector<uint8_t> bodyReported;          // the rest report is given once per body
    std::vector<kit::Constraint*> constraints;  // in data order (null: not made)
    std::vector<std::string> constraintNames;
    std::vector<uint8_t> constraintReported;  // the break report is given once per joint
    // What path constraints are set up with when the path set binds them: each constraint's pivot (world
    // space, the first three parameters) and friction along the path, in data order.
    std::vector<Vec4> constraintPivots;
    std::vector<float> constraintFrictions;
    std::vector<uint64_t> primitiveIds;
    std::vector<oxPhysPrimitive> primitives;
    std::vector<std::unique_ptr<oxPhysDataExtra>> extras;          // one per area-B element, in order
    std::vector<std::unique_ptr<oxPhysData>> tables;               // one per area-A element, in order
    std::map<std::pair<uint64_t, uint32_t>, uint32_t> entryIndex;  // (id, type) -> entry, while binding
    // The shapeless anchors of breakable objects: body entries the bank makes no kit body for, which only a
    // table of breakable data may name (named: one did).
    struct Anchor {
        uint32_t entry = 0;
        std::string name;
        bool named = false;
    };
    std::vector<Anchor> anchors;
    bool entryIndexBuilt = false;
    std::unique_ptr<uint64_t[]> tableBuffer;  // the instance table (8-byte aligned)
};

// The property that names a bank body's package (the physics data instance) on the kit body, and the
// one that holds its entry number.
constexpr uint32_t kPhysPropertyPackage = kPhysPropertyDataInstance;
constexpr uint32_t kPhysPropertyEntry = kPhysPropertyEntryIndex;

// The package of a bank body, null for other bodies.
CPhysicsPackage* PhysGetBodyPackage(const kit::WorldObject& body);

class CBankPhysics final : public IBankPhysics {
  public:
    ~CBankPhysics() override;

    void ProcessAreaC(CPhysicsDataSet& set) override;
    void RegisterElement(CPhysicsDataSet& set, char area, uint8_t* element) override;
    // A shapeless body that no breakable data named is refused (logged).
    void ElementsRegistered(CPhysicsDataSet& set) override;
    uint32_t BodyMaterialFlags(void* body) override;
    void SetBodyLayer(void* body, uint32_t layer) override;
    void AddBodies(void* const* bodies, uint32_t count) override;
    // Point-to-path constraints report the path-constraint kind.
    uint32_t ConstraintKind(void* constraint) override;
    // A path set's bodies take their layers as a data set's do; those that no path constraint holds go
    // into the world now, the others with their constraint once it has its path.
    void CompletePathSet(CPhysicsDataSet& set) override;
    // Gives the constraint a curve over the path, placed by the default transform (the identity: the
    // path's points are world points), and the constraint's pivot in B; then puts it and its bodies into
    // the world. Without a path the constraint is logged and stays out of the world, its bodies go in.
    void BindPathConstraint(CPhysicsDataSet& set, void* constraint, CResource* path,
                            CPathConstraintSlot& slot) override;
    void ReleaseDataSet(CPhysicsDataSet& set) override;
    // Liquid surface objects (bank_liquids.cpp): each "LIQC" grid checked as it is bound, the clusters'
    // kit objects made after the bank loads and released before it goes.
    uint32_t LiquidSubRecordsSize(const uint8_t* element, const uint8_t* elementData, const uint8_t* cursor,
                                  uint32_t room) override;
    void PostLoadObject(CPhysicsObjectRecord& record) override;
    void ReleaseObject(CPhysicsObjectRecord& record) override;

    CPhysicsPackage* FindPackage(const CPhysicsDataSet& set) const;
    const std::vector<std::unique_ptr<CPhysicsPackage>>& Packages() const { return packages_; }
    // The primitive record of a 64-bit id in the loaded packages, null when none.
    oxPhysPrimitive* FindPrimitive(uint64_t id);
    // The physics table of the id among the bank's packages, then its parents'; null when none.
    oxPhysData* FindTable(CResourceBank* bank, uint64_t id) const;

    // The world bank bodies go into; null keeps them out of any (tests of the tables alone).
    void SetWorld(kit::World* world) { world_ = world; }
    // Takes every package's constraints and bodies out of the world (before the world goes).
    void LeaveWorld();

  private:
    std::vector<std::unique_ptr<CPhysicsPackage>> packages_;
    CPhysicsPackage* current_ = nullptr;  // the package whose block is being bound
    kit::World* world_ = nullptr;
};

extern CBankPhysics g_BankPhysics;

// Logs "Physics: body NAME of BANK at rest at (x, y, z), ground H, material M" the first time the kit puts a
// bank body to sleep: H and M of the first static world body under it (", no ground" when none).
void BankPhysicsBodyAtRest(kit::Body& body);
// A body that was moved by hand (held and let go) reports its next rest again.
void BankPhysicsReportNextRest(kit::Body& body);
// Logs "Physics: constraint NAME of BANK broke" the first time a bank joint breaks.
void BankPhysicsConstraintBroken(const kit::Constraint& constraint);
