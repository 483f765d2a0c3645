/*
 * Checks a probe that casts along the edges of a box around an origin, stores the hits in a fixed
 * set of slots linked from newest to oldest, and derives a plane when enough hits agree. The
 * detection tests put walls into a fake world and call Detect, while the list tests feed AddHit
 * directly. A plane, once found, filters the hits that come later and stays until Reset, so the
 * order of calls matters. Walls and planes share one form: a point P lies on them when n.P + d is
 * 0.
 */
#include "game/objects/actors/surface_probe.h"

#include <gtest/gtest.h>

#include <cmath>

#include "tests/game/objects/fake_physics.h"

namespace {

using zorva::test::FakeWall;
using zorva::test::FakeWorld;

class SurfaceProbeTest : public ::testing::Test {
  protected:
    SurfaceProbeTest() {
        params.origin = {0, 0, 0, 1};
        params.axisA = {1, 0, 0, 0};
        params.axisB = {0, 1, 0, 0};
        params.axisC = {0, 0, 1, 0};
        params.size = 1.0f;
    }

    // Counts what is linked from newest, not the slots marked as in use.
    uint32_t HitCount() const {
        uint32_t n = 0;
        for (const CProbeHit* hit = probe.newest; hit; hit = hit->next)
            ++n;
        return n;
    }

    CQueryResult HitAt(const Vec4& point, const Vec4& normal) {
        CQueryResult result;
        result.position = point;
        result.normal = normal;
        return result;
    }

