#include "game/characters/body/ik/pose_snapshot_list.h"

void CPoseSnapshotList::Clear() {
    while (count > 0) {
        --count;
        allocator_.Free(records[count]);
        records[count] = nullptr;
    }
    if (wholePose) {
        allocator_.Free(wholePose);
        wholePose = nullptr;
    }
}

CPoseSnapshotRecord* CPoseSnapshotList::Make(int32_t index) {
    CPoseSnapshotRecord* record = allocator_.Allocate();
    if (!record) return nullptr;
    record->index = index;
    record->flag = 0;
    return record;
}

bool CPoseSnapshotList::Fill(IPoseSnapshotSource& source, void* context) {
    Clear();
    const int32_t wanted = source.RecordCount();
    if (wanted < 0 || wanted > kMaxRecords) return false;  // more than the list holds: refused
    bool complete = true;
    source.Begin(context);
    if (source.HasWholePose()) {
        wholePose = Make(kWholePose);
        if (wholePose)
            source.FillWholePose(*wholePose, context);
        else
            complete = false;
    }
    for (int32_t i = 0; complete && i < wanted; ++i) {
        CPoseSnapshotRecord* record = Make(i);
        if (!record) {
            complete = false;
            break;
        }
        records[count++] = record;
        source.FillRecord(*record, context);
    }
    source.End(context);
    return complete;
}
