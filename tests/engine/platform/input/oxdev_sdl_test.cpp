#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "engine/platform/input/oxdev.h"
#include "engine/platform/input/oxdev_backend.h"

namespace zorva::test {
namespace {

// The SDL2 backend without a window: the system keyboard and mouse are there and read as idle, the pad
// slot exists, and whatever controllers the machine has are opened or left to the pads.
TEST(InputSdlBackend, RunsWithoutAWindow) {
    oxDevSetBackend(nullptr);
    oxDevInitParams& params = g_oxDev.params;
    params = {};
    params.mice = params.keyboards = params.joysticks = params.pads = 1;
    params.actionCount = 115;
    params.linkCount = 690;
    uint32_t estimate = oxDevEstimateMemory(params);
    EXPECT_GT(estimate, 0u);
    EXPECT_EQ(params.mice, 1);
    EXPECT_EQ(params.keyboards, 1);
    std::vector<uint8_t> block((estimate + 115 * sizeof(oxDevAction) + 690 * sizeof(oxDevLink)) * 20);
    params.memory = block.data();
    params.memorySize = uint32_t(block.size());
    ASSERT_EQ(g_oxDev.Init(), 0u);

    oxDevice* keyboard = oxDevFindDeviceByType(kDevKeyboard);
    ASSERT_NE(keyboard, nullptr);
    EXPECT_EQ(keyboard->digitalCount, 126);
    EXPECT_GE(oxDevFindChannelByName(keyboard, "SUP"), 0);
    oxDevice* mouse = oxDevFindDeviceByType(kDevMouse);
    ASSERT_NE(mouse, nullptr);
    EXPECT_GE(oxDevFindChannelByName(mouse, "WHEEL_UP"), 0);
    EXPECT_GE(oxDevFindDeviceIndexByName("X360PAD", 0), 0);
    for (int frame = 0; frame < 3; ++frame) {
        EXPECT_TRUE(oxDevReadAll());
        EXPECT_TRUE(oxDevUpdate(0.016f));
        EXPECT_TRUE(oxDevOutputAll());
    }
    EXPECT_EQ(keyboard->firstDown, -1);
    EXPECT_FALSE(oxDevFindDeviceByType(kDevMouse)->channels[0].IsDown());
    oxDevSuspendAll();
    oxDevResumeAll();
    g_oxDev.Term();
}

}  // namespace
}  // namespace zorva::test
