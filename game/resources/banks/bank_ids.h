// 64-bit ids: the names by which data records, list items and banks refer to each other. Ids compare as
// unsigned 64-bit numbers. Sorted id arrays are searched linearly below 32 entries and by a binary search
// from 32 entries on; with equal ids the scan finds the first, the binary search the last.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

class CResource;

// Ids in the file-info trees may sit at any address: loads go through memcpy.
inline uint64_t LoadId64(const uint8_t* p) {
    uint64_t id;
    std::memcpy(&id, p, sizeof(id));
    return id;
}

inline constexpr uint32_t kBinarySearchFrom = 32;

// Searches count ids read by idAt(i); the index of the match or -1.
template <class IdAt>
int64_t SearchSortedIds(size_t count, uint64_t key, IdAt idAt) {
    if (count < kBinarySearchFrom) {
        for (size_t i = 0; i < count; ++i)
            if (idAt(i) == key) return static_cast<int64_t>(i);
        return -1;
    }
    size_t low = 0, high = count, middle = count / 2;
    while (middle != low) {
        if (idAt(middle) <= key)
            low = middle;
        else
            high = middle;
        middle = low + (high - low) / 2;
    }
    return idAt(low) == key ? static_cast<int64_t>(low) : -1;
}

// An array of 8-byte ids as it lies in a data tree.
inline int64_t FindSortedId64(const uint8_t* ids, size_t count, uint64_t key) {
    return ids ? SearchSortedIds(count, key, [ids](size_t i) { return LoadId64(ids + 8 * i); }) : -1;
}

// An entry of a type table: the object's id and the object (null when the type made none).
struct CResourceEntry {
    uint64_t id;
    CResource* object;
};

inline const CResourceEntry* BinarySearchHash64(const CResourceEntry* entries, size_t count, uint64_t key) {
    if (!entries) return nullptr;
    int64_t i = SearchSortedIds(count, key, [entries](size_t k) { return entries[k].id; });
    return i < 0 ? nullptr : entries + i;
}

void SortEntriesById(CResourceEntry* entries, size_t count);
