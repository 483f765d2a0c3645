#include "game/objects/actors/contact_pool.h"

#include <gtest/gtest.h>

#include <cmath>

#include "tests/game/objects/fake_physics.h"

namespace {

using zorva::test::FakeWall;
using zorva::test::FakeWorld;

class ContactPoolTest : public ::testing::Test {
  protected:
    ContactPoolTest() {
        params.origin = {0, 0, 0, 1};
        params.axisA = {1, 0, 0, 0};
        params.axisB = {0, 1, 0, 0};
        params.axisC = {0, 0, 1, 0};
        params.size = 1.0f;
    }

    uint32_t HitCount() const {
        uint32_t n = 0;
        for (const CContactRecord* hit = probe.head; hit; hit = hit->next)
            ++n;
        return n;
    }

    FakeWorld world;
    CSurfaceProbeParams params;
    CContactPool probe;  // the box probe's pool
};

TEST_F(ContactPoolTest, NothingAroundFindsNothing) {
    probe.Detect(params);
    EXPECT_EQ(world.casts, 24);
    EXPECT_EQ(probe.head, nullptr);
    EXPECT_EQ(probe.tail, nullptr);
    EXPECT_EQ(probe.filterFlag, 0);
}

TEST_F(ContactPoolTest, WallFacingMinusAGivesEightHitsAndItsPlane) {
    world.walls.push_back(FakeWall{{-1, 0, 0, 0}, 0.2f});  // x = 0.2, hit from both sides
    probe.Detect(params);
    EXPECT_EQ(HitCount(), 8u);
    ASSERT_EQ(probe.filterFlag, 1);
    EXPECT_FLOAT_EQ(probe.filterPlane.x, -1.0f);
    EXPECT_FLOAT_EQ(probe.filterPlane.y, 0.0f);
    EXPECT_FLOAT_EQ(probe.filterPlane.z, 0.0f);
    EXPECT_FLOAT_EQ(probe.filterPlane.w, 0.2f);
    for (const CContactRecord* hit = probe.head; hit; hit = hit->next) {
        EXPECT_FLOAT_EQ(hit->hit.position.x, 0.2f);
        EXPECT_EQ(hit->source.w, 1.0f);
    }
}

TEST_F(ContactPoolTest, LayerFifteenCastsWithoutFilter) {
    probe.Detect(params);
    params.layer = 4;
    probe.Detect(params);
    ASSERT_EQ(world.filters.size(), 48u);
    EXPECT_EQ(world.filters.front(), -1);
    EXPECT_EQ(world.filters.back(), 4);
}

TEST_F(ContactPoolTest, ThreeCoplanarHitsAreNotEnough) {
    // One-sided pieces of the wall x = 0.2 in front of three of the four A edges.
    FakeWall upper{{-1, 0, 0, 0}, 0.2f};
    upper.min.y = 0.0f;
    upper.oneSided = true;
    FakeWall lowerFront = upper;
    lowerFront.min.y = -1e9f;
    lowerFront.max.y = 0.0f;
    lowerFront.min.z = 0.0f;
    world.walls = {upper, lowerFront};
    probe.Detect(params);
    EXPECT_EQ(HitCount(), 3u);
    EXPECT_EQ(probe.filterFlag, 0);
}

TEST_F(ContactPoolTest, FoundPlaneStaysAndFiltersHitsBehindIt) {
    world.walls.push_back(FakeWall{{-1, 0, 0, 0}, 0.2f});
    probe.Detect(params);
    ASSERT_EQ(probe.filterFlag, 1);
    const Vec4 found = probe.filterPlane;
    probe.Add(params.origin, {0.5f, 0, 0, 1}, {0, 1, 0, 0});  // behind: n.P + d < 0
    EXPECT_EQ(HitCount(), 8u);
    probe.Add(params.origin, {found.w, 0, 0, 1}, {0, 1, 0, 0});  // exactly on it
    EXPECT_EQ(HitCount(), 9u);
    // A later detection against another wall does not replace it.
    world.walls = {FakeWall{{-1, 0, 0, 0}, 0.0f}};
    probe.Detect(params);
    EXPECT_EQ(probe.filterPlane.w, found.w);
    // Reset empties the hits and clears the flag; the values stay.
    probe.Reset();
    EXPECT_EQ(HitCount(), 0u);
    EXPECT_EQ(probe.filterFlag, 0);
    EXPECT_EQ(probe.filterPlane.w, found.w);
}

TEST_F(ContactPoolTest, TheFiftyFirstHitIsDropped) {
    for (int i = 0; i < 51; ++i)
        probe.Add(params.origin, {float(i), 0, 0, 1}, {0, 1, 0, 0});
    EXPECT_EQ(HitCount(), 50u);
    EXPECT_EQ(probe.head->hit.position.x, 49.0f);
    EXPECT_EQ(probe.tail->hit.position.x, 0.0f);
    // A freed slot is taken again, as the head.
    probe.Remove(probe.records[10]);
    probe.Add(params.origin, {99, 0, 0, 1}, {0, 1, 0, 0});
    EXPECT_EQ(probe.head, &probe.records[10]);
    EXPECT_EQ(HitCount(), 50u);
}

TEST_F(ContactPoolTest, ARecordIsBuiltAndTakenInItsResetState) {
    const CQueryResult reset;
    const CContactRecord built;
    EXPECT_EQ(built.next, nullptr);
    EXPECT_EQ(built.previous, nullptr);
    EXPECT_EQ(built.inUse, 0);
    EXPECT_EQ(built.source.x, 0.0f);
    EXPECT_EQ(built.source.w, 0.0f);
    EXPECT_EQ(built.hit.value, reset.value);
    // A record taken for a new hit keeps nothing of its last one but what the hit gives.
    probe.records[0].hit.value = 7.0f;
    probe.Add({1, 2, 3, 1}, {4, 5, 6, 1}, {0, 1, 0, 0});
    EXPECT_EQ(probe.head, &probe.records[0]);
    EXPECT_EQ(probe.records[0].hit.value, reset.value);
    EXPECT_EQ(probe.records[0].source.y, 2.0f);
    EXPECT_EQ(probe.records[0].hit.position.z, 6.0f);
    // Reset: every record back to its built state, the filter flag cleared.
    probe.filterFlag = 1;
    probe.Reset();
    EXPECT_EQ(probe.records[0].inUse, 0);
    EXPECT_EQ(probe.records[0].source.y, 0.0f);
    EXPECT_EQ(probe.head, nullptr);
    EXPECT_EQ(probe.filterFlag, 0);
}

TEST_F(ContactPoolTest, RemoveHitKeepsBothEndsRight) {
    for (int i = 0; i < 3; ++i)
        probe.Add(params.origin, {float(i), 0, 0, 1}, {0, 1, 0, 0});
    probe.Remove(*probe.head);
    EXPECT_EQ(probe.head, &probe.records[1]);
    EXPECT_EQ(probe.head->previous, nullptr);
    probe.Remove(*probe.tail);
    EXPECT_EQ(probe.tail, &probe.records[1]);
    EXPECT_EQ(probe.tail->next, nullptr);
    EXPECT_EQ(probe.records[0].inUse, 0);
}

TEST_F(ContactPoolTest, NearDuplicateNormalsKeepTheOldest) {
    const float c = 0.999f;  // dot with (0, 1, 0) of (s, c, 0), exactly at the threshold
    const float s = std::sqrt(1.0f - c * c);
    const Vec4 normals[] = {{0, 1, 0, 0}, {1, 0, 0, 0}, {0, 1, 0, 0}, {0, 1, 0, 0}, {s, c, 0, 0}};
    for (const Vec4& n : normals)
        probe.Add(params.origin, {0, 0, 0, 1}, n);
    probe.RemoveNearDuplicates();
    EXPECT_EQ(HitCount(), 3u);
    EXPECT_EQ(probe.records[0].inUse, 1);  // tail of the (0, 1, 0) group
    EXPECT_EQ(probe.records[1].inUse, 1);
    EXPECT_EQ(probe.records[2].inUse, 0);
    EXPECT_EQ(probe.records[3].inUse, 0);
    EXPECT_EQ(probe.records[4].inUse, 1);  // at exactly 0.999 it is kept
}

}  // namespace
