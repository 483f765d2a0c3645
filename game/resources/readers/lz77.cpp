/*
 * Packs bytes into a stream of literals and back-references, and unpacks it again. The stream
 * opens with its marker byte; later on, a marker followed by 0 is a literal marker, and a marker
 * followed by two variable-length numbers copies that length from that distance back. LZ77Compress
 * finds matches through hash chains over earlier positions, while LZ77Decompress needs only the
 * stream. The two forms stay distinct because a written match is at least 4 long, so its length
 * never begins with a 0 byte.
 */
#include "game/resources/readers/lz77.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "engine/platform/memory/memalloc.h"

namespace {

constexpr size_t kWindow = 100000;
constexpr int kHashBits = 16;

// Writes seven bits per byte, highest group first, with the top bit set on all but the last byte:
// 300 becomes 0x82 0x2C. Leading zero groups are left out, which the decoder needs to tell a
// length from an escaped marker.
uint8_t* PutVarInt(uint8_t* out, uint32_t v) {
    int groups = 1;
    while (groups < 5 && (v >> (7 * groups)) != 0)
        ++groups;
    for (int g = groups - 1; g > 0; --g)
        *out++ = static_cast<uint8_t>(0x80 | ((v >> (7 * g)) & 0x7F));
    *out++ = static_cast<uint8_t>(v & 0x7F);
    return out;
}

// Five bytes carry 35 bits, so the value is built in 64 bits and refused above UINT32_MAX. Input
// that ends early, or a fifth byte that announces another, fails too.
bool GetVarInt(const uint8_t* src, size_t size, size_t* at, uint32_t* value) {
    uint64_t v = 0;
    for (int i = 0; i < 5; ++i) {
        if (*at >= size) return false;
        uint8_t b = src[(*at)++];
        v = (v << 7) | (b & 0x7Fu);
        if (!(b & 0x80)) {
            *value = static_cast<uint32_t>(v);
            return v <= UINT32_MAX;
        }
    }
    return false;
}

uint32_t Hash4(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return (v * 2654435761u) >> (32 - kHashBits);
}

// The number of equal leading bytes of a and b, at most limit; eight bytes at a time.
size_t MatchLength(const uint8_t* a, const uint8_t* b, size_t limit) {
    size_t n = 0;
    for (; n + 8 <= limit; n += 8) {
        uint64_t x, y;
        std::memcpy(&x, a + n, 8);
        std::memcpy(&y, b + n, 8);
        // Counting from the low end finds the first differing byte only where loads are
        // little-endian. A first difference in byte 3 gives 24 to 31 zero bits, and the shift
        // turns that into 3.
        if (x != y) return n + static_cast<size_t>(std::countr_zero(x ^ y) >> 3);
    }
    while (n < limit && a[n] == b[n])
        ++n;
    return n;
}

// A match is taken when its token is shorter than the bytes it stands for.
bool WorthTaking(size_t length, size_t distance) {
    // A length of 4 at a distance up to 127 costs 1 + 1 + 1 = 3 bytes for marker, length and
    // distance. Each further distance byte needs one more byte of length to pay off.
    switch (length) {
        case 4:
            return distance <= 0x7F;
        case 5:
            return distance <= 0x3FFF;
        case 6:
            return distance <= 0x1FFFFF;
        case 7:
            return distance <= 0xFFFFFFF;
        default:
            return length >= 8;
    }
}

}  // namespace

