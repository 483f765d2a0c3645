// Ray-placed requests: delayed requests that wait for their liquid to land, the full queue, and radial
// raycast jobs cast ring by ring within a ray budget.
#include <gtest/gtest.h>

#include <cmath>

#include "decal_fixture.h"

namespace {

using zorva::test::DecalFixture;
using zorva::test::SplashConfigHolder;

class DecalRequestsTest : public DecalFixture {
  protected:
    DecalRequestsTest() {
        skid.decalType = 4;
        skid.speedForDelay = 2.0f;
        skid.timeLaunchFxBeforeCreation = 0.5f;
        g_SkidDecalConfigs = {1, &skid};
    }
    DecalRayRequest Ray(float originX) {
        DecalRayRequest request;
        request.origin = {originX, 4, 0, 1};
        request.direction = {0, -1, 0, 0};
        request.length = 10.0f;
        request.decalType = 4;
        return request;
    }
    SkidDecalConfig skid;
};

TEST_F(DecalRequestsTest, ALandingFourAwayAtSpeedTwoIsPlacedAfterTwoSecondsWithItsEffectEarlier) {
    MakePools();
    world.hitDistance = 4.0f;
    DecalRayRequest request = Ray(0);
    manager.AddDecalDelayed(request);
    ASSERT_NE(manager.PendingHead(), nullptr);
    EXPECT_FLOAT_EQ(manager.PendingHead()->remaining, 2.0f);
    EXPECT_EQ(manager.TrailHits(), 0u);
    world.dt = 0.125f;  // exact in binary: the delay reaches 0 at 2.0 s and falls below it a step later
    for (int i = 1; i <= 25 && manager.PendingHead(); ++i) {
        world.now = float(i) * world.dt;
        manager.Update();
    }
    EXPECT_EQ(manager.PendingHead(), nullptr);
    EXPECT_EQ(manager.TrailHits(), 1u);
    EXPECT_FLOAT_EQ(world.now, 2.125f) << "placed once the delay is below 0";
    ASSERT_EQ(world.fxStarts.size(), 1u);
    EXPECT_FLOAT_EQ(world.fxStarts[0].time, 1.625f) << "started once less than 0.5 s was left";
    EXPECT_FLOAT_EQ(world.fxStarts[0].position.y, 0.0f);
    EXPECT_EQ(manager.DelayedPool().used, 0);
}

TEST_F(DecalRequestsTest, DelaysAndImmediatePlacements) {
    MakePools();
    // A fraction of 0.0005 is the delay itself.
    world.hitDistance = 0.005f;
    DecalRayRequest near = Ray(0);
    manager.AddDecalDelayed(near);
    ASSERT_NE(manager.PendingHead(), nullptr);
    EXPECT_FLOAT_EQ(manager.PendingHead()->remaining, 0.0005f);
    manager.Reset();
    EXPECT_EQ(manager.PendingHead(), nullptr) << "a reset drops pending requests";
    EXPECT_EQ(manager.TrailHits(), 0u) << "unplaced";
    // No fall speed: placed at once.
    skid.speedForDelay = -1.0f;
    DecalRayRequest now = Ray(0);
    manager.AddDecalDelayed(now);
    EXPECT_EQ(manager.PendingHead(), nullptr);
    EXPECT_EQ(manager.TrailHits(), 1u);
    // No configuration of the type: nothing at all.
    DecalRayRequest unknown = Ray(0);
    unknown.decalType = 9;
    world.rays.clear();
    manager.AddDecalDelayed(unknown);
    EXPECT_TRUE(world.rays.empty());
}

TEST_F(DecalRequestsTest, AFullQueuePlacesItsSoonestEntryFirst) {
    MakePools(8, 2, 3);
    // Entries go first in the list: queued as 0.2 (x = 3), 0.2 (x = 2), 0.5 (x = 1), the list reads
    // 0.5, 0.2, 0.2 and the first 0.2 is the one at x = 2.
    const struct { float x, distance; } queued[] = {{3, 0.4f}, {2, 0.4f}, {1, 1.0f}};
    for (const auto& q : queued) {
        world.hitDistance = q.distance;
        DecalRayRequest request = Ray(q.x);
        manager.AddDecalDelayed(request);
    }
    ASSERT_EQ(manager.DelayedPool().used, 3);
    world.rays.clear();
    world.hitDistance = 1.0f;
    DecalRayRequest fourth = Ray(9);
    manager.AddDecalDelayed(fourth);
    EXPECT_EQ(manager.TrailHits(), 1u);
    ASSERT_GE(world.rays.size(), 2u);
    EXPECT_FLOAT_EQ(world.rays[0].origin.x, 2.0f) << "its effect's ray";
    EXPECT_FLOAT_EQ(world.rays[1].origin.x, 2.0f) << "its placement";
    EXPECT_EQ(manager.DelayedPool().used, 3) << "the new request took the freed entry";
    EXPECT_FLOAT_EQ(manager.PendingHead()->origin.x, 9.0f);
}

TEST_F(DecalRequestsTest, ARadialJobOfEightRaysPerRingCastsTwentyFiveRaysOverThreeCalls) {
    MakePools();
    SplashConfigHolder splash(1);
    world.hitDistance = 1.0f;
    DecalRaycastJob job;
    job.request.origin = {0, 1, 0, 1};
    job.request.direction = {0, -3, 0, 0};
    job.request.config = &splash.config;
    job.rays = 8;
    manager.AddDecalByRaycast(job);
    DecalRaycastJob* queued = manager.JobTail();
    ASSERT_NE(queued, nullptr);
    world.rays.clear();
    EXPECT_FALSE(manager.ProcessRaycastJob(*queued, 10));
    EXPECT_EQ(world.rays.size(), 10u);
    EXPECT_FALSE(manager.ProcessRaycastJob(*queued, 10));
    EXPECT_EQ(world.rays.size(), 20u);
    EXPECT_TRUE(manager.ProcessRaycastJob(*queued, 10));
    ASSERT_EQ(world.rays.size(), 25u);
    // Ring 0 is the axis; ring k leans k tilt steps (the spread over N) away from it.
    const float tilt = 6.2831855f / 8.0f;
    const int ringOf[25] = {0, 1, 1, 1, 1, 1, 1, 1, 1, 2, 2, 2, 2, 2, 2, 2, 2, 3, 3, 3, 3, 3, 3, 3, 3};
    for (int i = 0; i < 25; ++i) {
        const float angle = std::acos(std::fmin(1.0f, -world.rays[i].direction.y));
        EXPECT_NEAR(angle, tilt * float(ringOf[i]), 1e-3f) << "ray " << i;
    }
    // Each hit lies 1.0 away: the decals are sized 2 pi / 8 x 1.0 x 2.5, capped at 1.5.
    const float size = std::fmin(6.2831855f / 8.0f * 1.0f * 2.5f, 1.5f);
    ASSERT_NE(manager.Store().Head(), nullptr);
    EXPECT_FLOAT_EQ(manager.Store().Head()->backWidth, size);
}

TEST_F(DecalRequestsTest, JobsRunOneAtATimeAndAJobWithoutConfigurationEndsAtOnce) {
    MakePools();
    SplashConfigHolder splash(1);
    world.hitDistance = 2.0f;  // beyond the sizing limit: the configuration's sizes
    g_SplashDecalConfigs = {1, &splash.config};
    DecalRaycastJob broken;
    broken.request.decalType = 9;
    broken.rays = 4;
    DecalRaycastJob good;
    good.request.decalType = 1;
    good.rays = 2;  // 1 + 0 x 2: one ring, the axis only
    manager.AddDecalByRaycast(broken);
    manager.AddDecalByRaycast(good);
    manager.AddDecalByRaycast(good);
    EXPECT_EQ(manager.JobPool().used, 2) << "a full job pool drops the third";
    manager.Update();
    EXPECT_EQ(manager.JobPool().used, 1) << "the broken job ended without holding the next";
    EXPECT_EQ(manager.Store().Count(), 0);
    manager.Update();
    EXPECT_EQ(manager.JobPool().used, 0);
    ASSERT_EQ(manager.Store().Count(), 1);
    EXPECT_FLOAT_EQ(manager.Store().Head()->backWidth, 1.0f) << "the entry's width, not a sized one";
}

}  // namespace
