#include "game/resources/banks/bank_ids.h"

#include <algorithm>

void SortEntriesById(CResourceEntry* entries, size_t count) {
    std::sort(entries, entries + count,
              [](const CResourceEntry& a, const CResourceEntry& b) { return a.id < b.id; });
}

uint64_t HashStringUpper64(const char* text, size_t length) {
    uint8_t lanes[8] = {};
    for (size_t i = 0; i < length; ++i) {
        char c = text[i];
        lanes[i % 8] =
            static_cast<uint8_t>(lanes[i % 8] + static_cast<uint8_t>(c >= 'a' && c <= 'z' ? c - 32 : c));
    }
    uint64_t hash;
    std::memcpy(&hash, lanes, sizeof(hash));
    return hash;
}

uint64_t HashName64(const char* text) {
    uint8_t lanes[4] = {};
    size_t length = std::strlen(text);
    for (size_t i = 0; i < length; ++i)
        lanes[i % 4] = static_cast<uint8_t>(lanes[i % 4] + static_cast<uint8_t>(text[i]));
    uint32_t low;
    std::memcpy(&low, lanes, sizeof(low));
    return uint64_t{static_cast<uint32_t>(length)} << 32 | low;
}
