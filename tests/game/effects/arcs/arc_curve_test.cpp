// Arc curves: the sampled control points, the strip widths and colours, growth and its speed, ageing and
// looping through the arc, and the branch tree with where branches start and which waypoint they take.
#include "game/effects/arcs/arc_curve.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <vector>

#include "engine/platform/math/gameplay_math.h"
#include "engine/render/core/displaylists/batch.h"
#include "engine/render/core/geometry/material.h"
#include "game/effects/arcs/electric_arc.h"

namespace {

// The chord runs 2 units along +X from the origin, so on an evenly paced curve parameter t sits at
// x = 2t, and anything in y or z comes from jitter, waypoints or moved ends.
constexpr Vec4 kSource = {0, 0, 0, 1};
constexpr Vec4 kDest = {2, 0, 0, 1};
constexpr Vec4 kPlusX = {1, 0, 0, 0};
constexpr float kDt = 0.125f;

// Gives an arc with apertures and jitter 0 a root of n points, grown as asked and attached.
void Start(CElectricArc& arc, uint32_t n, float tangents, float growth = 1.0f) {
    // The settings go in before Init, which copies them into the curve tree; the root's
    // tangentSrcScale, for one, is the arc's tangentSrc at that moment.
    arc.tangentSrc = arc.tangentDest = tangents;
    arc.nbControlPointMin = arc.nbControlPointMax = int32_t(n);
    arc.Init(nullptr);
    // Count and attach index are set by hand after Init, so that the tests know the exact number
    // of points. A curve that has been reset holds 0 and -1 here instead.
    arc.root.pointCount = n;
    arc.root.attachIndex = 0;
    arc.root.growth = growth;
}
void Step(CElectricArc& arc, const Vec4& src = kSource, const Vec4& dest = kDest) {
    arc.Update(src, dest, kPlusX, kPlusX, kDt);
}

class ArcCurveTest : public ::testing::Test {
  protected:
    // The member hides the free function of the same name, so the :: is needed to reach the helper
    // at namespace scope.
    void Start(uint32_t n, float tangents, float growth = 1.0f) { ::Start(arc, n, tangents, growth); }
    void Step(const Vec4& src = kSource, const Vec4& dest = kDest) { ::Step(arc, src, dest); }

