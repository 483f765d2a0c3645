#include "engine/platform/math/halffloat.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>

#include "engine/platform/math/gameplay_math.h"

#if defined(__x86_64__)
#include <immintrin.h>
#define ZORVA_HAS_F16C_TARGET 1
#endif

namespace {

uint32_t Bits(float f) {
    return std::bit_cast<uint32_t>(f);
}
float Float(uint32_t bits) {
    return std::bit_cast<float>(bits);
}

TEST(FloatToHalf, EdgeCases) {
    struct Case {
        uint32_t bits;
        uint16_t half;
    };
    const Case cases[] = {
        {0x3F800000, 0x3C00},    // 1.0
        {0xC0000000, 0xC000},    // -2.0
        {0x00000000, 0x0000},    // 0.0
        {0x80000000, 0x0000},    // -0.0 loses its sign
        {0x477FE000, 0x7BFF},    // 65504, the largest half
        {0x477FF000, 0x7C00},    // 65520 rounds up and overflows
        {Bits(1e10f), 0x7C00},   //
        {Bits(-1e10f), 0xFC00},  // overflow keeps the sign
        {0x33800000, 0x0001},    // 2^-24, the smallest denormal
        {0x33000000, 0x0001},    // 2^-25 rounds up
        {0xB3000000, 0x8001},    // -2^-25 too, and keeps its sign
        {0x32800000, 0x0000},    // 2^-26
        {0xB2800000, 0x0000},    // -2^-26: +0, the sign dropped
        {0x387FE000, 0x0400},    // just below 2^-14 rounds up to the smallest normal
        {0x38800000, 0x0400},    // 2^-14
        {0x3F801000, 0x3C01},    // 1 + 2^-11, exactly halfway: up, not to even
        {0x3F803000, 0x3C02},    // 1 + 3 x 2^-11, halfway: up (as even would)
        {0x3F800FFF, 0x3C00},    // just below halfway
        {0x7F800000, 0x7C00},    // infinity
        {0xFF800000, 0xFC00},    // -infinity
        {0x7FC00000, 0x7E00},    // a NaN keeps its top mantissa bits
        {0x7F800001, 0x7C00},    // a NaN with only low bits becomes infinity
        {0xFFA00000, 0xFD00},    // a signalling NaN stays as it is
        {0x46FFF000, 0x7800},    // rounds into the next exponent
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FloatToHalf(c.bits), c.half) << std::hex << c.bits;
        EXPECT_EQ(FloatToHalfFast(Float(c.bits)), c.half) << std::hex << c.bits;
    }
}

// The table serves a range of exponents; each exponent around its ends, both signs, every 7th mantissa.
TEST(FloatToHalf, FastConversionAgreesAtTheEndsOfItsTable) {
    for (uint32_t exponent : {kHalfFastFirstExponent - 1, kHalfFastFirstExponent, kHalfFastLastExponent,
                              kHalfFastLastExponent + 1})
        for (uint32_t sign : {0u, 0x80000000u})
            for (uint32_t m = 0; m < 0x800000; m += 7) {
                const uint32_t bits = sign | exponent << 23 | m;
                ASSERT_EQ(FloatToHalfFast(Float(bits)), FloatToHalf(bits)) << std::hex << bits;
            }
}

TEST(FloatToHalf, FastConversionAgreesForEveryExponent) {
    SeedRand15(12345);
    for (uint32_t e = 0; e < 256; ++e)
        for (uint32_t sign : {0u, 0x80000000u})
            for (int k = 0; k < 64; ++k) {
                constexpr uint32_t kEdges[] = {0u, 0x1000u, 0x0FFFu, 0x7FF000u, 0x7FFFFFu};
                const uint32_t m =
                    k < 5 ? kEdges[k] : (uint32_t(Rand15()) << 8 ^ uint32_t(Rand15())) & 0x7FFFFF;
                const uint32_t bits = sign | e << 23 | m;
                ASSERT_EQ(FloatToHalfFast(Float(bits)), FloatToHalf(bits)) << std::hex << bits;
            }
}

TEST(HalfToFloat, ConvertsEveryClassExactly) {
    struct Case {
        uint16_t half;
        uint32_t bits;
    };
    const Case cases[] = {
        {0x0000, Bits(0.0f)},
        {0x8000, Bits(-0.0f)},
        {0x0001, Bits(std::ldexp(1.0f, -24))},     // smallest denormal
        {0x03FF, Bits(std::ldexp(1023.0f, -24))},  // largest denormal
        {0x8200, Bits(-std::ldexp(1.0f, -15))},    // negative denormal
        {0x0400, Bits(std::ldexp(1.0f, -14))},     // smallest normal
        {0x3C00, Bits(1.0f)},
        {0xC000, Bits(-2.0f)},
        {0x3555, Bits(0.333251953125f)},
        {0x7BFF, Bits(65504.0f)},
        {0x7C00, Bits(INFINITY)},
        {0xFC00, Bits(-INFINITY)},
        {0x7E00, 0x7FC00000u},  // quiet NaN
        {0x7C01, 0x7F802000u},  // NaN keeps its mantissa bits
        {0xFD55, 0xFFAAA000u},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Bits(HalfToFloat(c.half)), c.bits) << std::hex << c.half;
}

