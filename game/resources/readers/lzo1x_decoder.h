// A checked decoder of LZO1X blocks (liblzo2's format): it refuses what liblzo2's safe decoder refuses
// (input that ends early, output beyond the capacity, a match that reaches before the output's start,
// input left over after the end mark) and writes nothing outside [out, out + capacity).
#pragma once

#include <cstddef>
#include <cstdint>

// Decodes `inSize` bytes into at most `capacity` bytes; true with the decoded size in *produced when the
// block is whole and fits. Bytes of the output past *produced may be overwritten.
bool Lzo1xDecodeChecked(const uint8_t* in, size_t inSize, uint8_t* out, size_t capacity, size_t* produced);
