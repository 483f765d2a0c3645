// Double-buffered value slots: values the game thread changes while the render thread draws. Each slot
// holds a front copy (written by the game thread) and a back copy (read by the render thread); writing the
// front copy marks the slot dirty, and at the frame hand-shake, while neither thread runs, the dirty slots
// are committed (front copied to back) and their dirty marks cleared. A commit also sets the slot's
// pending mark, which stays until the render side's user of the slot clears it.
//
// The slot module ("MFXI") owns the table of 2048 slots and hands them to client objects ("IFX ") that
// the render pipelines create; a client whose index lies outside the table gets the null slot, whose
// writes are never committed.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/platform/containers/bitarray.h"
#include "engine/platform/fourcc.h"
#include "engine/platform/memory/gfxobject.h"
#include "engine/platform/sync/lfpool.h"

class oxGfxDoubleBuffer;

class oxGfxDoubleBufferedValue : public oxGfxTaggedObject {
  public:
    static constexpr uint32_t kTag = MemoryOrderFourCC("DBDA");
    static constexpr uint32_t kWords = 7;
    static constexpr uint32_t kValueBytes = 4 * kWords;
    static constexpr uint32_t kDefaultKind = 7;
    // Which copy Get, Peek and Set address.
    static constexpr uint32_t kBack = 0;
    static constexpr uint32_t kFront = 1;

    oxGfxDoubleBufferedValue() : oxGfxTaggedObject(kTag) {}

    virtual void Bind(uint32_t slotIndex, oxGfxDoubleBuffer* table) {
        index = slotIndex;
        owner = table;
    }
    // Clears the dirty and pending marks and zeroes both copies.
    virtual void Reset();
    // Front into back.
    virtual void Commit();
    virtual bool IsDirty() const;
    virtual bool ClearDirty();
    virtual bool IsPending() const;
    virtual bool ClearPending();
    // kFront marks the slot dirty and returns the front copy, kBack the back copy; any other value the
    // front copy unmarked.
    virtual uint32_t* Get(uint32_t which);
    // Non-zero: the front copy, 0: the back copy; nothing is marked.
    virtual const uint32_t* Peek(uint32_t which) const { return which ? front : back; }
    // Marks dirty, then copies both sources (each kValueBytes; a null source leaves its copy).
    virtual void SetBoth(const void* frontSource, const void* backSource);
    // kFront: marks dirty and copies into the front copy (the null slot copies without marking); kBack:
    // into the back copy; anything else into the front copy unmarked.
    virtual void Set(const void* source, uint32_t which);
    virtual uint32_t Size() const { return 2 * kValueBytes; }
    virtual uint32_t ValueSize() const { return kValueBytes; }
    virtual void SetKind(uint32_t k) { kind = k; }
    virtual uint32_t GetKind() const { return kind; }

    uint32_t index = 0;
    oxGfxDoubleBuffer* owner = nullptr;  // null for the null slot
    uint32_t front[kWords] = {};
    uint32_t back[kWords] = {};
    uint32_t kind = kDefaultKind;

  private:
    void MarkDirty();
};

// The slot table ("GDB "): the slots and one dirty and one pending mark per slot.
class oxGfxDoubleBuffer : public oxGfxTaggedObject {
  public:
    static constexpr uint32_t kTag = MemoryOrderFourCC("GDB ");

    oxGfxDoubleBuffer() : oxGfxTaggedObject(kTag) {}

    // count slots (new ones zeroed with the default kind, those beyond count destroyed); both mark arrays
    // sized to count with new marks set; with bind every slot is bound to its index and this table. False
    // when memory cannot be had.
    bool Resize(uint32_t count, bool bind);
    void CommitAll();
    // pending |= dirty, then every dirty slot committed.
    void CommitDirty();
    oxGfxDoubleBufferedValue* Slot(uint32_t i) { return i < Count() ? slots_[i].get() : nullptr; }
    uint32_t Count() const { return static_cast<uint32_t>(slots_.size()); }
    bool IsPending(uint32_t i) const { return i < pending_.Count() && pending_.Get(i); }
    void ClearPending(uint32_t i) {
        if (i < pending_.Count()) pending_.Set(i, false);
    }
    bool IsDirty(uint32_t i) const { return i < dirty_.Count() && dirty_.Get(i); }
    void ClearDirty(uint32_t i) {
        if (i < dirty_.Count()) dirty_.Set(i, false);
    }
    void MarkDirty(uint32_t i) {
        if (i < dirty_.Count()) dirty_.Set(i, true);
    }
    void ClearAllDirty();
    void Free();
    // SetBoth on the slot, then its dirty mark.
    void Update(uint32_t i, const void* frontSource, const void* backSource);
    uint32_t MemoryUse() const;

  private:
    std::vector<std::unique_ptr<oxGfxDoubleBufferedValue>> slots_;
    oxGfxBitArray dirty_;
    oxGfxBitArray pending_;
};

class oxGfxSlotModule;

// A render-pipeline object's hold on one slot ("IFX ").
class oxGfxSlotClient : public oxGfxTaggedObject {
  public:
    static constexpr uint32_t kTag = MemoryOrderFourCC("IFX ");

    oxGfxSlotClient() : oxGfxTaggedObject(kTag) {}
    ~oxGfxSlotClient() override;

    // Takes the slot of that index when it lies in the module's table (setting its in-use mark), else the
    // null slot.
    void Take(oxGfxSlotModule& module, uint32_t index);
    oxGfxDoubleBufferedValue* Slot() const { return slot_; }

  private:
    oxGfxSlotModule* module_ = nullptr;
    oxGfxDoubleBufferedValue* slot_ = nullptr;
};

class oxGfxSlotModule : public oxGfxTaggedObject {
  public:
    static constexpr uint32_t kTag = MemoryOrderFourCC("MFXI");
    static constexpr uint32_t kDefaultCapacity = 2048;

    explicit oxGfxSlotModule(uint32_t capacity = kDefaultCapacity);
    ~oxGfxSlotModule() override;

    // Library initialisation: 1 for a capacity of 0; else the null slot's index set to the capacity, the
    // in-use marks sized (all clear), the table sized and bound, its dirty marks cleared and the client
    // pool sized. 0, or 2 when memory cannot be had.
    uint32_t Init();
    // Frame hand-shake: the dirty slots committed, their marks cleared. 0.
    uint32_t Publish();
    // A client on the slot of that index, or null when the pool is empty.
    oxGfxSlotClient* NewClient(uint32_t index);
    // An effect-instance handle: a client on the lowest free slot, or on the shared null slot when every
    // slot below the capacity is taken (that handle gives no slot back). Null when the pool is empty.
    oxGfxSlotClient* NewClient();
    // 0; 4 for null.
    uint32_t DeleteClient(oxGfxSlotClient* client);
    // Resets a taken slot of the table and clears its in-use mark; the null slot and free slots stay.
    void ReleaseSlot(oxGfxDoubleBufferedValue* slot);
    bool InUse(uint32_t i) const { return i < inUse_.Count() && inUse_.Get(i); }

    uint32_t Capacity() const { return capacity_; }
    oxGfxDoubleBuffer& Table() { return table_; }
    static oxGfxDoubleBufferedValue& NullSlot();

  private:
    friend class oxGfxSlotClient;

    uint32_t capacity_;
    oxGfxBitArray inUse_;
    oxGfxDoubleBuffer table_;
    oxGfxPCLFPool<oxGfxSlotClient> clients_;
};

extern oxGfxSlotModule* g_GfxSlotModule;
