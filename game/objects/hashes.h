// The game side's 64-bit name identifiers, class codes and the sorted 64-bit key records they index.
//
// Two hashes serve two kinds of names. The 8-lane case-insensitive hash (HashString) identifies data
// names: resources and model parts looked up by name, constraints, materials, names passed to scripts.
// The 4-lane hash with length (HashName64) identifies skeleton bones and animated nodes; the animation
// library takes its low word as a bone's id. Both fold bytes into lanes without carries, so anagrams at
// the same lane positions collide by construction.
#pragma once

#include <cstdint>

// Byte i of the text, upper-cased (a-z only; bytes of 128 and above stay), is added modulo 256 to byte
// lane i mod 8 of the result, lane 0 the least significant. 0 for a length of 0 or less.
uint64_t HashStringUpper64(const char* text, int32_t length);
// HashStringUpper64 over the whole NUL-terminated text.
uint64_t HashString(const char* text);
// Byte i of the text, case kept, is added modulo 256 to byte lane i mod 4 of the low word; the high word
// is the number of bytes.
uint64_t HashName64(const char* text);

// A game class code: the four characters from the most significant byte down, a space giving a zero
// byte ("AHRO" is 0x4148524F, "AB  " is 0x41420000).
constexpr uint32_t MakeClassCode(const char* text) {
    uint32_t code = 0;
    for (int i = 0; i < 4; ++i) {
        uint8_t c = static_cast<uint8_t>(text[i]);
        code = code << 8 | (c == ' ' ? 0u : c);
    }
    return code;
}

// A record of an array sorted by a 64-bit key; the two user words belong to the array's owner (an object
// pointer, an index).
struct CKeyRecord64 {
    uint64_t key;
    uintptr_t user[2];
};

// The record with the key, or null (also for an empty array).
CKeyRecord64* FindRecordByKey64(CKeyRecord64* records, uint32_t count, uint64_t key);
// Sorts records ascending by key, as unsigned 64-bit numbers.
void SortRecordsByKey64(CKeyRecord64* records, uint32_t count);