    CElectricArc arc;
};

// With tangents 0 the Hermite form leaves x = 2(3t² - 2t³). At t = 0.25 that is 2 x (0.1875 -
// 0.03125) = 0.3125, and the point at 0.75 mirrors it at 1.6875. With tangents 2 the cubic and
// square terms cancel and x = 2t remains.
TEST(ArcCurveShapeTest, PointsFollowTheHermiteCurveOfTheEndTangents) {
    struct Case {
        float tangents;
        std::vector<float> x;
    };
    // Tangents 2 on a chord of 2 make the curve a straight line at even speed; tangents 0 ease in and out.
    for (const Case& c :
         {Case{2.0f, {0, 0.5f, 1.0f, 1.5f, 2.0f}}, Case{0.0f, {0, 0.3125f, 1.0f, 1.6875f, 2.0f}}}) {
        // Both cases start from the same generator state, whatever ran before.
        SeedRand15(7);
        CElectricArc arc;
        ::Start(arc, 5, c.tangents);
        ::Step(arc);
        for (uint32_t i = 0; i < 5; ++i) {
            const Vec4& p = arc.root.strip[i].position;
            EXPECT_NEAR(p.x, c.x[i], 1e-5f) << "tangents " << c.tangents << " point " << i;
            EXPECT_EQ(p.y, 0.0f);
            EXPECT_EQ(p.z, 0.0f);
            EXPECT_NEAR(p.w, 1.0f, 1e-6f);
            // With tangents 0 the curve stands still at both ends, where it has no direction.
            const bool still = c.tangents == 0.0f && (i == 0 || i == 4);
            EXPECT_NEAR(arc.root.strip[i].direction.x, still ? 0.0f : 1.0f, 1e-5f);
        }
    }
}

TEST_F(ArcCurveTest, TheStripKeepsItsRadiusOverTheFirstHalfAndNarrowsToTheTip) {
    arc.radiusSrc = arc.radiusDest = 0.2f;
    arc.colorSrc = {1, 0, 0, 1};
    arc.colorDest = {0, 0, 1, 0};
    arc.flags = 1;
    Start(5, 2.0f);
    Step();
    // The five points lie at t = 0, 0.25, 0.5, 0.75 and 1. Past the middle the width falls
    // linearly to nothing, so t = 0.75 keeps half of 0.2.
    const float expected[] = {0.2f, 0.2f, 0.2f, 0.1f, 0.0f};
    for (uint32_t i = 0; i < 5; ++i)
        EXPECT_FLOAT_EQ(arc.root.strip[i].halfWidth, expected[i]) << i;
    EXPECT_EQ(arc.root.strip[0].flags, 5u) << "the arc's flags with 4 added";
    // Point 0: red, alpha 1. Point 4: blue; the alpha parameter is 2 odd indices / 2.5 = 0.8, alpha 0.2.
    EXPECT_EQ(arc.root.strip[0].color, 0xFF0000FFu);
    // Colours pack alpha in the top byte and red in the lowest. The expected alpha repeats the
    // float steps and the truncation, because 0.2 x 255 falls right at 51, where the last bit of
    // rounding decides between two byte values.
    const float alpha = 1.0f + (0.0f - 1.0f) * (2.0f / 2.5f);
    EXPECT_EQ(arc.root.strip[4].color, uint32_t(int32_t(alpha * 255.0f)) << 24 | 0xFF0000u);
}

TEST_F(ArcCurveTest, GrowthRunsAtTheChordSpeedAndAZeroChordFreezesIt) {
    arc.speedSrc = 2.0f;  // speed = 0.5 x 2 x 2 / length
    // Growth starts at 0, so the first frame can do no more than work out the speed, here 0.5 x 2
    // x 2 / 2 = 1. The second frame then moves growth by 1 x 0.125.
    Start(5, 2.0f, 0.0f);
    Step();
    EXPECT_FLOAT_EQ(arc.root.speed, 1.0f);
    EXPECT_EQ(arc.root.growth, 0.0f) << "growth moves with the previous frame's speed";
    Step();
    EXPECT_FLOAT_EQ(arc.root.growth, kDt);
    EXPECT_NEAR(arc.root.strip[4].position.x, 2.0f * kDt, 1e-5f) << "the tip sits at parameter growth";
    // Source and destination coincide, which leaves no length to divide by; the speed must come
    // out as 0, not as infinity or NaN.
    Step(kDest, kDest);
    EXPECT_EQ(arc.root.speed, 0.0f);
    // Growth is read after the first zero-chord frame, since that frame may still move it with the
    // speed of the frame before. From the next frame on it has to stand still.
    const float frozen = arc.root.growth;
    Step(kDest, kDest);
    EXPECT_EQ(arc.root.growth, frozen);
    // The tangent collapses along with the chord, although the direction passed in is still +X and
    // the tangent setting is still 2.
    EXPECT_EQ(arc.root.srcTangent.x, 0.0f);
}

TEST(ArcCurveLifeTest, AnArcAtItsLifeTimeStillUpdatesAndALoopingOneResetsOnlyPastIt) {
    for (const bool loop : {true, false}) {
        CElectricArc arc;
        arc.loop = loop;
        Start(arc, 5, 2.0f);
        // The age equals the life time exactly, which pins the comparison: an arc is over when its
        // age is greater, not when it is equal. The expected 1.0 + kDt also relies on a default
        // life time of 1.
        arc.root.age = arc.lifeTime;
        Step(arc);
        EXPECT_FLOAT_EQ(arc.root.age, 1.0f + kDt) << "updated at age = lifeTime";
        EXPECT_NEAR(arc.root.strip[4].position.x, 2.0f, 1e-5f);
        // The age is now 1.125, past the life time. Both ends move to y = 5 so that an update
        // which should not happen would show in the strip's positions.
        Step(arc, {0, 5, 0, 1}, {2, 5, 0, 1});
        if (loop) {
            EXPECT_EQ(arc.root.pointCount, 0u);
            EXPECT_EQ(arc.root.attachIndex, -1);
            EXPECT_EQ(arc.root.age, 0.0f);
        } else {
            EXPECT_FLOAT_EQ(arc.root.age, 1.0f + kDt) << "a non-looping arc stays as it was";
            EXPECT_EQ(arc.root.strip[4].position.y, 0.0f);
        }
    }
}

TEST(ArcCurveRatioTest, ClampsForEitherOrderOfTheRange) {
    struct Case {
        float x, a, b, ratio;
    };
    // The ratio is (x - a) / (b - a), held to 0 ... 1. A falling range works the same way: 1.5 in
    // 2 ... 1 gives -0.5 / -1 = 0.5, and 3 gives -1, held to 0. An empty range must not divide by
    // zero; it yields 1 for x below it and 0 for x on it.
    for (const Case& c :
         {Case{0.5f, 0, 2, 0.25f}, Case{-1, 0, 2, 0}, Case{3, 0, 2, 1}, Case{1.5f, 2, 1, 0.5f},
          Case{3, 2, 1, 0}, Case{0, 2, 1, 1}, Case{1, 1, 1, 0}, Case{0.5f, 1, 1, 1}})
        EXPECT_EQ(ArcRatio(c.x, c.a, c.b), c.ratio) << c.x << " in " << c.a << " ... " << c.b;
}

TEST_F(ArcCurveTest, FadeRampsInOverBornTimeAndOutFromDeathTime) {
    arc.bornTime = 0.25f;
    arc.deathTime = 0.5f;
    arc.colorSrc = arc.colorDest = {1, 1, 1, 1};
    Start(5, 2.0f);
    // Step adds kDt before the opacity is worked out, so the age set here is one frame less than
    // the age being tested. At 0.125 of a 0.25 born time the arc is half faded in.
    arc.root.age = 0.0f;
    Step();  // age 0.125
    EXPECT_FLOAT_EQ(arc.root.opacity, 0.5f);
    // The faded alpha is rounded up: 127.5 becomes 128, where truncation would give 127.
    EXPECT_EQ(arc.root.strip[0].color >> 24, uint32_t(std::ceil(255 * 0.5f)));
    // From the death time 0.5 to the life time 1 the opacity falls from 1 to 0, so age 0.75 gives
    // (1 - 0.75) / (1 - 0.5) = 0.5.
    arc.root.age = 0.625f;
    Step();  // age 0.75
    EXPECT_FLOAT_EQ(arc.root.opacity, 0.5f);
}

TEST_F(ArcCurveTest, PointCountsStayWithinTwoAndThirtyOne) {
    for (const int32_t requested : {1, 2, 40}) {
        arc.nbControlPointMin = requested;
        // Init is not called here, so the link from the curve back to its arc has to be set by
        // hand before PickPointCount can be used.
        arc.root.arc = &arc;
        // With minimum and request equal there is a single possible pick, which leaves the limits
        // as the one thing that changes it: 1 is raised to 2 and 40 is cut to 31.
        arc.root.requestedPointCount = uint32_t(requested);
        arc.root.PickPointCount();
        EXPECT_EQ(arc.root.pointCount, uint32_t(std::clamp(requested, 2, 31))) << requested;
    }
    arc.nbControlPointMin = 12;
    arc.root.requestedPointCount = 16;
    SeedRand15(3);
    // With a real range the count is drawn at random; many draws check that neither end, 12 or 16,
    // is overstepped.
    for (int k = 0; k < 200; ++k) {
        arc.root.PickPointCount();
        EXPECT_GE(arc.root.pointCount, 12u);
        EXPECT_LE(arc.root.pointCount, 16u);
    }
}

TEST_F(ArcCurveTest, JitterMovesInnerPointsAcrossTheirTangentOnly) {
    // The offsets' random draws from a known state: the tests before this one (another shard's choice)
    // leave the generator anywhere.
    SeedRand15(5);
    arc.radiusShiftMin = 0.5f;
    arc.radiusShiftMax = 0.0f;  // clamped to 0.5
    arc.speedSrc = 4.0f;        // speed 4: the offsets reach 0.5 in one frame of 0.125
    Start(5, 2.0f);
    Step();
    Step();
    for (uint32_t j = 1; j < 4; ++j) {
        const Vec4& p = arc.root.strip[j].position;
        // The unjittered points lie at x = 0, 0.5, 1, 1.5 and 2, so an unchanged x proves that the
        // offset is perpendicular to the curve. Equal y and z show that one offset serves both
        // cross axes.
        EXPECT_NEAR(p.x, 0.5f * float(j), 1e-5f) << "nothing along the tangent";
        EXPECT_NE(p.y, 0.0f);
        EXPECT_EQ(p.y, p.z);
    }
    // The two ends take no offset; otherwise the arc would come loose from its source and
    // destination.
    EXPECT_EQ(arc.root.strip[0].position.y, 0.0f);
    EXPECT_EQ(arc.root.strip[4].position.y, 0.0f);
}

TEST_F(ArcCurveTest, WobbledDirectionsStayInsideTheAperture) {
    arc.speedSrc = 100.0f;
    arc.root.arc = &arc;
    // No Update runs in this test, so the speed that drives the wobble is given directly.
    arc.root.speed = 100.0f;
    SeedRand15(11);
    // Tilt and spin are in degrees and are passed by reference: each call moves them on from where
    // the last one left them. They must therefore outlive the loop body and start inside the
    // aperture.
    float tilt = 0.0f, spin = 0.0f;
    const Vec4 up = {0, 1, 0, 0};
    for (int k = 0; k < 100; ++k) {
        const Vec4 d = arc.root.WobbleDirection(kPlusX, 10.0f, tilt, spin, 1.0f);
        EXPECT_NEAR(Vec4LengthXYZW(d), 1.0f, 1e-5f);
        EXPECT_GE(d.x, std::cos(10.0f * 3.14159265f / 180.0f) - 1e-5f);
        EXPECT_LE(std::fabs(tilt), 10.0f);
        EXPECT_LE(std::fabs(spin), 10.0f);
        // A direction along Y has a zero cross product with Y, hence the other axis. Were the
        // result NaN, the comparison below would fail, as comparisons with NaN are false.
        const Vec4 v = arc.root.WobbleDirection(up, 10.0f, tilt, spin, 1.0f);  // along Y: X is the axis
        EXPECT_GE(v.y, std::cos(10.0f * 3.14159265f / 180.0f) - 1e-5f);
    }
}

TEST(ArcBranchTreeTest, EightBranchesMakeOneHundredAndSixtyEightCurvesHalvedPerLevel) {
    CElectricArc arc;
    arc.nbBranch = 8;
    arc.nbControlPointMin = 2;
    arc.nbControlPointMax = 16;
    arc.radiusDest = 0.4f;
    arc.colorDest = {1, 1, 1, 0.8f};
    arc.tangentSrc = 2.0f;
    arc.tangentDest = 3.0f;
    arc.Init(nullptr);
    // The count leaves out the root: 8 + 8x4 + 8x4x2 + 8x4x2x1 = 8 + 32 + 64 + 64 = 168.
    EXPECT_EQ(arc.root.BranchCurveCount(), 168u);
    const CArcCurve* curve = &arc.root;
    const uint32_t counts[] = {8, 4, 2, 1, 0};
    // The requested points halve from level to level but stop at 2, the fewest that still make a
    // segment; the last level would otherwise get 1.
    const uint32_t points[] = {16, 8, 4, 2, 2};
    // The root uses the arc's tangentSrc as it is. The branches start over at 0.25 and halve from
    // there, while the destination scale stays 3 on every level checked.
    const float scales[] = {2.0f, 0.25f, 0.125f, 0.0625f, 0.03125f};
    for (int level = 0; level < 5; ++level) {
        EXPECT_EQ(curve->branchCount, counts[level]) << level;
        EXPECT_EQ(curve->requestedPointCount, points[level]) << level;
        EXPECT_FLOAT_EQ(curve->radiusDest, 0.4f / float(1 << level)) << level;
        EXPECT_FLOAT_EQ(curve->colorDest.w, 0.8f / float(1 << level)) << level;
        EXPECT_FLOAT_EQ(curve->tangentSrcScale, scales[level]) << level;
        EXPECT_EQ(curve->tangentDestScale, 3.0f);
        // The walk goes down through the last child, so an array whose end was left unfilled would
        // show. The leaf at level 4 has no children and ends it.
        if (curve->branchCount) curve = &curve->branches[curve->branchCount - 1];
    }
    arc.Release();
    EXPECT_EQ(arc.root.BranchCurveCount(), 0u);
}

// A straight root of 9 points with 8 branches (step 2: points 7, 5, 3, 1 are tried) and a waypoint beside it.
class ArcBranchSpawnTest : public ::testing::Test {
  protected:
    void Start(float growth) {
        arc.nbBranch = 8;
        arc.nbControlPointMin = arc.nbControlPointMax = 9;
        arc.tangentSrc = arc.tangentDest = 2.0f;
        arc.branch_sensibility = 2.0f;  // every point bends enough
        arc.Init(nullptr);
        arc.root.pointCount = 9;
        arc.root.attachIndex = 0;
        arc.root.growth = growth;
        // The first Update builds the strip before any waypoint exists. SetWaypoints compares
        // candidates with strip point 0, and branches start from strip points, so the waypoint
        // comes second and another Update follows to start the branches.
        arc.Update(kSource, kDest, kPlusX, kPlusX, kDt);
        const CArcStrikeCandidate waypoint{{2, 1, 0, 1}, {0, -1, 0, 0}, 1.0f};
        arc.SetWaypoints(&waypoint, 1);
        arc.Update(kSource, kDest, kPlusX, kPlusX, kDt);
    }
    CElectricArc arc;
};

TEST_F(ArcBranchSpawnTest, NoBranchStartsBelowAThirdOfGrowth) {
    Start(0.3f);
    EXPECT_TRUE(arc.root.activeBranches.empty());
}

TEST_F(ArcBranchSpawnTest, AboveAThirdBranchesStartAtLatePointsTowardTheWaypoint) {
    Start(0.34f);
    // Points spread over the grown part: point 7 of 8 segments sits at 0.34 x 7/8 = 0.2975, and
    // point 5 at 0.34 x 5/8 = 0.2125, which is already too early.
    ASSERT_EQ(arc.root.activeBranches.size(), 1u) << "only point 7 has t above 0.25";
    const CArcCurve& branch = *arc.root.activeBranches[0];
    EXPECT_EQ(branch.attachIndex, 7);
    EXPECT_EQ(branch.waypointIndex, 0);
    // The active list holds pointers into the branches array that Init allocated. Starting a
    // branch takes the first free slot, so the next free one is slot 1.
    EXPECT_EQ(&branch, &arc.root.branches[0]);
    EXPECT_GE(branch.pointCount, 4u);
    // The branch takes over width and position at its attach point, so that it joins the parent
    // strip without a step.
    EXPECT_EQ(branch.radiusSrc, arc.root.strip[7].halfWidth);
    EXPECT_EQ(branch.srcPos.x, arc.root.strip[7].position.x);
    EXPECT_EQ(branch.destPos.y, 1.0f);
    EXPECT_EQ(arc.root.FindFreeBranch(), &arc.root.branches[1]);
}

TEST_F(ArcBranchSpawnTest, BranchesAgeWithTheArcAndAreDroppedPastItsLife) {
    Start(0.34f);
    ASSERT_EQ(arc.root.activeBranches.size(), 1u);
    CArcCurve* branch = arc.root.activeBranches[0];
    // Growth below a third keeps new branches from starting, so any change in the active list
    // comes from ageing alone.
    arc.root.growth = 0.3f;  // no new branch starts
    branch->age = 0.5f;
    arc.Update(kSource, kDest, kPlusX, kPlusX, kDt);
    ASSERT_EQ(arc.root.activeBranches.size(), 1u);
    EXPECT_FLOAT_EQ(branch->age, 0.5f + kDt);
    // The branch's own age of 1.5 is past the arc's life time of 1, while the root is still young;
    // the branch goes and the root stays.
    branch->age = 1.5f;
    arc.Update(kSource, kDest, kPlusX, kPlusX, kDt);
    EXPECT_TRUE(arc.root.activeBranches.empty());
}

// Snapping branches follow the nearest waypoint of every frame, not the one they started toward.
TEST_F(ArcBranchSpawnTest, ASnappingBranchTurnsToTheNearestWaypoint) {
    Start(0.34f);
    ASSERT_EQ(arc.root.activeBranches.size(), 1u);
    const CArcCurve& branch = *arc.root.activeBranches[0];
    ASSERT_EQ(branch.waypointIndex, 0);
    arc.branch_SnapBehavior = 1;
    // Rigidity is equal, so distance decides, and from anywhere on the chord the waypoint at y = 1
    // is nearer than the one at y = 5. The nearer one is put second so that it differs from the
    // index the branch already holds.
    const CArcStrikeCandidate waypoints[] = {{{2, 5, 0, 1}, {0, -1, 0, 0}, 1.0f},
                                             {{2, 1, 0, 1}, {0, -1, 0, 0}, 1.0f}};
    arc.SetWaypoints(waypoints, 2);
    arc.root.growth = 0.3f;  // no new branch starts
    arc.Update(kSource, kDest, kPlusX, kPlusX, kDt);
    ASSERT_EQ(arc.root.activeBranches.size(), 1u);
    EXPECT_EQ(branch.destPos.y, 1.0f) << "toward waypoint 1, the nearer";
    // A branch remembers its waypoint by index, not by position. Index 0 now names the entry at y
    // = 5 of the new list, and without snapping the branch heads there.
    arc.branch_SnapBehavior = 0;
    arc.Update(kSource, kDest, kPlusX, kPlusX, kDt);
    EXPECT_EQ(branch.destPos.y, 5.0f) << "without snapping, toward its own waypoint 0";
}

TEST_F(ArcBranchSpawnTest, ABranchWhoseWaypointIsGoneIsDropped) {
    Start(0.34f);
    ASSERT_EQ(arc.root.activeBranches.size(), 1u);
    // An empty list leaves the stored index 0 pointing at nothing, so the branch has to be dropped
    // before that index is used.
    arc.SetWaypoints(nullptr, 0);
    arc.root.growth = 0.3f;
    arc.Update(kSource, kDest, kPlusX, kPlusX, kDt);
    EXPECT_TRUE(arc.root.activeBranches.empty());
}

// The whole tree runs in the storage Init gave it: no active list outgrows its room, no curve moves.
TEST(ArcBranchTreeTest, AFullArcRunsInItsPreallocatedStorage) {
    SeedRand15(5);
    CElectricArc arc;
    arc.nbBranch = 8;
    arc.nbControlPointMin = arc.nbControlPointMax = 31;
    // The 200 frames below cover 200 x 0.125 = 25 seconds, so with both times at 100 the arc
    // neither fades nor ends during the run.
    arc.lifeTime = 100.0f;
    arc.deathTime = 100.0f;
    arc.speedSrc = 2.0f;
    arc.tangentSrc = arc.tangentDest = 1.0f;
    arc.apertureSrc = arc.apertureDest = 20.0f;
    arc.radiusShiftMin = 0.0f;
    arc.radiusShiftMax = 0.05f;
    arc.branch_sensibility = 2.0f;
    arc.branch_SnapBehavior = 1;
    arc.ray_enable = true;
    arc.ray_sensibility = 2.0f;
    arc.Init(nullptr);
    arc.root.pointCount = 31;
    arc.root.attachIndex = 0;
    arc.Update(kSource, kDest, kPlusX, kPlusX, kDt);
    const CArcStrikeCandidate waypoints[] = {{{1, 1, 0, 1}, {0, -1, 0, 0}, 1.0f},
                                             {{2, -1, 1, 1}, {0, 1, 0, 0}, 2.0f}};
    arc.SetWaypoints(waypoints, 2);
    // A vector that outgrows its capacity moves to a new block, so comparing data pointers before
    // and after reveals any reallocation. This matters because the active lists point straight at
    // the curves.
    std::vector<const void*> storage;
    // A lambda cannot name itself, so it receives itself as an argument in order to recurse into
    // the branches.
    const auto collect = [&storage](const CArcCurve& curve, const auto& self) -> void {
        storage.push_back(curve.activeBranches.data());
        storage.push_back(curve.branches.get());
        for (uint32_t k = 0; k < curve.branchCount; ++k)
            self(curve.branches[k], self);
    };
    collect(arc.root, collect);
    const std::vector<const void*> before = storage;
    size_t mostActive = 0;
    for (int frame = 0; frame < 200; ++frame) {
        arc.Update(kSource, kDest, kPlusX, kPlusX, kDt);
        mostActive = std::max(mostActive, arc.root.activeBranches.size());
    }
    storage.clear();
    collect(arc.root, collect);
    EXPECT_EQ(storage, before);
    EXPECT_GT(mostActive, 0u) << "branches did start";
    EXPECT_LE(mostActive, 8u);
    for (uint32_t i = 0; i < 31; ++i) {
        const Vec4& p = arc.root.strip[i].position;
        EXPECT_TRUE(std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z)) << i;
    }
}