TEST(HalfToFloat, EveryFiniteHalfComesBackUnchanged) {
    for (uint32_t h = 0; h < 0x10000; ++h) {
        if ((h & 0x7C00) == 0x7C00) continue;                                       // infinities and NaNs
        const uint16_t expected = h == 0x8000 ? 0x0000 : static_cast<uint16_t>(h);  // -0 becomes +0
        ASSERT_EQ(FloatToHalf(Bits(HalfToFloat(static_cast<uint16_t>(h)))), expected) << std::hex << h;
    }
}

#ifdef ZORVA_HAS_F16C_TARGET

// The processor's own conversion, rounding to nearest even.
__attribute__((target("f16c"))) uint16_t F16C(float value) {
    return static_cast<uint16_t>(_cvtss_sh(value, _MM_FROUND_TO_NEAREST_INT));
}

bool CpuHasF16C() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("f16c");
}

// Where FloatToHalf and the instruction may differ, by design: ties go up here and to even there; tiny
// negative values give +0 here and -0 there; a NaN keeps its payload here and is made quiet there.
enum class Difference { None, Tie, SignOfZero, NaN, Other };

Difference Classify(uint32_t bits, uint16_t ours, uint16_t theirs) {
    if (ours == theirs) return Difference::None;
    if ((bits & 0x7F800000) == 0x7F800000 && (bits & 0x7FFFFF)) return Difference::NaN;
    if (ours == 0x0000 && theirs == 0x8000) return Difference::SignOfZero;
    // A tie: the input lies exactly halfway between the two results; ours is the larger magnitude and the
    // instruction's has an even last bit.
    const double a = HalfToFloat(ours), b = HalfToFloat(theirs);
    const double x = Float(bits);
    if ((ours & 0x8000) == (theirs & 0x8000) && (ours & 0x7FFF) == (theirs & 0x7FFF) + 1 &&
        (theirs & 1) == 0 && x == (a + b) / 2)
        return Difference::Tie;
    return Difference::Other;
}

TEST(FloatToHalf, AgreesWithTheF16CInstructionExceptWhereTheRoundingRulesDiffer) {
    if (!CpuHasF16C()) GTEST_SKIP() << "the processor has no F16C instructions";
    int counts[5] = {};
    SeedRand15(2008);
    for (uint32_t top = 0; top < 512; ++top) {  // every sign and exponent
        for (int k = 0; k < 2048; ++k) {
            uint32_t m = (uint32_t(Rand15()) << 8 ^ uint32_t(Rand15())) & 0x7FFFFF;
            if (k % 4 == 1) m = (m & ~0x1FFFu) | 0x1000;  // a tie for a normal result
            if (k % 4 == 2) m &= ~0xFFFu;                 // ties and near-ties for denormal results
            constexpr uint32_t kEdges[] = {0u, 0x7FFFFFu, 0x1000u};
            if (k < 3) m = kEdges[k];
            const uint32_t bits = top << 23 | m;
            const uint16_t ours = FloatToHalf(bits);
            const Difference d = Classify(bits, ours, F16C(Float(bits)));
            ++counts[static_cast<int>(d)];
            ASSERT_NE(d, Difference::Other) << std::hex << bits << " " << ours << " " << F16C(Float(bits));
        }
    }
    // Each kind of difference was met, and most inputs agree.
    EXPECT_GT(counts[static_cast<int>(Difference::Tie)], 1000);
    EXPECT_GT(counts[static_cast<int>(Difference::SignOfZero)], 1000);
    EXPECT_GT(counts[static_cast<int>(Difference::NaN)], 1000);
    EXPECT_GT(counts[static_cast<int>(Difference::None)], 512 * 2048 / 2);
}

// The documented differences, one of each, next to what the instruction gives.
TEST(FloatToHalf, DiffersFromTheF16CInstructionOnlyByItsOwnRules) {
    if (!CpuHasF16C()) GTEST_SKIP() << "the processor has no F16C instructions";
    struct Case {
        uint32_t bits;
        uint16_t ours;
        uint16_t f16c;
    };
    const Case cases[] = {
        {0x3F801000, 0x3C01, 0x3C00},  // halfway: up here, to even there
        {0x33000000, 0x0001, 0x0000},  // 2^-25, halfway between 0 and the smallest denormal
        {0x80000000, 0x0000, 0x8000},  // -0.0
        {0xB2800000, 0x0000, 0x8000},  // -2^-26
        {0x7F800001, 0x7C00, 0x7E00},  // a NaN with a low payload: infinity here, a quiet NaN there
        {0x7FA00000, 0x7D00, 0x7F00},  // a signalling NaN is not made quiet here
        {0x3F803000, 0x3C02, 0x3C02},  // a tie whose even neighbour is the larger one: both agree
        {0x477FF000, 0x7C00, 0x7C00},  // overflow: both agree
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FloatToHalf(c.bits), c.ours) << std::hex << c.bits;
        EXPECT_EQ(F16C(Float(c.bits)), c.f16c) << std::hex << c.bits;
    }
}

#endif

}  // namespace
