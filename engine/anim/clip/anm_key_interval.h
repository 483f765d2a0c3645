// The key search shared by the animated parameters: for a time, the two keys around it in a key table and
// the position between them. The owner of the table keeps the values and interpolates them itself.
#pragma once

#include <cstdint>

// A key table: u16 key count n at 0, 6 bytes not read, then n ascending f32 key times from byte 8. The
// caller guarantees the table holds its n times.
//
// n <= 1: both indices 0, ratio 0. t at or after the last time: both n - 1, ratio 0. Otherwise upper is
// the first key whose time is above t and lower the one before it; the ratio is t's position between
// their times, clamped to [0, 1] (a time before the first key gives 1, 0 and ratio 0).
float oxAnmFindKeyInterval(const void* table, float t, uint32_t* upper, uint32_t* lower);
