// The process-wide table of 64 act reservations: an acting definition that several NPCs share, how long it
// has run, its leader and up to 8 participants. An entry frees itself when its definition's duration has
// elapsed; when every entry is in use a new act takes over the one that has run longest.
//
// Threads: main thread only (ticked from the actor manager's frame).
#pragma once

#include <cstdint>

class CNpc;

// What a reservation reads of an acting definition.
struct CActingDefinition {
    uint32_t key[3] = {0, 0, 0};
    float duration = 0.0f;
    int32_t participants = 0;
    int32_t mode = 0;  // 1: the same NPC may take its place again
    int32_t type = 0;  // 4: shareable likewise
};

class CActingReservations {
  public:
    static constexpr int32_t kEntries = 64;
    static constexpr int32_t kParticipants = 8;
    struct Entry {
        const CActingDefinition* definition = nullptr;  // null: free
        float elapsed = 0.0f;
        const CNpc* leader = nullptr;
        const CNpc* participants[kParticipants] = {};
    };

    void Init();
    void Tick(float dt);
    // The entry holding a definition of the same key; null for none.
    Entry* Find(const CActingDefinition& definition);
    // Part bit 1 asks for the leader place, bits 0, 2 and 3 for a participant place.
    bool CanJoin(const Entry& entry, const CNpc* npc, uint32_t parts) const;
    // The NPC joins an entry of the definition, a free one, or the one that has run longest.
    Entry& Reserve(const CNpc* npc, const CActingDefinition& definition, uint32_t parts);
    void Free(Entry& entry);
    // The NPC leaves every entry (it goes away).
    void Forget(const CNpc* npc);

    Entry entries[kEntries];

  private:
    void Join(Entry& entry, const CNpc* npc, uint32_t parts);
};

extern CActingReservations g_ActingReservations;
