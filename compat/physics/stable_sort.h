// A stable sort that takes no memory once its buffer has grown: the world's step sorts every group of
// every step, and the standard library's stable sort asks the heap for a buffer on each call.
#pragma once

#include <algorithm>
#include <utility>
#include <vector>

namespace kit {

// Sorts count pointers stably by less; buffer grows to the largest count and is kept by the caller.
// Short runs are sorted by insertion, then merged pairwise through the buffer.
template <typename T, typename Less>
void StableSortWithBuffer(T** items, int count, Less less, std::vector<T*>& buffer) {
    constexpr int kRun = 16;
    for (int start = 0; start < count; start += kRun) {
        const int end = std::min(start + kRun, count);
        for (int i = start + 1; i < end; ++i) {
            T* item = items[i];
            int j = i;
            for (; j > start && less(item, items[j - 1]); --j)
                items[j] = items[j - 1];
            items[j] = item;
        }
    }
    if (count <= kRun) return;
    if (buffer.size() < static_cast<size_t>(count)) buffer.resize(static_cast<size_t>(count));
    T** from = items;
    T** to = buffer.data();
    for (int width = kRun; width < count; width *= 2) {
        for (int left = 0; left < count; left += 2 * width) {
            const int middle = std::min(left + width, count), right = std::min(left + 2 * width, count);
            int a = left, b = middle, out = left;
            // Ties take the left run's item first: that keeps the sort stable.
            while (a < middle && b < right)
                to[out++] = less(from[b], from[a]) ? from[b++] : from[a++];
            while (a < middle)
                to[out++] = from[a++];
            while (b < right)
                to[out++] = from[b++];
        }
        std::swap(from, to);
    }
    if (from != items) std::copy(from, from + count, items);
}

}  // namespace kit
