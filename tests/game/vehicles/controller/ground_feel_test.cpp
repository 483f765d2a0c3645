// The ground feel's probe turn and up-axis alignment, on a controller with no vehicle.
#include <gtest/gtest.h>

#include <cmath>

#include "game/vehicles/controller/vehicle_phys_controller.h"

namespace {

constexpr float kPi = 3.14159265f;

float AngleBetween(const kit::Vector4& a, const kit::Vector4& b) {
    const float d = a.x * b.x + a.y * b.y + a.z * b.z;
    return std::acos(std::fmax(-1.0f, std::fmin(1.0f, d)));
}

TEST(VehicleGroundFeel, TheProbeTurnsTowardsItsTargetByAtMostPiTimesTheStep) {
    struct Case {
        const char* name;
        kit::Vector4 target;
        float dt;
        float angleLeft;  // to the target afterwards
    };
    const float c = std::cos(0.5f), s = std::sin(0.5f);
    const Case cases[] = {
        {"a right angle in 0.1 s: 18 degrees of it", {1, 0, 0, 0}, 0.1f, kPi / 2 - kPi * 0.1f},
        {"a right angle in a second: all of it", {1, 0, 0, 0}, 1.0f, 0},
        {"half a radian in a fifth of a second: all of it", {s, -c, 0, 0}, 0.2f, 0},
        {"straight down already", {0, -1, 0, 0}, 0.1f, 0},
        {"straight up: parallel, no turn", {0, 1, 0, 0}, 0.1f, kPi},
    };
    for (const Case& k : cases) {
        CVehiclePhysController controller(nullptr);
        controller.TurnProbeDirection(k.dt, k.target);
        const kit::Vector4& p = controller.probeDirection;
        EXPECT_NEAR(std::sqrt(p.x * p.x + p.y * p.y + p.z * p.z), 1.0f, 1e-5f) << k.name;
        EXPECT_NEAR(AngleBetween(p, k.target), k.angleLeft, 1e-3f) << k.name;
    }
}

TEST(VehicleGroundFeel, AligningTheUpAxisTurnsTheRotationAndKeepsThePlace) {
    kit::Transform t;
    t.rows[3] = {3, 4, 5, 1};
    const float a = 20 * kPi / 180;
    const kit::Vector4 tilted{std::sin(a), std::cos(a), 0, 0};
    CVehiclePhysController::AlignUpAxis(t, tilted);
    EXPECT_NEAR(AngleBetween(t.rows[1], tilted), 0, 1e-4f);
    // The smallest rotation: about z, so the forward axis stays put and the right axis turns with the up.
    EXPECT_NEAR(AngleBetween(t.rows[2], {0, 0, 1, 0}), 0, 1e-4f);
    EXPECT_NEAR(AngleBetween(t.rows[0], {std::cos(a), -std::sin(a), 0, 0}), 0, 1e-4f);
    EXPECT_FLOAT_EQ(t.rows[3].x, 3);
    EXPECT_FLOAT_EQ(t.rows[3].y, 4);
    EXPECT_FLOAT_EQ(t.rows[3].z, 5);
    // Already aligned: nothing moves.
    kit::Transform same;
    CVehiclePhysController::AlignUpAxis(same, {0, 2, 0, 0});
    EXPECT_FLOAT_EQ(same.rows[0].x, 1);
    EXPECT_FLOAT_EQ(same.rows[1].y, 1);
}

TEST(VehicleGroundFeel, WithoutAVehicleOrWithSafeLandingOffTheFeelIsInactive) {
    CVehiclePhysController controller(nullptr);
    EXPECT_FALSE(controller.IsFeelGroundActive());
    controller.fallTimer = 0.5f;
    kit::StepInfo step;
    step.deltaTime = 1.0f / 60;
    controller.FeelGround(step);
    EXPECT_EQ(controller.fallTimer, 0.0f);
    EXPECT_EQ(controller.landingHelp, 0.0f);
}

}  // namespace
