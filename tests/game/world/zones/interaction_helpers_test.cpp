/*
 * Turning angles, compass octants, a progress track and body-zone weight tables are checked here
 * through their plain helper functions. The angle and octant tests work in the XZ plane. The track
 * test depends on call order, since one ProgressTrack carries its state from each Start to the
 * next.
 */
#include "game/world/zones/interaction_helpers.h"

#include <gtest/gtest.h>

#include "game/objects/hashes.h"

namespace {

TEST(SignedAngleClamped, TurnsSignedAboutTheVerticalAndClamps) {
    float angle = 0;
    // Turning from +X to +Z is negative and the way back positive. The result is false only where
    // the limit cuts the angle, as 0.5 cuts pi / 2 below.
    EXPECT_TRUE(SignedAngleClamped({1, 0, 0, 0}, {0, 0, 1, 0}, kPi, angle));
    EXPECT_NEAR(angle, -kPi / 2, 1e-6f);
    EXPECT_TRUE(SignedAngleClamped({0, 0, 1, 0}, {1, 0, 0, 0}, kPi, angle));
    EXPECT_NEAR(angle, kPi / 2, 1e-6f);
    EXPECT_FALSE(SignedAngleClamped({0, 0, 1, 0}, {1, 0, 0, 0}, 0.5f, angle));
    EXPECT_FLOAT_EQ(angle, 0.5f);
    EXPECT_TRUE(SignedAngleClamped({1, 0, 0, 0}, {1.0001f, 0, 0, 0}, kPi, angle));
    EXPECT_EQ(angle, 0.0f) << "a dot product above 1 is no angle";
}

TEST(Octants, DirectionsAndIndicesGoRoundFromMinusX) {
    EXPECT_EQ(OctantIndex({-1, 0, 0, 0}), 1);
    EXPECT_EQ(OctantIndex({0, 0, 1, 0}), 3);
    EXPECT_EQ(OctantIndex({0, 0, -1, 0}), 7);
    for (int32_t n = 1; n <= 8; ++n) {
        // A direction a little past each octant's start lies in it.
        const Vec4 d = OctantDirection(n);
        // The modulo wraps the neighbour of octant 8 round to 1. Mixing in a tenth of it keeps the
        // probe off the shared edge, where rounding could pick either octant.
        const Vec4 next = OctantDirection(n % 8 + 1);
        const Vec4 inside =
            Vec4NormalizedCopy({d.x * 0.9f + next.x * 0.1f, 0, d.z * 0.9f + next.z * 0.1f, 0});
        EXPECT_EQ(OctantIndex(inside), n) << n;
    }
    EXPECT_EQ(OctantDirection(0).x, 0.0f);
    EXPECT_EQ(OctantDirection(9).z, 0.0f);
    EXPECT_FLOAT_EQ(OctantDirection(2).z, 0.70710677f);
}

TEST(ProgressTrack, StoresItsFirstSourceThenRunsAlongTheLength) {
    const float source[3] = {0, 0, 8};
    ProgressTrack track;
    track.Start(source, 0.25f, 1.0f);
    EXPECT_EQ(track.source, source);
    EXPECT_EQ(track.active, 0) << "the first start only takes the source";
    EXPECT_EQ(track.GetFraction(), 0.0f);
    track.Start(source, 0.25f, 0.0f);
    // The third source value is the length: 8 * 0.25 gives 2 elapsed and leaves 6, so the fraction
    // is 2 / 8.
    EXPECT_FLOAT_EQ(track.elapsed, 2.0f);
    EXPECT_FLOAT_EQ(track.remaining, 6.0f);
    EXPECT_FLOAT_EQ(track.GetFraction(), 0.25f);
    track.Start(source, 0.5f, 2.0f);
    EXPECT_EQ(track.active, 1);
    EXPECT_EQ(track.GetFraction(), 0.0f) << "running";
    const float empty[3] = {0, 0, 0};
    track.Start(empty, 0.5f, 0.0f);
    EXPECT_EQ(track.GetFraction(), 0.0f) << "no length";
}

TEST(BodyZoneWeights, TwoTablesOfTheFourTrunkZones) {
    BuildBodyZoneWeights();
    const char* names[4] = {"HIPS", "STOMACH", "TRUNK", "SHOULDERS"};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(BodyZoneWeights(0)[i].nameHash, HashString(names[i]));
        EXPECT_EQ(BodyZoneWeights(0)[i].weight, 3.0f);
        EXPECT_EQ(BodyZoneWeights(1)[i].nameHash, HashString(names[i]));
        EXPECT_EQ(BodyZoneWeights(1)[i].weight, 1.0f);
    }
    EXPECT_EQ(BodyZoneWeights(2), nullptr);
}

}  // namespace
