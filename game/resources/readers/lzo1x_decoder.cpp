#include "game/resources/readers/lzo1x_decoder.h"

#include <cstring>

// The checks are made once per literal run and once per match, for the whole run, as liblzo2's safe
// decoder makes them, so that both accept and refuse the same blocks. The copies then go by 16 or 8
// bytes at a time where the room left in both buffers allows a last partial chunk to run over (into
// bytes that later copies write again), and where a match lies far enough behind the output not to
// overlap a chunk; otherwise byte by byte, which repeats a short pattern as the format means it to.
namespace {

inline void CopyLiterals(uint8_t* op, const uint8_t* ip, size_t n, bool wide) {
    if (wide) {
        for (size_t i = 0; i < n; i += 16)
            std::memcpy(op + i, ip + i, 16);
    } else {
        std::memcpy(op, ip, n);
    }
}

inline void CopyMatch(uint8_t* op, const uint8_t* from, size_t n, size_t distance, bool room) {
    if (room && distance >= 16) {
        for (size_t i = 0; i < n; i += 16)
            std::memcpy(op + i, from + i, 16);
    } else if (room && distance >= 8) {
        for (size_t i = 0; i < n; i += 8)
            std::memcpy(op + i, from + i, 8);
    } else if (room && distance >= 4) {
        for (size_t i = 0; i < n; i += 4)
            std::memcpy(op + i, from + i, 4);
    } else if (distance == 1) {
        std::memset(op, *from, n);
    } else {
        for (size_t i = 0; i < n; ++i)
            op[i] = from[i];
    }
}

// The bytes from `from` up to `to`: the room left in a buffer, or how far the output has come.
inline size_t Gap(const uint8_t* from, const uint8_t* to) {
    return static_cast<size_t>(to - from);
}

// A run of zero bytes lengthens a literal run or a match by 255 each, and the byte after them by its
// value: the new input position, or null when the input ends first. The caller has checked one byte.
inline const uint8_t* ExtendLength(const uint8_t* ip, const uint8_t* ipEnd, size_t base, size_t* t) {
    size_t length = *t;
    while (*ip == 0) {
        length += 255;
        if (++ip == ipEnd) return nullptr;
    }
    *t = length + base + *ip;
    return ip + 1;
}

}  // namespace

bool Lzo1xDecodeChecked(const uint8_t* in, size_t inSize, uint8_t* out, size_t capacity, size_t* produced) {
    const uint8_t* ip = in;
    const uint8_t* const ipEnd = in + inSize;
    uint8_t* op = out;
    uint8_t* const opEnd = out + capacity;
    size_t back = 0;  // a match's distance behind the output
    size_t t = 0;
    *produced = 0;
    if (inSize == 0) return false;
    if (*ip > 17) {
        t = *ip++ - 17u;
        if (t < 4) goto match_next;
        if (Gap(op, opEnd) < t || Gap(ip, ipEnd) < t + 3) return false;
        CopyLiterals(op, ip, t, Gap(op, opEnd) >= t + 15 && Gap(ip, ipEnd) >= t + 15);
        op += t;
        ip += t;
        goto first_literal_run;
    }

    for (;;) {
        if (Gap(ip, ipEnd) < 3) return false;
        t = *ip++;
        if (t >= 16) goto match;
        if (t == 0 && !(ip = ExtendLength(ip, ipEnd, 15, &t))) return false;
        // A literal run of t + 3 bytes.
        if (Gap(op, opEnd) < t + 3 || Gap(ip, ipEnd) < t + 6) return false;
        CopyLiterals(op, ip, t + 3, Gap(op, opEnd) >= t + 18 && Gap(ip, ipEnd) >= t + 18);
        op += t + 3;
        ip += t + 3;
    first_literal_run:
        t = *ip++;
        if (t >= 16) goto match;
        // Three bytes from 2049 to 3072 back, right after a literal run.
        back = 1 + 0x0800 + (t >> 2) + (size_t{*ip++} << 2);
        if (back > Gap(out, op) || Gap(op, opEnd) < 3) return false;
        op[0] = (op - back)[0];
        op[1] = (op - back)[1];
        op[2] = (op - back)[2];
        op += 3;
        goto match_done;

        for (;;) {
        match:
            if (t >= 64) {
                // 3 to 8 bytes up to 2048 back, the commonest match: one 8-byte copy when it lies 8 or
                // more back, two 4-byte ones (the second reading what the first wrote) from 4 back, so
                // long as 8 bytes of output are left; the bytes past the match are written again later.
                back = 1 + ((t >> 2) & 7) + (size_t{*ip++} << 3);
                t = (t >> 5) + 1;
                if (back > Gap(out, op) || Gap(op, opEnd) < t) return false;
                if (back >= 8 && Gap(op, opEnd) >= 8) {
                    std::memcpy(op, op - back, 8);
                } else if (back >= 4 && Gap(op, opEnd) >= 8) {
                    std::memcpy(op, op - back, 4);
                    std::memcpy(op + 4, op + 4 - back, 4);
                } else {
                    CopyMatch(op, op - back, t, back, false);
                }
                op += t;
                goto match_done;
            } else if (t >= 32) {
                // Up to 16384 back.
                t &= 31;
                if (t == 0) {
                    if (!(ip = ExtendLength(ip, ipEnd, 31, &t))) return false;
                    if (Gap(ip, ipEnd) < 2) return false;
                }
                back = 1 + (ip[0] >> 2) + (size_t{ip[1]} << 6);
                ip += 2;
            } else if (t >= 16) {
                // From 16385 to 49151 back, or the end mark.
                back = size_t{t & 8} << 11;
                t &= 7;
                if (t == 0) {
                    if (!(ip = ExtendLength(ip, ipEnd, 7, &t))) return false;
                    if (Gap(ip, ipEnd) < 2) return false;
                }
                back += (ip[0] >> 2) + (size_t{ip[1]} << 6);
                ip += 2;
                if (back == 0) {
                    *produced = Gap(out, op);
                    return ip == ipEnd;
                }
                back += 0x4000;
            } else {
                // Two bytes up to 1024 back, after a match's trailing literals.
                back = 1 + (t >> 2) + (size_t{*ip++} << 2);
                if (back > Gap(out, op) || Gap(op, opEnd) < 2) return false;
                op[0] = (op - back)[0];
                op[1] = (op - back)[1];
                op += 2;
                goto match_done;
            }
            // A match of t + 2 bytes.
            if (back > Gap(out, op) || Gap(op, opEnd) < t + 2) return false;
            CopyMatch(op, op - back, t + 2, back, Gap(op, opEnd) >= t + 2 + 15);
            op += t + 2;
        match_done:
            t = ip[-2] & 3;
            if (t == 0) break;
        match_next:
            // One to three literals after a match.
            if (Gap(op, opEnd) < t || Gap(ip, ipEnd) < t + 3) return false;
            if (Gap(op, opEnd) >= 4) {
                std::memcpy(op, ip, 4);  // the input has t + 3 bytes left, and four fit the output
            } else {
                op[0] = ip[0];
                if (t > 1) op[1] = ip[1];
                if (t > 2) op[2] = ip[2];
            }
            op += t;
            ip += t;
            t = *ip++;
        }
    }
}
