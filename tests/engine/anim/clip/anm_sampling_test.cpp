/*
 * Builds animation tracks byte by byte and checks how the engine decodes, samples, composes and
 * validates them. Most cases write a track header, the key times and the key values into a
 * ByteWriter, turn the bytes into an AlignedBlock, and pass its data to a sampling or key-finding
 * function. Channel and validation cases go through AnimationWriter instead, which wraps tracks in
 * a whole animation block. Expected values are worked out by hand from the stored integers, so the
 * cases pin the byte layout as well as the arithmetic.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "engine/anim/anm_builders.h"
#include "engine/anim/clip/anm_animation.h"

namespace {

using zorva::test::AlignedBlock;
using zorva::test::AnimationWriter;
using zorva::test::ByteWriter;

// Compares component by component, so q and -q count as different even though they are the same
// rotation. The wrap case with a negated key depends on that.
void ExpectQuatNear(const Quat& a, const Quat& b, float tolerance = 1e-5f) {
    EXPECT_NEAR(a.x, b.x, tolerance);
    EXPECT_NEAR(a.y, b.y, tolerance);
    EXPECT_NEAR(a.z, b.z, tolerance);
    EXPECT_NEAR(a.w, b.w, tolerance);
}

// The returned block owns what data() points into. A pointer kept beyond the full expression needs
// a named block; the inline Track(...).data() calls work because the sampled result is stored by
// value.
AlignedBlock Track(const ByteWriter& w) {
    return AlignedBlock(w.bytes);
}

TEST(AnmDecoding, QuantisedRotationsVectorsAndRangesDecodeByTheirUnits) {
    // A 48-bit quaternion whose third value is odd has a negative w.
    ByteWriter rot;
    zorva::test::TrackHeader(rot, 1, 0x2, 1.0f);
    rot.Put<float>(0.0f);
    // Three 16-bit values take 6 bytes and are padded to 8. The fourth component isn't stored: x
    // is about 0.5, so w comes back from unit length as about -0.866, with the sign taken from the
    // odd third value.
    rot.Put<int16_t>(16384).Put<int16_t>(0).Put<int16_t>(1).PadTo4();
    const AlignedBlock r = Track(rot);
    const Quat q = oxAnmSampleRotation(r.data(), 0.5f);
    EXPECT_NEAR(q.x, 16384.0f / 32767.0f, 1e-6f);
    EXPECT_LT(q.w, 0.0f);
    EXPECT_NEAR(q.x * q.x + q.w * q.w, 1.0f, 1e-5f);

    // Signed 16-bit vectors: s * 2/32767.
    ByteWriter s16;
    zorva::test::TrackHeader(s16, 1, 0x2, 1.0f);
    s16.Put<float>(0.0f);
    s16.Put<int16_t>(32767).Put<int16_t>(-16384).Put<int16_t>(0).PadTo4();
    const Vec4 v = oxAnmSampleVector(Track(s16).data(), 0.0f);
    EXPECT_NEAR(v.x, 2.0f, 1e-6f);
    EXPECT_NEAR(v.y, -16384.0f * 2.0f / 32767.0f, 1e-6f);

    // Unsigned 16-bit with a range: offset + u * range / 65535.
    ByteWriter ranged;
    zorva::test::TrackHeader(ranged, 1, 0x4, 1.0f);
    ranged.Put<float>(0.0f);
    // Offset -1 and range 4 come before the quantised values, so 65535 decodes to -1 + 4 = 3, 0 to
    // -1, and 32768 to about 1.00003.
    ranged.Put<float>(-1.0f)
        .Put<float>(4.0f)
        .Put<uint16_t>(65535)
        .Put<uint16_t>(0)
        .Put<uint16_t>(32768)
        .PadTo4();
    const Vec4 u = oxAnmSampleVector(Track(ranged).data(), 0.0f);
    EXPECT_NEAR(u.x, 3.0f, 1e-6f);
    EXPECT_NEAR(u.y, -1.0f, 1e-6f);
    EXPECT_NEAR(u.z, -1.0f + 32768.0f * 4.0f / 65535.0f, 1e-6f);
}

TEST(AnmDecoding, SixteenBitTimesFindTheFirstIntervalAtZeroAndTheWrapAtTheDuration) {
    ByteWriter w;
    zorva::test::TrackHeader(w, 3, 0x1, 2.0f);
    // Only keys 1 and 2 have stored times; key 0 is implied at time 0. Times are fractions of the
    // duration in 65535ths, so 20000 in a 2-second track is about 0.610 s and 40000 about 1.221 s.
    zorva::test::ShortTimes(w, {20000, 40000});
    for (int k = 0; k < 3; ++k)
        w.Put<float>(static_cast<float>(k)).Put<float>(0.0f).Put<float>(0.0f);
    const AlignedBlock t = Track(w);
    const struct {
        float time;
        uint32_t from, to;
        float ratio;
    } cases[] = {
        {0.0f, 0, 1, 0.0f},
        {2.0f, 2, 0, 1.0f},
        {1.0f, 1, 2, (32767.0f - 20000.0f) / 20000.0f},
    };
    // The 1.0 s case pins truncation: 1.0 / 2.0 * 65535 is 32767.5, which must drop to 32767 for a
    // ratio of 0.63835. Keeping the half would give 0.638375, outside the 1e-5 tolerance. At 2.0 s
    // the interval is the wrap from key 2 back to key 0, fully elapsed.
    for (const auto& c : cases) {
        const oxAnmKeyPair keys = oxAnmFindKeys(t.data(), c.time);
        EXPECT_EQ(keys.from, c.from) << c.time;
        EXPECT_EQ(keys.to, c.to) << c.time;
        EXPECT_NEAR(keys.ratio, c.ratio, 1e-5f) << c.time;
    }
    // Values of 3 keys with 16-bit times start after 2 stored times (4 bytes, no padding).
    EXPECT_EQ(oxAnmTrackValues(t.data(), kAnmTrackVector), t.data() + 12);
}

TEST(AnmDecoding, NeighboursStopAtTheEndsUnlessTheTrackWraps) {
    ByteWriter w;
    zorva::test::VectorTrack(w, 3.0f, {0, 1, 2}, {{0, 0, 0, 0}, {1, 0, 0, 0}, {2, 0, 0, 0}});
    AlignedBlock plain = Track(w);
    // 9 is no valid key index here, so an output left unwritten fails the checks.
    uint32_t before = 9, after = 9;
    oxAnmFindKeyNeighbours(plain.data(), {0, 1, 0.5f}, &before, &after);
    EXPECT_EQ(before, 0u);
    EXPECT_EQ(after, 2u);
    oxAnmFindKeyNeighbours(plain.data(), {1, 2, 0.5f}, &before, &after);
    EXPECT_EQ(after, 2u);
    const uint16_t wraps = kAnmTrackWrapBefore | kAnmTrackWrapAfter;
    // The flags are the 16-bit word at offset 2 of the track, after the key count. The copy
    // replaces the whole word, which switches wrapping on without rebuilding the track.
    std::memcpy(plain.data() + 2, &wraps, 2);
    oxAnmFindKeyNeighbours(plain.data(), {0, 1, 0.5f}, &before, &after);
    EXPECT_EQ(before, 2u);
    oxAnmFindKeyNeighbours(plain.data(), {1, 2, 0.5f}, &before, &after);
    EXPECT_EQ(after, 0u);
}

TEST(AnmDecoding, ATrackOfOneKeyGivesItsValueAtEveryTime) {
    ByteWriter w;
    zorva::test::RotationTrack(w, 1.0f, {0}, {{0, 0.6f, 0, 0.8f}});
    const AlignedBlock t = Track(w);
    // The times include one before the start and one far past the 1-second duration: with a single
    // key there is no interval to search or blend.
    for (float time : {-1.0f, 0.0f, 0.5f, 7.0f})
        ExpectQuatNear(oxAnmSampleRotation(t.data(), time), {0, 0.6f, 0, 0.8f});
}

TEST(AnmDecoding, ASplineWithoutTensionContinuityOrBiasIsCatmullRomOnEvenKeys) {
    // Keys at 0, 1, 2, 3 with values 0, 1, 4, 9: Catmull-Rom between keys 1 and 2 at s = 0.5 is
    // (-p0 + 9 p1 + 9 p2 - p3) / 16.
    ByteWriter w;
    zorva::test::TrackHeader(w, 4, kAnmKindTcb, 4.0f);
    zorva::test::FloatTimes(w, {0, 1, 2, 3});
    // Each key is six floats: three spline parameters, all zero here, then x, y and z.
    for (float p : {0.0f, 1.0f, 4.0f, 9.0f})
        w.Put<float>(0).Put<float>(0).Put<float>(0).Put<float>(p).Put<float>(0).Put<float>(0);
    const AlignedBlock t = Track(w);
    // The expected value is 36 / 16 = 2.25. Linear blending between 1 and 4 would give 2.5, so
    // this also proves that the spline path is taken.
    EXPECT_NEAR(oxAnmSampleVector(t.data(), 1.5f).x, (-0.0f + 9.0f + 36.0f - 9.0f) / 16.0f, 1e-5f);
    // At the keys themselves the spline passes through the values.
    EXPECT_NEAR(oxAnmSampleVector(t.data(), 2.0f).x, 4.0f, 1e-5f);
}

TEST(AnmDecoding, ASmoothRotationSplinePassesThroughItsKeys) {
    // Turns of 0, 45 and 90 degrees about y.
    const Quat keys[3] = {{0, 0, 0, 1}, {0, 0.382683f, 0, 0.923880f}, {0, 0.707107f, 0, 0.707107f}};
    ByteWriter w;
    zorva::test::RotationTrack(w, 3.0f, {0, 1, 2}, {keys[0], keys[1], keys[2]}, kAnmKindSmooth);
    const AlignedBlock t = Track(w);
    ExpectQuatNear(oxAnmSampleRotation(t.data(), 1.0f), keys[1], 1e-4f);
    const Quat mid = oxAnmSampleRotation(t.data(), 0.5f);
    // A spline blend of quaternions can leave unit length, so the result between keys is checked
    // for length as well as for lying between its two keys.
    EXPECT_NEAR(QuatDot(mid, mid), 1.0f, 1e-4f);
    EXPECT_GT(mid.y, 0.0f);
    EXPECT_LT(mid.y, keys[1].y);
}

// Exact key times of a 16-bit track: the interval that starts at the key, with a ratio of 0; the stored
// times read back as fractions of the duration.
TEST(AnmDecoding, SixteenBitTimesAtAKeyStartItsIntervalAndReadBackAsFractions) {
    ByteWriter w;
    zorva::test::TrackHeader(w, 3, 0x1, 2.0f);
    zorva::test::ShortTimes(w, {20000, 40000});
    for (int k = 0; k < 3; ++k)
        w.Put<float>(static_cast<float>(k)).Put<float>(0.0f).Put<float>(0.0f);
    const AlignedBlock t = Track(w);
    // The extra half unit keeps float rounding from landing on 19999, which would select the
    // interval before. It must then be truncated away, since keeping it would give a ratio of
    // 0.000025, above the tolerance.
    const oxAnmKeyPair keys = oxAnmFindKeys(t.data(), 20000.5f / 65535.0f * 2.0f);
    EXPECT_EQ(keys.from, 1u);
    EXPECT_EQ(keys.to, 2u);
    EXPECT_NEAR(keys.ratio, 0.0f, 1e-6f);
    // Four indices go in and four times come out; key 2 is repeated to fill the last place.
    const uint32_t which[4] = {0, 1, 2, 2};
    float times[4] = {};
    oxAnmGetKeyTimes(t.data(), which, times);
    EXPECT_EQ(times[0], 0.0f);
    EXPECT_NEAR(times[1], 20000.0f / 65535.0f * 2.0f, 1e-5f);
    EXPECT_NEAR(times[2], 40000.0f / 65535.0f * 2.0f, 1e-5f);
}

TEST(AnmDecoding, AFloatTrackInterpolatesBetweenItsKeys) {
    ByteWriter w;
    zorva::test::TrackHeader(w, 2, 0, 2.0f);
    zorva::test::FloatTimes(w, {0, 2});
    w.Put<float>(2.0f).Put<float>(6.0f);
    const AlignedBlock t = Track(w);
    // Time 0.5 is a quarter of the way from 2 to 6, giving 3; time 1.5 is three quarters, giving
    // 5.
    EXPECT_NEAR(oxAnmSampleFloat(t.data(), 0.5f), 3.0f, 1e-5f);
    EXPECT_NEAR(oxAnmSampleFloat(t.data(), 1.5f), 5.0f, 1e-5f);
}

// A channel of the bone type with no tracks is its 12-byte header alone.
TEST(AnmValidation, ABoneChannelWithoutTracksIsItsHeader) {
    AnimationWriter a(1.0f, 1.0f);
    a.BeginChannel(kAnmChannelBone, 1);
    a.EndChannel();
    const AlignedBlock block = a.Block();
    // The validator returns nullptr for an accepted block and otherwise a string with the reason.
    EXPECT_EQ(oxAnmValidateAnimation(block.data(), block.size), nullptr);
}

// Spline rotations pass through their keys, whichever way the keys are stored: floats with their
// tension, continuity and bias (28 bytes a key), or 48-bit quaternions alone (8 bytes a key).
TEST(AnmDecoding, SplineRotationsPassThroughTheirKeysInBothStoredForms) {
    const Quat keys[3] = {{0, 0, 0, 1}, {0, 0.382683f, 0, 0.923880f}, {0, 0.707107f, 0, 0.707107f}};
    ByteWriter floats;
    zorva::test::TrackHeader(floats, 3, kAnmKindTcb, 3.0f);
    zorva::test::FloatTimes(floats, {0, 1, 2});
    for (const Quat& q : keys)
        floats.Put<float>(0)
            .Put<float>(0)
            .Put<float>(0)
            .Put<float>(q.x)
            .Put<float>(q.y)
            .Put<float>(q.z)
            .Put<float>(q.w);
    ByteWriter packed;
    zorva::test::TrackHeader(packed, 3, kAnmKindTcb | 4, 3.0f);
    zorva::test::FloatTimes(packed, {0, 1, 2});
    for (const Quat& q : keys) {
        // The low bit of z carries the sign of w, so z loses at most one step of 1/32767. For key
        // 1, y is stored as 12539 and the bit stays 0 because w is positive.
        const int16_t z = static_cast<int16_t>(std::lround(q.z * 32767.0f));
        packed.Put<int16_t>(static_cast<int16_t>(std::lround(q.x * 32767.0f)))
            .Put<int16_t>(static_cast<int16_t>(std::lround(q.y * 32767.0f)))
            .Put<int16_t>(static_cast<int16_t>((z & ~1) | (q.w < 0 ? 1 : 0)))
            .Put<int16_t>(0);
    }
    for (const ByteWriter* w : {&floats, &packed}) {
        const AlignedBlock t = Track(*w);
        for (int k = 0; k < 3; ++k)
            ExpectQuatNear(oxAnmSampleRotation(t.data(), float(k)), keys[k], 1e-3f);
    }
}

TEST(AnmChannels, RelativeTracksComposeAddAndMultiply) {
    AnimationWriter a(1.0f, 1.0f);
    a.BeginChannel(kAnmChannelTranslation | kAnmChannelScale, 7);
    // Tracks follow one another in the channel, translation before scale, with no offsets between
    // them.
    zorva::test::VectorTrack(a.w, 1.0f, {0}, {{1, 2, 3, 0}}, kAnmTrackRelative);
    zorva::test::VectorTrack(a.w, 1.0f, {0}, {{2, 2, 2, 0}}, kAnmTrackRelative);
    a.EndChannel();
    const AlignedBlock block = a.Block();
    ASSERT_EQ(oxAnmValidateAnimation(block.data(), block.size), nullptr);
    oxAnmTransform transform;
    transform.translation = {1, 1, 1, 0};
    transform.scale = {1, 0.5f, 3, 0};
    // Relative translation adds (1 + 3 = 4 for z) and relative scale multiplies (0.5 * 2 = 1 for
    // y). The transform is both the input and the result, so it must be filled before the call.
    oxAnmEvaluateChannel(block.data() + oxAnmAnimation::kHeaderSize, transform, 0.0f);
    EXPECT_FLOAT_EQ(transform.translation.x, 2.0f);
    EXPECT_FLOAT_EQ(transform.translation.z, 4.0f);
    EXPECT_FLOAT_EQ(transform.scale.x, 2.0f);
    EXPECT_FLOAT_EQ(transform.scale.y, 1.0f);
    EXPECT_FLOAT_EQ(transform.scale.z, 6.0f);
    // Components without a track keep their value.
    EXPECT_FLOAT_EQ(transform.rotation.w, 1.0f);
}

TEST(AnmChannels, LinearRotationWrapsFromTheLastKeyToTheFirst) {
    // Two keys: identity at 0 and a quarter turn at 1 of a 2-second track: at 1.5 it is half way back.
    const Quat quarter = {0, 0.707107f, 0, 0.707107f};
    ByteWriter w;
    zorva::test::RotationTrack(w, 2.0f, {0, 1}, {{0, 0, 0, 1}, quarter});
    const AlignedBlock t = Track(w);
    // The argument order matters: the blend runs from the last key to the first, and 1.5 s is
    // halfway between key 1 at 1 s and the end at 2 s.
    ExpectQuatNear(oxAnmSampleRotation(t.data(), 1.5f), QuatSlerpFast(quarter, {0, 0, 0, 1}, 0.5f));
    // Flag 0x8 negates key 0 on the wrap: the same rotation along the other way round.
    ByteWriter n;
    zorva::test::RotationTrack(n, 2.0f, {0, 1}, {{0, 0, 0, 1}, quarter}, kAnmTrackNegateFirstOnWrap);
    const AlignedBlock tn = Track(n);
    ExpectQuatNear(oxAnmSampleRotation(tn.data(), 1.5f), QuatSlerpFast(quarter, {0, 0, 0, -1}, 0.5f));
}

TEST(AnmValidation, BlocksThatDoNotHoldTheirChannelsAreRefused) {
    AnimationWriter a(2.0f, 2.0f);
    a.BeginChannel(kAnmChannelRotation | kAnmChannelTranslation, 1);
    zorva::test::RotationTrack(a.w, 2.0f, {0, 1}, {{0, 0, 0, 1}, {0, 1, 0, 0}});
    zorva::test::VectorTrack(a.w, 2.0f, {0}, {{0, 0, 0, 0}});
    a.EndChannel();
    const AlignedBlock good = a.Block();
    // The intact block has to pass first, otherwise the refusals below would prove nothing.
    EXPECT_EQ(oxAnmValidateAnimation(good.data(), good.size), nullptr);
    // Every cut of the block is refused.
    for (size_t size = 0; size < good.size; ++size)
        EXPECT_NE(oxAnmValidateAnimation(good.data(), size), nullptr) << size;
    // Offsets are from the start of the block: the channel begins at 20 with its type, its 12-byte
    // header puts the first track at 32 with the key count, and the track's flags are at 34.
    const struct {
        size_t at;
        uint16_t value;
        const char* what;
    } corruptions[] = {
        {20, 0x28, "an unknown channel type"},
        {32, 0, "a track without keys"},
        {34, 0x40, "an unknown interpolation kind"},
    };
    for (const auto& c : corruptions) {
        // Each case starts from a new copy of the good bytes, so one corruption can't hide
        // another.
        std::vector<uint8_t> bytes(good.data(), good.data() + good.size);
        std::memcpy(bytes.data() + c.at, &c.value, 2);
        AlignedBlock bad(bytes);
        const char* why = oxAnmValidateAnimation(bad.data(), bad.size);
        ASSERT_NE(why, nullptr) << c.what;
        // The reason is compared as text, so rewording a validator message means updating this
        // table.
        EXPECT_STREQ(why, c.what);
    }
}

}  // namespace
