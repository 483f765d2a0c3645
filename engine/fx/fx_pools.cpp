/*
 * Lays out pools of fixed-size records in memory the caller provides, then hands records out and
 * takes them back without allocating. InitFxTypePool must come first, as it places the pool header
 * and links the records. Acquiring pops the head of the free list and releasing pushes onto it,
 * and freeCount follows the list's length through each change. Nothing here locks, so threads that
 * share a pool must keep each other out.
 */
#include "engine/fx/fx_pools.h"

#include <cstdint>
#include <new>

uint64_t FxTypePoolBytes(uint32_t recordBytes, uint32_t count) {
    return sizeof(oxFxTypePool) + uint64_t(recordBytes) * count;
}

oxFxTypePool* InitFxTypePool(uint32_t type, uint32_t recordBytes, uint32_t count, void* block,
                             uint64_t bytes) {
    // A record size that is a multiple of the header's alignment keeps the later headers aligned
    // too, not just the first.
    if (!block || recordBytes < sizeof(oxFxInstanceHeader) ||
        recordBytes % alignof(oxFxInstanceHeader) != 0 ||
        reinterpret_cast<uintptr_t>(block) % alignof(oxFxTypePool) != 0 ||
        bytes < FxTypePoolBytes(recordBytes, count))
        return nullptr;
    auto* pool = new (block) oxFxTypePool;
    pool->type = type;
    pool->recordBytes = recordBytes;
    pool->capacity = count;
    pool->freeCount = count;
    // Chained back to front, so that the first record is handed out first.
    for (uint32_t i = count; i-- > 0;) {
        auto* record = new (pool->Records() + uint64_t(i) * recordBytes) oxFxInstanceHeader;
        record->type = type;
        record->nextFree = pool->firstFree;
        pool->firstFree = record;
    }
    return pool;
}

void* AcquireFxInstance(oxFxTypePool& pool) {
    oxFxInstanceHeader* record = pool.firstFree;
    if (!record) return nullptr;
    pool.firstFree = record->nextFree;
    record->nextFree = nullptr;
    record->inUse = 1;
    --pool.freeCount;
    return record;
}

namespace {

// Refuses addresses outside the records or inside one: with 128-byte records, offset 256 is record
// 2 and offset 300 gives null.
oxFxInstanceHeader* RecordOf(oxFxTypePool& pool, void* instance) {
    auto* at = static_cast<uint8_t*>(instance);
    uint8_t* first = pool.Records();
    if (at < first || at >= first + uint64_t(pool.capacity) * pool.recordBytes) return nullptr;
    if (uint64_t(at - first) % pool.recordBytes != 0) return nullptr;
    return reinterpret_cast<oxFxInstanceHeader*>(at);
}

}  // namespace

bool ReleaseFxInstance(oxFxTypePool& pool, void* instance) {
    oxFxInstanceHeader* record = RecordOf(pool, instance);
    if (!record || !record->inUse) return false;
    record->inUse = 0;
    record->nextFree = pool.firstFree;
    pool.firstFree = record;
    ++pool.freeCount;
    return true;
}

uint32_t ReleaseFxInstances(oxFxTypePool& pool) {
    uint32_t released = 0;
    for (uint32_t i = pool.capacity; i-- > 0;)
        if (ReleaseFxInstance(pool, pool.Records() + uint64_t(i) * pool.recordBytes)) ++released;
    return released;
}
