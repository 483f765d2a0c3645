// The vehicle controller's answers to the wheel casts about liquids: which objects are a liquid's, with what
// strength, and the push of a wheel through one.
#include <gtest/gtest.h>

#include <cmath>

#include "compat/physics/kit.h"
#include "engine/physics/liquid/liquid_surface.h"
#include "engine/physics/physics_fixture.h"
#include "game/vehicles/controller/vehicle_phys_controller.h"

namespace {

// One cluster of 17 x 17 samples 0.25 m apart round (0, 1, 0), its ring blocked, as a liquid's data.
struct Pool {
    Pool() {
        data.gridStore.resize(1);
        LiquidClusterGrid& g = data.gridStore[0];
        g.key = 1;
        g.origin = {-2, 1, -2, 1};
        g.nx = g.nz = 17;
        g.hmin = -1;
        g.hmax = 1;
        g.spacing = 0.25f;
        g.propagationSpeed = 3;
        g.viscosity = 0.1f;
        g.damping = 0.01f;
        const size_t samples = 17 * 17, words = (samples + 31) / 32;
        g.heightStore.assign(3 * samples, 0);
        g.current = g.heightStore.data();
        g.previous = g.current + samples;
        g.next = g.previous + samples;
        g.maskStore.assign(2 * words, 0);
        g.blockedMask = g.maskStore.data();
        g.forcedMask = g.blockedMask + words;
        for (int32_t z = 0; z < 17; ++z)
            for (int32_t x = 0; x < 17; ++x)
                if (x == 0 || z == 0 || x == 16 || z == 16) {
                    const uint32_t i = uint32_t(z * 17 + x);
                    g.blockedMask[i / 32] |= 1u << (i % 32);
                }
        data.entryStore.push_back({0, nullptr, nullptr, nullptr, 1, &g});
        data.entries = data.entryStore.data();
        data.entryCount = 1;
        EXPECT_TRUE(oxPhysControllerLiquidSurface::BuildClusters(data));
    }
    ~Pool() { oxPhysControllerLiquidSurface::ReleaseClusterObjects(data); }
    LiquidSurfaceData data;
};

TEST(VehicleLiquids, ALiquidsPhantomIsItsLiquidWithItsPenetrationRatioAndAWheelDentsIt) {
    physics_test::PhysicsLibrary library(0);
    Pool pool;
    oxPhysControllerLiquidSurface liquid;
    LiquidSurfaceParams params;
    params.data = &pool.data;
    params.penetrationRatio = 0.6f;
    ASSERT_TRUE(liquid.Init(params));
    liquid.BindControllerProperty();
    CVehiclePhysController controller(nullptr);

    void* found = nullptr;
    float strength = 0;
    ASSERT_TRUE(controller.GetLiquidOf(*pool.data.entries[0].surfacePhantom, found, strength));
    EXPECT_EQ(found, &liquid);
    EXPECT_FLOAT_EQ(strength, 0.6f);
    // A body of no liquid (no controller at all) is none.
    kit::Body* rock = physics_test::MakeBox(nullptr, 5, 0, 5);
    EXPECT_FALSE(controller.GetLiquidOf(*rock, found, strength));
    EXPECT_EQ(found, nullptr);
    EXPECT_EQ(strength, 0);
    rock->RemoveReference();

    // The wheel's push, 0.2 m under the rest level with 0.5: the surface there goes down by 0.1; a negative
    // mode or no liquid does nothing.
    LiquidClusterGrid& g = pool.data.gridStore[0];
    const int centre = 8 * 17 + 8;
    controller.ApplyLiquidBuoyancy(&liquid, {0, 0.8f, 0, 0}, 0.5f, 0.4f, -1);
    controller.ApplyLiquidBuoyancy(nullptr, {0, 0.8f, 0, 0}, 0.5f, 0.4f, 2);
    EXPECT_EQ(g.current[centre], 0);
    controller.ApplyLiquidBuoyancy(&liquid, {0, 0.8f, 0, 0}, 0.5f, 0.4f, 2);
    EXPECT_FLOAT_EQ(g.current[centre], -0.1f);
    liquid.Deactivate();
}

}  // namespace
