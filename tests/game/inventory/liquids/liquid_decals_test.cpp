// The marks of liquids through the decal manager: a flow's trail pieces land straight below the flow point
// in one trail kept by its id, a break's splash is cast from just before the hit point (or down from where
// the container broke), and a type without a configuration, a ray into nothing or a point outside any level
// leaves no mark.
#include "game/inventory/liquids/liquid_decals.h"

#include <gtest/gtest.h>

#include <limits>

#include "game/effects/decals/decal.h"
#include "game/effects/decals/decal_path.h"
#include "game/fire/fire_brush.h"
#include "game/fire/impulse_queue.h"
#include "tests/game/effects/decals/decal_fixture.h"

namespace zorva::test {
namespace {

struct TrailConfig {
    explicit TrailConfig(int32_t type, float quantity) {
        item.id = 1;
        item.object = &material;
        group = {1, kRefKindMaterial, &item};
        row.decalMaterial.groupCount = 1;
        row.decalMaterial.groups = &group;
        row.contactType = 0;
        row.length = 0.5f;
        row.sizeMin = 0.2f;
        row.sizeMax = 0.4f;
        row.durationTime = 30.0f;
        row.alphaMin = 0.2f;
        row.alphaMax = 1.0f;
        row.correspondingValueForAlphaMax = 100.0f;
        config.decalType = type;
        config.quantityValue = quantity;
        config.contacts = {1, &row};
    }
    oxGfxMaterial material;
    RefItem item{};
    RefGroup group{};
    SkidDecalContact row;
    SkidDecalConfig config;
};

class LiquidDecalsTest : public DecalFixture {
  protected:
    LiquidDecalsTest() {
        DecalPoolSizes sizes;
        sizes.entity = 8;
        sizes.segments = 16;
        sizes.skids = 4;
        sizes.paths = 4;
        g_DecalManager.CreatePools(sizes);
        g_SplashDecalConfigs = {1, &splash.config};
        g_SkidDecalConfigs = {1, &trail.config};
        world.hitDistance = 1.0f;
    }
    ~LiquidDecalsTest() override { g_DecalManager.DestroyPools(); }

    static Mat44 At(float x, float y, float z) {
        Mat44 m = kMat44Identity;
        m.r[3] = {x, y, z, 1.0f};
        return m;
    }

    SplashConfigHolder splash{11};
    TrailConfig trail{11, 0.25f};
};

TEST_F(LiquidDecalsTest, TheThresholdIsTheTrailConfigurationsQuantityAndNegativeWithoutOne) {
    EXPECT_FLOAT_EQ(LiquidDecalThreshold(11), 0.25f);
    EXPECT_LT(LiquidDecalThreshold(10), 0.0f);
}

TEST_F(LiquidDecalsTest, AFlowLaysItsPiecesStraightBelowThePointInTheTrailItsIdKeeps) {
    int32_t id = -1;
    ASSERT_TRUE(PlaceLiquidFlowDecal(11, At(2.0f, 1.5f, -3.0f), id));
    ASSERT_GE(id, 0);
    ASSERT_EQ(world.rays.size(), 1u);
    EXPECT_FLOAT_EQ(world.rays[0].origin.x, 2.0f);
    EXPECT_FLOAT_EQ(world.rays[0].origin.y, 1.5f);
    EXPECT_FLOAT_EQ(world.rays[0].origin.z, -3.0f);
    EXPECT_FLOAT_EQ(world.rays[0].direction.y, -1.0f);
    EXPECT_FLOAT_EQ(world.rays[0].length, kLiquidDecalReach);
    EXPECT_EQ(g_DecalManager.SegmentPool().used, 1);
    const int32_t first = id;
    ASSERT_TRUE(PlaceLiquidFlowDecal(11, At(2.0f, 1.5f, -2.4f), id));
    EXPECT_EQ(id, first);
    EXPECT_EQ(g_DecalManager.SegmentPool().used, 2);
    EXPECT_NE(g_DecalManager.FindPath(id), nullptr);
}

TEST_F(LiquidDecalsTest, AFlowLeavesNoPieceWithoutConfigurationGroundOrUsablePoint) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* what;
        int32_t type;
        Mat44 where;
        bool ground;
        size_t rays;
    } cases[] = {
        {"no trail configuration", 10, At(0, 1, 0), true, 0},
        {"nothing below", 11, At(0, 1, 0), false, 1},
        {"a point outside any level", 11, At(nan, 1, 0), true, 0},
    };
    for (const Case& c : cases) {
        world.rays.clear();
        world.hitEverything = c.ground;
        int32_t id = -1;
        EXPECT_FALSE(PlaceLiquidFlowDecal(c.type, c.where, id)) << c.what;
        EXPECT_EQ(world.rays.size(), c.rays) << c.what;
        EXPECT_EQ(g_DecalManager.SegmentPool().used, 0) << c.what;
        // No trail is taken for a flow that lands nowhere.
        EXPECT_EQ(id, -1) << c.what;
    }
}