size_t LZ77Compress(const uint8_t* src, size_t n, uint8_t* dst) {
    if (n == 0) return 0;
    size_t counts[256] = {};
    for (size_t i = 0; i < n; ++i)
        ++counts[src[i]];
    // The rarest byte value becomes the marker, so at most n / 256 literals need the extra 0.
    uint8_t marker = static_cast<uint8_t>(std::min_element(counts, counts + 256) - counts);

    // Positions with the same first four bytes are chained, most recent first: walking a chain visits
    // exactly the candidates that can reach four bytes, nearest first.
    size_t chained = n >= 4 ? n - 3 : 0;
    auto* head = static_cast<uint32_t*>(MemAlloc(sizeof(uint32_t) << kHashBits));
    auto* prev = static_cast<uint32_t*>(MemAlloc(sizeof(uint32_t) * (chained + 1)));
    // run[i]: how many bytes from i on equal src[i]. Two positions in runs of different lengths match
    // for exactly the shorter run, so long runs (padding) cost nothing to compare.
    auto* run = static_cast<uint32_t*>(MemAlloc(sizeof(uint32_t) * n));
    auto release = [&] {
        MemFree(head);
        MemFree(prev);
        MemFree(run);
    };
    if (!head || !prev || !run) {
        release();
        return 0;
    }
    std::memset(head, 0, sizeof(uint32_t) << kHashBits);
    run[n - 1] = 1;
    for (size_t i = n - 1; i-- > 0;)
        run[i] = src[i] == src[i + 1] ? run[i + 1] + 1 : 1;
    auto insert = [&](size_t q) {
        // The last three positions have no four bytes to hash. Entries hold the position plus one,
        // which leaves 0 to end a chain.
        if (q >= chained) return;
        uint32_t h = Hash4(src + q);
        prev[q] = head[h];
        head[h] = static_cast<uint32_t>(q + 1);
    };
    auto literal = [&](uint8_t*& out, uint8_t b) {
        *out++ = b;
        if (b == marker) *out++ = 0;
    };

    uint8_t* out = dst;
    *out++ = marker;
    size_t p = 0;
    while (n - p > 3) {
        size_t left = n - p;
        size_t window = std::min(p, kWindow);
        size_t best = 3, bestDistance = 0;
        for (uint32_t c = p < chained ? head[Hash4(src + p)] : 0; c != 0; c = prev[c - 1]) {
            size_t distance = p - (c - 1);
            // Distances only grow along a chain, so no later candidate can be inside the window.
            if (distance > window) break;
            size_t limit = std::min(distance, left);  // a match never overlaps the text it repeats
            const uint8_t* q = src + (c - 1);
            // A longer match must also agree at index best, so one comparison rules out the rest.
            // The test of the first byte is needed as well, because different bytes can share a
            // hash and the run lengths below say nothing unless the runs repeat the same byte.
            if (limit <= best || q[0] != src[p] || q[best] != src[p + best]) continue;
            size_t length = std::min<size_t>(std::min(run[c - 1], run[p]), limit);
            if (run[c - 1] == run[p] && length < limit) {
                length += MatchLength(q + length, src + p + length, limit - length);
            }
            // Strictly greater keeps the nearest of equally long matches.
            if (length > best) {
                best = length;
                bestDistance = distance;
                if (best == left) break;
            }
        }
        if (best >= 4 && WorthTaking(best, bestDistance)) {
            *out++ = marker;
            out = PutVarInt(out, static_cast<uint32_t>(best));
            out = PutVarInt(out, static_cast<uint32_t>(bestDistance));
            // Positions inside the match are chained too, so later text can refer to them.
            for (size_t k = 0; k < best; ++k)
                insert(p + k);
            p += best;
        } else {
            literal(out, src[p]);
            insert(p++);
        }
    }
    while (p < n)
        literal(out, src[p++]);
    release();
    return static_cast<size_t>(out - dst);
}

int64_t LZ77Decompress(const uint8_t* src, size_t storedSize, uint8_t* dst, size_t capacity) {
    if (storedSize == 0) return 0;
    const uint8_t marker = src[0];
    size_t in = 1, out = 0;
    while (in < storedSize) {
        uint8_t b = src[in++];
        if (b != marker || (in < storedSize && src[in] == 0)) {
            if (b == marker) ++in;  // an escaped marker
            if (out == capacity) return -1;
            dst[out++] = b;
            continue;
        }
        uint32_t length, distance;
        // A marker at the very end of the input fails here in GetVarInt. A distance above out
        // would read before dst, and capacity - out cannot wrap because out never passes capacity.
        if (!GetVarInt(src, storedSize, &in, &length) || !GetVarInt(src, storedSize, &in, &distance) ||
            distance == 0 || distance > out || length > capacity - out)
            return -1;
        uint8_t* to = dst + out;
        const uint8_t* from = to - distance;
        if (distance >= length) {
            std::memcpy(to, from, length);
        } else {
            // Going byte by byte matters: distance 1 with length 5 repeats the last byte five
            // times, whereas memcpy is undefined for overlapping ranges.
            for (uint32_t k = 0; k < length; ++k)
                to[k] = from[k];  // overlapping: repeats what it writes
        }
        out += length;
    }
    return static_cast<int64_t>(out);
}
