/*
 * Turns the physics block of a resource bank into live kit objects and carries them until the bank
 * goes. ProcessAreaC comes first: it builds shapes, bodies and constraints through LoadKitSystem
 * and wraps them in a package. RegisterElement then reads the block's elements against that
 * package, initial states (area B) before the tables (area A) that name them, and
 * ElementsRegistered closes the block. The calls share current_, the package built last, and fall
 * back on a search by data set. Path constraints and their bodies enter the world later than the
 * rest, through BindPathConstraint. The free functions at the end log a body's rest or a
 * constraint's break once per mark.
 */
#include "game/physics/data/bank_physics.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "engine/physics/breakables/breakable.h"
#include "engine/physics/kit/kit_convert.h"
#include "engine/physics/kit/phys_joint.h"
#include "engine/physics/oxphys.h"
#include "game/physics/data/physics_data_format.h"
#include "game/physics/entities/path_constraint.h"
#include "game/physics/manager/physics_manager.h"
#include "game/resources/banks/resource_bank.h"
#include "game/world/scene/anim_path.h"

namespace {
// Layer numbers are compared with the low five bits of a filter word, as SetBodyLayer does.
constexpr uint32_t kLayerScenery = 2;
constexpr uint32_t kLayerDynamics = 3;
// The ray starts 10 above the body and runs 100 down, so it reaches 90 below the body's position.
constexpr float kGroundRayHeight = 10.0f;
constexpr float kGroundRayLength = 100.0f;
}  // namespace

CBankPhysics g_BankPhysics;

namespace {

namespace pd = zorva::physdata;

// Copying the bytes lets p sit at any alignment; the value is taken in the machine's own byte
// order.
uint32_t Read32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, sizeof(v));
    return v;
}

uint64_t Read64(const uint8_t* p) {
    uint64_t v;
    std::memcpy(&v, p, sizeof(v));
    return v;
}

kit::Vector4 Vec3(const float* v, float w = 0) {
    return {v[0], v[1], v[2], w};
}

// Reads 16 floats row by row, so m[12] to m[15] become the last row.
kit::Transform ToTransform(const float* m) {
    kit::Transform t;
    for (int r = 0; r < 4; ++r)
        t.rows[r] = {m[4 * r], m[4 * r + 1], m[4 * r + 2], m[4 * r + 3]};
    return t;
}

// The test compares bytes, not values: a matrix off by rounding, or holding -0.0, is not identity.
// The only cost is that the child gets a transform shape around it.
bool IsIdentity(const float* m) {
    static const float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    return std::memcmp(m, kIdentity, sizeof(kIdentity)) == 0;
}

const char* BankName(const CPhysicsDataSet& set) {
    return set.bank ? set.bank->path : "(no bank)";
}

// Returns a shape the caller owns, or null when the kind is unknown or a part cannot be made.
// Lists take their children from made, which LoadKitSystem fills in index order, so a child has to
// come before its list: a later one still reads null there and the list fails. Each child index
// must lie below made.size().
kit::Shape* BuildShape(const pd::ShapeDesc& d, const std::vector<kit::Shape*>& made) {
    kit::Shape* shape = nullptr;
    switch (d.kind) {
        case pd::kSphere:
            shape = kit::CreateSphere(d.radius);
            break;
        case pd::kCapsule:
            shape = kit::CreateCapsule(Vec3(d.params), Vec3(d.params + 3), d.radius);
            break;
        case pd::kBox:
            shape = kit::CreateBox(Vec3(d.params), d.radius);
            break;
        case pd::kHull: {
            std::vector<kit::Vector4> points;
            // Three floats make a point, and one or two left over at the end are ignored: 7 floats
            // give points at 0 and 3, then 6 + 2 < 7 fails and the loop stops with two points.
            for (size_t i = 0; i + 2 < d.points.size(); i += 3)
                points.push_back(Vec3(&d.points[i]));
            shape = kit::CreateConvexHull(points.data(), static_cast<int>(points.size()), d.radius);
            break;
        }
        case pd::kMesh: {
            std::vector<kit::Vector4> vertices;
            for (size_t i = 0; i + 2 < d.points.size(); i += 3)
                vertices.push_back(Vec3(&d.points[i]));
            // The kit takes a count of triangles while the array holds three indices for each,
            // hence the division by 3.
            shape = kit::CreateMesh(vertices.data(), static_cast<int>(vertices.size()), d.triangles.data(),
                                    static_cast<int>(d.triangles.size() / 3));
            break;
        }
        case pd::kList:
        case pd::kConvexList: {
            std::vector<kit::Shape*> children;
            std::vector<uint32_t> filters;
            bool complete = true;
            // One missing child fails the whole list, since a list with a hole would collide
            // differently from its description. Each child that gets into children carries one
            // reference of its own.
            for (const pd::ListChild& c : d.children) {
                kit::Shape* child = made[c.shape];
                if (!child) {
                    complete = false;
                    break;
                }
                // An untransformed child is shared as it is. The extra reference puts it on the
                // same footing as a newly made transform shape, so the release loop below can
                // treat both alike.
                if (IsIdentity(c.transform)) {
                    child->AddReference();
                } else {
                    // The local pointer now names the wrapper, while made keeps the bare shape for
                    // other lists to use. A convex list needs the convex kind of wrapper.
                    child = d.kind == pd::kConvexList
                                ? kit::CreateConvexTransformShape(child, ToTransform(c.transform))
                                : kit::CreateTransformShape(child, ToTransform(c.transform));
                    if (!child) {
                        complete = false;
                        break;
                    }
                }
                children.push_back(child);
                filters.push_back(c.filter);
            }
            // The children and filters lists run in parallel, one filter per child, so one count
            // serves both.
            const int count = static_cast<int>(children.size());
            if (complete)
                shape = d.kind == pd::kConvexList
                            ? kit::CreateConvexList(children.data(), filters.data(), count)
                            : kit::CreateList(children.data(), filters.data(), count);
            // This runs for an incomplete list too, where it gives back the references gathered
            // before the failure.
            for (kit::Shape* child : children)
                child->RemoveReference();  // the list holds its own references
            break;
        }
        default:
            break;
    }
    // The bits of userData from 8 up are what BodyMaterialFlags later returns for a body with this
    // shape.
    if (shape) shape->userData = d.userData;
    return shape;
}

