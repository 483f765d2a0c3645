/*
 * Checks that an effect handle, a serial paired with an instance pointer, acts on its instance
 * only while the two serials match and are not zero. The fakes record what reaches them, so a call
 * that was dropped shows as an unchanged field. The manager is shared global state set through
 * SetFxManager, and each test that installs its local one sets it back to null before that object
 * goes out of scope.
 */
#include "engine/fx/fx_handle.h"

#include <gtest/gtest.h>

namespace {

struct FakeFx : oxFxFx {
    void Stop() override { ++stops; }
    void Restart(float) override {}
    void StopWithFade() override {}
    // Keeps element 12 alone: 7 once kMove arrives, 0 if the call was never forwarded.
    void SetSecondMatrix(const float (&m)[16]) override { second = m[12]; }
    void SetParameters(const float*, uint32_t) override {}
    int stops = 0;
    float second = 0.0f;
};

struct FakeManager : oxFxManager {
    bool CreateInstance(const CFxResource&, oxFxHandle&) override { return false; }
    void DestroyInstance(oxFxFx* fx) override { destroyed = fx; }
    oxFxFx* destroyed = nullptr;
};

constexpr float kMove[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 7, 8, 9, 1};

TEST(FxHandle, ReusedInstanceIsNoLongerDesignated) {
    FakeFx fx;
    fx.serial = 5;
    oxFxHandle handle{5, &fx};
    ASSERT_TRUE(handle.IsValid());
    fx.serial = 6;  // destroyed and reused
    EXPECT_FALSE(handle.IsValid());
    handle.SetMatrix(kMove);
    handle.SetSecondMatrix(kMove);
    handle.Stop();
    EXPECT_EQ(fx.matrix[12], 0.0f);
    EXPECT_EQ(fx.second, 0.0f);
    EXPECT_EQ(fx.stops, 0);

    // Releasing a stale handle must still clear it, but without asking the manager to destroy the
    // instance, which now belongs to serial 6.
    FakeManager manager;
    SetFxManager(&manager);
    handle.Release();
    SetFxManager(nullptr);
    EXPECT_EQ(manager.destroyed, nullptr);
    EXPECT_EQ(handle.serial, 0u);
    EXPECT_EQ(handle.instance, nullptr);
}

TEST(FxHandle, ValidHandleForwardsAndReleases) {
    FakeFx fx;
    fx.serial = 9;
    oxFxHandle handle{9, &fx};
    handle.SetMatrix(kMove);
    handle.SetSecondMatrix(kMove);
    handle.SetHoldB(true);
    EXPECT_EQ(fx.matrix[13], 8.0f);
    EXPECT_EQ(fx.second, 7.0f);
    EXPECT_EQ(fx.state, uint32_t{kFxStateHoldB});

    handle.Release();  // no manager: the handle stays
    EXPECT_TRUE(handle.IsValid());
    FakeManager manager;
    SetFxManager(&manager);
    handle.Release();
    SetFxManager(nullptr);
    EXPECT_EQ(manager.destroyed, &fx);
    EXPECT_FALSE(handle.IsValid());
}

TEST(FxHandle, ZeroSerialDesignatesNothing) {
    FakeFx fx;
    oxFxHandle handle{0, &fx};
    EXPECT_FALSE(handle.IsValid());
    EXPECT_FALSE(handle.IsEnabled());
}

}  // namespace
