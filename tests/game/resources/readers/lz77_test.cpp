/*
 * Holds the LZ77 packer to a slow reference packer, byte for byte, and the unpacker to round trips
 * and hand-written bad streams. A stream opens with its marker byte, the rarest value of the
 * source. After that, the marker followed by 0 stands for the marker itself, the marker followed
 * by a length and a distance copies earlier output, and other bytes stand for themselves. The
 * inputs are fixed or come from a seeded generator, so a failure repeats exactly.
 */
#include "game/resources/readers/lz77.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// Values run from 0 to limit inclusive. One seed gives one sequence, so a longer call begins with
// the shorter call's bytes.
Bytes Noise(size_t n, uint32_t seed, uint8_t limit = 255) {
    Bytes out(n);
    for (auto& b : out) {
        seed = seed * 214013 + 2531011;
        b = static_cast<uint8_t>(((seed >> 16) & 0x7FFF) % (limit + 1u));
    }
    return out;
}

Bytes Compress(const Bytes& in) {
    Bytes out(LZ77CompressBound(in.size()));
    out.resize(LZ77Compress(in.data(), in.size(), out.data()));
    return out;
}

Bytes Decompress(const Bytes& stream, size_t capacity) {
    Bytes out(capacity);
    int64_t n = LZ77Decompress(stream.data(), stream.size(), out.data(), out.size());
    EXPECT_GE(n, 0);
    out.resize(n < 0 ? 0 : static_cast<size_t>(n));
    return out;
}

// The matches (length, distance) of a stream, read with the stream's own rules.
std::vector<std::pair<uint32_t, uint32_t>> Matches(const Bytes& s) {
    std::vector<std::pair<uint32_t, uint32_t>> matches;
    auto varint = [&](size_t& i) {
        uint32_t v = 0;
        // Seven bits a byte, highest group first, with the top bit set on all but the last: 0xFF
        // 0x7F reads as 0x3FFF.
        while (s[i] & 0x80)
            v = (v << 7) | (s[i++] & 0x7F);
        return (v << 7) | s[i++];
    };
    for (size_t i = 1; i < s.size();) {
        if (s[i++] != s[0]) continue;
        if (s[i] == 0) {
            ++i;
            continue;
        }
        uint32_t length = varint(i);
        matches.emplace_back(length, varint(i));
    }
    return matches;
}

// The compressor's choices written the plain way: every distance from 3 up to the window, nearest first,
// a candidate replacing the best only when strictly longer.
Bytes ReferenceCompress(const Bytes& src) {
    size_t n = src.size(), counts[256] = {};
    for (uint8_t b : src)
        ++counts[b];
    uint8_t marker = static_cast<uint8_t>(std::min_element(counts, counts + 256) - counts);
    Bytes out = {marker};
    auto varint = [&](uint32_t v) {
        Bytes groups;
        do {
            groups.insert(groups.begin(), static_cast<uint8_t>(v & 0x7F));
            v >>= 7;
        } while (v);
        for (size_t i = 0; i + 1 < groups.size(); ++i)
            groups[i] |= 0x80;
        out.insert(out.end(), groups.begin(), groups.end());
    };
    size_t p = 0;
    while (n - p > 3) {
        size_t left = n - p, best = 3, bestDistance = 0;
        for (size_t d = 3; d <= std::min<size_t>(p, 100000); ++d) {
            size_t q = p - d, limit = std::min(d, left), length = 0;
            // Capping the length at d keeps a match from overlapping its own output. Comparing the
            // byte at best drops candidates that cannot be longer; it stays in range because limit
            // > best was checked first.
            if (limit <= best || src[q] != src[p] || src[q + best] != src[p + best]) continue;
            while (length < limit && src[q + length] == src[p + length])
                ++length;
            if (length > best) best = length, bestDistance = d;
        }
        // A token is taken only when shorter than the bytes it replaces. It costs the marker, one
        // length byte below 128 and the distance bytes: length 4 at distance 127 takes 3 bytes, at
        // 128 it takes 4 and saves nothing.
        bool take = best >= 8 || (best == 4 && bestDistance <= 0x7F) ||
                    (best == 5 && bestDistance <= 0x3FFF) || (best == 6 && bestDistance <= 0x1FFFFF) ||
                    (best == 7 && bestDistance <= 0xFFFFFFF);
        if (take) {
            out.push_back(marker);
            varint(static_cast<uint32_t>(best));
            varint(static_cast<uint32_t>(bestDistance));
            p += best;
        } else {
            out.push_back(src[p]);
            if (src[p++] == marker) out.push_back(0);
        }
    }
    for (; p < n; ++p) {
        out.push_back(src[p]);
        if (src[p] == marker) out.push_back(0);
    }
    return out;
}

