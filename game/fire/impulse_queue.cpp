/*
 * Holds impulses in one block allocated up front; the fire and water queues are two instances of
 * the same class. Until Create succeeds the capacity is 0, so Push refuses and the impulse is
 * lost.
 */
#include "game/fire/impulse_queue.h"

#include <new>

#include "engine/platform/memory/memalloc.h"

bool CImpulseQueue::Create(uint32_t capacity) {
    // The old records go first, so a failed Create leaves the queue empty.
    Destroy();
    void* memory = capacity ? MemAlloc(sizeof(CImpulseRecord) * capacity) : nullptr;
    if (!memory) return false;
    records_ = static_cast<CImpulseRecord*>(memory);
    capacity_ = capacity;
    return true;
}

void CImpulseQueue::Destroy() {
    MemFree(records_);
    records_ = nullptr;
    capacity_ = count_ = 0;
}

bool CImpulseQueue::Push(const CImpulseRecord& record) {
    if (count_ >= capacity_) return false;
    // The block is raw memory, so the record is constructed in its slot.
    new (records_ + count_++) CImpulseRecord(record);
    return true;
}

CImpulseQueue& FireImpulseQueue() {
    static CImpulseQueue queue;
    return queue;
}

CImpulseQueue& WaterImpulseQueue() {
    static CImpulseQueue queue;
    return queue;
}

bool QueueFireImpulse(const Aabb& box, const Vec4& centre, float strength) {
    return FireImpulseQueue().Push({box, centre, strength});
}

bool QueueWaterImpulse(const Aabb& box, const Vec4& centre, float strength) {
    return WaterImpulseQueue().Push({box, centre, strength});
}
