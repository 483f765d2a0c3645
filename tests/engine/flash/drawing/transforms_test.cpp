// Transforms and colour transforms: the arithmetic the display list, drawing and properties share.
#include <gtest/gtest.h>

#include <cmath>

#include "engine/flash/drawing/transforms.h"

namespace zorva::test {
namespace {

// A multiplier of 256 is one, so 512 doubles 200 to 400 before the add. Clamping comes last: held
// at 255 before the add, the channel would end at 0, not 100.
TEST(Transforms, ColourTransformsMultiplyAddAndClamp) {
    flash::ColorTransform t;
    t.mul[0] = 512;
    t.add[0] = -300;
    uint8_t colour[4] = {200, 10, 20, 30};
    flash::ApplyColorTransform(t, colour);
    EXPECT_EQ(colour[0], 100);  // 400 - 300
    EXPECT_EQ(colour[1], 10);
    t.add[0] = 100;
    // The call changes the colour in place, so the channel is set again. 200 * 2 + 100 = 500 is
    // held at 255; cut to a byte it would wrap to 244.
    colour[0] = 200;
    flash::ApplyColorTransform(t, colour);
    EXPECT_EQ(colour[0], 255);
    t.mul[0] = 256;
    t.add[0] = -300;
    colour[0] = 5;
    flash::ApplyColorTransform(t, colour);
    EXPECT_EQ(colour[0], 0);
}

// The outer multiplier scales the inner add as well as the inner multiplier, so channel 3 gets 128
// * 128 / 256 = 64. With the order reversed, channel 0 would add 10 + 100 = 110.
TEST(Transforms, ConcatenationAppliesTheInnerFirst) {
    flash::Transform inner, outer;
    inner.color.mul[3] = 128;
    outer.color.mul[3] = 128;
    inner.color.add[0] = 100;
    outer.color.mul[0] = 128;
    outer.color.add[0] = 10;
    inner.flags = flash::Transform::kColorSet;
    const flash::Transform both = flash::ConcatTransform(inner, outer);
    EXPECT_EQ(both.color.mul[3], 64);
    EXPECT_EQ(both.color.add[0], 60);  // 100 * 0.5 + 10
    EXPECT_EQ(both.flags, flash::Transform::kColorSet);
    EXPECT_EQ(flash::ConcatTransform(flash::kIdentityTransform, flash::kIdentityTransform).flags, 0u);
    // Matrices: translate after scale.
    flash::Matrix m;
    m.sx = 2.0f;
    flash::Matrix move;
    move.tx = 5.0f;
    flash::ConcatMatrix(m, move);
    EXPECT_FLOAT_EQ(m.sx, 2.0f);
    EXPECT_FLOAT_EQ(m.tx, 5.0f);
    flash::Matrix scale;
    scale.sx = 3.0f;
    // The translation already in m is scaled too, 5 * 3 = 15; with the scale applied before the
    // move it would stay 5.
    flash::ConcatMatrix(m, scale);
    EXPECT_FLOAT_EQ(m.sx, 6.0f);
    EXPECT_FLOAT_EQ(m.tx, 15.0f);
}

TEST(Transforms, RotationReadsItsSizeAndSetsKeepingTheColumns) {
    flash::Matrix m;
    const float a = -30.0f * 3.14159265f / 180.0f;
    m.sx = std::cos(a);
    m.r0 = std::sin(a);
    m.r1 = -std::sin(a);
    m.sy = std::cos(a);
    EXPECT_NEAR(flash::GetRotation(m), 30.0f, 1e-3f);
    flash::Matrix flat;
    flat.sx = 0.0f;
    flat.r0 = 0.0f;
    flat.sy = 0.0f;
    flat.r1 = 0.0f;
    // Columns of no length have no direction to read; the answer is 0, not NaN.
    EXPECT_EQ(flash::GetRotation(flat), 0.0f);
    flash::Matrix s;
    s.sx = 2.0f;
    s.sy = 3.0f;
    s.tx = 7.0f;
    // Each column turns but keeps its length: (sx, r0) stays 2 long and (r1, sy) 3 long.
    flash::SetRotation(s, 90.0f);
    EXPECT_NEAR(s.sx, 0.0f, 1e-5f);
    EXPECT_NEAR(s.r0, 2.0f, 1e-5f);
    EXPECT_NEAR(s.sy, 0.0f, 1e-5f);
    EXPECT_NEAR(s.r1, -3.0f, 1e-5f);
    EXPECT_EQ(s.tx, 7.0f);
}

TEST(Transforms, ColoursBlendBySixteenBitFractions) {
    uint8_t colour[4] = {0, 100, 200, 255};
    const uint8_t target[4] = {255, 100, 0, 0};
    // 32768 is half of 65536. Channels 0 and 3 share the midpoint 127.5 and both end at 127, one
    // rising and one falling, so the fraction is lost downwards either way.
    flash::LerpColor(colour, target, 32768);
    EXPECT_EQ(colour[0], 127);
    EXPECT_EQ(colour[1], 100);
    EXPECT_EQ(colour[2], 100);
    EXPECT_EQ(colour[3], 127);
}

TEST(Transforms, HexKeysReadTwoDigitsAByte) {
    uint8_t key[32];
    // Bytes the text does not reach are cleared, so a key can be reused for shorter text.
    flash::ParseHexKey("0aFF", key);
    EXPECT_EQ(key[0], 0x0A);
    EXPECT_EQ(key[1], 0xFF);
    for (int i = 2; i < 32; ++i)
        EXPECT_EQ(key[i], 0) << i;
    flash::ParseHexKey("12345", key);  // the odd last digit is ignored
    EXPECT_EQ(key[1], 0x34);
    EXPECT_EQ(key[2], 0);
    flash::ParseHexKey("zz", key);  // not digits: 0
    EXPECT_EQ(key[0], 0);
    const std::string longKey(80, 'f');
    flash::ParseHexKey(longKey.c_str(), key);  // at most 32 bytes
    EXPECT_EQ(key[31], 0xFF);
}

}  // namespace
}  // namespace zorva::test