kit::Constraint* BuildConstraint(const pd::ConstraintDesc& d, kit::Body* a, kit::Body* b) {
    return oxPhysBuildConstraint(a, b, d.joint.kind, d.joint.linearFriction, d.joint.angularFriction,
                                 d.joint.params, kMat44Identity, nullptr);
}

// What the loader reads the kit objects from: the block's area C, already read, and the package.
struct LoadContext {
    // The pointers are borrowed from ProcessAreaC: the area lives on its stack and the anchors in
    // the package it is building.
    const pd::AreaC* area;
    const CPhysicsDataSet* set;
    std::vector<CPhysicsPackage::Anchor>* anchors;  // the shapeless anchors found
};

// The kit's loader of a bank block: makes the shapes, bodies and constraints of area C. What cannot be
// made is logged and left null; each body and constraint names its entry for the binding.
oxPhysKitSystem* LoadKitSystem(const void*, void* context) {
    const LoadContext& c = *static_cast<const LoadContext*>(context);
    const pd::AreaC& area = *c.area;
    const CPhysicsDataSet& set = *c.set;
    auto* system = new oxPhysKitSystem;
    // The vector has its full size, all null, before the first shape is made. Indices then match
    // area C from the start, and a list that names a later shape reads null instead of running
    // past the end.
    system->shapes.resize(area.shapes.size(), nullptr);
    for (size_t i = 0; i < area.shapes.size(); ++i) {
        system->shapes[i] = BuildShape(area.shapes[i], system->shapes);
        if (!system->shapes[i])
            g_oxPhys.Error("Bank %s: physics shape %zu (kind %u) cannot be made\n", BankName(set), i,
                           area.shapes[i].kind);
    }
    // One mark per entry, shared by bodies and constraints, so an entry gets at most one object.
    std::vector<uint8_t> claimed(set.entryCount, 0);
    for (const pd::BodyDesc& d : area.bodies) {
        kit::Body* body = nullptr;
        // Both kNoShape and an index past the shapes made give null here; the branches below tell
        // the cases apart by d.shape.
        kit::Shape* shape = d.shape < system->shapes.size() ? system->shapes[d.shape] : nullptr;
        // The range test has to come first, because the branches after it index claimed with
        // d.entry.
        if (d.entry >= set.entryCount || set.EntryType(d.entry) != CPhysicsDataSet::kBody) {
            g_oxPhys.Error("Bank %s: physics body %s names entry %u, which is not a body entry\n",
                           BankName(set), d.name.c_str(), d.entry);
        } else if (claimed[d.entry]) {
            g_oxPhys.Error("Bank %s: physics body %s names entry %u, which already has its object\n",
                           BankName(set), d.name.c_str(), d.entry);
        } else if (d.shape == pd::kNoShape && d.motionType == kit::kMotionFixed) {
            // The anchor of a breakable object: no kit body; its entry waits for a table to name it.
            claimed[d.entry] = 1;
            // The false is the anchor's named mark, which RegisterElement sets once a breakable
            // table has taken it. The body stays null, so a constraint of area C that names it is
            // refused below.
            c.anchors->push_back({d.entry, d.name, false});
        } else if (d.motionType < kit::kMotionDynamic || d.motionType > kit::kMotionFixed || !shape) {
            // A fixed body whose shape failed to build ends here and not among the anchors, since
            // only kNoShape marks an anchor.
            g_oxPhys.Error("Bank %s: physics body %s has no shape or motion type %u\n", BankName(set),
                           d.name.c_str(), d.motionType);
        } else {
            kit::BodyInfo info;
            info.shape = shape;
            info.transform = ToTransform(d.transform);
            info.motionType = d.motionType;
            info.mass = d.mass;
            info.centerOfMass = Vec3(d.centerOfMass);
            info.inertia = Vec3(d.inertia);
            info.friction = d.friction;
            info.restitution = d.restitution;
            info.linearDamping = d.linearDamping;
            info.angularDamping = d.angularDamping;
            info.maxLinearSpeed = d.maxLinearSpeed;
            info.maxAngularSpeed = d.maxAngularSpeed;
            info.quality = d.quality;
            info.filterInfo = d.filter;
            body = kit::Body::Create(info);
            if (!body)
                g_oxPhys.Error("Bank %s: physics body %s cannot be made\n", BankName(set), d.name.c_str());
        }
        if (body) {
            // The entry is claimed only once the body exists, so after a failure a later
            // description may still take it.
            claimed[d.entry] = 1;
            // The bank's own properties go in first. The entry number is written after them, and
            // the controller slot is added only where the bank brought none.
            for (const auto& [key, value] : d.properties)
                body->SetProperty(key, value);
            body->SetProperty(kPhysPropertyEntry, d.entry);
            // The slot a controller takes the body with (none yet).
            if (!body->HasProperty(kPhysPropertyController)) body->SetProperty(kPhysPropertyController, 0);
        }
        // A null is pushed as well: bodyA and bodyB of the constraints, and later the package's
        // bodyNames, index this list by the body's position in area C.
        system->bodies.push_back(body);
    }

    for (size_t i = 0; i < area.constraints.size(); ++i) {
        const pd::ConstraintDesc& d = area.constraints[i];
        // A side without a body is null, and a body that failed is null too; the test against
        // kNoBody further down separates them. Any other index must lie below the number of bodies
        // in area C.
        kit::Body* a = d.bodyA == pd::kNoBody ? nullptr : system->bodies[d.bodyA];
        kit::Body* b = d.bodyB == pd::kNoBody ? nullptr : system->bodies[d.bodyB];
        kit::Constraint* constraint = nullptr;
        if (d.entry >= set.entryCount || set.EntryType(d.entry) != CPhysicsDataSet::kConstraint ||
            claimed[d.entry]) {
            g_oxPhys.Error(
                "Bank %s: physics constraint %zu names entry %u, which is not a free constraint entry\n",
                BankName(set), i, d.entry);
        } else if ((d.bodyA != pd::kNoBody && !a) || (d.bodyB != pd::kNoBody && !b) || (!a && !b)) {
            // One side may be kNoBody as long as the other has a body. Two empty sides, or a side
            // whose named body is null, are refused.
            g_oxPhys.Error("Bank %s: physics constraint %zu joins a body that was not made\n", BankName(set),
                           i);
        } else if (!(constraint = BuildConstraint(d, a, b))) {
            g_oxPhys.Error(
                "Bank %s: physics constraint %zu of joint kind %u is not built (kind 7 and kinds above 9 "
                "are no joints, and two fixed bodies need none)\n",
                BankName(set), i, d.joint.kind);
        }
        if (constraint) {
            claimed[d.entry] = 1;
            // Bit 0 makes the constraint breakable and bit 1 only qualifies it: 3 passes true, 1
            // passes false, and 2 alone leaves the constraint unbreakable.
            if (d.breakable & 1)
                constraint->MakeBreakable(d.breakThreshold, (d.breakable & 2) != 0, d.systemIndex);
            // This does for a constraint what the entry property does for a body: it names the
            // entry the object is bound to.
            constraint->dataIndex = static_cast<int32_t>(d.entry);
        }
        // Nulls keep their place here too, so the names, pivots and frictions gathered from area C
        // line up by index.
        system->constraints.push_back(constraint);
    }
    return system;
}

}  // namespace

