/*
 * Keeps an ordered brush list as a flat pointer array, each entry charged to a shared pool
 * counter: Append takes one node, Remove and Clear give them back.
 */
#include "game/fire/fire_handler.h"

#include <cstring>

#include "engine/platform/memory/memalloc.h"

bool CFireNodeList::Create(CFireNodePool* pool) {
    Destroy();
    pool_ = pool;
    items_ = static_cast<CFireBrushState**>(MemAlloc(sizeof(CFireBrushState*) * CFireNodePool::kNodes));
    return items_ != nullptr;
}

void CFireNodeList::Destroy() {
    // Runs while pool_ is still the pool the nodes came from; Create changes pool_ only after
    // Destroy.
    Clear();
    MemFree(items_);
    items_ = nullptr;
}

bool CFireNodeList::Contains(const CFireBrushState* brush) const {
    for (int32_t i = 0; i < count_; ++i)
        if (items_[i] == brush) return true;
    return false;
}

bool CFireNodeList::Append(CFireBrushState* brush) {
    if (!brush || !items_ || !pool_ || Contains(brush) || count_ >= CFireNodePool::kNodes) return false;
    // Taken last, once nothing else can refuse the brush, so a refusal costs no node.
    if (!pool_->Take()) return false;
    items_[count_++] = brush;
    return true;
}

bool CFireNodeList::Remove(const CFireBrushState* brush) {
    for (int32_t i = 0; i < count_; ++i)
        if (items_[i] == brush) {
            std::memmove(items_ + i, items_ + i + 1, sizeof(CFireBrushState*) * size_t(count_ - i - 1));
            --count_;
            if (pool_) pool_->Give();
            return true;
        }
    return false;
}

void CFireNodeList::Clear() {
    if (pool_)
        for (int32_t i = 0; i < count_; ++i)
            pool_->Give();
    count_ = 0;
}
