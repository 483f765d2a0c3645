// IEEE 754 half floats (binary16): the conversions between 32-bit float bit patterns and 16-bit half bit
// patterns that the renderer (vertex streams, height maps, shader constants) and the world data share.
// They are bit-exact and stateless: the same float always gives the same half on every run and thread.
#pragma once

#include <cstdint>

// The exact conversion of a float's bits to a half's bits. Rounds on the first dropped bit with ties
// going up in magnitude (not to even), overflows to a signed infinity, and turns every magnitude below the
// smallest half denormal into +0, negative ones and -0.0 included. A NaN keeps its sign and top ten
// mantissa bits, so a NaN whose payload lies only in the low 13 bits becomes an infinity.
uint16_t FloatToHalf(uint32_t floatBits);

// The table-driven converter: the same results as FloatToHalf. A table of sign and exponent bits serves
// the floats whose halves are normal with an exponent from kHalfFastFirstExponent to
// kHalfFastLastExponent (float exponents, biased by 127); every other exponent goes to FloatToHalf.
uint16_t FloatToHalfFast(float value);
inline constexpr uint32_t kHalfFastFirstExponent = 113;
inline constexpr uint32_t kHalfFastLastExponent = 141;

// Half to float, exact: denormals are normalised, infinities and NaN payloads kept.
float HalfToFloat(uint16_t half);