// Covers a package dropped while still set up, so that its data set does not keep pointers to
// objects that are gone.
CPhysicsPackage::~CPhysicsPackage() {
    if (IsSetUp()) CPhysicsPackage::Release();
}

// Passes the object of a named entry on to the data set under the same index. ProcessAreaC does
// the same by hand for entries without a name.
bool CPhysicsPackage::RegisterNamed(Entry& entry) {
    if (set) set->SetEntryObject(entry.index, entry.object);
    return true;
}

// Tables go before extras because a table's extra points at an object the extras own. Clearing the
// entry objects last leaves the data set with null in each slot. The primitives stay in their list
// and lose only their shapes.
void CPhysicsPackage::Release() {
    oxPhysDataInstance::Release();
    tables.clear();
    extras.clear();
    for (oxPhysPrimitive& primitive : primitives)
        primitive.ReleaseShape();
    constraints.clear();
    bodies.clear();
    if (set)
        for (uint32_t e = 0; e < set->entryCount; ++e)
            set->SetEntryObject(e, nullptr);
}

// Null when the body's data instance is of another kind, or when it has none.
CPhysicsPackage* PhysGetBodyPackage(const kit::WorldObject& body) {
    return dynamic_cast<CPhysicsPackage*>(PhysGetDataInstance(body));
}

// All packages are released before the first is destroyed.
CBankPhysics::~CBankPhysics() {
    for (auto& package : packages_)
        package->Release();
    packages_.clear();
}

// Sets are told apart by address, so the data set has to stay where it is for as long as its
// package lives.
CPhysicsPackage* CBankPhysics::FindPackage(const CPhysicsDataSet& set) const {
    for (const auto& package : packages_)
        if (package->set == &set) return package.get();
    return nullptr;
}

