// The 64-bit name hash under which archives index their files (also used for render and effect
// names): a table-driven hash of the cyclic-redundancy kind whose state is rotated, not shifted.
#pragma once

#include <cstdint>

inline constexpr uint64_t kHashNameCrc64Start = 0x0CD5E44AFAC432B1ull;

// Hashes `length` bytes (0 or less gives the start value). With upperCase, letters a to z count as
// A to Z.
uint64_t HashNameCrc64(const void* bytes, int32_t length, bool upperCase);