TEST_F(LiquidDecalsTest, ABreakSplashIsCastFromJustBeforeTheHitOrDownFromTheBreak) {
    // Struck: the ray starts a quarter metre back along the (unnormalised) strike direction.
    ASSERT_TRUE(PlaceLiquidBreakDecal(11, Vec4{1, 0.5f, 0, 1}, Vec4{0, -2, 0, 0}, true));
    ASSERT_EQ(world.rays.size(), 1u);
    EXPECT_FLOAT_EQ(world.rays[0].origin.y, 0.75f);
    EXPECT_FLOAT_EQ(world.rays[0].direction.y, -1.0f);
    EXPECT_EQ(g_DecalManager.EntityPool().used, 1);
    // Broken where it lay: straight down from there.
    world.rays.clear();
    ASSERT_TRUE(PlaceLiquidBreakDecal(11, Vec4{1, 0.5f, 0, 1}, Vec4{0, -1, 0, 0}, false));
    ASSERT_EQ(world.rays.size(), 1u);
    EXPECT_FLOAT_EQ(world.rays[0].origin.y, 0.5f);
    EXPECT_EQ(g_DecalManager.EntityPool().used, 2);
}

TEST_F(LiquidDecalsTest, ABreakLeavesNoSplashWithoutConfigurationOrSurface) {
    EXPECT_FALSE(PlaceLiquidBreakDecal(9, Vec4{0, 1, 0, 1}, Vec4{0, -1, 0, 0}, false));
    EXPECT_TRUE(world.rays.empty());
    world.hitEverything = false;
    EXPECT_FALSE(PlaceLiquidBreakDecal(11, Vec4{0, 1, 0, 1}, Vec4{0, -1, 0, 0}, false));
    // A zero direction falls back to straight down rather than casting nowhere.
    world.hitEverything = true;
    world.rays.clear();
    EXPECT_TRUE(PlaceLiquidBreakDecal(11, Vec4{0, 1, 0, 1}, Vec4{0, 0, 0, 0}, true));
    ASSERT_EQ(world.rays.size(), 1u);
    EXPECT_FLOAT_EQ(world.rays[0].direction.y, -1.0f);
    EXPECT_EQ(g_DecalManager.EntityPool().used, 1);
}

// A burning break lights its splash when the splash's configuration burns (petrol, capacity class 1): one
// fire impulse over it. A break that does not burn, or a splash that cannot, lights nothing.
class BurningSplashTest : public DecalFixture {
  protected:
    BurningSplashTest() {
        SetFireBrushHost(&host);
        pattern.box = {{-2, -2, -2, 1}, {2, 2, 2, 1}};
        pattern.positionCount = 3;
        SetDecalFirePatterns(&pattern, 1);
        DecalPoolSizes sizes;
        sizes.entity = 4;
        sizes.fireBlocks = 4;
        sizes.entityFire = 4;
        g_DecalManager.CreatePools(sizes);
        FireImpulseQueue().Create(8);
        world.hitDistance = 1.0f;
    }
    ~BurningSplashTest() override {
        g_DecalManager.Reset();
        g_DecalManager.ReleaseFireBlocks();
        g_DecalManager.DestroyPools();
        SetDecalFirePatterns(nullptr, 0);
        SetFireBrushHost(nullptr);
        FireImpulseQueue().Destroy();
        g_SplashDecalConfigs = {};
    }
    CFireBrushPool host;
    BrushPattern pattern;
};

TEST_F(BurningSplashTest, ABurningBreakLightsAPetrolSplashAndNothingElse) {
    struct Case {
        const char* what;
        int32_t capacity;
        bool burning;
        uint32_t impulses;
    } cases[] = {
        {"burning, petrol", 1, true, 1},
        {"not burning, petrol", 1, false, 0},
        {"burning, a plain splash", 0, true, 0},
    };
    for (const Case& c : cases) {
        SplashConfigHolder splash{10, 0.5f, 0.5f, c.capacity};
        g_SplashDecalConfigs = {1, &splash.config};
        FireImpulseQueue().Destroy();
        FireImpulseQueue().Create(8);
        ASSERT_TRUE(PlaceLiquidBreakDecal(10, Vec4{1, 0.5f, 0, 1}, Vec4{0, -1, 0, 0}, true, c.burning))
            << c.what;
        EXPECT_EQ(FireImpulseQueue().Count(), c.impulses) << c.what;
        g_DecalManager.Reset();
        g_DecalManager.ReleaseFireBlocks();
    }
}

}  // namespace
}  // namespace zorva::test
