// Decal generators: custom messages activate them in any case, a single generator casts one decal per
// activation, a flow lays one trail piece per "QuantityValue" of credit at most, the request records'
// defaults.
#include "game/effects/decals/decal_generator.h"

#include <gtest/gtest.h>

#include "engine/platform/math/gameplay_math.h"
#include "game/objects/messages/entity_messages.h"
#include "tests/game/effects/decals/decal_fixture.h"

namespace zorva::test {
namespace {

class DecalGeneratorTest : public DecalFixture {
  protected:
    DecalGeneratorTest() {
        SeedRand15(3);
        DecalPoolSizes sizes;
        sizes.entity = 8;
        sizes.segments = 64;
        g_DecalManager.CreatePools(sizes);
        g_SplashDecalConfigs = {1, &splash.config};
        skidRow.contactType = 0;
        skidRow.length = 1.0f;
        skidRow.durationTime = 30.0f;
        skid.decalType = 4;
        skid.quantityValue = 0.25f;
        skid.contacts = {1, &skidRow};
        g_SkidDecalConfigs = {1, &skid};
        entity.worldMatrix = kMat44Identity;
        entity.worldMatrix.r[2] = {0, -1, 0, 0};  // pointing down
        entity.worldMatrix.r[3] = {0, 1, 0, 1};
    }
    ~DecalGeneratorTest() override {
        entity.generator = nullptr;
        g_DecalManager.DestroyPools();
    }

    SplashConfigHolder splash{2};
    SkidDecalContact skidRow;
    SkidDecalConfig skid;
    CDecalGeneratorEntity entity;
};

TEST_F(DecalGeneratorTest, ActivateDecalInAnyCaseCastsOneDecalEachTimeAndOtherTextsNothing) {
    CDecalGeneratorSingle single;
    single.entity = &entity;
    single.decalType = 2;
    single.distMaxRaycast = 2.0f;
    entity.generator = &single;
    for (const char* text : {"activatedecal", "ACTIVATEDECAL", "Unknown", "UnActivateDecal"}) {
        CMsgEntCustom message(text, -1.0f, 0.0f);
        EXPECT_EQ(entity.OnMsgCustom(nullptr, message), 0) << text;
    }
    EXPECT_EQ(g_DecalManager.EntityPool().used, 2);
    ASSERT_EQ(world.rays.size(), 2u);
    EXPECT_FLOAT_EQ(world.rays[0].origin.y, 1.0f);
    EXPECT_FLOAT_EQ(world.rays[0].direction.y, -1.0f);
    EXPECT_FLOAT_EQ(world.rays[0].length, 2.0f);
}

// Flow 1 and "QuantityValue" 0.25: a piece once the credit passes 0.25 (then the credit starts over), so one
// per frame when frames are longer; nothing while inactive.
TEST_F(DecalGeneratorTest, AFlowLaysOnePiecePerQuantityOfCreditAtMost) {
    CDecalGeneratorFlow flow;
    flow.entity = &entity;
    flow.decalType = 4;
    flow.Init(nullptr);
    world.dt = 0.1f;
    flow.Manage();
    EXPECT_TRUE(world.rays.empty());  // not active
    flow.Activate();
    int casts[6];
    for (int& n : casts) {
        world.rays.clear();
        flow.Manage();
        n = int(world.rays.size());
    }
    // 0.1, 0.2, 0.3 -> a piece; 0.1, 0.2, 0.3 -> a piece.
    const int expected[6] = {0, 0, 1, 0, 0, 1};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(casts[i], expected[i]) << i;
    ASSERT_GE(flow.pathId, 0);
    EXPECT_NE(g_DecalManager.FindPath(flow.pathId), nullptr);
    world.dt = 1.0f;  // frames longer than the quantity: one a frame
    world.rays.clear();
    flow.Manage();
    flow.Manage();
    EXPECT_EQ(world.rays.size(), 2u);
    flow.Deactivate();
    world.rays.clear();
    flow.Manage();
    EXPECT_TRUE(world.rays.empty());
    // Its path goes with it.
    const int32_t id = flow.pathId;
    flow.Term();
    EXPECT_EQ(g_DecalManager.FindPath(id), nullptr);
}

TEST_F(DecalGeneratorTest, RequestRecordsStartWithTheirDefaults) {
    DecalHitRequest hit;
    EXPECT_EQ(hit.length, 5.0f);
    EXPECT_EQ(hit.layer, 131u);
    for (float o : hit.overrides)
        EXPECT_EQ(o, -1.0f);
    DecalRayRequest ray;
    EXPECT_EQ(ray.length, 5.0f);
    EXPECT_EQ(ray.pathId, -1);
    EXPECT_EQ(ray.linkDistance, 1.0f);
    EXPECT_EQ(ray.spreadRadius, 0.7f);
    EXPECT_EQ(ray.hit.surface, -1);
    DecalRaycastJob job;
    EXPECT_EQ(job.rays, 7);
    EXPECT_FLOAT_EQ(job.spread, 6.2831855f);
    EXPECT_EQ(job.request.layer, 131u);
}

}  // namespace
}  // namespace zorva::test