TEST(ArcWaypointTest, TheNearestWaypointWeighsDistanceByRigidityAndKeepsTheEarlierOnTies) {
    CElectricArc arc;
    arc.root.arc = &arc;
    arc.root.strip[0].position = {0, 0, 0, 1};
    struct Case {
        std::vector<CArcStrikeCandidate> waypoints;
        int32_t nearest;
    };
    // The weight is the squared distance times the rigidity: in the third case 1 x 4 = 4 loses to
    // 4 x 0.5 = 2. The search starts from FLT_MAX and needs a strictly smaller product, which is
    // why the earlier entry wins a tie and the last case finds nothing.
    const Case cases[] = {
        {{}, -1},
        {{{{1, 0, 0, 1}, {}, 1.0f}, {{0, 1, 0, 1}, {}, 1.0f}}, 0},         // a tie
        {{{{1, 0, 0, 1}, {}, 4.0f}, {{0, 2, 0, 1}, {}, 0.5f}}, 1},         // 4 against 2
        {{{{1, 0, 0, 1}, {}, FLT_MAX}, {{0, 2, 0, 1}, {}, FLT_MAX}}, -1},  // no product below FLT_MAX
    };
    for (const Case& c : cases) {
        // The list is assigned directly, without the filtering that SetWaypoints does, so the
        // indices are those of the case.
        arc.waypoints = c.waypoints;
        EXPECT_EQ(arc.root.FindNearestWaypoint(0), c.nearest) << c.waypoints.size();
    }
    // Waypoints are present again, so the -1 below can only come from the point index: a full
    // strip of 31 points ends at index 30.
    arc.waypoints = cases[1].waypoints;
    EXPECT_EQ(arc.root.FindNearestWaypoint(31), -1) << "past the last point";
}

