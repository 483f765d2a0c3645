/*
 * Keeps a table of typed entries for the physics objects made from one source, and owns the
 * references to them. A setup call lays the table and two optional blocks out in a caller's buffer
 * or in allocated memory, AddEntry fills the slots, and binding then puts live objects into slots
 * whose type and index match. Instantiate runs a loader and binds what it made; the group and
 * layer setters afterwards walk the bound entries. Release undoes it all in a fixed order: worlds
 * first, then references, then memory, and the loaded root last.
 */
#include "engine/physics/data/phys_data_instance.h"

#include <algorithm>
#include <cstring>

#include "engine/physics/kit/phys_filter.h"
#include "engine/platform/memory/memalloc.h"
#include "engine/platform/memory/memallocator.h"

namespace {
constexpr uint32_t kMaxSubsystemGroup = 30;
constexpr uint32_t kDefaultLayer = 3;
constexpr uint32_t kGroupShift = 5;
constexpr uint32_t kGroupMask = 0x1Fu << kGroupShift;
// From this many rigid bodies on, Release takes them out of the world in one batch.
constexpr size_t kBatchRemovalBodies = 5;

// Rewrites bits 5 to 9 of the filter word and keeps the rest. The group is not masked here, so a
// value above 31 would spill into bit 10 and up; SetSubsystemGroup clamps before calling. Group 30
// becomes 30 << 5 = 0x3C0.
void WriteGroup(kit::WorldObject& object, uint32_t group) {
    object.SetFilterInfo((object.GetFilterInfo() & ~kGroupMask) | (group << kGroupShift));
}

// The entry stores a bare void pointer, so its type alone picks the cast; an object bound under
// the wrong type would be released through the wrong class.
void GiveUp(uint32_t type, void* object) {
    switch (type) {
        case oxPhysDataInstance::kEntryConstraint:
            static_cast<kit::Constraint*>(object)->RemoveReference();
            break;
        case oxPhysDataInstance::kEntryRigidBody:
        case oxPhysDataInstance::kEntryPhantom:
            static_cast<kit::WorldObject*>(object)->RemoveReference();
            break;
        case oxPhysDataInstance::kEntrySystem:
        case oxPhysDataInstance::kEntryOther:
            static_cast<kit::ReferencedObject*>(object)->RemoveReference();
            break;
        default:
            break;  // type 0 holds no reference
    }
}
}  // namespace

// Drops the system's own references, users before what they use: constraints ahead of the bodies
// they join, shapes last. Null slots are allowed. Nothing is taken out of a world here, which is
// why Release does that before it lets go of the root.
oxPhysKitSystem::~oxPhysKitSystem() {
    for (kit::Constraint* c : constraints)
        if (c) c->RemoveReference();
    for (kit::Phantom* p : phantoms)
        if (p) p->RemoveReference();
    for (kit::Body* b : bodies)
        if (b) b->RemoveReference();
    for (kit::Shape* s : shapes)
        if (s) s->RemoveReference();
}

oxPhysDataInstance::~oxPhysDataInstance() {
    // A subclass releases in its own destructor; this catches an instance used as it is.
    if (setUp_) oxPhysDataInstance::Release();
}

size_t oxPhysDataInstance::GetSize() const {
    // The slot beyond the capacity is the room for the header. The capacity is widened before the
    // addition: in 32 bits, 0xFFFFFFFF + 1 would wrap to 0.
    return (size_t{capacity_} + 1) * sizeof(Entry) + blockBSize_ + blockCSize_;
}

