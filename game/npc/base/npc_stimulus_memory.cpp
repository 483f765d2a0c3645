/*
 * Keeps each NPC's short-term stimulus memory as doubly linked lists whose nodes come from one
 * fixed array. The pool threads its unused entries into a free list through m_Next. Adding to a
 * list pops an entry there and links it at the tail; expiry, removal by entity and clearing all go
 * through Unlink, which pushes it back. The pool must be created before anything can be
 * remembered, and lists must be emptied before it is destroyed or created again, because they hold
 * raw pointers into its array.
 */
#include "game/npc/base/npc_stimulus_memory.h"

#include <new>

#include "game/ai/stimuli/ai_goal.h"
#include "game/objects/entities/entity.h"
#include "game/objects/registry/object_host.h"
#include "game/resources/banks/resource_bank.h"

CNpcStimulusMemoryPool g_NpcStimulusMemoryPool;

namespace {

// Squared so that Find needs no square root: an offset of (1, 1, 0) gives 2.0 and matches, (1.5,
// 0.5, 0) gives 2.5 and does not.
constexpr float kSameStimulusDistanceSquared = 2.25f;  // 1.5 m

}  // namespace

bool CNpcStimulusMemoryPool::Create(int32_t capacity) {
    Destroy();
    if (capacity <= 0) {
        ObjectLog().Error("NPC stimulus memory: %d entries is no pool, nothing is remembered\n", capacity);
        return false;
    }
    entries_ = new (std::nothrow) CNpcStimulusMemory[static_cast<size_t>(capacity)];
    if (!entries_) {
        ObjectLog().Error("NPC stimulus memory: no memory for %d entries, nothing is remembered\n", capacity);
        return false;
    }
    capacity_ = capacity;
    used_ = 0;
    free_ = nullptr;
    // Runs backwards so that entry 0 ends up at the head of the free list and entries are first
    // handed out in array order.
    for (int32_t i = capacity - 1; i >= 0; --i) {
        entries_[i].m_Next = free_;
        free_ = &entries_[i];
    }
    return true;
}

void CNpcStimulusMemoryPool::Destroy() {
    if (entries_)
        for (int32_t i = 0; i < capacity_; ++i)
            entries_[i].m_Source.Reset();
    delete[] entries_;
    entries_ = free_ = nullptr;
    capacity_ = used_ = 0;
}

CNpcStimulusMemory* CNpcStimulusMemoryPool::Alloc() {
    if (used_ >= capacity_ || !free_) return nullptr;
    CNpcStimulusMemory* entry = free_;
    free_ = entry->m_Next;
    entry->m_Position[0] = entry->m_Position[1] = entry->m_Position[2] = 0.0f;
    entry->m_Sense = -1;
    entry->m_Flags = 0;
    entry->m_Source.Reset();
    entry->m_Time = entry->m_Lifetime = 0.0f;
    entry->m_Next = entry->m_Prev = nullptr;
    ++used_;
    return entry;
}

// The entry must already be off its list, since m_Next is reused here as the free link. Releasing
// it twice would link it to itself.
void CNpcStimulusMemoryPool::Release(CNpcStimulusMemory* entry) {
    if (!entry) return;
    entry->m_Source.Reset();
    entry->m_Prev = nullptr;
    entry->m_Next = free_;
    free_ = entry;
    --used_;
}

CNpcStimulusMemory* CNpcStimulusMemoryList::Append() {
    CNpcStimulusMemory* entry = g_NpcStimulusMemoryPool.Alloc();
    if (!entry) return nullptr;
    entry->m_Prev = tail;
    entry->m_Next = nullptr;
    if (tail)
        tail->m_Next = entry;
    else
        head = entry;
    tail = entry;
    ++count;
    return entry;
}

CNpcStimulusMemory* CNpcStimulusMemoryList::Add(const CAiGoal& goal, float lifetime) {
    CNpcStimulusMemory* entry = Append();
    if (!entry) return nullptr;
    FillFromGoal(*entry, goal);
    entry->m_Time = GameAbsoluteTime();
    entry->m_Lifetime = lifetime;
    return entry;
}

void CNpcStimulusMemoryList::FillFromGoal(CNpcStimulusMemory& entry, const CAiGoal& goal) {
    entry.m_Sense = goal.kind;
    entry.m_Flags = goal.flags;
    entry.m_Source.Assign(goal.entity);
    entry.m_Position[0] = goal.position.x;
    entry.m_Position[1] = goal.position.y;
    entry.m_Position[2] = goal.position.z;
}

// Age is not checked, so an entry past its lifetime still matches until Expire has run.
CNpcStimulusMemory* CNpcStimulusMemoryList::Find(const CAiGoal& goal) const {
    for (CNpcStimulusMemory* entry = head; entry; entry = entry->m_Next) {
        if (entry->m_Sense != goal.kind || entry->Source() != goal.entity) continue;
        const float dx = entry->m_Position[0] - goal.position.x;
        const float dy = entry->m_Position[1] - goal.position.y;
        const float dz = entry->m_Position[2] - goal.position.z;
        if (dx * dx + dy * dy + dz * dz <= kSameStimulusDistanceSquared) return entry;
    }
    return nullptr;
}

void CNpcStimulusMemoryList::Unlink(CNpcStimulusMemory* entry) {
    if (entry->m_Prev)
        entry->m_Prev->m_Next = entry->m_Next;
    else
        head = entry->m_Next;
    if (entry->m_Next)
        entry->m_Next->m_Prev = entry->m_Prev;
    else
        tail = entry->m_Prev;
    entry->m_Next = entry->m_Prev = nullptr;
    --count;
    g_NpcStimulusMemoryPool.Release(entry);
}

void CNpcStimulusMemoryList::Expire() {
    const float now = GameAbsoluteTime();
    for (CNpcStimulusMemory* entry = head; entry;) {
        // Read before Unlink, which turns m_Next into a free-list link.
        CNpcStimulusMemory* next = entry->m_Next;
        // An entry made at 10 with a lifetime of 5 is kept at 15 and goes just after.
        if (now - entry->m_Time > entry->m_Lifetime) Unlink(entry);
        entry = next;
    }
}

void CNpcStimulusMemoryList::RemoveEntity(const CEntity* entity) {
    // Without this exit a null entity would match every entry that has no source.
    if (!entity) return;
    for (CNpcStimulusMemory* entry = head; entry;) {
        CNpcStimulusMemory* next = entry->m_Next;
        if (entry->Source() == entity) Unlink(entry);
        entry = next;
    }
}

void CNpcStimulusMemoryList::Clear() {
    while (head)
        Unlink(head);
}
