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
    const Aabb box = ObbToAabb(record);
    if (count_ == 0) {
        box_ = box;
    } else {
        box_.min = {std::min(box_.min.x, box.min.x), std::min(box_.min.y, box.min.y),
                    std::min(box_.min.z, box.min.z), 1.0f};
        box_.max = {std::max(box_.max.x, box.max.x), std::max(box_.max.y, box.max.y),
                    std::max(box_.max.z, box.max.z), 1.0f};
    }
    ++count_;
    return hit;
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