// The first match in load order wins. The pointer stays good until the package is released,
// because the primitives are filled in before the package joins the list.
oxPhysPrimitive* CBankPhysics::FindPrimitive(uint64_t id) {
    for (auto& package : packages_)
        for (size_t i = 0; i < package->primitiveIds.size(); ++i)
            if (package->primitiveIds[i] == id) return &package->primitives[i];
    return nullptr;
}

// Searches the given bank first and then its parents one by one, so a table in a child bank hides
// one of the same id higher up. An id of 0 or a null bank finds nothing.
oxPhysData* CBankPhysics::FindTable(CResourceBank* bank, uint64_t id) const {
    for (; bank && id; bank = bank->Parent())
        for (const auto& package : packages_)
            if (package->bank == bank)
                for (const auto& table : package->tables)
                    if (table->hash == id) return table.get();
    return nullptr;
}

void CBankPhysics::ProcessAreaC(CPhysicsDataSet& set) {
    // Cleared before anything can fail: after a refused block, RegisterElement must find no
    // package rather than the one of the block before.
    current_ = nullptr;
    pd::AreaC area;
    std::string why;
    if (!pd::ReadAreaC(set.areaC, set.sizeC, &area, &why)) {
        g_oxPhys.Error("Bank %s: physics data refused: %s\n", BankName(set), why.c_str());
        return;
    }
    auto package = std::make_unique<CPhysicsPackage>();
    package->set = &set;
    package->bank = set.bank;
    package->bankName = BankName(set);

    // The instance table: one entry per entry of the block, named by its id.
    const oxPhysDataInstance::Sizes sizes{set.entryCount, 0, 0};
    package->tableBuffer = std::make_unique<uint64_t[]>((size_t{sizes.capacity} + 1) * 4);
    package->SetupInBuffer(&set, sizes, package->tableBuffer.get());
    // Entries are added in block order, so index e means the same entry in the instance table and
    // in the data set. SetEntryObject relies on this below.
    for (uint32_t e = 0; e < set.entryCount; ++e)
        package->AddEntry(set.EntryId(e), set.EntryType(e), set.EntryId(e));

    LoadContext context{&area, &set, &package->anchors};
    // A mismatch is logged and loading goes on with whatever the instance holds.
    if (!package->Instantiate(LoadKitSystem, &context))
        g_oxPhys.Error("Bank %s: physics objects do not match the block's entries\n", BankName(set));
    // Without a root both lists stay empty, and the parallel lists for constraints are resized to
    // match.
    if (oxPhysKitSystem* root = package->GetRoot()) {
        package->bodies = root->bodies;
        package->constraints = root->constraints;
    }
    // Unnamed entries are not registered with the bank through RegisterNamed: give them their objects.
    for (uint32_t e = 0; e < package->EntryCount(); ++e) {
        const oxPhysDataInstance::Entry& entry = *package->GetEntry(e);
        if (entry.object && !entry.name) set.SetEntryObject(e, entry.object);
    }
    // The loader pushes one slot per description, made or not, so name i belongs to body i.
    for (const pd::BodyDesc& d : area.bodies)
        package->bodyNames.push_back(d.name);
    package->bodyReported.assign(package->bodies.size(), 0);
    for (const pd::ConstraintDesc& d : area.constraints)
        package->constraintNames.push_back(d.name);
    package->constraintNames.resize(package->constraints.size());
    package->constraintReported.assign(package->constraints.size(), 0);
    // The first three joint parameters are kept as the pivot, with w 1 so that a transform also
    // moves it. BindPathConstraint uses pivot and friction later, when the path is known and the
    // area read here is gone.
    for (const pd::ConstraintDesc& d : area.constraints) {
        package->constraintPivots.push_back({d.joint.params[0], d.joint.params[1], d.joint.params[2], 1.0f});
        package->constraintFrictions.push_back(d.joint.linearFriction);
    }
    package->constraintPivots.resize(package->constraints.size(), Vec4{0, 0, 0, 1});
    package->constraintFrictions.resize(package->constraints.size(), 0.0f);

    // Only the numbers are copied and no shape is made here. Ids go to a list of their own at the
    // same index, which FindPrimitive searches.
    for (const pd::PrimitiveDesc& d : area.primitives) {
        oxPhysPrimitive primitive;
        primitive.type = d.type;
        primitive.mass = d.mass;
        primitive.setUserData = static_cast<uint8_t>(d.setUserData != 0);
        primitive.userData = d.userData;
        // The capsule ends are points and take w 1; the half extents are a size and take w 0.
        primitive.capsuleA = {d.capsuleA[0], d.capsuleA[1], d.capsuleA[2], 1};
        primitive.capsuleB = {d.capsuleB[0], d.capsuleB[1], d.capsuleB[2], 1};
        primitive.halfExtents = {d.halfExtents[0], d.halfExtents[1], d.halfExtents[2], 0};
        primitive.radius = d.radius;
        package->primitiveIds.push_back(d.id);
        package->primitives.push_back(primitive);
    }
    package->SetDefaultLayer();
    // The plain pointer stays valid when the owner moves into packages_, since the package itself
    // does not move. The system group taken next is given back in ReleaseDataSet.
    current_ = package.get();
    g_PhysicsManager.AllocSystemGroup(package.get());
    packages_.push_back(std::move(package));
}