// Shared by both setups once the memory is known to be there. The table needs room for capacity +
// 1 entries, with the header at its start and the entries right behind it. Who owns the memory is
// left to the caller to record.
void oxPhysDataInstance::LayOut(const void* source, const Sizes& sizes, uint8_t* table, uint8_t* blockB,
                                uint8_t* blockC) {
    std::memset(table, 0, (size_t{sizes.capacity} + 1) * sizeof(Entry));
    if (blockB) std::memset(blockB, 0, sizes.blockB);
    if (blockC) std::memset(blockC, 0, sizes.blockC);
    header_ = new (table) Header;
    header_->entriesOffset = sizeof(Header);
    header_->blockBSize = sizes.blockB;
    header_->blockCSize = sizes.blockC;
    entries_ = reinterpret_cast<Entry*>(table + sizeof(Header));
    for (uint32_t i = 0; i < sizes.capacity; ++i)
        new (&entries_[i]) Entry;
    // A block of size 0 is kept as null; in the single-buffer layout its pointer would otherwise
    // point at whatever follows.
    blockB_ = sizes.blockB ? blockB : nullptr;
    blockC_ = sizes.blockC ? blockC : nullptr;
    capacity_ = sizes.capacity;
    blockBSize_ = sizes.blockB;
    blockCSize_ = sizes.blockC;
    // Kept as a pointer without a copy, so the source has to stay valid until Instantiate has
    // handed it to the loader.
    source_ = source;
    setUp_ = true;
}

// The buffer must be aligned for Entry and hold table, block B and block C back to back; its size
// cannot be checked here. With capacity 3 and a block B of 16 bytes, B starts at 4 * sizeof(Entry)
// and C 16 bytes later. The buffer stays the caller's and must outlive the setup.
bool oxPhysDataInstance::SetupInBuffer(const void* source, const Sizes& sizes, void* buffer) {
    if (setUp_ || !source || !buffer) return false;
    auto* bytes = static_cast<uint8_t*>(buffer);
    const size_t tableBytes = (size_t{sizes.capacity} + 1) * sizeof(Entry);
    LayOut(source, sizes, bytes, bytes + tableBytes, bytes + tableBytes + sizes.blockB);
    ownsMemory_ = false;
    pool_ = nullptr;
    return true;
}

bool oxPhysDataInstance::SetupInPool(const void* source, const Sizes& sizes, CAllocator* pool) {
    if (setUp_ || !source || !pool) return false;
    const size_t tableBytes = (size_t{sizes.capacity} + 1) * sizeof(Entry);
    // The pool takes a 32-bit size, so a larger table is refused before the cast could cut it
    // short.
    if (tableBytes > UINT32_MAX) return false;
    auto* table = static_cast<uint8_t*>(
        pool->Alloc(static_cast<uint32_t>(tableBytes), alignof(Entry), __FILE__, __LINE__));
    auto* blockB = sizes.blockB ? static_cast<uint8_t*>(MemAlloc(sizes.blockB)) : nullptr;
    auto* blockC = sizes.blockC ? static_cast<uint8_t*>(MemAlloc(sizes.blockC)) : nullptr;
    // All or nothing: whatever was obtained goes back to the allocator it came from, and the
    // instance stays unset, so setup may be tried again.
    if (!table || (sizes.blockB && !blockB) || (sizes.blockC && !blockC)) {
        if (table) pool->Free(table);
        MemFree(blockB);
        MemFree(blockC);
        return false;
    }
    LayOut(source, sizes, table, blockB, blockC);
    ownsMemory_ = true;
    pool_ = pool;
    return true;
}

bool oxPhysDataInstance::AddEntry(uint64_t hash, uint32_t type, uint64_t name) {
    // The second limit keeps the count within 16 bits, whatever the capacity.
    if (!setUp_ || header_->count >= capacity_ || header_->count == UINT16_MAX) return false;
    Entry& e = entries_[header_->count];
    e.hash = hash;
    // The slot's own position, which BindAt later compares with the index an object carries.
    e.index = header_->count;
    e.type = type;
    e.object = nullptr;
    e.name = name;
    ++header_->count;
    return true;
}

// Linear search in order of adding; of entries with equal hashes the first wins.
oxPhysDataInstance::Entry* oxPhysDataInstance::FindEntry(uint64_t hash) {
    if (!setUp_) return nullptr;
    for (uint32_t i = 0; i < header_->count; ++i)
        if (entries_[i].hash == hash) return &entries_[i];
    return nullptr;
}

// Takes no reference: the caller passes in one that the entry then holds. The index stays 64 bits
// wide so that a property value such as 0x100000002 fails the range check instead of being cut
// down to entry 2. A nonzero name also has to pass RegisterNamed.
bool oxPhysDataInstance::BindAt(uint32_t type, uint64_t index, void* object) {
    if (!setUp_ || !object || index >= header_->count) return false;
    Entry& entry = entries_[index];
    if (entry.type != type || entry.index != index) return false;
    entry.object = object;
    return entry.name != 0 ? RegisterNamed(entry) : true;
}

