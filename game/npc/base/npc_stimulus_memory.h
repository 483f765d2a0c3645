// What an NPC remembers of the stimuli it has already dealt with: short-lived entries on two lists per NPC,
// all taken from one process-wide pool sized once at start-up ([System] "MaxStimuluMemoryNode"), so that the
// same sight, sound or smell does not start the same reaction again and again.
//
// Threads: main thread only (the AI layer's stimulus search reads a list inside the hand-shake).
#pragma once

#include <cstdint>

#include "game/objects/weak_ref.h"

struct CAiGoal;
class CEntity;

struct CNpcStimulusMemory {
    float m_Position[3] = {};
    int32_t m_Sense = -1;  // 0 sight, 1 sound, 2 smell
    uint32_t m_Flags = 0;
    CWeakRef m_Source;
    float m_Time = 0.0f;      // game time the entry was made
    float m_Lifetime = 0.0f;  // seconds
    CNpcStimulusMemory* m_Next = nullptr;
    CNpcStimulusMemory* m_Prev = nullptr;

    CEntity* Source() const { return static_cast<CEntity*>(m_Source.value); }
};

// The shared pool: an array made once, its free list threaded through the entries.
class CNpcStimulusMemoryPool {
  public:
    ~CNpcStimulusMemoryPool() { Destroy(); }
    // A pool of that many entries (a pool made before is destroyed first; its entries must be back).
    // False, with the error logged and no entry to give, when the memory cannot be had or the count is
    // not above 0.
    bool Create(int32_t capacity);
    void Destroy();
    // A fresh entry (position and flags 0, sense -1, no source, times 0, unlinked); null when every entry
    // is in use.
    CNpcStimulusMemory* Alloc();
    void Release(CNpcStimulusMemory* entry);
    int32_t Capacity() const { return capacity_; }
    int32_t Used() const { return used_; }

  private:
    CNpcStimulusMemory* entries_ = nullptr;
    CNpcStimulusMemory* free_ = nullptr;
    int32_t capacity_ = 0;
    int32_t used_ = 0;
};

extern CNpcStimulusMemoryPool g_NpcStimulusMemoryPool;

class CNpcStimulusMemoryList {
  public:
    CNpcStimulusMemoryList() = default;
    ~CNpcStimulusMemoryList() { Clear(); }
    CNpcStimulusMemoryList(const CNpcStimulusMemoryList&) = delete;
    CNpcStimulusMemoryList& operator=(const CNpcStimulusMemoryList&) = delete;

    // A pool entry linked at the tail; null (nothing remembered) when the pool is full.
    CNpcStimulusMemory* Append();
    // Append, filled from the goal, made now, living `lifetime` seconds.
    CNpcStimulusMemory* Add(const CAiGoal& goal, float lifetime);
    static void FillFromGoal(CNpcStimulusMemory& entry, const CAiGoal& goal);
    // The first entry of the goal's sense and source (the same one, or both none) within 1.5 m of it.
    CNpcStimulusMemory* Find(const CAiGoal& goal) const;
    // Entries older than their lifetime go back to the pool.
    void Expire();
    // Entries whose source is the entity go back to the pool (none for a null entity).
    void RemoveEntity(const CEntity* entity);
    void Clear();

    CNpcStimulusMemory* head = nullptr;
    CNpcStimulusMemory* tail = nullptr;
    int32_t count = 0;

  private:
    void Unlink(CNpcStimulusMemory* entry);
};