TEST(ArcWaypointTest, ACandidateOnTheSourceIsNoWaypoint) {
    CElectricArc arc;
    arc.root.strip[0].position = {1, 1, 1, 1};
    // The limit on the squared distance puts the cut at about 0.0316. The rigidities differ so
    // that the survivor can be recognised: 2 is the middle candidate.
    const CArcStrikeCandidate candidates[] = {
        {{1, 1, 1, 1}, {}, 1.0f}, {{1.04f, 1, 1, 1}, {}, 2.0f}, {{1.03f, 1, 1, 1}, {}, 3.0f}};
    arc.SetWaypoints(candidates, 3);
    ASSERT_EQ(arc.waypoints.size(), 1u) << "0.03 squared is below 0.001, 0.04 squared above";
    EXPECT_EQ(arc.waypoints[0].rigidity, 2.0f);
}

TEST(ArcDrawTest, TheStripAndTheRaysOfBentSegmentsReachTheBatch) {
    oxGfxGenericDisplayListManager manager;
    manager.Init(8, 64 * 1024, 8 * 1024);  // room for the strip and four ray records
    CGenericDisplayList batch{manager, BatchLayout::D};
    batch.Create();
    batch.SetEnabled(true);
    Mat44 camera = kMat44Identity;
    // The camera stands 10 units off the arc along Z and so sees the chord from the side.
    camera.r[3] = {0, 0, 10, 1};
    oxGfxMaterial strip, ray;
    CElectricArc arc;
    arc.directStripMaterial = &strip;
    arc.directRayMaterial = &ray;
    arc.radiusSrc = arc.radiusDest = 0.1f;
    arc.ray_enable = true;
    arc.ray_sensibility = 2.0f;  // a ray on every segment
    // Blue all along, to its rays' ends.
    arc.colorSrc = arc.colorDest = arc.ray_colorDest = {0, 0, 1, 1};
    Start(arc, 5, 2.0f);
    Step(arc);
    for (uint32_t i = 0; i < 4; ++i) {
        EXPECT_EQ(arc.root.rays[i].material, &ray) << i;
        // A ray keeps the full radius even at point 3, where the strip itself has narrowed to
        // 0.05.
        EXPECT_FLOAT_EQ(arc.root.rays[i].radius, 0.1f);
        EXPECT_EQ(arc.root.rays[i].color1, 0xFFFF0000u) << i;
        EXPECT_EQ(arc.root.rays[i].color0, arc.root.strip[i].color) << i;
    }
    // A radius of -1 marks a slot without a ray. Five points have four segments, and Draw must add
    // no record for the fifth slot.
    EXPECT_EQ(arc.root.rays[4].radius, -1.0f) << "no segment after the tip";
    arc.root.Draw(batch, camera);
    ASSERT_EQ(batch.Records().size(), 5u) << "the strip, then a record a ray";
    EXPECT_EQ(batch.Records()[0]->desc.type, uint32_t(kPrimitiveTriangleStrip));
    EXPECT_EQ(batch.Records()[0]->indexCount, 10u) << "two vertices a strip point";
    for (size_t k = 1; k < 5; ++k) {
        EXPECT_EQ(batch.Records()[k]->desc.type, uint32_t(kPrimitiveTriangleList));
        EXPECT_EQ(batch.Records()[k]->indexCount, 6u) << "two triangles a ray";
    }
}