bool oxPhysDataInstance::BindEntry(kit::Body* body) {
    // A body without an entry index names no entry (its absent property would read as entry 0).
    if (!body || !body->HasProperty(kPhysPropertyEntryIndex) ||
        !BindAt(kEntryRigidBody, body->GetProperty(kPhysPropertyEntryIndex), body))
        return false;
    // Set after a successful bind, so a refused body gets no pointer to this instance from here.
    // PhysGetDataInstance reads it back.
    body->SetProperty(kPhysPropertyDataInstance, reinterpret_cast<uintptr_t>(this));
    return true;
}

bool oxPhysDataInstance::BindEntry(kit::Phantom* phantom) {
    return phantom && phantom->HasProperty(kPhysPropertyEntryIndex) &&
           BindAt(kEntryPhantom, phantom->GetProperty(kPhysPropertyEntryIndex), phantom);
}

bool oxPhysDataInstance::BindEntry(kit::Constraint* constraint) {
    // The sign is tested before the cast, which would turn -1 into 4294967295.
    return constraint && constraint->dataIndex >= 0 &&
           BindAt(kEntryConstraint, static_cast<uint32_t>(constraint->dataIndex), constraint);
}

bool oxPhysDataInstance::BindEntry(uint32_t type, uint32_t index, void* object) {
    // Bodies, phantoms and constraints are turned away because their own overloads take the index
    // from the object itself.
    if (type != kEntryType0 && type != kEntrySystem && type != kEntryOther) return false;
    return BindAt(type, index, object);
}

// False can also mean a partial result: the root and the objects that did bind stay until Release,
// and a second call is refused while the root is held.
bool oxPhysDataInstance::Instantiate(oxPhysKitLoader loader, void* context) {
    if (!source_ || !loader || root_) return false;
    oxPhysKitSystem* root = loader(source_, context);
    if (!root) return false;
    root_ = root;  // the loader's reference is the one kept
    bool all = true;
    for (kit::Body* body : root->bodies) {
        if (!body) continue;
        // The entry holds a reference of its own beside the root's, given up separately in
        // Release.
        body->AddReference();
        if (!BindEntry(body)) {
            body->RemoveReference();
            all = false;
        }
    }
    for (kit::Phantom* phantom : root->phantoms) {
        if (!phantom) continue;
        phantom->AddReference();
        if (!BindEntry(phantom)) {
            phantom->RemoveReference();
            all = false;
        }
    }
    for (kit::Constraint* constraint : root->constraints) {
        // A constraint with a negative index is passed over without counting as a failure, unlike
        // a body or phantom that lacks its entry index.
        if (!constraint || constraint->dataIndex < 0) continue;
        constraint->AddReference();
        if (!BindEntry(constraint)) {
            constraint->RemoveReference();
            all = false;
        }
    }
    return all;
}

// Reaches objects bound at the time of the call, so bind first. Groups above 30 are stored as 30.
void oxPhysDataInstance::SetSubsystemGroup(uint32_t group) {
    if (!setUp_) return;
    subsystemGroup_ = std::min(group, kMaxSubsystemGroup);
    for (uint32_t i = 0; i < header_->count; ++i) {
        Entry& e = entries_[i];
        if (!e.object) continue;
        if (e.type == kEntryPhantom || e.type == kEntryRigidBody) {
            // For a system entry the group goes to its bodies; its phantoms are not visited.
            WriteGroup(*static_cast<kit::WorldObject*>(e.object), subsystemGroup_);
        } else if (e.type == kEntrySystem) {
            for (kit::Body* body : static_cast<oxPhysKitSystem*>(e.object)->bodies)
                if (body) WriteGroup(*body, subsystemGroup_);
        }
    }
}

void oxPhysDataInstance::SetDefaultLayer() {
    if (!setUp_) return;
    layer_ = kDefaultLayer;
    for (uint32_t i = 0; i < header_->count; ++i) {
        Entry& e = entries_[i];
        if (!e.object) continue;
        if (e.type == kEntryRigidBody) {
            SetCollidableLayer(kDefaultLayer, *static_cast<kit::Body*>(e.object));
        } else if (e.type == kEntryPhantom) {
            auto* phantom = static_cast<kit::Phantom*>(e.object);
            // Swaps the layer bits alone, so bits outside the mask survive.
            phantom->SetFilterInfo((phantom->GetFilterInfo() & ~kPhysLayerMask) | kDefaultLayer);
        }
    }
}

