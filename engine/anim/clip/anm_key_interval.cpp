/*
 * Finds the keys around a time by halving a guess downwards, then scanning forwards; times are
 * copied out bytewise, so the table needs no alignment.
 */
#include "engine/anim/clip/anm_key_interval.h"

#include <cstring>

namespace {

float KeyTime(const uint8_t* table, uint32_t i) {
    float t;
    std::memcpy(&t, table + 8 + 4 * size_t(i), 4);
    return t;
}

}  // namespace

float oxAnmFindKeyInterval(const void* table, float t, uint32_t* upper, uint32_t* lower) {
    const auto* p = static_cast<const uint8_t*>(table);
    uint16_t n = 0;
    if (p) std::memcpy(&n, p, 2);
    if (n <= 1) {
        *upper = *lower = 0;
        return 0.0f;
    }
    if (t >= KeyTime(p, n - 1u)) {
        *upper = *lower = n - 1u;
        return 0.0f;
    }
    // The halving only narrows where the forward scan starts.
    uint32_t i = n / 2u;
    while (t < KeyTime(p, i) && i > 1)
        i /= 2;
    if (i < 1) i = 1;
    // No bound is needed: t lies below the last time here, so the scan stops at n - 1 at the
    // latest.
    while (KeyTime(p, i) <= t)
        ++i;
    *upper = i;
    *lower = i - 1;
    const float gap = KeyTime(p, i) - KeyTime(p, i - 1);
    float ratio = gap > 0.0f ? (t - KeyTime(p, i - 1)) / gap : 0.0f;
    // Negated so that a NaN ratio also becomes 0.
    if (!(ratio >= 0.0f)) ratio = 0.0f;
    if (ratio > 1.0f) ratio = 1.0f;
    return ratio;
}
