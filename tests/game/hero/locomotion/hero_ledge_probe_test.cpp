// The ledge probe on a kit scene of boxes: which walls and tops it grips, where the grip point lies, the
// clearance and fit tests, the corner test and the comparison of two hands' wall normals.
#include "game/hero/locomotion/hero_ledge_probe.h"

#include <gtest/gtest.h>

#include <cmath>

#include "tests/game/hero/ledge_scene.h"

namespace hero_ledge_probe_test {
namespace {

using ledge_test::LedgeScene;
using ledge_test::Surface;

constexpr Vec4 kFeet = {0, 0, 0, 1};
constexpr Vec4 kToWall = {0, 0, 1, 0};

bool Probe(const Vec4& origin, GripCandidate* out, uint32_t flags = 0, const CLedgeProbeBody* body = nullptr,
           float angle = 60.0f, const Vec4& direction = kToWall) {
    static const CLedgeProbeBody kBody;
    LedgeProbeRequest request = MakeLedgeProbeRequest(origin, direction, body ? body : &kBody, angle);
    request.Flags = flags;
    return ProbeLedge(request, out);
}

TEST(LedgeProbe, APlainWallTopGivesTheGripPointOnTheFaceAtTheTopsHeight) {
    LedgeScene scene;
    scene.Wall(2.3f);
    GripCandidate c;
    ASSERT_TRUE(Probe(kFeet, &c));
    EXPECT_TRUE(IsGripCandidateValid(c));
    EXPECT_NEAR(c.Point.x, 0.0f, 1e-4f);
    EXPECT_NEAR(c.Point.y, 2.3f, 1e-4f);
    EXPECT_NEAR(c.Point.z, 0.5f, 1e-4f);
    EXPECT_FLOAT_EQ(c.Point.w, 1.0f);
    EXPECT_NEAR(c.WallNormal.z, -1.0f, 1e-5f);
    EXPECT_NEAR(c.TopNormal.y, 1.0f, 1e-5f);
    EXPECT_NEAR(c.TopOutward.z, -1.0f, 1e-5f);  // out over the edge, toward the hero
    EXPECT_FALSE(c.NoClimb);
    EXPECT_FALSE(c.LosesGrip);
    EXPECT_EQ(c.Body, nullptr);  // a static box has no controller
}

TEST(LedgeProbe, TheTopMustLieAtLeastFiveCentimetresBelowTheTopRaysStart) {
    // The first wall ray hits at 2.1, the top ray starts at 2.45.
    const struct {
        float top;
        bool found;
    } cases[] = {{2.41f, false}, {2.40f, true}, {2.2f, true}};
    for (const auto& c : cases) {
        LedgeScene scene;
        scene.Wall(c.top);
        GripCandidate out;
        EXPECT_EQ(Probe(kFeet, &out), c.found) << c.top;
        EXPECT_EQ(IsGripCandidateValid(out), c.found) << c.top;
    }
}

TEST(LedgeProbe, MaterialFlagsDecideWhichSurfacesCount) {
    const struct {
        const char* what;
        uint32_t wallFlags, topFlags;
        bool found, noClimb, losesGrip;
    } cases[] = {
        {"plain", 0, 0, true, false, false},
        {"wall not grippable", kLedgeNotGrippable, 0, false, false, false},
        {"top not grippable", 0, kLedgeNotGrippable, false, false, false},
        {"restricted wall", kLedgeRestricted, 0, false, false, false},
        {"restricted wall allowed", kLedgeRestricted | kLedgeAllowsRestricted, 0, true, false, false},
        {"restricted top", 0, kLedgeRestricted, false, false, false},
        {"no climb", 0, kLedgeNoClimb, true, true, false},
        {"loses grip", 0, kLedgeLosesGrip, true, false, true},
    };
    for (const auto& c : cases) {
        LedgeScene scene;
        // The wall below 2.25, a slab on top of it carrying the top's material.
        scene.Wall(2.25f, 0.5f, Surface(c.wallFlags));
        scene.Box({-2, 2.25f, 0.5f, 1}, {2, 2.3f, 1.0f, 1}, Surface(c.topFlags));
        GripCandidate out;
        ASSERT_EQ(Probe(kFeet, &out), c.found) << c.what;
        EXPECT_EQ(out.NoClimb, c.noClimb) << c.what;
        EXPECT_EQ(out.LosesGrip, c.losesGrip) << c.what;
    }
}

TEST(LedgeProbe, ANotGrippableWallEndsTheProbeEvenWhenTheLowerRayWouldMeetAGoodWall) {
    LedgeScene scene;
    // The upper ray (2.1) meets the not-grippable band; the lower ray (2.0) would meet a plain wall whose
    // ledge lies just under the band.
    scene.Box({-2, 2.05f, 0.5f, 1}, {2, 2.3f, 1.0f, 1}, Surface(kLedgeNotGrippable));
    scene.Wall(2.05f, 0.5f);
    EXPECT_FALSE(Probe(kFeet, nullptr));
    // The same wall with a plain band is gripped at the band's top.
    LedgeScene plain;
    plain.Box({-2, 2.05f, 0.5f, 1}, {2, 2.3f, 1.0f, 1});
    plain.Wall(2.05f, 0.5f);
    GripCandidate out;
    ASSERT_TRUE(Probe(kFeet, &out));
    EXPECT_NEAR(out.Point.y, 2.3f, 1e-4f);
}

// The two vertical clearance rays cover the same 0.45 below the hands, from either end: the downward one
// also finds a shelf the upward one starts inside; neither reaches further down.
TEST(LedgeProbe, TheClearanceRaysCoverTheHandsSpaceFromBothEnds) {
    const struct {
        const char* what;
        float bottom, top;
        bool found;
    } cases[] = {{"shelf holding the upward ray's start", 1.5f, 2.08f, false},
                 {"crate further below", 1.0f, 1.6f, true}};
    for (const auto& c : cases) {
        LedgeScene scene;
        scene.Wall(2.3f);
        scene.Box({-2, c.bottom, 0.3f, 1}, {2, c.top, 0.45f, 1});
        EXPECT_EQ(Probe(kFeet, nullptr), c.found) << c.what;
    }
}

TEST(LedgeProbe, ClearanceRaysRefuseAnObstacleUnderTheEdgeUnlessTheProbeIsQuick) {
    LedgeScene scene;
    scene.Wall(2.3f);
    // A rail in front of the wall at forearm height, below the wall rays.
    scene.Box({-2, 1.95f, 0.35f, 1}, {2, 2.05f, 0.45f, 1});
    EXPECT_FALSE(Probe(kFeet, nullptr));
    GripCandidate quick;
    EXPECT_TRUE(Probe(kFeet, &quick, LedgeProbeRequest::kQuick));
    EXPECT_NEAR(quick.Point.y, 2.3f, 1e-4f);
}

TEST(LedgeProbe, TheFitTestPlacesTheHeroShapeUnderTheGripPoint) {
    kit::Shape* capsule = kit::CreateCapsule({0, 0.5f, 0, 0}, {0, -0.5f, 0, 0}, 0.3f);
    CLedgeProbeBody body;
    body.Shape = capsule;
    body.ShapeRaise = 0.9f;
    {
        LedgeScene scene;
        scene.Wall(2.3f);
        EXPECT_TRUE(Probe(kFeet, nullptr, LedgeProbeRequest::kFitTest, &body));
        // A crate where his hanging legs go (0.5 in front of the face, 2.2 under the top).
        scene.Box({-0.2f, 0.4f, -0.2f, 1}, {0.2f, 0.8f, 0.2f, 1});
        EXPECT_FALSE(Probe(kFeet, nullptr, LedgeProbeRequest::kFitTest, &body));
        EXPECT_TRUE(Probe(kFeet, nullptr, 0, &body));  // without the flag the crate does not matter
    }
    capsule->RemoveReference();
}

TEST(LedgeProbe, TheWallMustFaceTheDirectionWithinTheAngle) {
    LedgeScene scene;
    // Probing 70 degrees away from the wall's inward normal: only a 90-degree probe takes it.
    scene.Wall(2.3f);
    const float a = 70.0f * 3.14159265f / 180.0f;
    const Vec4 turned = {std::sin(a), 0, std::cos(a), 0};
    const Vec4 origin = {0, 0, 0.3f, 1};
    EXPECT_FALSE(Probe(origin, nullptr, 0, nullptr, 60.0f, turned));
    EXPECT_TRUE(Probe(origin, nullptr, 0, nullptr, 90.0f, turned));
}

TEST(LedgeProbe, AZeroAngleTakesOnlyAWallStraightAhead) {
    LedgeScene scene;
    scene.Wall(2.3f);
    EXPECT_TRUE(Probe(kFeet, nullptr, 0, nullptr, 0.0f));
    EXPECT_FALSE(Probe(kFeet, nullptr, 0, nullptr, 0.0f, ledge::Normalized3({0.1f, 0, 1, 0})));
}

TEST(LedgeProbe, HangPointAndApproachVelocity) {
    const Vec4 zero = ledge::Normalized3({0, 0, 0, 0});
    EXPECT_EQ(zero.x, 0.0f);
    EXPECT_EQ(zero.y, 0.0f);
    EXPECT_EQ(zero.z, 0.0f);
    const Vec4 hang = HangPointFromLedge({1, 3, 2, 1}, {0, 0, -1, 0});
    EXPECT_FLOAT_EQ(hang.y, 0.8f);
    EXPECT_FLOAT_EQ(hang.z, 1.6f);
    EXPECT_FLOAT_EQ(hang.w, 1.0f);
    // 0.5 m/s at most along the axis and vertically; nothing within a millimetre.
    const struct {
        Vec4 target;
        float vz, vy;
    } cases[] = {
        {{0, 0, 1, 1}, 0.5f, 0.0f},
        {{0, 0, 0.004f, 1}, 0.4f, 0.0f},
        {{0, -2, 0, 1}, 0.0f, -0.5f},
        {{0, 0.0005f, 0.0005f, 1}, 0, 0},
    };
    for (const auto& c : cases) {
        Vec4 v = {0, 0, 0, 0};
        ApproachVelocity({0, 0, 0, 1}, c.target, {0, 0, 1, 0}, 0.01f, v);
        EXPECT_NEAR(v.z, c.vz, 1e-4f);
        EXPECT_NEAR(v.y, c.vy, 1e-4f);
    }
}

TEST(LedgeProbe, TheCornerTestFindsTheUnsupportedSideOfAnEdge) {
    LedgeScene scene;
    // A floor under z < 0.1: the hero stands at its edge facing +z.
    scene.Box({-2, -1, -2, 1}, {2, 0, 0.1f, 1});
    CEdgeCornerResult r;
    ASSERT_TRUE(TestEdgeCorners(kFeet, {0, 0, 1, 0}, 0.3f, 0.2f, 1.0f, r));
    EXPECT_EQ(r.count, 2);
    EXPECT_FALSE(r.supported[0]);  // front +s
    EXPECT_TRUE(r.supported[1]);   // back +s
    EXPECT_FALSE(r.supported[2]);  // front -s
    EXPECT_TRUE(r.supported[3]);   // back -s
    EXPECT_NEAR(r.unsupportedMean.z, 0.3f, 1e-5f);
    EXPECT_NEAR(r.unsupportedMean.x, 0.0f, 1e-5f);
    EXPECT_FLOAT_EQ(r.unsupportedMean.w, 1.0f);
    // Standing on the floor: the fourth ray is not cast once three corners carry him.
    const int before = scene.rays;
    EXPECT_FALSE(TestEdgeCorners({0, 0, -1, 1}, {0, 0, 1, 0}, 0.3f, 0.2f, 1.0f, r));
    EXPECT_EQ(scene.rays - before, 3);
    EXPECT_EQ(r.count, 3);
}

TEST(LedgeProbe, HandNormalsOfAStraightLedgeGiveZeroAndACornerLeansToTheTurnedHand) {
    const float limit = 15.0f * 3.14159265f / 180.0f;
    float angle = -1;
    bool verdict = false;
    // A straight ledge: both normals perpendicular to the line between the hands.
    EXPECT_FLOAT_EQ(CompareHandNormals({0.4f, 2, 0, 1}, {0, 0, -1, 0}, {0, 0, -1, 0}, {-0.4f, 2, 0, 1}, limit,
                                       &angle, &verdict),
                    0.0f);
    EXPECT_NEAR(angle, 0.0f, 1e-3f);
    EXPECT_TRUE(verdict);
    // A corner: the left hand's wall turned 90 degrees toward the line between the hands.
    const float r = CompareHandNormals({0.4f, 2, 0, 1}, {1, 0, 0, 0}, {0, 0, -1, 0}, {-0.4f, 2, 0, 1}, limit,
                                       &angle, &verdict);
    EXPECT_FLOAT_EQ(r, 1.0f);
    EXPECT_NEAR(angle, 3.14159265f / 2, 1e-4f);
    // The sign of the turn decides the verdict past the limit.
    CompareHandNormals({0.4f, 2, 0, 1}, {-1, 0, 0, 0}, {0, 0, -1, 0}, {-0.4f, 2, 0, 1}, limit, &angle,
                       &verdict);
    const bool other = verdict;
    CompareHandNormals({0.4f, 2, 0, 1}, {1, 0, 0, 0}, {0, 0, -1, 0}, {-0.4f, 2, 0, 1}, limit, &angle,
                       &verdict);
    EXPECT_NE(other, verdict);
}

}  // namespace
}  // namespace hero_ledge_probe_test
