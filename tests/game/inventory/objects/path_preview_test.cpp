// The throw's path preview: the ribbon's point table, the cursor and marker phases, and the marker's growth
// with the eye's distance.
#include "game/inventory/objects/path_preview.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "game/resources/global_game_data.h"
#include "tests/game/objects/objects_fixture.h"

namespace path_preview_test {
namespace {

using zorva::test::ItemTree;
using zorva::test::Root;

constexpr float kPi = 3.14159265f;

// A straight path 10 m along x a second, so that the distance along it is 10 t.
Vec4 Straight(float t) {
    return {10.0f * t, 0.0f, 0.0f, 1.0f};
}

CTrajectoryDisplaySettings RibbonSettings() {
    CTrajectoryDisplaySettings s;
    // Four segments give five points, at 0, 1/4, 1/2, 3/4 and 1 of the span. The fades of 0.25
    // then end exactly on the second and fourth points when the span lasts one second.
    s.TrajectorySegmentsCount = 4;
    s.ColorFrom = {1, 0, 0, 1};
    s.ColorTo = {0, 0, 1, 1};
    s.CursorColor = {0, 1, 0, 1};
    s.CursorWidth = 0.5f;
    s.FadeFrom = 0.25f;
    s.FadeTo = 0.25f;
    s.WidthFrom = 0.1f;
    s.WidthTo = 0.5f;
    s.MaxV = 2.0f;
    return s;
}

TEST(PathRibbon, EachPointBlendsColourCursorFadesWidthAndVAlongThePath) {
    // From 0 to 1 s, the cursor half-way: the point at the cursor is all cursor colour, those a quarter away
    // half; both ends fade out entirely, the inner points are past the fades.
    struct Row {
        float u;
        float colour[4];
        float halfWidth, v;
    };
    // Worked for u = 0.25: the gradient gives (0.75, 0, 0.25), and the cursor, 0.25 away with a
    // width of 0.5, weighs one half, which makes (0.375, 0.5, 0.125). The half width is 0.1 + 0.25
    // * 0.4 = 0.2, and V is the 2.5 m covered times MaxV, 5.
    const Row rows[] = {
        {0.0f, {1, 0, 0, 0}, 0.1f, 0.0f},  {0.25f, {0.375f, 0.5f, 0.125f, 1}, 0.2f, 5.0f},
        {0.5f, {0, 1, 0, 1}, 0.3f, 10.0f}, {0.75f, {0.125f, 0.5f, 0.375f, 1}, 0.4f, 15.0f},
        {1.0f, {0, 0, 1, 0}, 0.5f, 20.0f},
    };
    std::vector<CPathRibbonPoint> points;
    ASSERT_TRUE(BuildPathRibbon(RibbonSettings(), true, 0.0f, 1.0f, 0.5f, &Straight, points));
    ASSERT_EQ(points.size(), 5u);
    for (size_t i = 0; i < 5; ++i) {
        const Row& row = rows[i];
        EXPECT_NEAR(points[i].position.x, 10.0f * row.u, 1e-4f) << i;
        // Channels are stored on a scale of 0 to 255. The tolerance of 1 leaves room for rounding,
        // as 0.375 * 255 is 95.625.
        for (int c = 0; c < 4; ++c)
            EXPECT_NEAR(points[i].colour[c], row.colour[c] * 255.0f, 1.0f)
                << "point " << i << " channel " << c;
        EXPECT_NEAR(points[i].halfWidth, row.halfWidth, 1e-5f) << i;
        EXPECT_NEAR(points[i].v, row.v, 1e-3f) << i;
    }
}

TEST(PathRibbon, TheFadesCountFromTheSpansOwnEndsAndAZeroFadeKeepsTheEndOpaque) {
    // A span from 0.5 s to 1.5 s with a fade-in of 0.5 s: the second point (0.75 s) is half in; without a
    // fade-out the last point is opaque; the cursor is out of reach.
    CTrajectoryDisplaySettings s = RibbonSettings();
    s.FadeFrom = 0.5f;
    // The last point lies at distance zero from the end with a fade of zero, so its alpha of 1
    // can't come from a plain division.
    s.FadeTo = 0.0f;
    s.CursorWidth = 0.0f;
    std::vector<CPathRibbonPoint> points;
    ASSERT_TRUE(BuildPathRibbon(s, true, 0.5f, 1.5f, 0.5f, &Straight, points));
    ASSERT_EQ(points.size(), 5u);
    const float alpha[] = {0.0f, 0.5f, 1.0f, 1.0f, 1.0f};
    for (size_t i = 0; i < 5; ++i)
        EXPECT_NEAR(points[i].colour[3], alpha[i] * 255.0f, 1.0f) << i;
    EXPECT_NEAR(points[0].position.x, 5.0f, 1e-4f);
    EXPECT_NEAR(points[4].position.x, 15.0f, 1e-4f);
    // Green occurs only in the cursor colour, so a green of zero means that no cursor was blended
    // in.
    EXPECT_EQ(points[2].colour[1], 0) << "no cursor with a width of 0";
    // The span covers 10 m, which times MaxV gives 20; counted from time zero it would be 30.
    EXPECT_NEAR(points[4].v, 20.0f, 1e-3f) << "V runs from the span's start";
}

TEST(PathRibbon, ASpanTooShortOrBackwardsOrWithoutAMaterialDrawsNothing) {
    struct Case {
        bool material;
        float t0, t1;
    };
    // One case per reason: no material on a good span, a span of 5 millionths of a second, a
    // backwards one, a tiny one that starts later, and one that runs forwards but ends before time
    // zero.
    const Case cases[] = {{false, 0.0f, 1.0f},
                          {true, 0.0f, 0.000005f},
                          {true, 0.8f, 0.5f},
                          {true, 0.5f, 0.500001f},
                          {true, -1.0f, -0.5f}};
    for (const Case& c : cases) {
        // Starts with three points so that the emptiness check proves a refusal clears what the
        // caller passed in.
        std::vector<CPathRibbonPoint> points(3);
        EXPECT_FALSE(BuildPathRibbon(RibbonSettings(), c.material, c.t0, c.t1, 0.0f, &Straight, points))
            << c.material << " " << c.t0 << " " << c.t1;
        EXPECT_TRUE(points.empty());
    }
}

TEST(PathPreviewPhases, TheCursorSweepsOncePerDurationAndRestartsAndAZeroDurationFreezesIt) {
    CTrajectoryDisplaySettings s;
    s.CursorFullTrajDuration = 2.0f;
    float phase = 0.0f;
    // Each step adds 0.5 / 2 = 0.25, so the fourth reaches 1 and wraps to 0. These values are
    // exact in binary, so the wrap doesn't hinge on rounding.
    const float expected[] = {0.25f, 0.5f, 0.75f, 0.0f, 0.25f};
    for (float want : expected) {
        phase = AdvanceCursorPhase(phase, 0.5f, s);
        EXPECT_NEAR(phase, want, 1e-5f);
    }
    // Zero and negative durations both leave the phase as it was, with no division by zero and no
    // backwards sweep.
    for (float frozen : {0.0f, -1.0f}) {
        s.CursorFullTrajDuration = frozen;
        EXPECT_FLOAT_EQ(AdvanceCursorPhase(0.3f, 0.5f, s), 0.3f) << frozen;
    }
}

TEST(PathPreviewPhases, TheMarkerTurnsBySpeedTurnsASecondWithinOneTurnAndAZeroSpeedHoldsIt) {
    CTrajectoryDisplaySettings s;
    s.CenterRotationSpeed = 1.0f;
    EXPECT_NEAR(AdvanceMarkerAngle(0.0f, 0.25f, s), kPi / 2, 1e-4f);
    // Half a second adds half a turn: 1.5 pi + pi = 2.5 pi, which less one full turn is 0.5 pi.
    EXPECT_NEAR(AdvanceMarkerAngle(1.5f * kPi, 0.5f, s), 0.5f * kPi, 1e-4f) << "kept within a turn";
    s.CenterRotationSpeed = 0.0f;
    EXPECT_FLOAT_EQ(AdvanceMarkerAngle(1.0f, 0.5f, s), 1.0f);
}

TEST(ImpactMarker, AMarkerSeenFromFurtherThanTheStartGrowsUpToTheFactors) {
    CTrajectoryDisplaySettings s;
    s.EyeDistanceStartGrowth = 4.0f;
    s.EyeDistanceEndGrowth = 12.0f;
    s.EyeDistanceRadiusGrowthFactor = 3.0f;
    s.EyeDistanceWidthGrowthFactor = 2.0f;
    struct Row {
        float eye, radius, width;
    };
    // At 8 m the eye is half-way between 4 and 12, so the radius factor is 1 + 0.5 * (3 - 1) = 2
    // and the width factor 1 + 0.5 * (2 - 1) = 1.5. Nearer than 4 the factors stay at 1, and
    // beyond 12 they stop at their maxima.
    const Row rows[] = {{1, 1, 1}, {4, 1, 1}, {8, 2, 1.5f}, {12, 3, 2}, {40, 3, 2}};
    for (const Row& row : rows) {
        const CMarkerGrowth g = MarkerGrowth(s, row.eye);
        EXPECT_NEAR(g.radius, row.radius, 1e-5f) << row.eye;
        EXPECT_NEAR(g.width, row.width, 1e-5f) << row.eye;
    }
    // The disc and the ring grow with it: seen from 8 m on a wall facing +x.
    s.CenterRadius = 0.2f;
    s.SidesRadiusMin = 0.25f;
    s.SidesRadiusMax = 0.3f;
    s.SidesWidth = 0.05f;
    s.ImpactOffset = 0.03f;
    // The normal has length 2 on purpose: the centre moves by 0.03 and not 0.06, so the offset
    // doesn't depend on the normal's length.
    const CImpactMarker m = BuildImpactMarker(s, {5, 1, 0, 1}, {2, 0, 0, 0}, {13, 1, 0, 1}, 0.5f);
    EXPECT_NEAR(m.halfSize, 0.4f, 1e-5f);
    EXPECT_NEAR(m.ringInner, 0.5f, 1e-5f);
    // The radii grow by the radius factor and the band by the width factor: 0.3 * 2 = 0.6 plus
    // 0.05 * 1.5 = 0.075.
    EXPECT_NEAR(m.ringOuter, 0.6f + 0.075f, 1e-5f);
    EXPECT_NEAR(m.centre.x, 5.03f, 1e-5f) << "lifted off the wall along its normal";
    EXPECT_FLOAT_EQ(m.angle, 0.5f);
}

TEST(ImpactMarker, TheTangentAxesLieInTheSurfaceForAFloorAndAWall) {
    const CTrajectoryDisplaySettings s;
    // All the normals have unit length. The floor's is the delicate one if the axes come from a
    // cross product with the up direction, since that is zero for parallel vectors; the others
    // cover a wall and several slopes.
    for (const Vec4 n : {Vec4{0, 1, 0, 0}, Vec4{1, 0, 0, 0}, Vec4{0, 0.6f, 0.8f, 0}, Vec4{0, 0.8f, 0.6f, 0},
                         Vec4{0.48f, 0.6f, 0.64f, 0}}) {
        const CImpactMarker m = BuildImpactMarker(s, {0, 0, 0, 1}, n, {0, 10, 0, 1}, 0.0f);
        for (const Vec4& axis : {m.axisU, m.axisV}) {
            EXPECT_NEAR(axis.x * n.x + axis.y * n.y + axis.z * n.z, 0.0f, 1e-5f);
            EXPECT_NEAR(std::sqrt(axis.x * axis.x + axis.y * axis.y + axis.z * axis.z), 1.0f, 1e-5f);
        }
        // The two axes must also be at right angles to each other, or a square drawn along them
        // would be skewed.
        EXPECT_NEAR(m.axisU.x * m.axisV.x + m.axisU.y * m.axisV.y + m.axisU.z * m.axisV.z, 0.0f, 1e-5f);
    }
}

TEST(TrajectoryDisplay, TheColoursReadAsFloatArraysOrComponentsAndARingCountOutOfRangeIsRefused) {
    // Covers both forms a colour may take: an array of four floats, and named components, here
    // without a W.
    std::vector<uint8_t> image = ItemTree(
        R"({"name": "ColorFrom", "type": "FLOAT", "array": true, "values": [1.0, 0.5, 0.25, 0.75]},
           {"name": "SidesColor", "type": "V", "children": [{"name": "X", "type": "FLOAT", "value": 0.2},
             {"name": "Y", "type": "FLOAT", "value": 0.4}, {"name": "Z", "type": "FLOAT", "value": 0.6}]},
           {"name": "SidesSubdivision", "type": "SINT32", "value": 100000})");
    CTrajectoryDisplaySettings s;
    ReadTrajectoryDisplaySettings(s, Root(image));
    EXPECT_FLOAT_EQ(s.ColorFrom.y, 0.5f);
    EXPECT_FLOAT_EQ(s.ColorFrom.w, 0.75f);
    EXPECT_FLOAT_EQ(s.SidesColor.z, 0.6f);
    // The components gave no W, so the colour stays opaque.
    EXPECT_FLOAT_EQ(s.SidesColor.w, 1.0f);
    EXPECT_FLOAT_EQ(s.ColorTo.x, 0.0f) << "an absent colour keeps its default";
    // The 100000 in the data is not taken over.
    EXPECT_EQ(s.SidesSubdivision, 10);
}

}  // namespace
}  // namespace path_preview_test