// Takes one element of area B or A; other areas are ignored. It relies on ProcessAreaC having
// given the entries their objects. A table that breaks a rule is logged and dropped whole, because
// data joins the package only at the very end.
void CBankPhysics::RegisterElement(CPhysicsDataSet& set, char area, uint8_t* element) {
    CPhysicsPackage* package = current_ && current_->set == &set ? current_ : FindPackage(set);
    if (!package) return;  // its area C was refused
    // Header offsets are the binder's, checked against the block; counts were checked with them.
    auto header = [&](uint32_t offset) -> const uint8_t* {
        // Offset 0 means the element has no such table. The sum is made in 64 bits so that an
        // offset near the 32-bit limit cannot wrap round and pass the test.
        return offset && uint64_t{offset} + pd::kTableHeaderSize <= set.size ? set.block + offset : nullptr;
    };
    // Extras are kept in the order they arrive, and a table names them by that position plus one.
    if (area == 'B') {
        auto extra = std::make_unique<oxPhysDataExtra>();
        if (const uint8_t* h = header(Read32(element + 8))) {
            // The header holds a count and then the offset of the data. The copy counts in
            // pd::kBodyStateSize, so the vector's element type must have exactly that size.
            extra->bodyStates.resize(Read32(h));
            if (!extra->bodyStates.empty())
                std::memcpy(static_cast<void*>(extra->bodyStates.data()), set.block + Read32(h + 4),
                            extra->bodyStates.size() * pd::kBodyStateSize);
        }
        if (const uint8_t* h = header(Read32(element + 12))) {
            extra->constraintParams.resize(Read32(h));
            if (!extra->constraintParams.empty())
                std::memcpy(static_cast<void*>(extra->constraintParams.data()), set.block + Read32(h + 4),
                            extra->constraintParams.size() * pd::kConstraintParamsSize);
        }
        package->extras.push_back(std::move(extra));
        return;
    }
    if (area != 'A') return;
    auto data = std::make_unique<oxPhysData>();
    data->hash = Read64(element + 8);
    data->objects = set.objects;
    data->objectCount = set.entryCount;
    // Index 0 is bodies and 1 is constraints, the same order as tables below, so t selects both.
    const uint32_t entryTypes[2] = {CPhysicsDataSet::kBody, CPhysicsDataSet::kConstraint};
    // The entries with an object, by id and type (the first of an id wins): a record names its entry so.
    // Made once per block: area C gave the entries their objects before any element is registered.
    std::map<std::pair<uint64_t, uint32_t>, uint32_t>& entries = package->entryIndex;
    if (!package->entryIndexBuilt) {
        // Anchor entries have no object and so stay out of this map; the body records that name
        // them are matched against the anchors instead.
        for (uint32_t e = 0; e < set.entryCount; ++e)
            if (set.EntryObject(e)) entries.emplace(std::make_pair(set.EntryId(e), set.EntryType(e)), e);
        package->entryIndexBuilt = true;
    }
    oxPhysDataTable* tables[2] = {&data->bodies, &data->constraints};
    // These point into package->anchors, which grows only while area C loads, so they hold through
    // this call.
    std::vector<CPhysicsPackage::Anchor*> anchors;  // the shapeless anchors the body records name
    for (int t = 0; t < 2; ++t) {
        // The body table's header offset is at byte 24 of the element and the constraint table's
        // at 28. A missing one leaves that table empty.
        const uint8_t* h = header(Read32(element + 24 + 4 * t));
        if (!h) continue;
        const uint32_t recordCount = Read32(h), indexCount = Read32(h + 4);
        if (recordCount > 0xFFFF) {
            g_oxPhys.Error("Bank %s: physics table %016llX has %u records, more than an index can name\n",
                           BankName(set), static_cast<unsigned long long>(data->hash), recordCount);
            return;
        }
        uint8_t* records = set.block + Read32(h + 8);
        const uint8_t* index = set.block + Read32(h + 12);
        oxPhysDataTable& table = *tables[t];
        table.records.resize(recordCount);
        for (uint32_t r = 0; r < recordCount; ++r) {
            oxPhysDataRecord& record = table.records[r];
            record.name = Read64(records + 16 * r);
            // A body record's last word links it to the record it hangs from (record number + 1, 0 for
            // none); a constraint record's holds its flags.
            const uint32_t last = Read32(records + 16 * r + 12);
            if (t == 0) {
                // With 4 records, record 2 may hold 0 (no parent, stored as -1) or 1 (parent 0).
                // It may not hold 3, which is itself, nor 5, which is past the end.
                if (last > recordCount || last == r + 1) {
                    g_oxPhys.Error("Bank %s: physics record %016llX hangs from record %u of %u\n",
                                   BankName(set), static_cast<unsigned long long>(record.name), last - 1,
                                   recordCount);
                    return;
                }
                record.parent = static_cast<int32_t>(last) - 1;
            } else {
                record.flags = last;
            }
            auto found = entries.find({record.name, entryTypes[t]});
            // Stored as entry number plus one, so that 0 can mean no object: entry 0 is stored as
            // 1.
            if (found != entries.end()) record.object = found->second + 1;
            // Only body records look here, and only when the map gave nothing. The first anchor
            // with the id fills record.object, which stops the later ones from matching.
            for (CPhysicsPackage::Anchor& anchor : package->anchors)
                if (t == 0 && !record.object && set.EntryId(anchor.entry) == record.name) {
                    record.object = anchor.entry + 1;  // an entry without an object: no kit body
                    anchors.push_back(&anchor);
                }
            if (!record.object) {
                g_oxPhys.Error("Bank %s: physics record %016llX names no %s of the block\n", BankName(set),
                               static_cast<unsigned long long>(record.name), t == 0 ? "body" : "constraint");
                return;
            }
            // The number is also written back into the block's own record, at byte 8, just ahead
            // of the link word at 12.
            std::memcpy(records + 16 * r + 8, &record.object, sizeof(record.object));
        }
        table.index.resize(indexCount);
        for (uint32_t i = 0; i < indexCount; ++i) {
            oxPhysDataIndexEntry& entry = table.index[i];
            // An index entry is 16 bytes: an 8-byte name followed by four 16-bit numbers.
            const uint8_t* p = index + 16 * i;
            entry.name = Read64(p);
            std::memcpy(&entry.record, p + 8, 2);
            std::memcpy(&entry.subIndex, p + 10, 2);
            std::memcpy(&entry.pieceA, p + 12, 2);
            std::memcpy(&entry.pieceB, p + 14, 2);
            // Refused here so that entry.record can index table.records without another test.
            if (entry.record >= recordCount) {
                g_oxPhys.Error("Bank %s: physics index entry %016llX names record %u of %u\n", BankName(set),
                               static_cast<unsigned long long>(entry.name), entry.record, recordCount);
                return;
            }
        }
    }
    // This has to wait until both tables are read: the anchors come from the body records, and the
    // flags that decide come from the constraint records.
    if (!anchors.empty()) {
        // Only breakable data (with counted links; its other constraints are ordinary joints) takes a
        // shapeless body, as its anchor.
        bool breakable = false;
        // One constraint record with the link flag and without the not-counted flag is enough.
        for (const oxPhysDataRecord& record : data->constraints.records)
            breakable =
                breakable || ((record.flags & kBreakRecordLink) && !(record.flags & kBreakRecordNotCounted));
        if (!breakable) {
            g_oxPhys.Error(
                "Bank %s: physics table %016llX names body %s, which has no shape, but holds no "
                "breakable object\n",
                BankName(set), static_cast<unsigned long long>(data->hash), anchors.front()->name.c_str());
            return;
        }
        // Marked only after the test above, so an anchor named just by a refused table is still
        // reported by ElementsRegistered.
        for (CPhysicsPackage::Anchor* anchor : anchors)
            anchor->named = true;
    }
    // Counted from one, with 0 for no initial states: 2 names extras[1]. The B element it names
    // must already be registered.
    const uint32_t extraIndex = Read32(element + 4);
    if (extraIndex != 0) {
        oxPhysDataExtra* extra =
            extraIndex <= package->extras.size() ? package->extras[extraIndex - 1].get() : nullptr;
        // States belong to records by position, so both counts have to match the tables exactly.
        // On a mismatch the table is still kept, only without its initial states.
        if (!extra || extra->bodyStates.size() != data->bodies.records.size() ||
            extra->constraintParams.size() != data->constraints.records.size()) {
            g_oxPhys.Error("Bank %s: physics table %016llX names initial states that do not fit it\n",
                           BankName(set), static_cast<unsigned long long>(data->hash));
        } else {
            // A borrowed pointer: the package owns the extra separately, so it does not move when
            // the list grows.
            data->extra = extra;
            data->hasExtra = 1;
        }
    }
    package->tables.push_back(std::move(data));
}

