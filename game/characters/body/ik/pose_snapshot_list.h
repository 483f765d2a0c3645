// Snapshots of a pose kept by hand-object and interaction code: one record of the whole pose and up to 32
// numbered records, each allocated through the allocator the list holds. What a record carries beyond its
// index and flag is its caller's; a snapshot source fills the records.
#pragma once

#include <cstdint>

struct CPoseSnapshotRecord {
    int32_t index = 0;  // its number, or kWholePose
    uint32_t flag = 0;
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

    CPoseSnapshotRecord* wholePose = nullptr;
    CPoseSnapshotRecord* records[kMaxRecords] = {};
    int32_t count = 0;

  private:
    CPoseSnapshotRecord* Make(int32_t index);

    IPoseSnapshotAllocator& allocator_;
};
