/*
 * Keeps a fixed array of slots whose occupancy lives in a bit mask, with a separate count that
 * lets a full table be refused without a scan. Allocation and freeing change mask, count and slot
 * together, and the lookups skip slots whose bit is clear.
 */
#include "game/audio/manager/audio_pipeline_table.h"

#include <cstring>

#include "game/audio/manager/audio_group_pipeline.h"

CAudioPipelineTable::Slot* CAudioPipelineTable::AllocSlot() {
    if (used >= kCapacity) return nullptr;
    for (int32_t i = 0; i < kCapacity; ++i) {
        if (InUse(i)) continue;
        bits |= 1u << i;
        ++used;
        slots[i] = {};
        return &slots[i];
    }
    return nullptr;
}

void CAudioPipelineTable::FreeSlot(Slot* slot) {
    const int32_t index = int32_t(slot - slots);
    if (used == 0 || !InUse(index)) return;
    bits &= ~(1u << index);
    --used;
    // The handle is dropped here, not deleted, so a caller that still needs it copies it out
    // first.
    slots[index] = {};
}

CAudioPipelineTable::Slot* CAudioPipelineTable::FindByName(const char* name) {
    if (!name) return nullptr;
    for (int32_t i = 0; i < kCapacity; ++i)
        if (InUse(i) && slots[i].handle && std::strcmp(slots[i].handle->Name(), name) == 0) return &slots[i];
    return nullptr;
}

CAudioPipelineTable::Slot* CAudioPipelineTable::FindByPipeline(const CAudioGroupPipeline* handle) {
    if (!handle) return nullptr;
    for (int32_t i = 0; i < kCapacity; ++i)
        if (InUse(i) && slots[i].handle == handle) return &slots[i];
    return nullptr;
}
