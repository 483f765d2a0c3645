// The hits a character's blows are about to deal: each a box (a frame with its three half sizes), a kind
// word and a time value, kept newest first with their count and the box round them all. The nodes come
// from one pool shared by every gauge: when it is exhausted a hit is not added.
#pragma once

#include <cstdint>

#include "engine/platform/math/geometry.h"

class CHitGauge {
  public:
    struct CHit {
        Obb record;
        uint32_t kind = 0;
        float time = 0.0f;
        CHit* next = nullptr;
    };
    static constexpr int32_t kPoolSize = 256;

    CHitGauge() = default;
    CHitGauge(const CHitGauge&) = delete;
    CHitGauge& operator=(const CHitGauge&) = delete;
    ~CHitGauge() { Clear(); }

    // A copy of the record with the kind and the time, at the head of the list; null when the pool is empty.
    CHit* AddHit(const Obb& record, uint32_t kind, float time);
    // Gives every hit back to the pool.
    void Clear();
    // A frame has passed: each hit's time counts down by `dt`, and a hit whose time has run out (its blow
    // has passed) goes back to the pool; the box is made again round the hits that remain.
    void Age(float dt);

    const CHit* Hits() const { return head_; }
    int32_t Count() const { return count_; }
    // The box round every hit's record; meaningless while the gauge is empty.
    const Aabb& Box() const { return box_; }

  private:
    void Widen(const Obb& record);  // the box grown round one more record (the first sets it)

    CHit* head_ = nullptr;
    int32_t count_ = 0;
    Aabb box_ = {};
};