    FakeWorld world;
    CSurfaceProbeParams params;
    CSurfaceProbe probe;
};

TEST_F(SurfaceProbeTest, NothingAroundFindsNothing) {
    probe.Detect(params);
    // Twelve edges, four along each axis, cast in both directions.
    EXPECT_EQ(world.casts, 24);
    EXPECT_EQ(probe.newest, nullptr);
    EXPECT_EQ(probe.oldest, nullptr);
    EXPECT_EQ(probe.planeFound, 0);
}

TEST_F(SurfaceProbeTest, WallFacingMinusAGivesEightHitsAndItsPlane) {
    world.walls.push_back(FakeWall{{-1, 0, 0, 0}, 0.2f});  // x = 0.2, hit from both sides
    probe.Detect(params);
    // The wall crosses only the four edges along A, and both casts of each edge hit it.
    EXPECT_EQ(HitCount(), 8u);
    ASSERT_EQ(probe.planeFound, 1);
    EXPECT_FLOAT_EQ(probe.plane.x, -1.0f);
    EXPECT_FLOAT_EQ(probe.plane.y, 0.0f);
    EXPECT_FLOAT_EQ(probe.plane.z, 0.0f);
    EXPECT_FLOAT_EQ(probe.plane.w, 0.2f);
    for (const CProbeHit* hit = probe.newest; hit; hit = hit->next) {
        EXPECT_FLOAT_EQ(hit->result.position.x, 0.2f);
        EXPECT_EQ(hit->origin.w, 1.0f);
    }
}

TEST_F(SurfaceProbeTest, LayerFifteenCastsWithoutFilter) {
    // The layer is still at its default here, so these 24 casts record -1; the 24 after the change
    // record 4.
    probe.Detect(params);
    params.layer = 4;
    probe.Detect(params);
    ASSERT_EQ(world.filters.size(), 48u);
    EXPECT_EQ(world.filters.front(), -1);
    EXPECT_EQ(world.filters.back(), 4);
}

TEST_F(SurfaceProbeTest, ThreeCoplanarHitsAreNotEnough) {
    // One-sided pieces of the wall x = 0.2 in front of three of the four A edges.
    FakeWall upper{{-1, 0, 0, 0}, 0.2f};
    // This piece covers the two edges with positive y and the next one covers a single lower edge.
    // The fourth edge stays open, and one-sided walls answer one cast per edge, which gives 2 + 1
    // = 3 hits.
    upper.min.y = 0.0f;
    upper.oneSided = true;
    FakeWall lowerFront = upper;
    lowerFront.min.y = -1e9f;
    lowerFront.max.y = 0.0f;
    lowerFront.min.z = 0.0f;
    world.walls = {upper, lowerFront};
    probe.Detect(params);
    EXPECT_EQ(HitCount(), 3u);
    EXPECT_EQ(probe.planeFound, 0);
}

TEST_F(SurfaceProbeTest, FoundPlaneStaysAndFiltersHitsBehindIt) {
    world.walls.push_back(FakeWall{{-1, 0, 0, 0}, 0.2f});
    probe.Detect(params);
    ASSERT_EQ(probe.planeFound, 1);
    const Vec4 found = probe.plane;
    // The position is judged, not the hit's normal: -0.5 + 0.2 = -0.3, so the hit is dropped. At x
    // = 0.2 the sum is 0 and the hit is kept.
    probe.AddHit(params, HitAt({0.5f, 0, 0, 1}, {0, 1, 0, 0}), {0, 1, 0, 0});  // behind: n.P + d < 0
    EXPECT_EQ(HitCount(), 8u);
    probe.AddHit(params, HitAt({found.w, 0, 0, 1}, {0, 1, 0, 0}), {0, 1, 0, 0});  // exactly on it
    EXPECT_EQ(HitCount(), 9u);
    // A later detection against another wall does not replace it.
    world.walls = {FakeWall{{-1, 0, 0, 0}, 0.0f}};
    probe.Detect(params);
    EXPECT_EQ(probe.plane.w, found.w);
    // Reset empties the hits and clears the flag; the values stay.
    probe.Reset();
    EXPECT_EQ(HitCount(), 0u);
    EXPECT_EQ(probe.planeFound, 0);
    // The old values outlive the reset, so planeFound has to be checked before plane is read.
    EXPECT_EQ(probe.plane.w, found.w);
}

TEST_F(SurfaceProbeTest, TheFiftyFirstHitIsDropped) {
    for (int i = 0; i < 51; ++i)
        probe.AddHit(params, HitAt({float(i), 0, 0, 1}, {0, 1, 0, 0}), {0, 1, 0, 0});
    // The hit at x = 50 is refused; the oldest one is not overwritten to make room for it.
    EXPECT_EQ(HitCount(), 50u);
    EXPECT_EQ(probe.newest->result.position.x, 49.0f);
    EXPECT_EQ(probe.oldest->result.position.x, 0.0f);
    // A freed slot is taken again, as the newest.
    probe.RemoveHit(probe.hits[10]);
    probe.AddHit(params, HitAt({99, 0, 0, 1}, {0, 1, 0, 0}), {0, 1, 0, 0});
    EXPECT_EQ(probe.newest, &probe.hits[10]);
    EXPECT_EQ(HitCount(), 50u);
}

TEST_F(SurfaceProbeTest, RemoveHitKeepsBothEndsRight) {
    for (int i = 0; i < 3; ++i)
        probe.AddHit(params, HitAt({float(i), 0, 0, 1}, {0, 1, 0, 0}), {0, 1, 0, 0});
    probe.RemoveHit(*probe.newest);
    EXPECT_EQ(probe.newest, &probe.hits[1]);
    // previous leads towards newer hits and next towards older ones, so each end has a null on its
    // outer side.
    EXPECT_EQ(probe.newest->previous, nullptr);
    probe.RemoveHit(*probe.oldest);
    EXPECT_EQ(probe.oldest, &probe.hits[1]);
    EXPECT_EQ(probe.oldest->next, nullptr);
    EXPECT_EQ(probe.hits[0].inUse, 0);
}

TEST_F(SurfaceProbeTest, NearDuplicateNormalsKeepTheOldest) {
    // The normal has length 1 and its dot product with (0, 1, 0) is c itself, so the last entry
    // tests that only values above the threshold count as duplicates.
    const float c = 0.999f;  // dot with (0, 1, 0) of (s, c, 0), exactly at the threshold
    const float s = std::sqrt(1.0f - c * c);
    const Vec4 normals[] = {{0, 1, 0, 0}, {1, 0, 0, 0}, {0, 1, 0, 0}, {0, 1, 0, 0}, {s, c, 0, 0}};
    for (const Vec4& n : normals)
        probe.AddHit(params, HitAt({0, 0, 0, 1}, n), n);
    probe.RemoveNearDuplicates();
    EXPECT_EQ(HitCount(), 3u);
    EXPECT_EQ(probe.hits[0].inUse, 1);  // oldest of the (0, 1, 0) group
    EXPECT_EQ(probe.hits[1].inUse, 1);
    EXPECT_EQ(probe.hits[2].inUse, 0);
    EXPECT_EQ(probe.hits[3].inUse, 0);
    EXPECT_EQ(probe.hits[4].inUse, 1);  // at exactly 0.999 it is kept
}

}  // namespace
