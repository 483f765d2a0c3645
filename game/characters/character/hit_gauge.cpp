/*
 * Keeps timed hits in a singly linked list whose nodes are borrowed from one fixed pool. AddHit
 * takes a node and pushes it at the head, Age walks the list to return spent nodes and relink the
 * rest, and Clear returns them all. Each path must leave list, count and box in step, because
 * Widen reads the count to decide whether the box already holds something.
 */
#include "game/characters/character/hit_gauge.h"

#include <algorithm>

namespace {

// The shared pool: a free list threaded through a fixed array, filled on first use.
struct CHitPool {
    CHitGauge::CHit nodes[CHitGauge::kPoolSize];
    CHitGauge::CHit* free = nullptr;
    bool filled = false;

    CHitGauge::CHit* Take() {
        if (!filled) {
            // Pushed from the last index down, so nodes[0] is the first one handed out.
            for (int32_t i = CHitGauge::kPoolSize - 1; i >= 0; --i)
                Give(&nodes[i]);
            filled = true;
        }
        CHitGauge::CHit* node = free;
        if (node) free = node->next;
        return node;
    }
    void Give(CHitGauge::CHit* node) {
        node->next = free;
        free = node;
    }
};

CHitPool& Pool() {
    static CHitPool pool;
    return pool;
}

}  // namespace

CHitGauge::CHit* CHitGauge::AddHit(const Obb& record, uint32_t kind, float time) {
    CHit* hit = Pool().Take();
    if (!hit) return nullptr;
    hit->record = record;
    hit->kind = kind;
    hit->time = time;
    hit->next = head_;
    head_ = hit;
    // Must come before the count rises: at count 0 Widen replaces the box, so the zeroed default
    // never pulls the origin into it.
    Widen(record);
    ++count_;
    return hit;
}

void CHitGauge::Widen(const Obb& record) {
    const Aabb box = ObbToAabb(record);
    if (count_ == 0) {
        box_ = box;
        return;
    }
    box_.min = {std::min(box_.min.x, box.min.x), std::min(box_.min.y, box.min.y),
                std::min(box_.min.z, box.min.z), 1.0f};
    box_.max = {std::max(box_.max.x, box.max.x), std::max(box_.max.y, box.max.y),
                std::max(box_.max.z, box.max.z), 1.0f};
}

void CHitGauge::Age(float dt) {
    CHit* kept = head_;
    head_ = nullptr;
    count_ = 0;
    box_ = {};
    // Appending through the tail pointer keeps the surviving hits in their newest-first order.
    CHit** tail = &head_;
    while (kept) {
        // Read before Give, which overwrites the node's next with the free list's head.
        CHit* next = kept->next;
        kept->time -= dt;
        // Not `time <= 0`: a NaN time would keep its node for ever.
        if (!(kept->time > 0.0f)) {
            Pool().Give(kept);
        } else {
            kept->next = nullptr;
            *tail = kept;
            tail = &kept->next;
            Widen(kept->record);
            ++count_;
        }
        kept = next;
    }
}

void CHitGauge::Clear() {
    while (head_) {
        CHit* next = head_->next;
        Pool().Give(head_);
        head_ = next;
    }
    count_ = 0;
    box_ = {};
}
