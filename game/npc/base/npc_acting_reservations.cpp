/*
 * Keeps the places that NPCs take in acts they perform together. Reserve looks an entry up by key
 * through Find, asks CanJoin whether the wanted parts are open and has Join write the NPC in;
 * failing that, it starts a new entry. Tick ages the entries and frees them, and a null definition
 * is what marks an entry as free. Entries hold bare pointers, so a definition must outlive its
 * entry, and Forget must run for an NPC before it is destroyed.
 */
#include "game/npc/base/npc_acting_reservations.h"

#include <algorithm>

CActingReservations g_ActingReservations;

namespace {

constexpr uint32_t kLeaderPart = 0x2;
constexpr uint32_t kParticipantParts = 0x1 | 0x4 | 0x8;

bool SameKey(const CActingDefinition& a, const CActingDefinition& b) {
    return a.key[0] == b.key[0] && a.key[1] == b.key[1] && a.key[2] == b.key[2];
}

// With this, a place already held by the asking NPC counts as open to it; otherwise its own
// earlier claim blocks it like a stranger's.
bool MayTakeAgain(const CActingDefinition& d) {
    return d.mode == 1 || d.type == 4;
}

// The count bounds loops over a fixed array of 8, hence the clamp: 12 gives 8, and -1 gives 0,
// which leaves no participant place at all.
int32_t Places(const CActingDefinition& d) {
    return std::clamp(d.participants, 0, CActingReservations::kParticipants);
}

}  // namespace

void CActingReservations::Init() {
    for (Entry& entry : entries)
        entry = Entry{};
}

void CActingReservations::Free(Entry& entry) {
    entry = Entry{};
}

void CActingReservations::Tick(float dt) {
    for (Entry& entry : entries) {
        if (!entry.definition) continue;
        entry.elapsed += dt;
        if (entry.elapsed >= entry.definition->duration) Free(entry);
    }
}

CActingReservations::Entry* CActingReservations::Find(const CActingDefinition& definition) {
    for (Entry& entry : entries)
        if (entry.definition && SameKey(*entry.definition, definition)) return &entry;
    return nullptr;
}

bool CActingReservations::CanJoin(const Entry& entry, const CNpc* npc, uint32_t parts) const {
    if (!entry.definition) return true;
    const bool again = MayTakeAgain(*entry.definition);
    if (parts & kParticipantParts) {
        bool place = false;
        for (int32_t i = 0; i < Places(*entry.definition); ++i)
            if (!entry.participants[i] || (entry.participants[i] == npc && again)) place = true;
        if (!place) return false;
    }
    if ((parts & kLeaderPart) && entry.leader && !(entry.leader == npc && again)) return false;
    return true;
}

void CActingReservations::Join(Entry& entry, const CNpc* npc, uint32_t parts) {
    if (parts & kLeaderPart) entry.leader = npc;
    if (!(parts & kParticipantParts) || !entry.definition) return;
    const bool again = MayTakeAgain(*entry.definition);
    for (int32_t i = 0; i < Places(*entry.definition); ++i)
        if (!entry.participants[i] || (entry.participants[i] == npc && again)) {
            entry.participants[i] = npc;
            return;
        }
}

CActingReservations::Entry& CActingReservations::Reserve(const CNpc* npc, const CActingDefinition& definition,
                                                         uint32_t parts) {
    // When the entry found is full, the code below opens a second one with the same key, and Find
    // goes on returning whichever stands first in the table.
    if (Entry* shared = Find(definition); shared && CanJoin(*shared, npc, parts)) {
        Join(*shared, npc, parts);
        return *shared;
    }
    Entry* chosen = nullptr;
    for (Entry& entry : entries)
        if (!entry.definition) {
            chosen = &entry;
            break;
        }
    if (!chosen) {
        chosen = &entries[0];
        // The comparison is strict, so among equally old entries the lowest index gives way.
        for (Entry& entry : entries)
            if (entry.elapsed > chosen->elapsed) chosen = &entry;
    }
    Free(*chosen);
    chosen->definition = &definition;
    Join(*chosen, npc, parts);
    return *chosen;
}

void CActingReservations::Forget(const CNpc* npc) {
    for (Entry& entry : entries) {
        if (entry.leader == npc) entry.leader = nullptr;
        for (const CNpc*& participant : entry.participants)
            if (participant == npc) participant = nullptr;
    }
}
