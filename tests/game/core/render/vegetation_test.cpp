// The per-plant values the vegetation manager hands to the instancing pipeline: the distance key, the fade
// band between the far limit and the scale range, the density factor and the bend.
#include "game/core/render/vegetation.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

oxGfxMultipleInstanceData VgmPlant(uint8_t density, float size, uint8_t phase) {
    oxGfxMultipleInstanceData plant{};
    plant.scale = density;
    plant.persistence = size;
    plant.animOffset = phase;
    return plant;
}

TEST(VegetationPlantValues, FadeFollowsTheDistanceScaledByTheView) {
    // tan(half fov) = T, so that the scaled distance is the plain distance times T: with far visibility 30,
    // scale range 20 and size 1 the plant fades between 20 and 50 away.
    CVegetationView view;
    view.tanHalfFov = std::tan(CVegetationManager::kReferenceHalfFov);
    view.farVisibility = 30.0f;
    view.scaleRange = 20.0f;
    struct Case {
        const char* what;
        float distance;
        uint8_t density;
        bool drawn;
        float fade;
    };
    const Case cases[] = {
        {"at the camera: full fade", 0.0f, 128, true, 1.0f},
        {"at the scale range: still full", 20.0f, 128, true, 1.0f},
        {"half-way through the band", 35.0f, 128, true, -1.0f},
        {"at the far limit: faded out", 50.0f, 128, false, 0.0f},
        {"beyond the far limit", 80.0f, 128, false, 0.0f},
        {"density 64 halves the fade", 0.0f, 64, true, 0.5f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const float position[3] = {c.distance, 0.0f, 0.0f};
        float key = -1.0f, values[4] = {};
        EXPECT_EQ(ComputePlantValues(VgmPlant(c.density, 1.0f, 0), position, view, key, values), c.drawn);
        const float t = std::tan(CVegetationManager::kReferenceHalfFov);
        EXPECT_NEAR(key, c.distance * c.distance * t * t, 1e-3f);
        if (!c.drawn) continue;
        if (c.fade >= 0.0f) {
            EXPECT_NEAR(values[2], c.fade, 1e-5f);
        } else {
            EXPECT_GT(values[2], 0.0f);
            EXPECT_LT(values[2], 1.0f);
        }
        // Without wind the plant keeps its height.
        EXPECT_FLOAT_EQ(values[3], 1.0f);
    }
}

TEST(VegetationPlantValues, BendFollowsThePhaseAndTheTimeAndAnEmptyBandStaysFinite) {
    CVegetationView view;
    view.gameTime = 0.5f;
    float key = 0, values[4] = {};
    const float position[3] = {0, 0, 0};
    ASSERT_TRUE(ComputePlantValues(VgmPlant(128, 1.0f, 2), position, view, key, values));
    const float h = 2 * 3.0f + 0.5f;
    const float q = (std::sin(h) + std::cos(h)) / 6.0f;
    EXPECT_NEAR(values[0], q, 1e-5f);
    EXPECT_NEAR(values[1], q, 1e-5f);

    // A plant of size 0 has an empty band (its far limit is the scale range): it is fully faded in up to
    // that limit and out beyond it, never NaN.
    view.tanHalfFov = 1.0f;
    const float near[3] = {5, 0, 0};
    ASSERT_TRUE(ComputePlantValues(VgmPlant(128, 0.0f, 0), near, view, key, values));
    EXPECT_FLOAT_EQ(values[2], 1.0f);
    const float far[3] = {1000, 0, 0};
    EXPECT_FALSE(ComputePlantValues(VgmPlant(128, 0.0f, 0), far, view, key, values));
}

}  // namespace
