/*
 * Hands out fire states from a fixed array threaded into a free list, and keeps bounded lists of
 * brushes waiting to be added or removed. Allocation pops a state and resets it; freeing pushes it
 * back. Queueing only records the brush and counts it, and UnregisterBrush takes it out at once.
 * Callers go through FireBrushHost, which answers with the installed host or, without one, the
 * pool here.
 */
#include "game/fire/fire_brush.h"

#include <cstdio>

#include "game/fire/fire_elements.h"
#include "game/fire/fire_scheduling_lock.h"

// Boxes, matrices, material, cells and cellPositions keep the previous user's values. cellCount is
// 0 afterwards, so element loops do nothing until the new user has set the array and then its
// count.
void CFireBrushState::Reset() {
    sequence = 0;
    for (int32_t& value : table)
        value = 0;
    factors[0] = factors[1] = 1.0f;
    buffers[0].changed = 0;
    buffers[0].burning = 0;
    buffers[0].holderState = 0;
    for (Buffer& buffer : buffers) {
        buffer.heating = buffer.cooling = 0;
        buffer.fuel = 0.0f;
    }
    for (Buffer& buffer : buffers) {
        buffer.intact = buffer.burntOut = 0;
        buffer.powerSum = 0.0f;
        buffer.zoneFlags = 0;
    }
    effectFlags = 0;
    spatialKey = 0.0f;
    kind = 0;
    kindWord = 1;
    owner = nullptr;
    cellCount = 0;
    connectivity = nullptr;
    linkCount = 0;
    totalFuel = 0.0f;
    for (const float*& modifier : modifiers)
        modifier = nullptr;
}

bool FireBrushList::Contains(const CFireBrushState* state) const {
    for (int32_t i = 0; i < count; ++i)
        if (items[i] == state) return true;
    return false;
}

bool FireBrushList::Append(CFireBrushState* state) {
    if (!state || Contains(state) || count >= capacity) return false;
    items[count++] = state;
    return true;
}

bool FireBrushList::Erase(const CFireBrushState* state) {
    for (int32_t i = 0; i < count; ++i)
        if (items[i] == state) {
            // The last entry fills the gap, so the order of the list is not kept.
            items[i] = items[--count];
            return true;
        }
    return false;
}

CFireBrushPool::CFireBrushPool() {
    // Linked from the back so that states_[0] is the first one handed out.
    for (int32_t i = kStates - 1; i >= 0; --i) {
        states_[i].poolNext = free_;
        free_ = &states_[i];
    }
    FireBrushList* lists[3] = {&pendingAdd_, &pendingRemoval_, &active_};
    for (int32_t i = 0; i < 3; ++i) {
        lists[i]->capacity = kListCapacity;
        lists[i]->items = lists_[i];
    }
}

CFireBrushPool::~CFireBrushPool() = default;

CFireBrushState* CFireBrushPool::AllocFireBrushState() {
    if (!free_) return nullptr;
    CFireBrushState* state = free_;
    free_ = state->poolNext;
    state->poolNext = nullptr;
    state->Reset();
    ++inUse_;
    return state;
}

void CFireBrushPool::FreeFireBrushState(CFireBrushState* state) {
    // A pointer from outside the array, such as a state of another host, is ignored and does not
    // enter the free list.
    if (!state || state < states_ || state >= states_ + kStates) return;
    state->poolNext = free_;
    free_ = state;
    --inUse_;
}

void CFireBrushPool::ResetBrushCells(CFireBrushState* state, int32_t buffer, bool keepFuel, bool allBurning,
                                     bool notify) {
    (void)keepFuel, (void)notify;
    if (!state || buffer < 0 || buffer > 1) return;
    ResetBrushBuffer(*state, buffer, false, allBurning, false);
    // The buffer number is relative to sequence: 0 is the fire step's buffer, 1 the game side's.
    // With sequence 1, buffer 1 lands on index (1 + 1) & 1 = 0.
    state->buffers[(state->sequence + uint32_t(buffer)) & 1u].changed = 1;
}

bool CFireBrushPool::QueueBrushAdd(CFireBrushState* state) {
    if (!pendingAdd_.Append(state)) return false;
    ++added_[state->kind < 8 ? state->kind : 7];
    return true;
}

bool CFireBrushPool::QueueBrushRemove(CFireBrushState* state) {
    if (!pendingRemoval_.Append(state)) return false;
    ++removed_;
    return true;
}

void CFireBrushPool::UnregisterBrush(CFireBrushState* state, bool lock) {
    if (lock) FireSchedulingLock().Enter();
    // Both lists are searched: a brush can be in only one, but neither search may be skipped.
    const bool pending = pendingAdd_.Erase(state);
    const bool active = active_.Erase(state);
    const bool listed = pending || active;
    if (lock) FireSchedulingLock().Leave();
    if (listed) ++removed_;
}

int32_t CFireBrushPool::AddedTotal() const {
    int32_t total = 0;
    for (int32_t n : added_)
        total += n;
    return total;
}

void CFireBrushPool::Summary(char* out, size_t size) const {
    char kinds[160] = "";
    size_t used = 0;
    for (uint32_t kind = 0; kind < 8; ++kind) {
        if (!added_[kind]) continue;
        const int n = std::snprintf(kinds + used, sizeof(kinds) - used, "%skind %u: %d", used ? ", " : "",
                                    kind, added_[kind]);
        // used grows by whole entries, so an entry that does not fit ends the loop before it can
        // push the next write past the array.
        if (n < 0 || size_t(n) >= sizeof(kinds) - used) break;
        used += size_t(n);
    }
    std::snprintf(out, size, "Fire brushes: %d added (%s), %d removed", AddedTotal(), used ? kinds : "none",
                  removed_);
}

namespace {

CFireBrushPool& DefaultPool() {
    // Built on first use, so the large state array is not constructed while another host answers.
    static CFireBrushPool pool;
    return pool;
}

IFireBrushHost* s_host = nullptr;

}  // namespace

IFireBrushHost& FireBrushHost() {
    return s_host ? *s_host : DefaultPool();
}

// The host is not owned. States must go back to the host they came from, so a change belongs
// before any state is taken.
void SetFireBrushHost(IFireBrushHost* host) {
    s_host = host;
}

void FireBrushSummary(char* out, size_t size) {
    FireBrushHost().Summary(out, size);
}
