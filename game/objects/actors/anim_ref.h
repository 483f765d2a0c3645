// Animation references and lists of them as game data names them: a reference ("Id", "AnmFlags", "File",
// "File_trk") is read from its node with the resource ids, bound in the loading bank (and its parents) to
// the animation and its track, and knows the length it plays; a list ("Anims") holds references found by
// their id. Their memory is the loading bank's: releasing only unbinds, so that a later load binds again.
#pragma once

#include <cstdint>
#include <cstring>

#include "game/objects/actors/actor_entity.h"

class CResourceBank;
class oxXMBNode;

// The list's references come from the bank's arena (none when it is full).
struct CAnimList {
    uint32_t capacity = 0;
    uint32_t count = 0;
    CAnimRef* refs = nullptr;
    int32_t ids[2] = {-1, -1};
    uint32_t anmFlags = 0;

    // "Id", "AnmFlags" and the "Anims" array, each element read by CAnimRef::Read.
    void Read(CResourceBank* bank, const oxXMBNode& node);
    // The reference of that id; none for the id (-1, -1).
    CAnimRef* FindById(uint64_t id) const;
    // Load every reference, first to last; release them, last to first.
    void LoadAll(CResourceBank* bank);
    void ReleaseAll();
};

// The 64-bit id of a reference: its two words.
inline uint64_t AnimRefIdOf(const CAnimRef& ref) {
    return uint64_t{static_cast<uint32_t>(ref.ids[0])} | uint64_t{static_cast<uint32_t>(ref.ids[1])} << 32;
}

// The first record of a list of the same form (capacity, count, array) whose 64-bit id at its start
// matches; none for the id (-1, -1) and for an empty list. The vehicles' records are found this way.
template <class Record>
const Record* FindVehicleRecordById(uint32_t count, const Record* records, uint64_t id) {
    if (id == ~uint64_t{0} || !records) return nullptr;
    for (uint32_t i = 0; i < count; ++i) {
        uint64_t recordId;
        static_assert(sizeof(Record) >= sizeof recordId, "a record begins with its id");
        std::memcpy(&recordId, &records[i], sizeof recordId);
        if (recordId == id) return &records[i];
    }
    return nullptr;
}
