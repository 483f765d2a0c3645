/*
 * Checks how LiquidSurfaceCluster resources are pooled, using the real resource manager on a
 * recording device. The fixture brings the render library up, New asks the manager for surfaces,
 * and the test watches the generator's statistics while the first pool runs out. Shutdown is part
 * of the test, since the pool reports its usage in the log when the library ends.
 */
#include "game/effects/water/cluster_instance_generator.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "compat/gfx/gfx.h"
#include "engine/render/core/library/genericlib.h"
#include "engine/render/core/library/gfxlog.h"
#include "engine/render/core/resources/resourcemanager.h"
#include "support/test_support.h"
#include "tests/engine/render/core/capture.h"

namespace {

class ClusterInstanceTest : public testing::Test {
  protected:
    ClusterInstanceTest() {
        EXPECT_EQ(oxGfxGenericLib::PreInit(), 0u);
        g_GfxLog->Open(logPath.c_str());
        compat::gfx::PresentParameters params;
        params.backBufferWidth = 64;
        params.backBufferHeight = 64;
        params.backBufferFormat = compat::gfx::Format::X8R8G8B8;
        params.windowed = true;
        EXPECT_EQ(compat::gfx::CreateDevice("recording", &params, &raw), compat::gfx::kOk);
        oxGfxSetResourceDevice(raw);
        g_GfxResourceManager->Init(oxGfxAlignedVector<oxGfxInitParams::PoolSize>());
    }
    ~ClusterInstanceTest() override {
        if (!termed) Term();
    }
    // Setting the flag first keeps the destructor from shutting down a second time after a test
    // has called this itself. The library ends while the device is still set, and the device is
    // released last.
    void Term() {
        termed = true;
        oxGfxGenericLib::Term();
        oxGfxSetResourceDevice(nullptr);
        raw->Release();
    }
    LiquidSurfaceCluster* New() {
        return static_cast<LiquidSurfaceCluster*>(g_GfxResourceManager->CreateNamedResource(
            kGfxNullHashcode, kGfxNullHashcode, LiquidSurfaceCluster::kType));
    }

    zorva::test::TempDir dir;
    std::string logPath = dir / "render.log";
    compat::gfx::IDevice* raw = nullptr;
    bool termed = false;
};

TEST_F(ClusterInstanceTest, HundredthSurfaceComesFromTheOverflowPoolAndReleasedOnesFirst) {
    ClusterInstanceGenerator* generator = RegisterClusterInstanceGenerator(*g_GfxResourceManager);
    ASSERT_NE(generator, nullptr);
    EXPECT_STREQ(generator->Name(), "ClusterInstance");
    EXPECT_EQ(RegisterClusterInstanceGenerator(*g_GfxResourceManager), generator);  // once
    std::vector<LiquidSurfaceCluster*> surfaces;
    oxGfxPoolStats stats{};
    for (uint32_t i = 0; i < 99; ++i) {
        surfaces.push_back(New());
        ASSERT_NE(surfaces.back(), nullptr);
        surfaces.back()->AddRef();
    }
    generator->GetPoolStats(stats);
    EXPECT_EQ(stats.poolCount, 1u);
    // Request 100 no longer fits the first pool, so a second one appears and the total capacity
    // becomes 300.
    surfaces.push_back(New());
    ASSERT_NE(surfaces.back(), nullptr);
    surfaces.back()->AddRef();
    generator->GetPoolStats(stats);
    EXPECT_EQ(stats.poolCount, 2u);
    EXPECT_EQ(stats.totalCapacity, 300u);
    EXPECT_EQ(stats.headCapacity, 100u);
    EXPECT_STREQ(stats.name, "LiquidSurfaceCluster");
    // A released surface is handed out again before a new slot.
    LiquidSurfaceCluster* freed = surfaces[10];
    // The AddRef after New gave the surface its single reference, so one release frees the slot.
    ReleaseGfxResource(freed);
    LiquidSurfaceCluster* again = New();
    EXPECT_EQ(again, freed);
    EXPECT_EQ(again->columns, 2);  // freshly constructed
    surfaces[10] = again;
    again->AddRef();
    for (LiquidSurfaceCluster* s : surfaces)
        ReleaseGfxResource(s);
    // The capture has to exist before Term, which writes the line looked for below.
    ChannelCapture capture;
    Term();
    // 101 surfaces were made in 100 slots, one slot serving twice. The used figure is still 100
    // although the loop above has released every surface, so it does not count live ones. The size
    // is in whole kb, rounded down.
    const std::string line =
        "Terminating safe pool( LiquidSurfaceCluster ): 100/300 (used/max) with 1 overflow for " +
        std::to_string(300 * sizeof(LiquidSurfaceCluster) / 1024) + " kb";
    EXPECT_GE(capture.IndexOf(line), 0) << line;
}

}  // namespace