// What one drawing of an arc left in a fresh frame: every vertex and index byte and, per record, its
// primitive and index count.
struct DrawnArc {
    std::vector<uint8_t> vertices, indices;
    std::vector<std::pair<uint32_t, uint32_t>> records;
};

// A full arc (31 points, 8 branches, rays, wobble and jitter) run for a second from the seed, then drawn
// through the strip and beam renderers.
DrawnArc DrawSeededArc(uint32_t seed) {
    // Seeding comes before anything else, so every random draw of the run follows from the seed.
    SeedRand15(seed);
    oxGfxMaterial strip, ray;
    CElectricArc arc;
    arc.directStripMaterial = &strip;
    arc.directRayMaterial = &ray;
    arc.nbBranch = 8;
    arc.nbControlPointMin = arc.nbControlPointMax = 31;
    arc.lifeTime = arc.deathTime = 100.0f;
    arc.speedSrc = 4.0f;
    arc.tangentSrc = arc.tangentDest = 1.0f;
    arc.apertureSrc = arc.apertureDest = 20.0f;
    arc.radiusSrc = arc.radiusDest = 0.1f;
    arc.radiusShiftMin = 0.0f;
    arc.radiusShiftMax = 0.05f;
    arc.branch_sensibility = 2.0f;
    arc.ray_enable = true;
    arc.ray_sensibility = 0.5f;
    arc.Init(nullptr);
    arc.root.pointCount = 31;
    arc.root.attachIndex = 0;
    const CArcStrikeCandidate waypoints[] = {{{1, 1, 0, 1}, {0, -1, 0, 0}, 1.0f},
                                             {{2, -1, 1, 1}, {0, 1, 0, 0}, 2.0f}};
    arc.SetWaypoints(waypoints, 2);
    for (int frame = 0; frame < 8; ++frame)
        arc.Update(kSource, kDest, kPlusX, kPlusX, kDt);
    // A new manager for each drawing starts with empty buffers, so two runs fill the same offsets
    // and can be compared byte for byte.
    oxGfxGenericDisplayListManager manager;
    manager.Init(8, 1024 * 1024, 256 * 1024);
    CGenericDisplayList batch{manager, BatchLayout::D};
    batch.Create();
    batch.SetEnabled(true);
    Mat44 camera = kMat44Identity;
    camera.r[3] = {1, 0, 10, 1};
    arc.root.Draw(batch, camera);
    DrawnArc out;
    const oxGfxDisplayListFrame& frame = manager.EditFrame();
    // The bytes are copied out because the frame belongs to the local manager, which ends with
    // this function. Just the used part is taken; the rest of the buffers is not drawing output.
    out.vertices.assign(frame.vertices, frame.vertices + frame.vertexBytesUsed);
    out.indices.assign(frame.indices, frame.indices + frame.indexBytesUsed);
    for (const auto* record : batch.Records())
        out.records.push_back({record->desc.type, record->indexCount});
    return out;
}

