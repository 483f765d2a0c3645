// The pending fire and water impulses: scripts, explosions, hand-held tools and puzzles queue them on
// the main thread during a frame; the fire system hands them to its propagation thread at its frame
// hand-over and empties the queues. A full queue drops further impulses.
#pragma once

#include <cstdint>

#include "engine/platform/math/geometry.h"

struct CImpulseRecord {
    Aabb box;  // the world box the impulse acts in
    Vec4 centre;
    float strength;  // sign and scale are the fire system's
};

class CImpulseQueue {
  public:
    CImpulseQueue() = default;
    ~CImpulseQueue() { Destroy(); }
    CImpulseQueue(const CImpulseQueue&) = delete;
    CImpulseQueue& operator=(const CImpulseQueue&) = delete;

    // Room for capacity records; false (and no room) when the memory cannot be had.
    bool Create(uint32_t capacity);
    void Destroy();
    // False when the queue is full: the impulse is dropped.
    bool Push(const CImpulseRecord& record);
    void Clear() { count_ = 0; }

    uint32_t Capacity() const { return capacity_; }
    uint32_t Count() const { return count_; }
    const CImpulseRecord* Records() const { return records_; }

  private:
    uint32_t capacity_ = 0;
    uint32_t count_ = 0;
    CImpulseRecord* records_ = nullptr;
};

// The two queues of the fire system; without room until the fire system creates them.
CImpulseQueue& FireImpulseQueue();
CImpulseQueue& WaterImpulseQueue();

bool QueueFireImpulse(const Aabb& box, const Vec4& centre, float strength);
bool QueueWaterImpulse(const Aabb& box, const Vec4& centre, float strength);
