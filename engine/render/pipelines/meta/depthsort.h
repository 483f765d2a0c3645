// Ordering of a pipeline's items by view depth: a stable least-significant-byte radix sort over the 32-bit
// patterns of float keys, linear in the number of items. Keys are turned into unsigned patterns that
// order as the floats do (negative keys with every bit flipped, the others with the sign bit set; -0 as
// +0), so that equal keys keep their order on both sides of zero.
#pragma once

#include <cstdint>
#include <vector>

class oxGfxDepthSorter {
  public:
    // Indices of the keys in ascending key order; equal keys keep their order. The result lives until
    // the next call. Storage grows to the largest count seen and is kept, so a warm sorter allocates
    // nothing.
    const uint32_t* Sort(const float* keys, uint32_t count);

  private:
    std::vector<uint32_t> patterns_;
    std::vector<uint32_t> order_;
    std::vector<uint32_t> scratch_;
};

// One entry of a pipeline's render list: the item and the side value the list keeps with it.
struct oxGfxDepthSortedItem {
    void* item;
    uint32_t side;
};

// The side value of an item whose flag word has bit 0 set.
inline constexpr uint32_t kGfxDepthSortFlaggedSide = 0x15;

// Orders a pipeline's items by their depth along the view's depth axis: key = dot(position, axis) +
// offset, with the position an item's first three floats; the render list is emptied and receives
// {item, 0x15 when bit 0 of its flag word is set, else 0} in ascending key order. Item is any type that
// starts with its position and has a `flags` word.
template <class Item>
void SortItemsByDepth(Item* const* items, uint32_t count, const float axis[3], float offset,
                      oxGfxDepthSorter& sorter, std::vector<float>& keys,
                      std::vector<oxGfxDepthSortedItem>& renderList) {
    keys.resize(count);
    for (uint32_t i = 0; i < count; ++i) {
        const float* p = reinterpret_cast<const float*>(items[i]);
        keys[i] = p[0] * axis[0] + p[1] * axis[1] + p[2] * axis[2] + offset;
    }
    const uint32_t* order = sorter.Sort(keys.data(), count);
    renderList.clear();
    for (uint32_t i = 0; i < count; ++i) {
        Item* item = items[order[i]];
        renderList.push_back({item, (item->flags & 1u) ? kGfxDepthSortFlaggedSide : 0u});
    }
}