// Call it once the block's last element is registered; earlier, an anchor may still be waiting for
// its table. It only logs and changes nothing.
void CBankPhysics::ElementsRegistered(CPhysicsDataSet& set) {
    const CPhysicsPackage* package = current_ && current_->set == &set ? current_ : FindPackage(set);
    if (!package) return;
    for (const CPhysicsPackage::Anchor& anchor : package->anchors)
        if (!anchor.named)
            g_oxPhys.Error("Bank %s: physics body %s has no shape and anchors no breakable object\n",
                           BankName(set), anchor.name.c_str());
}

// Drops the low byte of the shape's userData: 0x1203 gives 0x12. A null body or one without a
// shape gives 0.
uint32_t CBankPhysics::BodyMaterialFlags(void* body) {
    kit::Shape* shape = body ? static_cast<kit::Body*>(body)->GetShape() : nullptr;
    return shape ? static_cast<uint32_t>(shape->userData >> 8) : 0;
}

void CBankPhysics::SetBodyLayer(void* body, uint32_t layer) {
    if (!body) return;
    auto* b = static_cast<kit::Body*>(body);
    // Scenery never meets scenery: a bank body that moves by itself (no controller drives it) is one of
    // the dynamics instead, so that it lands on the scenery rather than falling through it.
    if ((layer & 0x1F) == kLayerScenery && !b->IsFixedOrKeyframed()) layer = kLayerDynamics;
    // Only the low five bits change. Filter 0x12345 with layer 3 becomes 0x12343, and the rest of
    // the word is kept.
    b->SetFilterInfo((b->GetFilterInfo() & ~0x1Fu) | (layer & 0x1F));
}

