// What the progress state reads and calls of the game around it: the checkpoint entities of the world,
// the hero, the loaded banks, the inventory slots, the cell phone, the engine and the game flow. The game
// installs its own with SetProgressWorld; until then a world without checkpoints, hero, banks or phone
// answers, and the progress state still keeps and saves its counters.
#pragma once

#include <cstddef>
#include <cstdint>

class CChunkWriter;
class CResourceBank;
struct CWeakRef;

// A checkpoint entity: a chapter entity of the world. Its owner is the object that owns the entity (none
// for the chapters of the tree, which is walked through the children); the top-level entities and their
// children are the checkpoints.
class ICheckpoint {
  public:
    enum : uint32_t {
        kUncountedA = 1u << 1,  // with kUncountedB: not counted among the checkpoints unless kCounted
        kUncountedB = 1u << 2,  // on a top-level checkpoint: a front-end checkpoint
        kCounted = 1u << 3,
        kNoCommit = 1u << 4,  // reaching it neither commits nor replaces a kept checkpoint
    };

    virtual ~ICheckpoint() = default;
    virtual ICheckpoint* Owner() const = 0;
    virtual size_t ChildCount() const = 0;
    virtual ICheckpoint* Child(size_t index) const = 0;
    virtual uint64_t Id() const = 0;
    virtual const char* Name() const = 0;
    virtual uint32_t Flags() const = 0;
    virtual bool IsActive() const = 0;
    virtual void SetActive(bool active) = 0;
    virtual bool IsReached() const = 0;
};

// A bank of the cluster bank manager's active list.
struct ProgressBank {
    CResourceBank* bank;
    uint64_t id;    // the bank's 64-bit identifier
    int32_t state;  // its loading state; 9 to 11 hold saved state
};

// One of the eight objects of the inventory slots: it saves itself into 480 bytes and reads itself back.
class IInventorySlotState {
  public:
    static constexpr size_t kStateBytes = 480;

    virtual ~IInventorySlotState() = default;
    virtual void SaveState(uint8_t (&out)[kStateBytes]) const = 0;
    virtual void LoadState(const uint8_t (&in)[kStateBytes]) = 0;
    virtual void ResetState() = 0;
};

class IProgressWorld {
  public:
    virtual ~IProgressWorld() = default;

    // ---- Checkpoint entities
    virtual size_t TopLevelCheckpointCount() const = 0;
    virtual ICheckpoint* TopLevelCheckpoint(size_t index) const = 0;
    // Depth first over the top-level list and the children, the first whose name equals the name
    // ignoring case.
    virtual ICheckpoint* FindCheckpointByName(const char* name) const = 0;
    virtual ICheckpoint* DefaultStartCheckpoint() const = 0;
    // The object the checkpoint names as its owner object, or null.
    virtual void* FindCheckpointOwner(ICheckpoint* checkpoint) const = 0;
    // An owner becomes active while any of its children is; the walk starts at the entity.
    virtual void PropagateCheckpointActive(ICheckpoint* entity, ICheckpoint* changedChild) = 0;
    // Adds the time and marks the checkpoint reached; the owners sum up their children.
    virtual void AddCheckpointTime(ICheckpoint* checkpoint, float seconds) = 0;
    // The checkpoint entity of that identifier among the loaded banks' entities, or null.
    virtual ICheckpoint* FindCheckpointInLoadedBanks(uint64_t id) const = 0;
    // Points a weak reference at an object this world handed out (null empties it), anchored at the
    // object's bank so that the bank's unload empties it.
    virtual void AssignHandle(CWeakRef& ref, void* object) = 0;

    // ---- Hero
    virtual bool HeroExists() const = 0;
    virtual bool HeroAcceptsCheckpoint() const = 0;
    virtual void PlaceHeroAt(ICheckpoint* checkpoint) = 0;

    // ---- Banks: the active banks of the cluster bank manager, in its list order.
    virtual size_t ActiveBankCount() const = 0;
    virtual ProgressBank ActiveBank(size_t index) const = 0;
    // Writes the states of the bank's entities into the current chunk of the stream.
    virtual void SaveBankStates(CResourceBank* bank, CChunkWriter& stream) = 0;
    // Every entity of the bank restores itself from the current chunk of the stream, then every entity
    // runs its post-restore step.
    virtual void RestoreBankStates(CResourceBank* bank, CChunkWriter& stream) = 0;

    // ---- Inventory: the eight slot objects, two per slot; null when the inventory has none.
    virtual IInventorySlotState* InventorySlotState(size_t index) = 0;

    // ---- Cell phone
    virtual void OnStatisticCounted(bool announce) = 0;
    virtual bool IsMiniMapShown() const = 0;
    virtual void RefreshMiniMapRoots(int32_t root) = 0;

    // ---- Engine and game flow
    virtual void OnCheckpoint(bool restarting) = 0;
    virtual void OnCheckpointTransition(bool instant) = 0;
};

// No checkpoints, hero, banks, inventory or phone: the progress state keeps its counters alone. A base
// for worlds that stand in for only some of these.
class CEmptyProgressWorld : public IProgressWorld {
  public:
    size_t TopLevelCheckpointCount() const override { return 0; }
    ICheckpoint* TopLevelCheckpoint(size_t) const override { return nullptr; }
    ICheckpoint* FindCheckpointByName(const char*) const override { return nullptr; }
    ICheckpoint* DefaultStartCheckpoint() const override { return nullptr; }
    void* FindCheckpointOwner(ICheckpoint*) const override { return nullptr; }
    void PropagateCheckpointActive(ICheckpoint*, ICheckpoint*) override {}
    void AddCheckpointTime(ICheckpoint*, float) override {}
    ICheckpoint* FindCheckpointInLoadedBanks(uint64_t) const override { return nullptr; }
    // A plain pointer: nothing here unloads.
    void AssignHandle(CWeakRef& ref, void* object) override;
    bool HeroExists() const override { return false; }
    bool HeroAcceptsCheckpoint() const override { return false; }
    void PlaceHeroAt(ICheckpoint*) override {}
    size_t ActiveBankCount() const override { return 0; }
    ProgressBank ActiveBank(size_t) const override { return {nullptr, 0, 0}; }
    void SaveBankStates(CResourceBank*, CChunkWriter&) override {}
    void RestoreBankStates(CResourceBank*, CChunkWriter&) override {}
    IInventorySlotState* InventorySlotState(size_t) override { return nullptr; }
    void OnStatisticCounted(bool) override {}
    bool IsMiniMapShown() const override { return false; }
    void RefreshMiniMapRoots(int32_t) override {}
    void OnCheckpoint(bool) override {}
    void OnCheckpointTransition(bool) override {}
};

// Null restores the world without checkpoints, hero, banks or phone.
void SetProgressWorld(IProgressWorld* world);
IProgressWorld& GetProgressWorld();
