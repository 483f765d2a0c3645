/*
 * Sorts entries in place by ascending unsigned id; equal ids land in no fixed order.
 */
#include "game/resources/banks/bank_ids.h"

#include <algorithm>

void SortEntriesById(CResourceEntry* entries, size_t count) {
    std::sort(entries, entries + count,
              [](const CResourceEntry& a, const CResourceEntry& b) { return a.id < b.id; });
}