TEST(ArcDrawTest, TheSameSeedDrawsTheSameVerticesAndAnotherSeedOthers) {
    const DrawnArc first = DrawSeededArc(11), again = DrawSeededArc(11), other = DrawSeededArc(12);
    // Two empty drawings would also compare equal, so the run must first be shown to have drawn
    // something.
    ASSERT_FALSE(first.vertices.empty());
    size_t strips = 0, beams = 0;
    for (const auto& [type, indices] : first.records)
        (type == uint32_t(kPrimitiveTriangleStrip) ? strips : beams) += 1;
    EXPECT_GT(strips, 1u) << "the root and branches";
    EXPECT_GT(beams, 0u) << "rays";
    EXPECT_EQ(first.records, again.records);
    // The sizes must match before memcmp, which would otherwise read past the end of the shorter
    // buffer.
    ASSERT_EQ(first.vertices.size(), again.vertices.size());
    EXPECT_EQ(std::memcmp(first.vertices.data(), again.vertices.data(), first.vertices.size()), 0);
    EXPECT_EQ(first.indices, again.indices);
    EXPECT_GT(first.vertices.size(), 31u * 2u * sizeof(CGenericDisplayListVertex)) << "more than the root";
    // Another seed has to change the vertices; otherwise the equality above could hold simply
    // because nothing random reaches the drawing.
    EXPECT_NE(first.vertices, other.vertices);
}

}  // namespace