void oxPhysDataInstance::Release() {
    if (!setUp_) return;
    const uint32_t count = header_->count;
    // Constraints leave first: none may be stepped once one of its bodies is gone.
    for (uint32_t i = 0; i < count; ++i) {
        Entry& e = entries_[i];
        if (e.object && e.type == kEntryConstraint) {
            auto* c = static_cast<kit::Constraint*>(e.object);
            if (c->GetWorld()) c->GetWorld()->RemoveConstraint(c);
        }
    }
    // Objects outside a world are left out of both lists; they merely lose their reference further
    // down.
    std::vector<kit::Phantom*> phantoms;
    std::vector<kit::Body*> bodies;
    for (uint32_t i = 0; i < count; ++i) {
        Entry& e = entries_[i];
        if (!e.object) continue;
        if (e.type == kEntryPhantom && static_cast<kit::Phantom*>(e.object)->GetWorld())
            phantoms.push_back(static_cast<kit::Phantom*>(e.object));
        else if (e.type == kEntryRigidBody && static_cast<kit::Body*>(e.object)->GetWorld())
            bodies.push_back(static_cast<kit::Body*>(e.object));
    }
    // A batch needs one world: objects of another world leave one by one.
    auto removeBatch = [](auto& list, auto removeOne, auto removeMany) {
        if (list.empty()) return;
        // Read before the partition. The front object matches its own world, so the batch handed
        // on is never empty.
        kit::World* world = list.front()->GetWorld();
        auto others = std::stable_partition(list.begin(), list.end(),
                                            [world](const auto* o) { return o->GetWorld() == world; });
        for (auto it = others; it != list.end(); ++it)
            removeOne((*it)->GetWorld(), *it);
        list.erase(others, list.end());
        removeMany(world, list);
    };
    removeBatch(
        phantoms, [](kit::World* w, kit::Phantom* p) { w->RemovePhantom(p); },
        [](kit::World* w, std::vector<kit::Phantom*>& l) {
            w->RemovePhantoms(l.data(), static_cast<int>(l.size()));
        });
    // Four bodies leave singly. With five, three of them in the first one's world, the other two
    // leave singly and the three as a batch.
    if (bodies.size() >= kBatchRemovalBodies) {
        removeBatch(
            bodies, [](kit::World* w, kit::Body* b) { w->RemoveBody(b); },
            [](kit::World* w, std::vector<kit::Body*>& l) {
                w->RemoveBodies(l.data(), static_cast<int>(l.size()));
            });
    } else {
        for (kit::Body* b : bodies)
            b->GetWorld()->RemoveBody(b);
    }
    // The references had to last until now, since the removals above still use the objects. An
    // entry of type kEntryOther gives its reference up only when releaseExtraEntries is set, but
    // its pointer is cleared either way.
    for (uint32_t i = 0; i < count; ++i) {
        Entry& e = entries_[i];
        if (!e.object) continue;
        if (e.type != kEntryOther || releaseExtraEntries) GiveUp(e.type, e.object);
        e.object = nullptr;
    }
    if (ownsMemory_) {
        // The header sits at the start of the table, so this is the address the pool returned.
        if (pool_) pool_->Free(header_);
        MemFree(blockB_);
        MemFree(blockC_);
    }
    header_ = nullptr;
    entries_ = nullptr;
    blockB_ = blockC_ = nullptr;
    pool_ = nullptr;
    if (root_) root_->RemoveReference();
    root_ = nullptr;
    source_ = nullptr;
    setUp_ = false;
    ownsMemory_ = false;
}

// The pointer is the one BindEntry stored on a body; binding a phantom does not store it.
oxPhysDataInstance* PhysGetDataInstance(const kit::WorldObject& object) {
    return reinterpret_cast<oxPhysDataInstance*>(
        static_cast<uintptr_t>(object.GetProperty(kPhysPropertyDataInstance)));
}
