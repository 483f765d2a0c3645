/*
 * Turns names into 64-bit identifiers by summing bytes into lanes, and sorts and searches record
 * arrays by such keys through the shared templates, with KeyOf picking out the key.
 */
#include "game/objects/hashes.h"

#include <cstring>

#include "game/objects/key_search.h"

namespace {

uint64_t KeyOf(const CKeyRecord64& record) {
    return record.key;
}

}  // namespace

uint64_t HashStringUpper64(const char* text, int32_t length) {
    uint8_t lanes[8] = {};
    for (int32_t i = 0; i < length; ++i) {
        uint8_t c = static_cast<uint8_t>(text[i]);
        if (c >= 'a' && c <= 'z') c = static_cast<uint8_t>(c - ('a' - 'A'));
        // The ninth byte wraps round to lane 0. "aB" gives lanes 0x41 and 0x42, so the hash is
        // 0x4241.
        lanes[i & 7] = static_cast<uint8_t>(lanes[i & 7] + c);
    }
    uint64_t hash = 0;
    for (int lane = 7; lane >= 0; --lane)
        hash = hash << 8 | lanes[lane];
    return hash;
}

uint64_t HashString(const char* text) {
    return HashStringUpper64(text, static_cast<int32_t>(std::strlen(text)));
}

uint64_t HashName64(const char* text) {
    uint8_t lanes[4] = {};
    uint64_t length = 0;
    for (; text[length]; ++length)
        lanes[length & 3] = static_cast<uint8_t>(lanes[length & 3] + static_cast<uint8_t>(text[length]));
    // "ab" gives 0x6261 here and 0x0000000200006261 with its length on top.
    uint32_t low = uint32_t{lanes[3]} << 24 | uint32_t{lanes[2]} << 16 | uint32_t{lanes[1]} << 8 | lanes[0];
    return length << 32 | low;
}

// The records must already be in key order, since arrays of 32 or more are searched by halving.
CKeyRecord64* FindRecordByKey64(CKeyRecord64* records, uint32_t count, uint64_t key) {
    return FindByKey(records, count, key, KeyOf);
}

void SortRecordsByKey64(CKeyRecord64* records, uint32_t count) {
    SortByKey(records, count, KeyOf);
}
