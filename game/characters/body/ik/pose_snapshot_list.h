// Snapshots of a pose kept by hand-object and interaction code: one record of the whole pose and up to 32
// numbered records, each allocated through the allocator the list holds. A snapshot source fills the
// records with what its caller keeps in them, or the list copies bone transforms of a pose into them.
#pragma once

#include <cstdint>

#include "engine/anim/clip/anm_transform.h"

struct CPoseSnapshotRecord {
    int32_t index = 0;  // its number, or kWholePose
    uint32_t flag = 0;
    int32_t bone = -1;         // the bone a pose fill copied, else -1
    oxAnmTransform transform;  // that bone's local transform
};

class IPoseSnapshotAllocator {
  public:
    virtual ~IPoseSnapshotAllocator() = default;
    // Null when there is no room.
    virtual CPoseSnapshotRecord* Allocate() = 0;
    virtual void Free(CPoseSnapshotRecord* record) = 0;
};

class IPoseSnapshotSource {
  public:
    virtual ~IPoseSnapshotSource() = default;
    virtual int32_t RecordCount() const = 0;
    virtual bool HasWholePose() const = 0;
    virtual void Begin(void* context) = 0;
    virtual void End(void* context) = 0;
    virtual void FillWholePose(CPoseSnapshotRecord& record, void* context) = 0;
    virtual void FillRecord(CPoseSnapshotRecord& record, void* context) = 0;
};

class CPoseSnapshotList {
  public:
    static constexpr int32_t kMaxRecords = 32;
    static constexpr int32_t kWholePose = 0x7FFFFFFF;

    explicit CPoseSnapshotList(IPoseSnapshotAllocator& allocator) : allocator_(allocator) {}
    ~CPoseSnapshotList() { Clear(); }
    CPoseSnapshotList(const CPoseSnapshotList&) = delete;
    CPoseSnapshotList& operator=(const CPoseSnapshotList&) = delete;

    // The numbered records freed last to first, then the whole-pose record.
    void Clear();
    // Cleared, then filled from the source between its Begin and End: the whole-pose record when it has
    // one, then records 0 to count - 1 in order. False, and the list left empty, when the source reports
    // more than 32 records or fewer than none; false, with the records made so far, when an allocation
    // fails.
    bool Fill(IPoseSnapshotSource& source, void* context);
    // Cleared, then records 0 to count - 1 take the local transforms of bones first, first + 1, ... of the
    // pose (the skeleton's bone count of transforms), read through a pool pose buffer given back before
    // the call returns. False, and the list left empty, for no skeleton or pose, a count outside 0..32, a
    // bone range past the skeleton or no free pose buffer; false, with the records made so far, when an
    // allocation fails.
    bool FillFromPose(const uint8_t* skeleton, int32_t count, const oxAnmTransform* pose, int32_t first);

    CPoseSnapshotRecord* wholePose = nullptr;
    CPoseSnapshotRecord* records[kMaxRecords] = {};
    int32_t count = 0;

  private:
    CPoseSnapshotRecord* Make(int32_t index);

    IPoseSnapshotAllocator& allocator_;
};