// Bodies go in before constraints, since a constraint is added only when its bodies are in this
// world. One still waiting for a body is left for a later call. Without a world nothing happens,
// so the bodies must be passed again.
void CBankPhysics::AddBodies(void* const* bodies, uint32_t count) {
    if (!world_) return;
    for (uint32_t i = 0; i < count; ++i) {
        auto* body = static_cast<kit::Body*>(bodies[i]);
        // Bodies already in a world are passed over, so a repeated pointer in the list does no
        // harm.
        if (body && !body->GetWorld()) world_->AddBody(body);
    }
    if (!current_) return;
    for (kit::Constraint* constraint : current_->constraints) {
        if (!constraint || constraint->GetWorld()) continue;
        // A side without a body counts as ready.
        kit::Body* a = constraint->GetBodyA();
        kit::Body* b = constraint->GetBodyB();
        if ((!a || a->GetWorld() == world_) && (!b || b->GetWorld() == world_))
            world_->AddConstraint(constraint);
    }
}

uint32_t CBankPhysics::ConstraintKind(void* constraint) {
    auto* c = static_cast<kit::Constraint*>(constraint);
    return c && c->GetType() == kit::ConstraintType::kPointToPath ? CPhysicsDataSet::kPathConstraintKind : 0;
}

// Gives each body of the set its layer, then adds those that no path constraint holds. The held
// ones stay out until BindPathConstraint has given their constraint its path, so they do not move
// unguided before that.
void CBankPhysics::CompletePathSet(CPhysicsDataSet& set) {
    CPhysicsPackage* package = current_ && current_->set == &set ? current_ : FindPackage(set);
    if (!package) return;
    std::vector<kit::Body*> held;
    for (kit::Constraint* c : package->constraints) {
        if (!c || c->GetType() != kit::ConstraintType::kPointToPath) continue;
        // Null sides may enter the list; they match nothing, because null entries are skipped
        // below.
        held.push_back(c->GetBodyA());
        held.push_back(c->GetBodyB());
    }
    std::vector<void*> free;
    for (uint32_t e = 0; e < set.entryCount; ++e) {
        auto* body = static_cast<kit::Body*>(set.EntryObject(e));
        // The entry objects are untyped and include constraints, so the type has to be checked
        // before the pointer is used as a body.
        if (!body || set.EntryType(e) != CPhysicsDataSet::kBody) continue;
        SetBodyLayer(body, BodyCollisionLayer(BodyMaterialFlags(body), set.defaultLayer));
        if (std::find(held.begin(), held.end(), body) == held.end()) free.push_back(body);
    }
    if (!free.empty()) AddBodies(free.data(), static_cast<uint32_t>(free.size()));
}

// Ties a path constraint to its curve and then brings its bodies and the constraint into the
// world. A constraint that is not in the set's package is left alone.
void CBankPhysics::BindPathConstraint(CPhysicsDataSet& set, void* constraint, CResource* path,
                                      CPathConstraintSlot& slot) {
    CPhysicsPackage* package = FindPackage(set);
    auto* c = static_cast<kit::Constraint*>(constraint);
    if (!package || !c) return;
    size_t index = 0;
    // The position found here also picks the name, pivot and friction from the parallel lists.
    while (index < package->constraints.size() && package->constraints[index] != c)
        ++index;
    if (index == package->constraints.size()) return;
    const char* name = package->constraintNames[index].c_str();
    std::memcpy(slot.transform, &kMat44Identity, sizeof(slot.transform));
    kit::Body* a = c->GetBodyA();
    kit::Body* b = c->GetBodyB();
    auto* animPath = dynamic_cast<CAnimPath*>(path);
    if (!animPath) {
        g_oxPhys.Error("Bank %s: path constraint %s names no path: it holds nothing\n", BankName(set), name);
    } else if (!c->GetPointToPathData()) {
        // The placement was just set to identity, so the product below comes down to the inverse
        // of body A's transform: the path is expressed in A's space.
        Mat44 placement;
        std::memcpy(&placement, slot.transform, sizeof(placement));
        // A missing body counts as identity, which leaves that side in world space. With an
        // unturned body B at (0, 2, 0), a pivot of (1, 2, 0) becomes (1, 0, 0) in B's space.
        const Mat44 bodyA = a ? PhysFromKit(a->GetTransform()) : kMat44Identity;
        const Mat44 bodyB = b ? PhysFromKit(b->GetTransform()) : kMat44Identity;
        auto* curve = new CPhysicsPathCurve(animPath);
        auto* data = new CPhysicsPathConstraintData;
        data->SetMaxFrictionForce(package->constraintFrictions[index]);
        data->SetInBodySpace(Mat44Mul(placement, Mat44InverseRigid(bodyA)),
                             Vec4MulMat44(package->constraintPivots[index], Mat44InverseRigid(bodyB)), curve);
        curve->RemoveReference();  // the data holds it
        c->SetPointToPathData(data);
        data->RemoveReference();  // the constraint holds it
    }
    if (!world_) return;
    // The bodies enter the world even when the path is missing; only the constraint stays out
    // then. They go first so that the constraint finds them there.
    for (kit::Body* body : {a, b})
        if (body && !body->GetWorld()) world_->AddBody(body);
    if (animPath && !c->GetWorld()) world_->AddConstraint(c);
}