// The fast search (hash chains, runs, word compares) makes exactly the plain search's choices.
TEST(LZ77, ChoosesTheMatchesOfThePlainSearch) {
    Bytes mixed = Noise(1500, 5, 3);
    Bytes zeros(700, 0), floats;
    for (int i = 0; i < 300; ++i)
        floats.insert(floats.end(), {0, 0, 0x80, 0x3F});
    mixed.insert(mixed.end(), zeros.begin(), zeros.end());
    mixed.insert(mixed.end(), floats.begin(), floats.end());
    Bytes noise = Noise(800, 9);
    mixed.insert(mixed.end(), noise.begin(), noise.end());
    mixed.insert(mixed.end(), mixed.begin() + 100, mixed.begin() + 900);
    for (const Bytes& in : {mixed, Noise(3000, 2, 1), Bytes(3000, 7), floats}) {
        SCOPED_TRACE(in.size());
        EXPECT_EQ(Compress(in), ReferenceCompress(in));
    }
}

TEST(LZ77, RoundTrips) {
    Bytes everyValue(256 * 40);
    // 7 is odd, so each block of 256 holds every value once, and i / 256 shifts the next block by
    // one. All counts are equal, which makes 0 the marker.
    for (size_t i = 0; i < everyValue.size(); ++i)
        everyValue[i] = static_cast<uint8_t>(i * 7 + i / 256);
    Bytes text;
    for (int i = 0; i < 500; ++i) {
        // Words with the same seed share a prefix but may differ in length, so matches end at
        // varied places.
        Bytes word = Noise(3 + i % 9, static_cast<uint32_t>(i % 37), 25);
        text.insert(text.end(), word.begin(), word.end());
    }
    const Bytes cases[] = {Noise(70000, 1), Bytes(0x40000, 0), everyValue, text, Bytes{1, 2, 3, 4}, Bytes{9}};
    for (const Bytes& in : cases) {
        SCOPED_TRACE(in.size());
        Bytes packed = Compress(in);
        ASSERT_LE(packed.size(), LZ77CompressBound(in.size()));
        EXPECT_EQ(Decompress(packed, in.size()), in);
    }
    // Each match can at most double the output: after 4 literals come lengths 4, 8, 16 up to
    // 65536, then 100000 at the window's limit and the last 31072. By the plain search that is 17
    // tokens and 90 bytes in all.
    EXPECT_LT(Compress(Bytes(0x40000, 0)).size(), 100u);
    EXPECT_EQ(LZ77Compress(nullptr, 0, nullptr), 0u);
}

// Every byte value occurs; 0x42 least often: it becomes the marker and its literals are escaped.
TEST(LZ77, TheLeastFrequentByteIsTheMarker) {
    Bytes in;
    for (int round = 0; round < 3; ++round) {
        for (int v = 0; v < 256; ++v) {
            if (v != 0x42 || round == 0) in.push_back(static_cast<uint8_t>(v));
        }
    }
    Bytes packed = Compress(in);
    EXPECT_EQ(packed[0], 0x42);
    const Bytes escaped = {0x42, 0x00};
    // The search skips the marker at the front: the first literal is 0, so 0x42 0x00 would be
    // found there even without an escape.
    EXPECT_NE(std::search(packed.begin() + 1, packed.end(), escaped.begin(), escaped.end()), packed.end());
    EXPECT_EQ(Decompress(packed, in.size()), in);

    // Ties go to the lowest value.
    EXPECT_EQ(Compress(Bytes{5, 6, 7})[0], 0);
}

