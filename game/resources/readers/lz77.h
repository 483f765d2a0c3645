// The engine's own LZ77 block coder. A stream starts with its marker byte (the least frequent byte of
// the source); any other byte is a literal; the marker followed by 0 is the marker as a literal; the
// marker followed by a non-zero byte starts a match: length L then distance D, each a variable-length
// integer (7 bits per byte, most significant group first), copying L bytes from D bytes back.
#pragma once

#include <cstddef>
#include <cstdint>

// The most bytes LZ77Compress writes for n source bytes.
constexpr size_t LZ77CompressBound(size_t n) {
    return n + n / 256 + 1;
}

// Compresses n bytes into dst, which holds LZ77CompressBound(n) bytes; returns the stream's size (0
// for an empty source, and 0 when working memory cannot be had).
size_t LZ77Compress(const uint8_t* src, size_t n, uint8_t* dst);

// Decodes a stream of storedSize bytes into dst; returns the bytes produced, or -1 when the stream is
// malformed: a token cut short, a distance of 0 or reaching before the output, or output beyond
// capacity.
int64_t LZ77Decompress(const uint8_t* src, size_t storedSize, uint8_t* dst, size_t capacity);
