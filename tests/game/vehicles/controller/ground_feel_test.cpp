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

TEST(VehicleGroundFeel, AligningATiltedTransformTurnsItsOtherAxesAboutTheRightAxis) {
    // Up onto +x first (about z), then onto +z: the second turn is about -y, along the right axis, which
    // stays where it is while the forward axis turns.
    kit::Transform t;
    CVehiclePhysController::AlignUpAxis(t, {1, 0, 0, 0});
    CVehiclePhysController::AlignUpAxis(t, {0, 0, 1, 0});
    EXPECT_NEAR(AngleBetween(t.rows[1], {0, 0, 1, 0}), 0, 1e-4f);
    EXPECT_NEAR(t.rows[0].x, 0, 1e-5f);
    EXPECT_NEAR(t.rows[0].y, -1, 1e-5f);
    EXPECT_NEAR(t.rows[0].z, 0, 1e-5f);
    EXPECT_NEAR(AngleBetween(t.rows[2], {-1, 0, 0, 0}), 0, 1e-3f);
}

kit::Transform TurnedAbout(int axis, float degrees) {
    const float a = degrees * kPi / 180, c = std::cos(a), s = std::sin(a);
    kit::Transform t;
    const int i = (axis + 1) % 3, j = (axis + 2) % 3;
    // Row-vector rows: the axes i and j turned by a about `axis` (right-handed).
    float* ri = &t.rows[i].x;
    float* rj = &t.rows[j].x;
    for (int k = 0; k < 3; ++k)
        ri[k] = rj[k] = 0;
    ri[i] = c, ri[j] = s;
    rj[i] = -s, rj[j] = c;
    return t;
}

TEST(VehicleGroundFeel, TheVelocityToATargetTurnsOntoItInTheTimeGiven) {
    struct Case {
        const char* name;
        int axis;
        float degrees, t;
    };
    const Case cases[] = {
        {"a quarter turn about y in half a second", 1, 90, 0.5f},
        {"30 degrees about x in a second", 0, 30, 1.0f},
        {"-45 degrees about z in a fifth of a second", 2, -45, 0.2f},
        {"half a turn about y (no axis in the cross terms)", 1, 180, 0.5f},
        {"half a turn about z", 2, 180, 1.0f},
    };
    for (const Case& c : cases) {
        const kit::Vector4 w = AngularVelocityToTarget(kit::Transform(), TurnedAbout(c.axis, c.degrees), c.t);
        const float* v = &w.x;
        const float expected = c.degrees * kPi / 180 / c.t;
        for (int k = 0; k < 3; ++k) {
            if (k == c.axis && std::fabs(c.degrees) == 180)
                EXPECT_NEAR(std::fabs(v[k]), std::fabs(expected), 1e-3f) << c.name;
            else
                EXPECT_NEAR(v[k], k == c.axis ? expected : 0, 1e-3f) << c.name << " " << k;
        }
    }
    EXPECT_FLOAT_EQ(AngularVelocityToTarget(kit::Transform(), kit::Transform(), 0.1f).x, 0);
    EXPECT_FLOAT_EQ(AngularVelocityToTarget(kit::Transform(), TurnedAbout(1, 90), 0).y, 0);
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