TEST(LZ77, ShortSourcesAreMarkerAndLiterals) {
    EXPECT_EQ(Compress(Bytes{7, 7, 7}), (Bytes{0, 7, 7, 7}));
    EXPECT_EQ(Compress(Bytes{0, 1, 1}), (Bytes{2, 0, 1, 1}));
    EXPECT_EQ(Compress(Bytes{0, 1, 2}), (Bytes{3, 0, 1, 2}));
}

// A 5-byte repeat is worth a token only while its distance fits in two bytes.
TEST(LZ77, FiveByteMatchesNeedATwoByteDistance) {
    // 0x3FFF is the largest distance that fits two 7-bit groups. At 0x4000 the token grows to 5
    // bytes, as long as the repeat itself.
    for (uint32_t distance : {0x3FFFu, 0x4000u}) {
        SCOPED_TRACE(distance);
        Bytes in = {0xF0, 0xF1, 0xF2, 0xF3, 0xF4};
        // The filler stays at or below 0xEF, so it cannot hold any of the repeated bytes, and its
        // length puts the second copy exactly distance bytes after the first.
        Bytes filler = Noise(distance - 5, 77, 0xEF);
        in.insert(in.end(), filler.begin(), filler.end());
        in.insert(in.end(), {0xF0, 0xF1, 0xF2, 0xF3, 0xF4, 0xF5});
        Bytes packed = Compress(in);
        auto matches = Matches(packed);
        bool taken = std::find(matches.begin(), matches.end(), std::make_pair(5u, distance)) != matches.end();
        EXPECT_EQ(taken, distance == 0x3FFF);
        EXPECT_EQ(Decompress(packed, in.size()), in);
    }
}

TEST(LZ77, MalformedStreamsAreRefused) {
    // For example, 4 literals and a length of 13 make 17 bytes for a capacity of 16. The six-byte
    // integer decodes to length 1, at distance 1, which would fit, so its size alone must get it
    // refused.
    const struct {
        const char* what;
        Bytes stream;
        size_t capacity;
    } cases[] = {
        {"marker at the end", {0xFF, 1, 2, 0xFF}, 16},
        {"length cut short", {0xFF, 1, 2, 3, 4, 0xFF, 0x84}, 16},
        {"distance 0", {0xFF, 1, 2, 3, 4, 0xFF, 4, 0}, 16},
        {"distance before the output", {0xFF, 1, 2, 3, 4, 0xFF, 4, 5}, 16},
        {"length past the capacity", {0xFF, 1, 2, 3, 4, 0xFF, 13, 4}, 16},
        {"literals past the capacity", {0xFF, 1, 2, 3}, 2},
        {"six-byte integer", {0xFF, 1, 0xFF, 0x80, 0x80, 0x80, 0x80, 0x80, 0x01, 1}, 16},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes out(c.capacity);
        EXPECT_EQ(LZ77Decompress(c.stream.data(), c.stream.size(), out.data(), out.size()), -1);
    }
    // An overlapping copy repeats the bytes it writes.
    Bytes out(16);
    // ReferenceCompress never makes a length above its distance, so this case is written by hand:
    // 2 literals and 10 copied bytes make 12.
    Bytes ok = {0xFF, 1, 2, 0xFF, 10, 2};
    ASSERT_EQ(LZ77Decompress(ok.data(), ok.size(), out.data(), out.size()), 12);
    EXPECT_EQ(Bytes(out.begin(), out.begin() + 12), (Bytes{1, 2, 1, 2, 1, 2, 1, 2, 1, 2, 1, 2}));
}

}  // namespace
