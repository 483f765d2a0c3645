#include "engine/platform/math/halffloat.h"

#include <array>
#include <bit>

uint16_t FloatToHalf(uint32_t i) {
    const uint32_t s = (i >> 16) & 0x8000;
    int32_t e = static_cast<int32_t>((i >> 23) & 0xFF) - 112;  // rebiased from 127 to 15
    uint32_t m = i & 0x7FFFFF;
    if (e <= 0) {
        if (e < -10) return 0;  // below the smallest denormal, whatever the sign
        m = (m | 0x800000) >> (1 - e);
        // A carry out of the mantissa makes the smallest normal, 0x0400.
        if (m & 0x1000) m += 0x2000;
        return static_cast<uint16_t>(s | (m >> 13));
    }
    if (e == 143) return static_cast<uint16_t>(s | 0x7C00 | (m >> 13));  // infinity, NaN
    if (m & 0x1000) {
        m += 0x2000;
        if (m & 0x800000) {
            m = 0;
            e += 1;
        }
    }
    if (e > 30) return static_cast<uint16_t>(s | 0x7C00);
    return static_cast<uint16_t>(s | static_cast<uint32_t>(e) << 10 | (m >> 13));
}

namespace {

// Sign and exponent bits of the half for each sign-and-exponent field of a float; 0 sends the value to
// the exact converter.
constexpr std::array<uint16_t, 512> MakeHalfExponentTable() {
    std::array<uint16_t, 512> table{};
    for (uint32_t e = 0; e < 512; ++e) {
        const uint32_t exponent = e & 0xFF;
        if (exponent >= kHalfFastFirstExponent && exponent <= kHalfFastLastExponent)
            table[e] = static_cast<uint16_t>((e >> 8) << 15 | (exponent - 112) << 10);
    }
    return table;
}

constexpr std::array<uint16_t, 512> kHalfExponents = MakeHalfExponentTable();

}  // namespace

uint16_t FloatToHalfFast(float value) {
    if (value == 0.0f) return 0;
    const uint32_t bits = std::bit_cast<uint32_t>(value);
    const uint16_t high = kHalfExponents[bits >> 23];
    if (high == 0) return FloatToHalf(bits);
    // Rounds half up at the first dropped bit; a carry moves into the exponent, which the table's range
    // keeps below the infinities.
    return static_cast<uint16_t>((((bits & 0x7FFFFF) + 0x1000) >> 13) + high);
}

float HalfToFloat(uint16_t half) {
    const uint32_t sign = uint32_t(half & 0x8000) << 16;
    const uint32_t exponent = (half >> 10) & 0x1F;
    uint32_t mantissa = half & 0x3FF;
    uint32_t bits;
    if (exponent == 0 && mantissa == 0) {
        bits = sign;
    } else if (exponent == 0) {
        // Denormal: shift until the hidden bit appears, lowering the exponent each time.
        int e = 1;
        while (!(mantissa & 0x400)) {
            mantissa <<= 1;
            --e;
        }
        mantissa &= 0x3FF;
        bits = sign | (uint32_t(e + 112) << 23) | (mantissa << 13);
    } else if (exponent == 31) {
        bits = sign | 0x7F800000u | (mantissa << 13);
    } else {
        bits = sign | ((exponent + 112) << 23) | (mantissa << 13);
    }
    return std::bit_cast<float>(bits);
}
