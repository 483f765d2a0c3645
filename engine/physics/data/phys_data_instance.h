// One loaded instance of physics content: a table of 32-byte entries, one per kit object the content
// made (rigid bodies, phantoms, constraints and other kit objects), found by index and by 64-bit hash.
// The instance binds the kit objects to their entries when the content is instantiated, gives them the
// instance's system group and default layer, and takes them out of the world and releases them again.
// The bank's physics data sets derive from it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "compat/physics/kit.h"

class CAllocator;

// What the kit's loader makes of a source: the root object that keeps every object alive while the
// instance holds it, with the objects themselves. Each list holds one reference per object, given up
// when the root goes.
class oxPhysKitSystem : public kit::ReferencedObject {
  public:
    oxPhysKitSystem() = default;

    std::vector<kit::Shape*> shapes;
    std::vector<kit::Body*> bodies;  // null where a body could not be made
    std::vector<kit::Phantom*> phantoms;
    std::vector<kit::Constraint*> constraints;  // null where a constraint could not be made

  protected:
    ~oxPhysKitSystem() override;
};

// Makes the kit objects of a source; null when nothing can be made.
using oxPhysKitLoader = oxPhysKitSystem* (*)(const void* source, void* context);

// The property of a rigid body or phantom that holds its entry index, and the one that names the
// instance owning a rigid body.
constexpr uint32_t kPhysPropertyEntryIndex = 0x0FFFFFFF;
constexpr uint32_t kPhysPropertyDataInstance = 0x0FFFFFE9;

class oxPhysDataInstance {
  public:
    enum EntryType : uint32_t {
        kEntryType0 = 0,
        kEntrySystem = 1,  // a kit system object: its bodies take the system group
        kEntryConstraint = 2,
        kEntryRigidBody = 3,
        kEntryPhantom = 4,
        kEntryOther = 5,  // another reference-counted kit object
    };

    struct Entry {
        uint64_t hash = 0;
        uint32_t index = 0;
        uint32_t type = 0;
        void* object = nullptr;
        uint64_t name = 0;  // non-zero names are registered through RegisterNamed
    };
    static_assert(sizeof(Entry) == 32, "an entry is 32 bytes");

    // Offsets rather than addresses keep the header at 32 bytes with 64-bit pointers.
    struct Header {
        uint8_t major = 2;
        uint8_t minor = 2;
        uint16_t count = 0;
        uint32_t words[2] = {};
        uint32_t entriesOffset = 0;  // from the header
        uint32_t blockBSize = 0;
        uint32_t blockCSize = 0;
        uint32_t spare[2] = {};
    };
    static_assert(sizeof(Header) == 32, "the table header is 32 bytes");

    struct Sizes {
        uint32_t capacity = 0;  // entries
        uint32_t blockB = 0;    // bytes
        uint32_t blockC = 0;
    };

    oxPhysDataInstance() = default;
    oxPhysDataInstance(const oxPhysDataInstance&) = delete;
    oxPhysDataInstance& operator=(const oxPhysDataInstance&) = delete;
    virtual ~oxPhysDataInstance();

    // The bytes SetupInBuffer needs: the header and the entries, then blocks B and C.
    virtual size_t GetSize() const;
    // Sets the table up in memory of the pool's (the header and entries) and of the engine (blocks B and
    // C), freed by Release. Nothing when already set up or given null pointers; false then.
    virtual bool SetupInPool(const void* source, const Sizes& sizes, CAllocator* pool);
    // Sets the table up in the caller's buffer of GetSize() bytes (aligned for 8-byte words), which must
    // outlive the table. Nothing when already set up or given null pointers; false then.
    virtual bool SetupInBuffer(const void* source, const Sizes& sizes, void* buffer);
    // Takes the objects out of the world, gives up the entries' references and the root's, frees owned
    // blocks. Nothing when not set up.
    virtual void Release();
    // Told of each bound entry with a non-zero name; false fails the binding.
    virtual bool RegisterNamed(Entry& entry) {
        (void)entry;
        return true;
    }
    virtual void OnConstraintRebuilt(kit::Constraint* constraint) { (void)constraint; }

    // The first entry with the hash, null when none or not set up.
    Entry* FindEntry(uint64_t hash);
    // Binds a kit object of one of types 2 to 4 to the entry its own index names: a rigid body's or
    // phantom's property 0x0FFFFFFF (none: no entry), a constraint's data index. False when the index is
    // out of range or the entry's type or index differ. A bound rigid body gets property 0x0FFFFFE9 naming
    // the instance. The entry holds one reference of the object, handed over by the binder (Instantiate
    // takes one for it), which Release gives up.
    bool BindEntry(kit::Body* body);
    bool BindEntry(kit::Phantom* phantom);
    bool BindEntry(kit::Constraint* constraint);
    // Types 0, 1 and 5: the index is given with the object.
    bool BindEntry(uint32_t type, uint32_t index, void* object);

    // Runs the loader on the source and binds what it made (each bound object gains a reference the
    // entry holds; constraints with data index -1 stay unbound). False when no source is set, the loader
    // made nothing or an object could not be bound.
    bool Instantiate(oxPhysKitLoader loader, void* context);

    // The group becomes min(group, 30) and is written into bits 5 to 9 of the filter word of every
    // phantom and rigid body of the table and of every body of its system entries.
    void SetSubsystemGroup(uint32_t group);
    // Layer 3 for every rigid body (through the collision filter's layer rule) and phantom.
    void SetDefaultLayer();

    bool IsSetUp() const { return setUp_; }
    bool OwnsMemory() const { return ownsMemory_; }
    uint32_t GetSubsystemGroup() const { return subsystemGroup_; }
    uint32_t GetLayer() const { return layer_; }
    uint32_t Capacity() const { return capacity_; }
    uint32_t EntryCount() const { return header_ ? header_->count : 0; }
    Entry* Entries() const { return entries_; }
    Entry* GetEntry(uint32_t index) const { return index < EntryCount() ? &entries_[index] : nullptr; }
    // Appends an entry (object null); false when the table is full or not set up.
    bool AddEntry(uint64_t hash, uint32_t type, uint64_t name);
    const Header* GetHeader() const { return header_; }
    uint8_t* BlockB() const { return blockB_; }
    uint8_t* BlockC() const { return blockC_; }
    const void* GetSource() const { return source_; }
    oxPhysKitSystem* GetRoot() const { return root_; }

    // Release also gives up the references of type-5 entries.
    bool releaseExtraEntries = false;

  private:
    bool BindAt(uint32_t type, uint64_t index, void* object);
    void LayOut(const void* source, const Sizes& sizes, uint8_t* table, uint8_t* blockB, uint8_t* blockC);

    bool setUp_ = false;
    bool ownsMemory_ = false;
    uint32_t subsystemGroup_ = 0;
    uint32_t layer_ = 0;
    uint32_t capacity_ = 0;
    uint32_t blockBSize_ = 0;
    uint32_t blockCSize_ = 0;
    Header* header_ = nullptr;
    Entry* entries_ = nullptr;
    uint8_t* blockB_ = nullptr;
    uint8_t* blockC_ = nullptr;
    CAllocator* pool_ = nullptr;
    const void* source_ = nullptr;
    oxPhysKitSystem* root_ = nullptr;
};

// The instance that owns a rigid body (its property 0x0FFFFFE9), null when none.
oxPhysDataInstance* PhysGetDataInstance(const kit::WorldObject& object);
