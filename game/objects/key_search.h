// Arrays kept in ascending order of a 32- or 64-bit key: the sort that orders them and the search that
// finds a key. Small arrays (fewer than 32 entries) are scanned from the start, larger ones are searched
// by halving. With repeated keys the scan finds the first equal entry and the halving search the last.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>

constexpr uint32_t kLinearSearchLimit = 32;

// The entry with the key, or null. keyOf(entry) gives an entry's key as an unsigned number.
template <class T, class Key, class KeyOf>
T* FindByKey(T* first, uint32_t count, Key key, KeyOf keyOf) {
    if (count < kLinearSearchLimit) {
        for (uint32_t i = 0; i < count; ++i)
            if (keyOf(first[i]) == key) return first + i;
        return nullptr;
    }
    T* low = first;
    T* end = first + count;
    for (;;) {
        T* mid = low + (end - low) / 2;
        if (mid == low) break;
        if (keyOf(*mid) > key)
            end = mid;
        else
            low = mid;
    }
    return keyOf(*low) == key ? low : nullptr;
}

// Sorts [first, first + count) ascending by key: quicksort around the middle entry's key while a range
// holds more than 32 entries (recursing into the lower part, looping on the upper part), then one
// insertion sort over the whole array, which the partitioning has left nearly in order.
template <class T, class KeyOf>
void SortByKey(T* first, size_t count, KeyOf keyOf) {
    struct Sorter {
        T* a;
        KeyOf& keyOf;
        void Partition(ptrdiff_t low, ptrdiff_t high) {  // [low, high] inclusive
            while (high - low + 1 > ptrdiff_t{kLinearSearchLimit}) {
                auto pivot = keyOf(a[low + (high - low) / 2]);
                ptrdiff_t i = low, j = high;
                while (i <= j) {
                    while (keyOf(a[i]) < pivot)
                        ++i;
                    while (pivot < keyOf(a[j]))
                        --j;
                    if (i <= j) std::swap(a[i++], a[j--]);
                }
                Partition(low, j);
                low = i;
            }
        }
    };
    if (count < 2) return;
    Sorter{first, keyOf}.Partition(0, static_cast<ptrdiff_t>(count) - 1);
    for (size_t i = 1; i < count; ++i) {
        T entry = std::move(first[i]);
        auto key = keyOf(entry);
        size_t j = i;
        for (; j > 0 && key < keyOf(first[j - 1]); --j)
            first[j] = std::move(first[j - 1]);
        first[j] = std::move(entry);
    }
}