// In each package the constraints leave before the bodies, so no constraint in the world is left
// joined to a body already removed. The packages keep their objects, which can be added again.
void CBankPhysics::LeaveWorld() {
    for (auto& package : packages_) {
        for (kit::Constraint* constraint : package->constraints)
            if (constraint && constraint->GetWorld()) constraint->GetWorld()->RemoveConstraint(constraint);
        for (kit::Body* body : package->bodies)
            if (body && body->GetWorld()) body->GetWorld()->RemoveBody(body);
    }
}

// The order matters: current_ is cleared before its target dies, and the system group is given
// back while the package is still whole. The erase shifts the list, so the function returns at
// once.
void CBankPhysics::ReleaseDataSet(CPhysicsDataSet& set) {
    for (size_t i = 0; i < packages_.size(); ++i) {
        if (packages_[i]->set != &set) continue;
        if (current_ == packages_[i].get()) current_ = nullptr;
        g_PhysicsManager.FreeSystemGroup(packages_[i].get());
        packages_[i]->Release();
        packages_.erase(packages_.begin() + static_cast<std::ptrdiff_t>(i));
        return;
    }
}

// Logs where a bank body came to rest and what lies beneath it, once until
// BankPhysicsReportNextRest clears its mark. Bodies without the package property are turned away
// before any search.
void BankPhysicsBodyAtRest(kit::Body& body) {
    if (!body.HasProperty(kPhysPropertyPackage)) return;
    const oxPhysDataInstance* wanted = PhysGetDataInstance(body);
    for (const auto& package : g_BankPhysics.Packages()) {
        if (package.get() != wanted) continue;
        for (size_t i = 0; i < package->bodies.size(); ++i) {
            if (package->bodies[i] != &body || package->bodyReported[i]) continue;
            package->bodyReported[i] = 1;
            const kit::Vector4 p = body.GetPosition();
            // The ground under it: the first static world body a ray from 10 m above meets.
            CPhysicsRay ray;
            // For a body at height 5 the ray runs from 15 down to -85. Starting above lets it meet
            // ground that the body's own position has sunk below.
            ray.origin = {p.x, p.y + kGroundRayHeight, p.z, 1.0f};
            ray.direction = {0, -1, 0, 0};
            ray.length = kGroundRayLength;
            CQueryResult ground;
            if (ray.CastWithFilterFlags(&ground, kPhysFilterStatic)) {
                g_oxPhys.Message(
                    "Physics: body %s of %s at rest at (%.2f, %.2f, %.2f), ground %.2f, material %d\n",
                    package->bodyNames[i].c_str(), package->bankName.c_str(), p.x, p.y, p.z,
                    ground.position.y, static_cast<int>(ground.owner.surface & 0xFF));
            } else {
                g_oxPhys.Message("Physics: body %s of %s at rest at (%.2f, %.2f, %.2f), no ground\n",
                                 package->bodyNames[i].c_str(), package->bankName.c_str(), p.x, p.y, p.z);
            }
        }
        return;
    }
}

// Clears the mark, so the next time BankPhysicsBodyAtRest is called for this body it logs again.
void BankPhysicsReportNextRest(kit::Body& body) {
    if (!body.HasProperty(kPhysPropertyPackage)) return;
    const oxPhysDataInstance* wanted = PhysGetDataInstance(body);
    for (const auto& package : g_BankPhysics.Packages()) {
        if (package.get() != wanted) continue;
        for (size_t i = 0; i < package->bodies.size(); ++i)
            if (package->bodies[i] == &body) package->bodyReported[i] = 0;
        return;
    }
}

// The package is found through the constraint's notifier, as a constraint is not looked up by
// property the way a body is. A constraint without a notifier, or with one that is not a bank
// package, logs nothing.
void BankPhysicsConstraintBroken(const kit::Constraint& constraint) {
    const oxPhysDataInstance* wanted = oxPhysFindConstraintNotifier(&constraint);
    if (!wanted) return;
    for (const auto& package : g_BankPhysics.Packages()) {
        if (package.get() != wanted) continue;
        for (size_t i = 0; i < package->constraints.size(); ++i) {
            // Each constraint is logged once: no function here clears its mark, unlike that of a
            // body.
            if (package->constraints[i] != &constraint || package->constraintReported[i]) continue;
            package->constraintReported[i] = 1;
            g_oxPhys.Message("Physics: constraint %s of %s broke\n", package->constraintNames[i].c_str(),
                             package->bankName.c_str());
        }
        return;
    }
}
