/*
 * Sorts indices rather than keys: one scan builds the patterns and byte counts, then up to four
 * passes move the indices between two buffers, lowest byte first. Each pass must be stable, or it
 * would undo the order made by the lower bytes.
 */
#include "engine/render/pipelines/meta/depthsort.h"

#include <cstring>
#include <utility>

namespace {

uint32_t DepthSortPattern(float key) {
    uint32_t bits;
    std::memcpy(&bits, &key, sizeof(bits));
    if (bits == 0x80000000u) bits = 0;  // -0 orders as +0
    return (bits & 0x80000000u) ? ~bits : (bits | 0x80000000u);
}

}  // namespace

const uint32_t* oxGfxDepthSorter::Sort(const float* keys, uint32_t count) {
    if (patterns_.size() < count) {
        patterns_.resize(count);
        order_.resize(count);
        scratch_.resize(count);
    }
    if (count == 0) return order_.data();
    // The histograms of all four bytes in one scan.
    uint32_t histograms[4][256] = {};
    uint32_t* patterns = patterns_.data();
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t p = DepthSortPattern(keys[i]);
        patterns[i] = p;
        ++histograms[0][p & 0xFF];
        ++histograms[1][(p >> 8) & 0xFF];
        ++histograms[2][(p >> 16) & 0xFF];
        ++histograms[3][p >> 24];
    }
    uint32_t* source = order_.data();
    uint32_t* target = scratch_.data();
    for (uint32_t i = 0; i < count; ++i)
        source[i] = i;
    for (uint32_t pass = 0; pass < 4; ++pass) {
        const uint32_t shift = pass * 8;
        uint32_t* histogram = histograms[pass];
        // A byte equal for every key leaves the order as it is.
        if (histogram[(patterns[0] >> shift) & 0xFF] == count) continue;
        uint32_t offsets[256];
        uint32_t sum = 0;
        // Running sums give the first slot of each byte value: counts 2, 0, 3 yield offsets 0, 2,
        // 2.
        for (uint32_t b = 0; b < 256; ++b) {
            offsets[b] = sum;
            sum += histogram[b];
        }
        for (uint32_t i = 0; i < count; ++i) {
            const uint32_t index = source[i];
            target[offsets[(patterns[index] >> shift) & 0xFF]++] = index;
        }
        std::swap(source, target);
    }
    // After an odd number of passes the result sits in scratch_, while callers are handed order_.
    if (source != order_.data()) std::memcpy(order_.data(), source, size_t{count} * sizeof(uint32_t));
    return order_.data();
}
