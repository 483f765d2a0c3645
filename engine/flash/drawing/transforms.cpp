/*
 * Fixed-point colour arithmetic and float matrix arithmetic for placed objects, plus a reader for
 * hexadecimal keys. Colour products are shifted right by 8 before an offset is added, and combined
 * transforms stay unclamped: only applying one to a colour limits the result to 0..255. The
 * functions keep no state between calls.
 */
#include "engine/flash/drawing/transforms.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace flash {

const Transform kIdentityTransform{};

namespace {

constexpr float kDegreesPerRadian = 57.2957763671875f;
constexpr float kRadiansPerDegree = 0.0174532924f;

int32_t Clamp255(int32_t v) {
    return std::clamp(v, 0, 255);
}

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return 0;
}

}  // namespace

// Multipliers and offsets may be negative, so both ends are clamped. With multiplier 128 and
// offset 10, a channel of 200 becomes (128 * 200 >> 8) + 10 = 110.
void ApplyColorTransform(const ColorTransform& transform, uint8_t colour[4]) {
    for (int i = 0; i < 4; ++i)
        colour[i] =
            static_cast<uint8_t>(Clamp255(((transform.mul[i] * int32_t{colour[i]}) >> 8) + transform.add[i]));
}

ColorTransform ConcatColorTransform(const ColorTransform& inner, const ColorTransform& outer) {
    ColorTransform result;
    for (int i = 0; i < 4; ++i) {
        result.mul[i] = static_cast<int16_t>((int32_t{inner.mul[i]} * outer.mul[i]) >> 8);
        // The inner offset passes through the outer multiplier too: inner offset 40, outer
        // multiplier 128 and outer offset 5 give 20 + 5 = 25.
        result.add[i] = static_cast<int16_t>(((int32_t{inner.add[i]} * outer.mul[i]) >> 8) + outer.add[i]);
    }
    return result;
}

void ConcatColorTransformInPlace(ColorTransform& inner, const ColorTransform& outer) {
    inner = ConcatColorTransform(inner, outer);
}

void ConcatMatrix(Matrix& m, const Matrix& o) {
    // Each element needs values that the lines above it have already replaced, hence the copy.
    const Matrix in = m;
    m.sx = o.sx * in.sx + o.r1 * in.r0;
    m.r1 = o.sx * in.r1 + o.r1 * in.sy;
    m.tx = o.sx * in.tx + o.r1 * in.ty + o.tx;
    m.r0 = o.r0 * in.sx + o.sy * in.r0;
    m.sy = o.r0 * in.r1 + o.sy * in.sy;
    m.ty = o.r0 * in.tx + o.sy * in.ty + o.ty;
}

Transform ConcatTransform(const Transform& inner, const Transform& outer) {
    Transform result;
    result.matrix = inner.matrix;
    ConcatMatrix(result.matrix, outer.matrix);
    result.color = ConcatColorTransform(inner.color, outer.color);
    result.flags = inner.flags | outer.flags;
    return result;
}

float GetRotation(const Matrix& m) {
    const float l1 = std::sqrt(m.sx * m.sx + m.r0 * m.r0);
    // Rounding can push the ratio just past 1, where acos gives NaN. The second column serves only
    // when the first has no length.
    if (l1 != 0.0f) return std::acos(std::clamp(m.sx / l1, -1.0f, 1.0f)) * kDegreesPerRadian;
    const float l2 = std::sqrt(m.r1 * m.r1 + m.sy * m.sy);
    if (l2 != 0.0f) return std::acos(std::clamp(m.sy / l2, -1.0f, 1.0f)) * kDegreesPerRadian;
    return 0.0f;
}

void SetRotation(Matrix& m, float degrees) {
    const float theta = degrees * kRadiansPerDegree;
    // Both lengths must be taken before the elements they come from are overwritten.
    const float l1 = std::sqrt(m.sx * m.sx + m.r0 * m.r0);
    const float l2 = std::sqrt(m.r1 * m.r1 + m.sy * m.sy);
    const float c = std::cos(theta), s = std::sin(theta);
    m.sx = c * l1;
    m.r0 = s * l1;
    m.sy = c * l2;
    m.r1 = -s * l2;
}

void LerpColor(uint8_t colour[4], const uint8_t target[4], uint32_t t) {
    const uint64_t weight = std::min<uint32_t>(t, 65536u);
    for (int i = 0; i < 4; ++i)
        colour[i] = static_cast<uint8_t>((colour[i] * (65536u - weight) + target[i] * weight) >> 16);
}

void ParseHexKey(const char* text, uint8_t key[32]) {
    std::memset(key, 0, 32);
    if (!text) return;
    const size_t n = std::min<size_t>(std::strlen(text) / 2, 32);
    for (size_t i = 0; i < n; ++i)
        key[i] = static_cast<uint8_t>(16 * HexValue(text[2 * i]) + HexValue(text[2 * i + 1]));
}

}  // namespace flash
