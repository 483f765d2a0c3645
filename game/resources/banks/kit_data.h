// Bank items of the two kits the game builds on: facial-animation actors (kind 1686) and animation sets
// merged into them (kind 1687), and the physics kit's data sets (5666), path sets (5667) and objects
// (5668). The physics items are bound in place inside the bank file's buffer; the physics library
// creates its bodies and constraints through IBankPhysics.
//
// The data blocks keep their file layout: slots that held addresses now hold offsets from the start of
// the block, and an entry's object slot holds the 1-based index of the object in the set's object table.
#pragma once

#include <cstdint>

class CResource;
class CResourceBank;

// ---- Facial animation. The loaders return why the item is of no use (its list refuses it with that
// reason), null once it is read; the slot holds the object either way.
const char* LoadFaceActor(void** slot, uint8_t* data, uint32_t size);
// Merges the set's animations into the group of the actor it names, when that actor is loaded.
const char* LoadFaceAnimSet(void** slot, uint8_t* data, uint32_t size);
// Takes the set's animations out of its actor's group (and the group out of the actor once empty).
void ReleaseFaceAnimSet(void** slot);
void ReleaseFaceActor(void** slot);

// ---- Physics.
// A path-constraint slot: the constraint it serves and the transform it is set up with.
struct CPathConstraintSlot {
    void* constraint = nullptr;
    float transform[16] = {};
};

// Kinds 5666 and 5667.
struct CPhysicsDataSet {
    enum EntryType : uint32_t { kConstraint = 2, kBody = 3, kOther = 4 };
    static constexpr uint32_t kPathConstraintKind = 3;

    uint8_t* block = nullptr;
    uint32_t size = 0;
    CResourceBank* bank = nullptr;
    uint32_t kindWord = 0;  // 0 data set, 1 path set
    uint32_t defaultLayer = 2;
    bool bound = false;
    uint32_t entryCount = 0;
    uint8_t* entries = nullptr;  // 32 bytes each
    void** objects = nullptr;    // the physics library's object of each entry
    uint8_t* areaA = nullptr;    // 48-byte elements
    uint32_t sizeA = 0;
    uint8_t* areaB = nullptr;  // 16-byte elements
    uint32_t sizeB = 0;
    uint8_t* areaC = nullptr;
    uint32_t sizeC = 0;
    // Path sets.
    uint32_t pathConstraintCount = 0;
    CPathConstraintSlot* pathSlots = nullptr;  // from MemAlloc
    uint32_t pathSlotsUsed = 0;

    uint32_t EntryType(uint32_t entry) const;
    void* EntryObject(uint32_t entry) const;
    void SetEntryObject(uint32_t entry, void* object);
    // The entry's 64-bit id, 0 when it carries none.
    uint64_t EntryId(uint32_t entry) const;
};

// Kind 5668: elements bound in place behind the "LIQS" header.
struct CPhysicsObjectRecord {
    static constexpr uint32_t kMagic = 0x5351494C;
    uint8_t* data = nullptr;
    uint32_t size = 0;
    uint32_t count = 0;
    uint8_t* elements = nullptr;  // 48 bytes each
    bool bound = false;
    void* liquid = nullptr;  // the run-time cluster set the physics service made of it
};

// What the banks call of the physics library. The default has no world: nothing is registered, no
// entry gets an object.
class IBankPhysics {
  public:
    virtual ~IBankPhysics() = default;
    // The physics world's write lock, around the binding of each item.
    virtual void LockWorld() {}
    virtual void UnlockWorld() {}
    virtual void ProcessAreaC(CPhysicsDataSet& set) { (void)set; }
    // An element of area 'A' or 'B' once its arrays are placed; may give entries their objects.
    virtual void RegisterElement(CPhysicsDataSet& set, char area, uint8_t* element) {
        (void)set, (void)area, (void)element;
    }
    // Every element of the block is registered.
    virtual void ElementsRegistered(CPhysicsDataSet& set) { (void)set; }
    virtual uint32_t BodyMaterialFlags(void* body) {
        (void)body;
        return 0;
    }
    virtual void SetBodyLayer(void* body, uint32_t layer) { (void)body, (void)layer; }
    // The collision filter word of another object, null when it has none.
    virtual uint32_t* FilterWord(void* object) {
        (void)object;
        return nullptr;
    }
    virtual void AddBodies(void* const* bodies, uint32_t count) { (void)bodies, (void)count; }
    virtual uint32_t ConstraintKind(void* constraint) {
        (void)constraint;
        return 0;
    }
    virtual void CompletePathSet(CPhysicsDataSet& set) { (void)set; }
    // Gives a path constraint the game's path data (path null when the entry names none), copies the
    // default transform into the slot and sets the constraint up between its bodies.
    virtual void BindPathConstraint(CPhysicsDataSet& set, void* constraint, CResource* path,
                                    CPathConstraintSlot& slot) {
        (void)set, (void)constraint, (void)path, (void)slot;
    }
    // The bytes of an element's own sub-records at the cursor (kind 5668), after its 96 bytes of element
    // data; more than `room` refuses the object.
    virtual uint32_t LiquidSubRecordsSize(const uint8_t* element, const uint8_t* elementData,
                                          const uint8_t* cursor, uint32_t room) {
        (void)element, (void)elementData, (void)cursor, (void)room;
        return 0;
    }
    virtual void PostLoadObject(CPhysicsObjectRecord& record) { (void)record; }
    // Removes the set's bodies and constraints from the world.
    virtual void ReleaseDataSet(CPhysicsDataSet& set) { (void)set; }
    virtual void ReleaseObject(CPhysicsObjectRecord& record) { (void)record; }
};
void SetBankPhysics(IBankPhysics* physics);  // null restores the default

// The collision layer of a body from its material flags.
uint32_t BodyCollisionLayer(uint32_t materialFlags, uint32_t defaultLayer);

// The loaders return why the item was left unbound (its list refuses it with that reason), null once it is
// bound. A data block whose element arrays run past it stays bound with the elements placed so far, and
// says so.
const char* LoadPhysicsDataSet(CPhysicsDataSet& set, CResourceBank* bank, uint8_t* data, uint32_t size);
const char* LoadPhysicsPathSet(CPhysicsDataSet& set, CResourceBank* bank, uint8_t* data, uint32_t size);
void PostLoadPhysicsPathSet(CPhysicsDataSet& set);
const char* LoadPhysicsObject(CPhysicsObjectRecord& record, uint8_t* data, uint32_t size);
void PostLoadPhysicsObject(CPhysicsObjectRecord& record);
void ReleasePhysicsDataSet(CPhysicsDataSet& set);
void ReleasePhysicsObject(CPhysicsObjectRecord& record);
