// Poses sampled on a hand surface, the blend of two surfaces and the step counts of a sweep.
#include <gtest/gtest.h>

#include <cmath>

#include "game/hero/hands/constraint_surfaces.h"

namespace {

// Pins down how a hand surface turns an angle and a magnitude into a pose. The grids are filled so
// that the position of a sample spells out its own row and column, which lets a test tell from the
// sampled position alone which samples were mixed and with what weight. Two such grids, set apart
// by their z, then show how far a timed blend has come. The direction angles and the step counts
// of a sweep are checked on plain vectors and need no surface.
constexpr float kTwoPi = 2.0f * kPi;

// 8 rows of 64 columns: sample (r, c) lies at (r, c, offset); the base pose at (-1, 0, offset).
void Fill(CConstraintSurface& s, float offset, uint32_t rows = 8, uint32_t columns = 64) {
    // A fatal gtest assertion returns from the function it stands in, so this helper has to return
    // void, and a failed allocation skips the writes below.
    ASSERT_TRUE(s.AllocRows(rows, columns));
    // The base lies one step before row 0, so x grows evenly with the magnitude: x = magnitude *
    // rows - 1.
    s.basePosition = {-1.0f, 0.0f, offset, 1.0f};
    for (uint32_t r = 0; r < rows; ++r)
        for (uint32_t c = 0; c < columns; ++c)
            s.At(r, c).position = {float(r), float(c), offset, 1.0f};
}

TEST(HandSurfaceSampling, MagnitudeAndAngleChooseRowsAndColumns) {
    CConstraintSurface s;
    Fill(s, 0.0f);
    const float column = kTwoPi / 64.0f;
    // Row r is reached at magnitude (r + 1) / 8. Magnitude 0.3 is 2.4 steps from the base, hence x
    // 1.4; magnitude 0.0625 is half a step, which also halves column 3 against the base's 0 and
    // gives y 1.5.
    const struct {
        const char* what;
        float angle, magnitude;
        float x, y;  // row, column the position lands on
    } cases[] = {
        {"magnitude 0: the base pose", 3 * column, 0.0f, -1.0f, 0.0f},
        {"magnitude 1: the last row", 3 * column, 1.0f, 7.0f, 3.0f},
        {"0.3 of 8 rows: rows 1 and 2 at 0.4", 3 * column, 0.3f, 1.4f, 3.0f},
        {"0.0625: half-way from the base to row 0", 3 * column, 0.0625f, -0.5f, 1.5f},
        {"half a column: between two columns", 3.5f * column, 1.0f, 7.0f, 3.5f},
        {"above 1: held to the last row", 0.0f, 1.5f, 7.0f, 0.0f},
    };
    for (const auto& c : cases) {
        Vec4 p;
        ASSERT_TRUE(SampleSurfacePose(&s, c.angle, c.magnitude, &p, nullptr)) << c.what;
        EXPECT_NEAR(p.x, c.x, 1e-4f) << c.what;
        EXPECT_NEAR(p.y, c.y, 1e-3f) << c.what;
    }
    // Just short of a full turn: between the last column and column 0.
    Vec4 p;
    // The angle is 63.5 columns, so the upper neighbour would be a column 64 that the grid does
    // not have; it wraps to column 0 and y becomes 31.5.
    ASSERT_TRUE(SampleSurfacePose(&s, kTwoPi - 0.5f * column, 1.0f, &p, nullptr));
    EXPECT_NEAR(p.y, 0.5f * 63.0f, 1e-2f) << "half of column 63 and half of column 0";
    // No surface, or one without rows: nothing written.
    Vec4 untouched = {9, 9, 9, 9};
    CConstraintSurface empty;
    EXPECT_FALSE(SampleSurfacePose(nullptr, 0.0f, 0.5f, &untouched, nullptr));
    EXPECT_FALSE(SampleSurfacePose(&empty, 0.0f, 0.5f, &untouched, nullptr));
    EXPECT_EQ(untouched.x, 9.0f);
}

TEST(HandSurfaceSampling, RotationsAreInterpolatedOnTheSphereAndTheMatrixHoldsThePose) {
    CConstraintSurface s;
    Fill(s, 0.0f, 2, 4);
    // Row 0 turned a quarter about Y, the base pose not turned: half-way is an eighth.
    const float h = std::sqrt(0.5f);
    for (uint32_t c = 0; c < 4; ++c)
        s.At(0, c).rotation = {0, h, 0, h};
    Vec4 rotation;
    // With two rows a magnitude of 0.25 is half a step. Either output may be null when only the
    // other is wanted.
    ASSERT_TRUE(SampleSurfacePose(&s, 0.0f, 0.25f, nullptr, &rotation));
    // An eighth of a turn has the half angle pi / 8, so y is about 0.383 and w about 0.924; a
    // plain average of the two quaternions would give 0.354 and 0.854.
    EXPECT_NEAR(rotation.y, std::sin(kPi / 8), 1e-4f);
    EXPECT_NEAR(rotation.w, std::cos(kPi / 8), 1e-4f);
    Mat44 m;
    ASSERT_TRUE(SampleSurfacePoseMatrix(&s, 0.0f, 0.0f, m));
    EXPECT_FLOAT_EQ(m.r[3].x, -1.0f);
    EXPECT_FLOAT_EQ(m.r[3].w, 1.0f);
    EXPECT_FLOAT_EQ(m.r[0].x, 1.0f);
}

TEST(HandSurfaceSampling, DirectionsGiveAnglesFromZTowardsX) {
    // The angles run on past pi, so -X gives 1.5 pi and not -0.5 pi.
    const struct {
        Vec4 d;
        float angle;
    } cases[] = {
        {{0, 0, 1, 0}, 0.0f}, {{1, 0, 0, 0}, 0.5f * kPi}, {{0, 0, -1, 0}, kPi}, {{-1, 0, 0, 0}, 1.5f * kPi}};
    for (const auto& c : cases)
        EXPECT_NEAR(HandDirectionAngle(c.d), c.angle, 1e-5f) << c.d.x << " " << c.d.z;
}

TEST(HandSurfaceSampling, ABlendOfHalfASecondIsHalfWayAtAQuarter) {
    CHandlingConstraintSurfaces table;
    table.Create();
    CConstraintSurfaceGroup* group = table.AddGroup(2);
    ASSERT_NE(group, nullptr);
    Fill(*group->first, 0.0f);
    // The grids differ only in z, 0 against 2, so the z of a blended sample is twice the blend
    // weight.
    Fill(*group->first->next, 2.0f);
    group->first->next->key = 77;
    CHandSurfaceSelection selection;
    ASSERT_TRUE(selection.Init(group));
    selection.Select(0xFFFFFFFFu, 0.5f);
    EXPECT_EQ(selection.Current(), group->first) << "no surface to blend from: the found one at once";
    selection.Select(77, 0.5f);
    Vec4 p;
    // Until the first update the blend samples the source.
    ASSERT_TRUE(SampleSurfacePose(selection.Current(), 0.0f, 0.5f, &p, nullptr));
    EXPECT_NEAR(p.z, 0.0f, 1e-5f);
    // A quarter of a second out of half a second is weight 0.5, so z is 1.
    selection.Update(0.25f);
    ASSERT_TRUE(SampleSurfacePose(selection.Current(), 0.0f, 0.5f, &p, nullptr));
    EXPECT_NEAR(p.z, 1.0f, 1e-5f);
    selection.Update(0.25f);
    // Compared by pointer: a finished blend hands out the target surface itself.
    EXPECT_EQ(selection.Current(), group->first->next);
    EXPECT_FALSE(selection.Blending());
    // An unknown key finds the group's first surface.
    selection.Select(5, 0.0f);
    EXPECT_EQ(selection.Current(), group->first);
}

TEST(HandSurfaceSampling, SweepStepsFollowTheTurnTheMagnitudeAndTheDistance) {
    const Vec4 z = {0, 0, 1, 0}, x = {1, 0, 0, 0}, back = {0, 0, -1, 0};
    // With a limit of 10 the counts fit 2 + 8 * share, where a half turn is the full share: a
    // quarter turn gives 2 + 4, a magnitude change of 0.25 gives 2 + 2.
    EXPECT_EQ(SweepStepsBetween(z, x, 0.5f, 0.5f, 10), 6) << "a quarter turn";
    EXPECT_EQ(SweepStepsBetween(z, z, 0.25f, 0.5f, 10), 4) << "dm 0.25";
    EXPECT_EQ(SweepStepsBetween(z, z, 0.5f, 0.5f, 10), 2) << "equal poses";
    EXPECT_EQ(SweepStepsBetween(z, back, 0.5f, 0.5f, 10), 10) << "a half turn";
    EXPECT_EQ(SweepStepsBetween(z, x, 0.5f, 0.0f, 10), 6) << "no end magnitude: the start direction, dm 0.5";
    EXPECT_EQ(SweepStepsBetween(z, x, 0.5f, 0.5f, 2), 2);
    EXPECT_EQ(SweepStepsForDistance(0.0f, 10), 2);
    // Distance 0.5 already reaches the limit, and longer ones are held there.
    EXPECT_EQ(SweepStepsForDistance(0.5f, 10), 10);
    EXPECT_EQ(SweepStepsForDistance(0.25f, 10), 6);
    EXPECT_EQ(SweepStepsForDistance(2.0f, 10), 10);
}

}  // namespace
