// The transform of a placed object: a 2-D affine matrix and a colour transform, and the plain arithmetic
// the display list, the drawing and the property actions share. Nothing here allocates.
#pragma once

#include <cstdint>

namespace flash {

// Multipliers red, green, blue, alpha (8.8 fixed point, 256 = 1.0), then offsets in 0..255 units.
struct ColorTransform {
    int16_t mul[4] = {256, 256, 256, 256};
    int16_t add[4] = {0, 0, 0, 0};
};

// (x, y) -> (sx x + r1 y + tx, r0 x + sy y + ty); translations in twips.
struct Matrix {
    float sx = 1.0f;
    float sy = 1.0f;
    float r0 = 0.0f;
    float r1 = 0.0f;
    float tx = 0.0f;
    float ty = 0.0f;
};

struct Transform {
    static constexpr uint32_t kColorSet = 0x1;   // the colour transform is not the identity
    static constexpr uint32_t kMatrixSet = 0x2;  // the matrix is not the identity
    uint32_t flags = 0;
    ColorTransform color;
    Matrix matrix;
};

extern const Transform kIdentityTransform;

struct Point {
    int32_t x = 0;
    int32_t y = 0;
};

// Colours are four bytes: red, green, blue, alpha.
void ApplyColorTransform(const ColorTransform& transform, uint8_t colour[4]);
// inner applied first, then outer.
ColorTransform ConcatColorTransform(const ColorTransform& inner, const ColorTransform& outer);
void ConcatColorTransformInPlace(ColorTransform& inner, const ColorTransform& outer);
// matrix becomes outer ∘ matrix (the matrix applied first).
void ConcatMatrix(Matrix& matrix, const Matrix& outer);
Transform ConcatTransform(const Transform& inner, const Transform& outer);

// Degrees between 0 and 180: a negative rotation reads as its absolute value.
float GetRotation(const Matrix& matrix);
// Keeps both column lengths and the translation; any skew goes.
void SetRotation(Matrix& matrix, float degrees);
// t is 16.16 (65536 = 1.0).
void LerpColor(uint8_t colour[4], const uint8_t target[4], uint32_t t);
// Two hexadecimal digits a byte, at most 32 bytes, the rest zero; a digit that is not one counts as 0,
// and an odd text's last character is ignored.
void ParseHexKey(const char* text, uint8_t key[32]);

}  // namespace flash
