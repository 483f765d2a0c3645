/*
 * Holds pose snapshots in records taken from an allocator and filled either by a source or by
 * copying a run of bones from a pose. Both ways clear the list before checking what was asked for,
 * so a refused call still drops the old snapshot. A record belongs to the list once it is stored,
 * and goes back to the allocator through Clear.
 */
#include "game/characters/body/ik/pose_snapshot_list.h"

#include "engine/anim/skeleton/anm_pose.h"
#include "engine/anim/skeleton/anm_skeleton.h"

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
    record->bone = -1;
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
    // A whole-pose record that could not be made skips this loop, but End still runs, so Begin is
    // paired on failure too.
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

bool CPoseSnapshotList::FillFromPose(const uint8_t* skeleton, int32_t wanted, const oxAnmTransform* pose,
                                     int32_t first) {
    Clear();
    if (!skeleton || !pose || wanted < 0 || wanted > kMaxRecords || first < 0) return false;
    const int64_t bones = oxAnmSkeleton{skeleton}.BoneCount();
    // The sum is taken in 64 bits so that a large first cannot overflow and pass. With 13 bones,
    // first 10 and wanted 4 give 14 and are refused; with 14 bones, records 0 to 3 take bones 10
    // to 13.
    if (bones > oxAnmPose::kMaxBones || int64_t{first} + wanted > bones) return false;
    oxAnmPose* buffer = oxAnmAllocPose(static_cast<uint32_t>(bones), pose);
    if (!buffer) return false;
    bool complete = true;
    for (int32_t i = 0; i < wanted; ++i) {
        CPoseSnapshotRecord* record = Make(i);
        if (!record) {
            complete = false;
            break;
        }
        records[count++] = record;
        record->bone = first + i;
        record->transform = buffer->bones[first + i];
    }
    oxAnmFreePose(buffer);
    return complete;
}
