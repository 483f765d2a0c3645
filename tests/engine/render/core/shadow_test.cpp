/*
 * Checks how a shadow manager registers lights, gives them slots and shares out a limited set of
 * shadow maps. Lights are registered first, then UpdateLight requests a slot for the frame,
 * PrepareFrame hands out the maps and ResetFrame takes them back. The fixture registers six lights
 * against five maps, so that running out of maps is part of the normal path.
 */
#include "engine/render/core/shadow.h"

#include <gtest/gtest.h>

namespace {

class ShadowTest : public testing::Test {
  protected:
    ShadowTest() {
        // Four maps of 1024, one of 512 and one additional slot give 4 + 1 + 1 = 6 slots but only
        // five maps.
        settings.hardShadows[0] = 4;
        settings.hardShadows[1] = 1;
        settings.additionalSlots = 1;
        manager.Init(settings);
        for (oxGfxShadowLight& light : lights)
            EXPECT_EQ(manager.AddLight(&light), 0u);
    }

    void RequestAll() {
        for (uint32_t i = 0; i < 6; ++i) {
            oxGfxShadowUpdate update;
            update.slot = i;
            EXPECT_EQ(manager.UpdateLight(&lights[i], update), 0u);
        }
    }

    oxGfxShadowSettings settings;
    oxGfxShadowManager manager;
    oxGfxShadowLight lights[6];
};

TEST_F(ShadowTest, AcceptedLightsTakeTheLargestFreeMaps) {
    EXPECT_EQ(manager.SlotCapacity(), 6u);
    RequestAll();
    manager.PrepareFrame();
    const uint32_t sizes[] = {1024, 1024, 1024, 1024, 512};
    for (uint32_t i = 0; i < 5; ++i) {
        ASSERT_NE(manager.FindShadow(&lights[i])->map, nullptr) << i;
        EXPECT_EQ(manager.FindShadow(&lights[i])->mapSize, sizes[i]) << i;
        EXPECT_NE(lights[i].flags & oxGfxShadowLight::kReadyBit, 0u) << i;
    }
    // The sixth light had a slot number within range but no map was left, so it ends without the
    // slot bit.
    EXPECT_EQ(lights[5].flags & oxGfxShadowLight::kSlotBit, 0u);
    EXPECT_EQ(manager.FindShadow(&lights[5])->map, nullptr);

    manager.ResetFrame();
    for (const oxGfxShadowLight& light : lights)
        EXPECT_EQ(light.flags & oxGfxShadowLight::kSlotBit, 0u);
    // The light is still registered after the reset, as FindShadow answers an entry; only its map
    // is gone.
    EXPECT_EQ(manager.FindShadow(&lights[0])->map, nullptr);
}

TEST_F(ShadowTest, MoreUpdatesThanSlotsStayInsideTheSlotArray) {
    RequestAll();
    RequestAll();  // twelve updates for six slots
    oxGfxShadowUpdate outside;
    outside.slot = 6;
    EXPECT_EQ(manager.UpdateLight(&lights[0], outside), 0u);  // out of range: parameters only
    EXPECT_EQ(manager.PrepareFrame(), 0u);
    EXPECT_EQ(lights[5].flags & oxGfxShadowLight::kSlotBit, 0u);
    // Repeated requests take no second map. If they did, the five maps would run out before light
    // 4 got the 512 one.
    EXPECT_EQ(manager.FindShadow(&lights[4])->mapSize, 512u);
}

TEST_F(ShadowTest, LightRegistrationResults) {
    // Code 4 means already registered here, but not registered when UpdateLight returns it below.
    EXPECT_EQ(manager.AddLight(&lights[0]), 4u);
    oxGfxShadowLight point, unknown;
    point.point = true;
    EXPECT_EQ(manager.AddLight(&point), 1u);
    EXPECT_EQ(manager.RemoveLight(&unknown), 1u);
    EXPECT_EQ(manager.AddLight(nullptr), 6u);
    EXPECT_EQ(manager.UpdateLight(&unknown, {}), 4u);
    EXPECT_EQ(manager.RemoveLight(&lights[0]), 0u);
    EXPECT_EQ(manager.FindShadow(&lights[0]), nullptr);
    EXPECT_EQ(manager.HandleCommand(9, &lights[1]), 6u);
}

TEST_F(ShadowTest, QualityOneLeavesFiveQuarterMaps) {
    manager.SetSizeDivisor(4);
    EXPECT_EQ(manager.HandleCommand(kShadowSetQuality, nullptr, nullptr, 1), 0u);
    // The maps acquired below still say 256, and 256 over the divisor of 4 is 64.
    EXPECT_EQ(manager.LargestMapSize(), 64u);
    for (int i = 0; i < 5; ++i) {
        oxGfxShadowMap* map = manager.AcquireShadowMap(256);
        ASSERT_NE(map, nullptr);
        EXPECT_EQ(map->size, 256u);
    }
    // None of the five was given back, so a sixth request gets null.
    EXPECT_EQ(manager.AcquireShadowMap(256), nullptr);
}

TEST(ShadowInit, NoHardShadowsMakeNoSlots) {
    oxGfxShadowManager manager;
    oxGfxShadowSettings settings;
    settings.additionalSlots = 3;
    manager.Init(settings);
    EXPECT_FALSE(manager.HasSlotArray());
    oxGfxShadowLight light;
    manager.AddLight(&light);
    oxGfxShadowUpdate update;
    update.bias = 0.5f;
    // Without slots an update still succeeds and stores its parameters, as the bias shows.
    EXPECT_EQ(manager.UpdateLight(&light, update), 0u);
    EXPECT_EQ(light.flags & oxGfxShadowLight::kSlotBit, 0u);
    EXPECT_EQ(manager.FindShadow(&light)->bias, 0.5f);
}

}  // namespace
